import QtQuick
import QtQuick.Controls.Universal

// A radio button with a white ring and an orange dot.
RadioButton {
    id: root

    property bool disable: false
    // Greyed for the keyboard too: a disabled look alone would still take Space and the arrow keys.
    enabled: !disable
    property color enableTextColor: Colors.secondary
    property color disableTextColor: Colors.disableGary

    font.family: "Arial"
    font.pixelSize: 13

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: root.disable ? Colors.disableGary
            : root.pressed ? "#C8C8C8" : root.hovered ? "#EAEAEA" : "white"
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            visible: root.checked
            color: root.disable ? Colors.disableGary
                : root.pressed ? Colors.tertiaryClick : root.hovered ? Colors.tertiaryHover : Colors.tertiary
        }
    }
    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: root.font
        verticalAlignment: Text.AlignVCenter
        color: root.disable ? root.disableTextColor : root.enableTextColor
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
