import QtQuick

// The main window's title bar: minimise, maximise/restore and close at the top right.
Item {
    id: root

    required property var window
    property bool doubleClickResize: true
    property bool dragWindow: true
    property alias zoomin: zoomButton.isSelected
    property alias minimizeItem: minimizeButton
    property alias zoomItem: zoomButton
    property alias closeItem: closeButton

    width: parent ? parent.width : 0
    height: 37

    function toggleMaximized() {
        if (root.window.visibility === Window.Maximized)
            root.window.showNormal()
        else
            root.window.showMaximized()
    }

    TapHandler {
        enabled: root.doubleClickResize
        onDoubleTapped: root.toggleMaximized()
    }
    DragHandler {
        enabled: root.dragWindow
        target: null
        onActiveChanged: if (active) root.window.startSystemMove()
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        ImageButton {
            id: minimizeButton
            width: 32
            height: 32
            ignoreFocus: true
            normalSource: "/assets/minimize_normal.svg"
            hoverSource: "/assets/minimize_mouseover.svg"
            pressSource: "/assets/minimize_click.svg"
            onClicked: root.window.showMinimized()
        }
        ImageButton {
            id: zoomButton
            width: 32
            height: 32
            ignoreFocus: true
            normalSource: "/assets/maximize_normal.svg"
            hoverSource: "/assets/maximize_mouseover.svg"
            pressSource: "/assets/maximize_click.svg"
            selectedNormalSource: "/assets/maxwindow_normal.svg"
            selectedHoverSource: "/assets/maxwindow_mouseover.svg"
            selectedPressSource: "/assets/maxwindow_click.svg"
            onClicked: root.toggleMaximized()
        }
        ImageButton {
            id: closeButton
            objectName: "closeButton"
            width: 32
            height: 32
            ignoreFocus: true
            normalSource: "/assets/close_normal.svg"
            hoverSource: "/assets/close_mouseover.svg"
            pressSource: "/assets/close_click.svg"
            onClicked: root.window.close()
        }
    }
}
