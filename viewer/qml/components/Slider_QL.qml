import QtQuick
import QtQuick.Controls.Universal

// A slider with a thin track and an orange round handle.
Slider {
    id: root

    property bool disable: false
    // Greyed for the keyboard too: a disabled look alone would still take Space and the arrow keys.
    enabled: !disable

    snapMode: Slider.SnapAlways

    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 2
        width: root.availableWidth
        height: 2
        color: root.disable ? Colors.disableGary : "#B6CCD9"
    }
    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: root.disable ? Colors.disableGary
            : root.pressed ? Colors.tertiaryClick : root.hovered ? Colors.tertiaryHover : Colors.tertiary
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
