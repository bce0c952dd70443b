import QtQuick
import QtQuick.Controls.Universal

// A check box with an orange square mark.
CheckBox {
    id: root

    property bool disable: false
    // Greyed for the keyboard too: a disabled look alone would still take Space and the arrow keys.
    enabled: !disable
    property bool dark: false

    readonly property color markColor: disable ? Colors.disableGary
        : root.pressed ? "#D44A1A" : root.hovered ? "#FF823C" : "#F46323"

    font.family: "Arial"
    font.pixelSize: 13

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: 2
        color: "transparent"
        border.color: root.markColor
        border.width: 1
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            color: root.markColor
            visible: root.checked
        }
    }
    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: root.font
        verticalAlignment: Text.AlignVCenter
        color: root.disable ? Colors.disableGary : (root.dark ? Colors.primary : Colors.secondary)
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
