import QtQuick

// Edge and corner grips of a frameless window; a press hands the resize to the window system.
Item {
    id: root

    required property var targetWindow
    property bool disable: false
    property bool isWidthHold: false
    property bool isHeightHold: false
    property bool isCornerHold: false

    signal widthReleased()
    signal heightReleased()
    signal cornerReleased()

    anchors.fill: parent
    visible: !disable && targetWindow.visibility !== Window.Maximized

    component Grip: MouseArea {
        id: grip
        property int edges: 0
        property int kind: 0  // 0 width, 1 height, 2 corner
        hoverEnabled: true
        onPressed: {
            if (kind === 0) root.isWidthHold = true
            else if (kind === 1) root.isHeightHold = true
            else root.isCornerHold = true
            root.targetWindow.startSystemResize(edges)
        }
        onReleased: {
            if (kind === 0) { root.isWidthHold = false; root.widthReleased() }
            else if (kind === 1) { root.isHeightHold = false; root.heightReleased() }
            else { root.isCornerHold = false; root.cornerReleased() }
        }
    }

    Grip { edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
        x: 0; y: 10; width: 5; height: parent.height - 20 }
    Grip { edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
        x: parent.width - 5; y: 10; width: 5; height: parent.height - 20 }
    Grip { edges: Qt.TopEdge; kind: 1; cursorShape: Qt.SizeVerCursor; visible: Qt.platform.os !== "osx"
        x: 10; y: 0; width: parent.width - 20; height: 4 }
    Grip { edges: Qt.BottomEdge; kind: 1; cursorShape: Qt.SizeVerCursor
        x: 10; y: parent.height - 4; width: parent.width - 20; height: 4 }
    Grip { edges: Qt.TopEdge | Qt.LeftEdge; kind: 2; cursorShape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: 10; height: 10 }
    Grip { edges: Qt.TopEdge | Qt.RightEdge; kind: 2; cursorShape: Qt.SizeBDiagCursor
        x: parent.width - 10; y: 0; width: 10; height: 10 }
    Grip { edges: Qt.BottomEdge | Qt.LeftEdge; kind: 2; cursorShape: Qt.SizeBDiagCursor
        x: 0; y: parent.height - 10; width: 10; height: 10 }
    Grip { edges: Qt.BottomEdge | Qt.RightEdge; kind: 2; cursorShape: Qt.SizeFDiagCursor
        x: parent.width - 10; y: parent.height - 10; width: 10; height: 10 }
}
