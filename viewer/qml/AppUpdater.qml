import QtQuick
import QtQuick.Controls.Universal
import "../components"
import "update_rules.js" as UpdateRules

// The App Updater window: the running channel's new version, its notes, and the update.
Window {
    id: appUpdater

    readonly property var entry: window.updateInfo[window.os === "windows"
        ? UpdateRules.runningEntryKey(window.version) : "kyveroviewer_linux_x86"]
    property int progress: 0
    property bool downloading: false
    property bool failed: false

    title: "App Updater"
    // Wide enough for the button row, with the same margin on both sides.
    width: Math.max(460, content.x + content.width + content.x)
    height: 260
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    function startUpdate() {
        if (window.os === "windows") {
            downloading = true
            failed = false
            progress = 0
            kyveroViewer.runAppUpdater()
        } else {
            Qt.openUrlExternally(UpdateRules.address(kyveroViewer, "downloadPage",
                                                     "https://www.kyvero.invalid/download/linux"))
        }
    }

    ChildWindowTitleBar {
        id: titleBar
        window: appUpdater
        title: "App Updater"
    }

    Column {
        id: content
        objectName: "content"
        x: 15
        y: titleBar.height + 10
        spacing: 6
        visible: !appUpdater.downloading

        TextEdit {
            objectName: "versionText"
            text: "Update available: Version " + appUpdater.entry.version
            readOnly: true
            selectByMouse: true
            font.family: "Arial"
            font.pixelSize: 13
            font.bold: true
            color: Colors.primary
        }
        Text {
            text: "Tools > Help > Software Update > Pop-up notifications"
            font.family: "Arial"
            font.pixelSize: 10
            color: Colors.disableGary
        }
        ScrollView_QL {
            width: 430
            height: 95
            TextArea_QL {
                objectName: "notes"
                wrapMode: TextEdit.NoWrap
                text: UpdateRules.releaseNotes(appUpdater.entry)
            }
        }
        Row {
            spacing: 10
            Button_QL {
                objectName: "remindButton"
                text: "Remind me later"
                width: 120
                height: 22
                onClicked: appUpdater.close()
            }
            Button_QL {
                objectName: "skipButton"
                text: "Skip this version"
                width: 120
                height: 22
                onClicked: {
                    kyveroViewer.setSkipVersion()
                    appUpdater.close()
                }
            }
            Item { width: 127 - 2 * parent.spacing; height: 1 }
            Button_QL {
                objectName: "updateButton"
                text: "Update"
                width: 80
                height: 22
                onClicked: appUpdater.startUpdate()
            }
        }
    }

    Column {
        x: 15
        y: titleBar.height + 40
        spacing: 10
        visible: appUpdater.downloading

        Text {
            objectName: "downloadText"
            text: appUpdater.failed ? "Download failed" : "Downloading ..."
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }
        Rectangle {
            objectName: "progressBar"
            width: appUpdater.width - 30
            height: 35
            color: Colors.white
            Rectangle {
                objectName: "progressFill"
                x: 2
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height - 4
                width: (parent.width - 4) * appUpdater.progress / 100
                color: appUpdater.failed ? Colors.alert : Colors.tertiary
            }
            Text {
                anchors.centerIn: parent
                text: appUpdater.progress + "%"
                font.family: "Arial"
                font.pixelSize: 13
                color: Colors.primary
            }
        }
    }

    // While the download runs, clicks reach nothing but the title bar's close button.
    MouseArea {
        objectName: "inputBlocker"
        y: titleBar.height
        width: parent.width
        height: parent.height - titleBar.height
        enabled: appUpdater.downloading && !appUpdater.failed
        visible: enabled
        hoverEnabled: true
        z: 10
    }

    Connections {
        target: kyveroViewer
        function onUpdaterReplyProgress(text) { appUpdater.progress = parseInt(text, 10) }
        function onUpdaterFailed() {
            appUpdater.progress = 0
            appUpdater.failed = true
        }
    }

    Component.onCompleted: window.centreOnWindow(appUpdater)
}
