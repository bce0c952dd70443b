import QtQuick
import QtQuick.Controls.Universal
import "../components"

// Service window (opened by a key sequence): the focused camera's boot-data
// header as text lines; element 0 names the header version.
Window {
    id: reader

    readonly property string versionText: "Header Version: " + (window.header.length > 0 ? window.header[0] : "")
    readonly property string linesText: window.header.slice(1).join("\n")

    title: "HeaderReader"
    width: 410
    height: 380
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    ChildWindowTitleBar {
        id: titleBar
        window: reader
        title: reader.title
    }
    Text {
        objectName: "headerVersion"
        x: 10
        y: titleBar.height + 5
        text: reader.versionText
        color: Colors.primary
        font.family: "Arial"
        font.pixelSize: 14
    }
    ScrollView {
        x: 10
        y: titleBar.height + 30
        width: 390
        height: 310
        // Long lines (the fuse id) wrap, so every line shows whole.
        TextArea_QL {
            objectName: "headerLines"
            wrapMode: TextEdit.WrapAnywhere
            text: reader.linesText
        }
    }
}
