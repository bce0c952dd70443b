import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import com.quorlane.util 1.0
import "../components"
import "firmware_pages.js" as Pages
import "update_rules.js" as UpdateRules

// One firmware update window for the focused camera: the bridge (USB
// controller) when `bridge` is set, else the sensor module. Lists the server's
// versions for this camera, updates to the chosen one, saves its file, or
// updates from a file the user picks.
Window {
    id: page

    property bool bridge: true
    property var chosen: null
    property var stableEntries: []
    property var betaEntries: []
    property var shownEntries: []
    property int percentage: 0
    property string filePrefix: "ZTI_UVC"
    property string lookupName: ""
    property string openedUvcVersion: ""
    readonly property string currentVersion: bridge ? window.uvcVersion : window.ispVersion
    readonly property var statuses: ({ streaming: Utils.KY_CAM_STREAMING, timeout: Utils.KY_CAM_TIMEOUT,
                                       occupied: Utils.KY_CAM_OCCUPIED })
    readonly property bool updateEnabled: Pages.updateEnabled(bridge, window.cameraStatus, window.productId, statuses)
    readonly property string colorSpace: window.focusedTile ? window.focusedTile.colorSpace : ""
    readonly property alias progress: progress
    property var confirmDialog: null
    // The retry question after a failed bridge update, while it is open.
    property var retryDialog: null
    readonly property bool retryAsked: confirmDialog !== null && confirmDialog === retryDialog
    // The focused slot stopped while a bridge update ran or its retry question was open:
    // the page closes once the question is answered, since the retry is how a bridge that
    // left its firmware comes back.
    property bool closeWhenAnswered: false
    // A firmware download of this page's update, or a file saved to the PC, runs:
    // nothing is written to the camera yet, so it can be cancelled.
    property bool downloading: false
    property bool savingToPc: false

    title: bridge ? "UVC Firmware Update Manager" : (window.isPAXS ? "PAXS" : "Sensor") + " Firmware Update Manager"
    width: 520
    height: 420
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    function lookup() {
        if (!window.firmwareList)
            return
        let found
        if (bridge) {
            found = Pages.bridgeLookup(window.firmwareList, window.cameraModules,
                                       kyveroViewer.getDeviceName(window.currentFocusViewer))
            filePrefix = found.prefix
        } else if (window.isKyveroCam && !window.controlISP) {
            // A module whose header cannot be read is offered its family's files to be repaired.
            lookupName = ""
            found = Pages.sensorFamilyLookup(window.firmwareList, window.isPAXS ? "ZTS" : "ZTI")
        } else {
            lookupName = Pages.sensorLookupName(window.productName, colorSpace)
            found = Pages.sensorLookup(window.firmwareList, lookupName)
        }
        stableEntries = found.stable
        betaEntries = found.beta
        showEntries(stableEntries)
    }
    function showEntries(entries) {
        shownEntries = entries
        chosen = entries.length > 0 ? entries[0] : null
    }
    function showBeta() { showEntries(betaEntries.concat(stableEntries)) }

    function setStopped() {
        if (window.focusedTile)
            window.focusedTile.itemCameraStatus = Utils.KY_CAM_STOP
        window.clearDeviceSelection()
    }
    function startProgress(message) {
        progress.msg = message
        progress.startProgress()
        window.isUpdating = true
        window.updatingSlot = window.currentFocusViewer
        window.updateFromUvcVersion = openedUvcVersion
    }
    function fail(message) {
        window.isUpdating = false
        closeWhenAnswered = false
        progress.msg = message
        progress.failed()
    }
    // A child of the main window, destroyed when it closes or when this page does:
    // its handlers belong to this page. onCancel runs when the user closes it unconfirmed.
    function openConfirm(text, onConfirm, onCancel) {
        closeConfirm()
        const dialog = confirmComponent.createObject(window, { contentText: text })
        let confirmed = false
        dialog.clicked.connect(() => {
            confirmed = true
            onConfirm()
        })
        dialog.closing.connect(() => {
            if (page.confirmDialog === dialog)
                page.confirmDialog = null
            dialog.destroy()
            if (!confirmed && onCancel)
                onCancel()
        })
        confirmDialog = dialog
        return dialog
    }
    function closeConfirm() {
        if (!confirmDialog)
            return
        const dialog = confirmDialog
        confirmDialog = null
        dialog.destroy()
    }
    function confirmUpdate() {
        openConfirm("Are you sure you want to update?", () => {
            percentage = 0
            downloading = true
            startProgress("Downloading ...\n0%")
            if (bridge)
                kyveroViewer.runUVCUpdater(chosen.url)
            else
                kyveroViewer.runISPUpdater(chosen.url)
        })
    }
    function updateFromFile(url) {
        const path = window.urlToPath(url)
        percentage = 0
        startProgress(bridge ? "Updating ...\n0%" : "Cleaning ISP...")
        if (bridge)
            kyveroViewer.manualRunUVCUpdater(path)
        else
            kyveroViewer.manualRunISPUpdater(path)
    }
    // Leaves the running download; the slot reports its end as cancelled.
    function cancelDownload() {
        if (savingToPc)
            kyveroViewer.cancelDownloadAsFile()
        else if (downloading)
            kyveroViewer.cancelFirmwareDownload(window.updatingSlot)
    }
    function downloadFinished(err) {
        downloading = false
        if (err === Pages.downloadCancelled) {
            window.isUpdating = false
            progress.visible = false
            return
        }
        if (err === 0) {
            progress.msg = bridge ? "Scanning FX3 Device ..." : "Cleaning ISP FW..."
            return
        }
        fail("Download failed, Please check your internet connection!")
        setStopped()
    }
    function bridgeFinished(err) {
        window.isUpdating = false
        setStopped()
        const result = Pages.bridgeResult(err)
        if (err === 0) {
            closeWhenAnswered = false
            progress.success()
            return
        }
        const rescueText = Pages.bridgeRescueText(err)
        if (rescueText !== "") {
            fail(rescueText)
            // The overlay's result goes after a moment; what to do next stays until it is read.
            window.showAlert("Firmware Update", rescueText)
            return
        }
        progress.msg = result.text
        progress.failed()
        // A retry keeps closeWhenAnswered: its slot stays stopped, so no new STOP would
        // close the page after a second failure's question is declined.
        retryDialog = openConfirm("Update failed. Do you want to try again??", () => {
            kyveroViewer.retryUVCDownloader()
            percentage = 0
            startProgress("Updating ...\n0%")
        }, () => {
            if (closeWhenAnswered)
                page.close()
        })
    }
    function sensorFinished(err) {
        window.isUpdating = false
        closeWhenAnswered = false
        setStopped()
        const result = Pages.sensorResult(err, window.isMipi, window.isGreater(openedUvcVersion, "23.12.01"))
        progress.msg = result.text
        if (result.kind === "success")
            progress.success()
        else if (result.kind === "replug")
            progress.successReplug()
        else
            progress.failed()
    }

    onPercentageChanged: progress.msg = "Updating ...\n" + percentage + "%"
    onClosing: {
        cancelDownload()
        closeConfirm()
    }
    Component.onDestruction: closeConfirm()
    Component.onCompleted: {
        openedUvcVersion = window.uvcVersion
        lookup()
    }

    Connections {
        target: window
        function onFirmwareListChanged() { page.lookup() }
        function onCameraModulesChanged() { if (page.bridge) page.lookup() }
    }
    Connections {
        target: kyveroViewer
        // The slot itself stopping closes the page; the page's own STOP on the tile after a
        // result does not, so the result stays until the user closes it.
        function onCameraStatusChanged(index, status) {
            if (index !== window.currentFocusViewer || status !== Utils.KY_CAM_STOP)
                return
            if (page.bridge && (window.isUpdating || page.retryAsked))
                page.closeWhenAnswered = true
            else
                page.close()
        }
        function onUVCDownloaderReplyProgress(p) { if (page.bridge) progress.msg = "Downloading ...\n" + p + "%" }
        function onISPDownloaderReplyProgress(p) { if (!page.bridge) progress.msg = "Downloading ...\n" + p + "%" }
        function onUVCDownloaderFinished(err) { if (page.bridge) page.downloadFinished(err) }
        function onISPDownloaderFinished(err) { if (!page.bridge) page.downloadFinished(err) }
        function onUVCUpdaterReplyProgress(p) { if (page.bridge) page.percentage = p }
        function onISPUpdaterReplyProgress(p) { if (!page.bridge) page.percentage = p }
        function onUVCUpdaterFinished(err) { if (page.bridge) page.bridgeFinished(err) }
        function onISPUpdaterFinished(err) { if (!page.bridge) page.sensorFinished(err) }
        function onDownloaderReplyProgress(p) {
            progress.msg = "Downloading ...\n" + p + "%"
            progress.startProgress()
        }
        function onDownloaderFinished(err) {
            page.savingToPc = false
            if (err === Pages.downloadCancelled) {
                progress.visible = false
            } else if (err < 0) {
                progress.msg = "Download failed, Please check your internet connection!"
                progress.failed()
            } else {
                progress.success()
            }
        }
        function onIsKyveroCamChanged(cameraIdx, isKyveroCam, controlISP, productName) {
            if (cameraIdx !== window.currentFocusViewer)
                return
            if (!isKyveroCam)
                page.close()
            else if (!page.bridge && page.lookupName !== ""
                     && Pages.sensorLookupName(productName, page.colorSpace) !== page.lookupName)
                page.close()
        }
    }

    Shortcut {
        sequence: "Meta+K,Meta+Q,Meta+J"
        onActivated: page.showBeta()
    }

    ChildWindowTitleBar {
        id: titleBar
        window: page
        title: page.title
    }

    Row {
        x: 15
        y: titleBar.height + 15
        spacing: 15
        height: page.height - y - 70

        ListView_QL {
            id: versions
            objectName: "versionList"
            width: 180
            height: parent.height
            lightStyle: true
            model: page.shownEntries
            currentUse: page.currentVersion
            currentIndex: page.shownEntries.indexOf(page.chosen)
            // The list's own entry: the signal's copy of it is another object.
            onClicked: {
                page.chosen = page.shownEntries[currentIndex]
                currentIndex = Qt.binding(() => page.shownEntries.indexOf(page.chosen))
            }
        }

        Column {
            width: page.width - 225
            spacing: 8
            visible: page.shownEntries.length > 0
            Text {
                objectName: "productText"
                visible: !!page.chosen && page.chosen.product !== undefined
                text: "Product: " + (visible ? page.chosen.product : "")
                color: Colors.primary
            }
            Text { text: "Version: " + (page.chosen ? page.chosen.version : ""); color: Colors.primary }
            Text { text: "Release Date: " + (page.chosen ? page.chosen.date : ""); color: Colors.primary }
            Text { text: "Release Note:"; color: Colors.primary }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: page.chosen ? UpdateRules.noteLines(page.chosen.note).join("\n") : ""
                color: Colors.primary
            }
        }
        Column {
            spacing: 10
            visible: page.shownEntries.length === 0
            Text { text: "Please check your internet connection..."; color: Colors.primary }
            Button_QL {
                text: "Refresh List"
                onClicked: {
                    kyveroViewer.checkCameraModules()
                    kyveroViewer.checkFirmwareList()
                }
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 15
        spacing: 10
        Button_QL {
            text: "Download to PC"
            visible: page.chosen !== null
            objectName: "downloadToPc"
            onClicked: page.openSaveDialog()
        }
        Button_QL {
            objectName: "customFirmwareUpdate"
            text: "Custom firmware Update"
            enabled: page.updateEnabled
            onClicked: page.openFileDialog()
        }
        Button_QL {
            text: "Confirm"
            enabled: page.updateEnabled && page.chosen !== null
            onClicked: page.confirmUpdate()
        }
    }

    Progress_QL {
        id: progress
        cancelable: page.downloading || page.savingToPc
        topInset: titleBar.height
        onCancelRequested: page.cancelDownload()
    }

    function openFileDialog() {
        openDialog.currentFolder = window.folderUrl(kyveroViewer.getDownloadPath())
        return openWindow.run()
    }
    function openSaveDialog() {
        progress.msg = "Downloading ...\n0%"
        saveDialog.currentFolder = window.folderUrl(kyveroViewer.getDownloadPath())
        saveDialog.selectedFile = window.proposedFile(saveDialog.currentFolder, Pages.proposedFileName(
            page.bridge, page.filePrefix, page.chosen.product !== undefined ? page.chosen.product : page.lookupName,
            page.colorSpace, page.chosen.version))
        return saveWindow.run()
    }
    DialogWindow {
        id: openWindow
        objectName: "firmwareFileWindow"
        title: "Select firmware file"
        opener: page
        dialog: FileDialog {
            id: openDialog
            nameFilters: [page.bridge ? "Image files (*.img)" : "Binary files (*.bin)"]
            onAccepted: page.updateFromFile(selectedFile)
        }
    }
    DialogWindow {
        id: saveWindow
        objectName: "firmwareSaveWindow"
        title: "Save firmware file as"
        opener: page
        suffix: page.bridge ? "img" : "bin"
        onFileChosen: (file) => {
            page.savingToPc = true
            kyveroViewer.downloadAsFile(page.chosen.url, window.urlToPath(file), saveWindow.suffix)
        }
        dialog: FileDialog {
            id: saveDialog
            fileMode: FileDialog.SaveFile
            defaultSuffix: saveWindow.suffix
        }
    }
    Component {
        id: confirmComponent
        Alert {
            titleText: "Firmware Update"
            isOptional: true
        }
    }
}
