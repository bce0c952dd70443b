import QtQuick
import QtQuick.Dialogs
import com.quorlane.util

// The window a file or folder dialog shows in. Qt's Quick dialogs are popups
// inside their parent window, so a small window (Options, a firmware page)
// would squeeze them: each gets a decorated, modal window of its own over the
// window that opened it, titled by what it asks, closed with the dialog.
// Usage: DialogWindow { title: "..."; opener: someWindow; dialog: FileDialog { ... } }
Window {
    id: host

    // The window the dialog is shown for; the host is transient for it and centred on it.
    property var opener: null
    property QtObject dialog: null
    // A save dialog's extension, which the receiver adds to a name without it.
    property string suffix: ""

    // The file a save dialog chose, once a file of that name may be replaced.
    signal fileChosen(url file)

    width: 720
    height: 480
    minimumWidth: 720
    minimumHeight: 480
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    visible: false
    // The ground of Qt's Quick dialogs, so the margin around the dialog does not show.
    color: "#f2f2f2"

    // Opens the dialog in this window, or an alert when the dialogs cannot load.
    // Returns whether the dialog opened.
    function run() {
        if (!DialogSupport.available) {
            window.showAlert("File dialogs are not available",
                             "The QML module " + DialogSupport.missingModule
                             + " cannot be loaded. Please install it and start KyveroViewer again.")
            return false
        }
        const over = opener ? opener : window
        dialog.title = host.title
        // The platform's own dialogs (Windows) are windows of their own already.
        if (window.os !== "linux") {
            dialog.parentWindow = over
            dialog.open()
            return true
        }
        transientParent = over
        width = Math.max(minimumWidth, width)
        height = Math.max(minimumHeight, height)
        x = over.x + (over.width - width) / 2
        y = Math.max(0, over.y + (over.height - height) / 2)
        show()
        requestActivate()
        dialog.parentWindow = host
        dialog.open()
        if (dialog.fileMode === FileDialog.SaveFile && !DialogSupport.acceptTypedNames(host))
            Qt.callLater(() => DialogSupport.acceptTypedNames(host))
        return true
    }

    Component.onCompleted: {
        // On Linux the platform's dialogs exist only through a desktop theme; Qt's Quick ones behave alike everywhere.
        if (window.os === "linux" && dialog)
            dialog.options = dialog.options | FileDialog.DontUseNativeDialog
    }

    // Qt's Quick dialogs do not ask before a save replaces a file; Windows' own dialogs do.
    function confirmChosen(file) {
        const path = window.urlToPath(file)
        const target = suffix.length > 0 && !path.endsWith("." + suffix) ? path + "." + suffix : path
        if (window.os !== "linux" || !DialogSupport.isFile(target)) {
            fileChosen(file)
            return null
        }
        const component = Qt.createComponent("Alert.qml")
        const question = component.createObject(window, {
            objectName: "replaceQuestion", titleText: "Confirm Save As", isOptional: true,
            contentText: target + " already exists.\nDo you want to replace it?" })
        question.clicked.connect(() => host.fileChosen(file))
        question.closing.connect(() => question.destroy())
        return question
    }

    Connections {
        target: host.dialog
        function onAccepted() {
            host.visible = false
            if (host.dialog.fileMode === FileDialog.SaveFile)
                host.confirmChosen(host.dialog.selectedFile)
        }
        function onRejected() { host.visible = false }
    }
    // Closed by the window manager: the dialog is cancelled with it.
    onClosing: {
        if (dialog && dialog.visible)
            dialog.reject()
    }
}
