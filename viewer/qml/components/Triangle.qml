import QtQuick

// A right triangle filling the chosen corner (0 top left, 1 top right, 2 bottom right, 3 bottom left).
Item {
    id: root

    property int corner: 0
    property color color: Colors.secondary

    clip: true

    Rectangle {
        readonly property real side: Math.max(root.width, root.height) * Math.SQRT2
        width: side
        height: side
        color: root.color
        rotation: 45
        x: (root.corner === 1 || root.corner === 2 ? root.width : 0) - side / 2
        y: (root.corner >= 2 ? root.height : 0) - side / 2
    }
}
