import QtQuick

// The child window's title bar: drags the window; its close button waits for the first status message.
Rectangle {
    id: bar
    property string title
    property color barColor
    property color textColor
    property var window
    property bool closeEnabled: false

    height: 30
    color: barColor

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: bar.textColor
        font.family: "Arial"
        font.pixelSize: 13
    }

    MouseArea {
        anchors.fill: parent
        onPressed: bar.window.startSystemMove()
    }

    Image {
        id: closeButton
        objectName: "closeButton"
        width: 30
        height: 30
        anchors.right: parent.right
        source: closeArea.containsMouse && bar.closeEnabled ? "../images/close_hover.svg" : "../images/close.svg"
        opacity: bar.closeEnabled ? 1.0 : 0.4
        enabled: bar.closeEnabled

        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: bar.closeEnabled
            onClicked: bar.window.close()
        }
    }
}
