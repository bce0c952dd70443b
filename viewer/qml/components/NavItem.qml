import QtQuick

// One tab of a NavBar.
Item {
    id: root

    property bool selected: false
    property bool disable: false
    property string text: ""
    property bool bold: true

    signal clicked(var navItem)

    width: 140
    height: 26
    implicitWidth: 140
    implicitHeight: 26

    ImageButton {
        id: button
        anchors.fill: parent
        isSelected: root.selected
        disable: root.disable
        normalSource: "/assets/navItem_normal.svg"
        hoverSource: "/assets/navItem_mouseover.svg"
        pressSource: "/assets/navItem_click.svg"
        selectedNormalSource: "/assets/navItem_selected_normal.svg"
        selectedHoverSource: "/assets/navItem_selected_mouseover.svg"
        selectedPressSource: "/assets/navItem_selected_click.svg"
        disableSource: "/assets/navItem_disable.svg"
        onClicked: root.clicked(root)
    }

    Text {
        anchors.centerIn: parent
        text: root.text
        font.family: "Arial"
        font.pixelSize: 13
        font.bold: root.bold
        color: root.disable ? Colors.disableGary : (root.selected ? Colors.white : Colors.primary)
    }
}
