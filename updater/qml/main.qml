import QtQuick
import QtQuick.Window
import "components"

Window {
    id: root
    width: 460
    height: 150
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    color: secondary
    title: "App Updater"

    readonly property color primary: "#003A66"
    readonly property color secondary: "#B6CCD9"
    readonly property color tertiary: "#F46323"
    readonly property color white: "#FFF"
    property int progress: 0

    TitleBar {
        id: titleBar
        width: parent.width
        visible: Qt.platform.os !== "osx"
        title: root.title
        barColor: root.primary
        textColor: root.secondary
        window: root
    }

    Text {
        id: status
        objectName: "status"
        text: "Updating ..."
        font.family: "Arial"
        font.pixelSize: 13
        color: root.primary
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: bar.top
        anchors.bottomMargin: 10
    }

    Rectangle {
        id: bar
        objectName: "progressBar"
        width: parent.width - 6
        height: 35
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 25
        color: root.white

        Rectangle {
            x: 2
            height: 31
            anchors.verticalCenter: parent.verticalCenter
            width: (parent.width - 4) * root.progress / 100
            color: root.tertiary
        }
        Text {
            anchors.centerIn: parent
            text: root.progress + "%"
            font.family: "Arial"
            font.pixelSize: 13
            color: root.primary
        }
    }

    Connections {
        target: unzipper
        function onUpdateMsgChanged(msg) {
            status.text = msg
            titleBar.closeEnabled = true
        }
        function onUpdateProgressChanged(progress) {
            root.progress = progress
        }
    }

    Component.onCompleted: unzipper.start()
}
