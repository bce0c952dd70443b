import QtQuick
import QtQuick.Controls.Universal

// A range slider whose two handles look like Slider_QL's.
RangeSlider {
    id: root

    property bool disable: false
    // Greyed for the keyboard too: a disabled look alone would still take Space and the arrow keys.
    enabled: !disable

    snapMode: RangeSlider.SnapAlways

    component Handle: Rectangle {
        property bool down: false
        property bool hovered: false
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        border.color: "#bdbebf"
        color: root.disable ? Colors.disableGary
            : down ? Colors.tertiaryClick : hovered ? Colors.tertiaryHover : Colors.tertiary
    }

    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 2
        width: root.availableWidth
        height: 2
        color: Colors.disableGary
        Rectangle {
            x: root.first.visualPosition * parent.width
            width: root.second.visualPosition * parent.width - x
            height: parent.height
            color: root.disable ? Colors.disableGary : "#B6CCD9"
        }
    }
    first.handle: Handle {
        x: root.leftPadding + root.first.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        down: root.first.pressed
        hovered: root.first.hovered
    }
    second.handle: Handle {
        x: root.leftPadding + root.second.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        down: root.second.pressed
        hovered: root.second.hovered
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
