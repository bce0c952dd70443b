import QtQuick

// Title bar of a frameless child window.
Item {
    id: root

    required property var window
    property string title: ""
    property bool doubleClickResize: Qt.platform.os === "linux"
    property bool dragWindow: Qt.platform.os === "linux"
    property alias closeItem: closeButton

    signal closed()

    width: parent ? parent.width : 0
    height: 30

    Rectangle {
        anchors.fill: parent
        color: Colors.primary
        border.color: Colors.secondary
        border.width: 1
    }

    TapHandler {
        enabled: root.doubleClickResize
        onDoubleTapped: {
            if (root.window.visibility === Window.Maximized)
                root.window.showNormal()
            else
                root.window.showMaximized()
        }
    }
    DragHandler {
        enabled: root.dragWindow
        target: null
        onActiveChanged: if (active) root.window.startSystemMove()
    }

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        color: Colors.secondary
        font.family: "Arial"
        font.pixelSize: 14
        font.bold: true
    }

    ImageButton {
        id: closeButton
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: root.height
        height: root.height
        ignoreFocus: true
        normalSource: "/assets/close_normal.svg"
        hoverSource: "/assets/close_mouseover.svg"
        pressSource: "/assets/close_click.svg"
        onClicked: {
            root.closed()
            root.window.close()
        }
    }
}
