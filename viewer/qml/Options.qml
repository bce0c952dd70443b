import QtQuick
import QtQuick.Dialogs
import "../components"

// The Options window: language, the preferred stream and image formats, and the save folders.
Window {
    id: optionsWindow

    title: "Options"
    width: 400
    height: titleBar.height + content.height + 20
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    ChildWindowTitleBar {
        id: titleBar
        window: optionsWindow
        title: "Options"
    }

    component OptionRow: Rectangle {
        property alias label: caption.text
        width: 380
        height: 40
        color: "transparent"
        border.color: Colors.primary
        Text {
            id: caption
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }
    }

    component FolderLine: Row {
        id: line
        property alias label: caption.text
        property alias path: field.text
        signal browse()
        spacing: 8
        Text {
            id: caption
            width: 50
            anchors.verticalCenter: parent.verticalCenter
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }
        TextField_QL {
            id: field
            width: 250
            height: 26
            readOnly: true
        }
        Button_QL {
            objectName: line.objectName + "Button"
            text: "..."
            width: 30
            height: 26
            onClicked: line.browse()
        }
    }

    Column {
        id: content
        x: 10
        y: titleBar.height + 10
        spacing: 8

        OptionRow {
            label: "Language"
            ChildWindowDropdown_QL {
                x: parent.width - width - 10
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                height: 28
                model: ["English"]
                currentIndex: 0
            }
        }
        OptionRow {
            label: "Preferred format"
            ChildWindowDropdown_QL {
                objectName: "preferredFormat"
                x: parent.width - width - 10
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                height: 28
                model: ["MJPG", "UYVY", "YUY2", "NV12"]
                currentIndex: kyveroViewer.preferredFormat
                onClicked: (idx) => kyveroViewer.preferredFormat = idx
            }
        }
        OptionRow {
            label: "Image format"
            ChildWindowDropdown_QL {
                objectName: "imageFormat"
                x: parent.width - width - 10
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                height: 28
                model: ["PNG", "JPG", "RAW", "BMP"]
                currentIndex: kyveroViewer.imageFormat
                onClicked: (idx) => kyveroViewer.imageFormat = idx
            }
        }
        Rectangle {
            width: 380
            height: 95
            color: "transparent"
            border.color: Colors.primary
            Column {
                x: 10
                y: 12
                spacing: 10
                FolderLine {
                    id: imageLine
                    objectName: "imageFolder"
                    label: "Image"
                    path: kyveroViewer.getImagePath()
                    onBrowse: optionsWindow.chooseFolder(imageLine)
                }
                FolderLine {
                    id: videoLine
                    objectName: "videoFolder"
                    label: "Video"
                    path: kyveroViewer.getVideoPath()
                    onBrowse: optionsWindow.chooseFolder(videoLine)
                }
            }
        }
    }

    property var choosing: null
    function chooseFolder(line) {
        choosing = line
        // A default folder that does not exist yet is made, so the dialog can start in it.
        if (line === imageLine)
            kyveroViewer.prepareImageFolder()
        else
            kyveroViewer.prepareVideoFolder()
        folderDialog.currentFolder = window.folderUrl(line.path)
        folderWindow.title = line === imageLine ? "Select image folder" : "Select video folder"
        if (!folderWindow.run())
            return false
        optionsWindow.lower()
        return true
    }
    function storeFolder(path) {
        if (choosing === imageLine) {
            kyveroViewer.setImagePath(path)
            imageLine.path = kyveroViewer.getImagePath()
        } else if (choosing === videoLine) {
            kyveroViewer.setVideoPath(path)
            videoLine.path = kyveroViewer.getVideoPath()
        }
    }

    // Over the main window: Options is lowered behind it while the dialog is open.
    DialogWindow {
        id: folderWindow
        objectName: "folderWindow"
        title: "Select image folder"
        opener: window
        dialog: FolderDialog {
            id: folderDialog
            onAccepted: optionsWindow.storeFolder(window.urlToPath(selectedFolder))
            onVisibleChanged: if (!visible) window.delay(100, () => optionsWindow.requestActivate())
        }
    }

    Component.onCompleted: window.centreOnWindow(optionsWindow)
}
