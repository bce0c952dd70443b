import QtQuick
import QtQuick.Controls.Universal

// The orange action button.
Button {
    id: root

    property color normalTextColor: "white"
    property color hoverTextColor: "white"
    property color clickTextColor: "white"
    property color normalBorderColor: "#B6CCD9"
    property color hoverBorderColor: "#C5DEEA"
    property color clickBorderColor: "#91AEBC"
    property int border: 0

    font.family: "Arial"
    font.pixelSize: 13
    implicitHeight: 30
    padding: 6

    contentItem: Text {
        text: root.text
        font: root.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: root.enabled ? 1 : 0.3
        color: root.pressed ? root.clickTextColor : (root.hovered ? root.hoverTextColor : root.normalTextColor)
    }
    background: Rectangle {
        implicitWidth: 80
        // A checked button (a chosen flip) keeps the pressed ground and a white frame.
        color: !root.enabled ? Colors.disableGary
             : root.pressed || root.checked ? Colors.tertiaryClick
             : root.hovered ? Colors.tertiaryHover : Colors.tertiary
        opacity: root.enabled ? 1 : 0.3
        border.width: root.checked && root.enabled ? 2 : root.border
        border.color: root.checked && root.enabled ? "white"
                    : root.pressed ? root.clickBorderColor
                    : root.hovered ? root.hoverBorderColor : root.normalBorderColor
    }
}
