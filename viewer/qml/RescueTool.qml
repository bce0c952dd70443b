import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import "../components"
import "firmware_pages.js" as Pages

// Service window (opened by a key sequence): flashes a bridge that waits in
// its boot loader, reads and sets throughput and frame-rate limit, runs
// register scripts and holds a few viewer settings.
Window {
    id: rescue

    property int percentage: 0
    property int tab: 0
    readonly property alias progress: progress
    readonly property alias scriptText: script.text
    readonly property alias resultText: result.text
    readonly property alias scriptArea: script
    readonly property alias resultArea: result
    readonly property alias scriptView: scriptView
    readonly property alias resultView: resultView
    property real sensorFps: 0
    property real previewFps: 0
    readonly property var sizes: [Qt.size(410, 240), Qt.size(1100, 600), Qt.size(410, 340)]
    // A slot's firmware update holds the focus: the camera choice and the register tools
    // would act on the camera being written.
    readonly property bool slotUpdating: window.updatingSlot >= 0

    title: "Rescue Tool"
    width: sizes[tab].width
    height: sizes[tab].height
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    function startRescue(url) {
        kyveroViewer.rescueUVC(window.urlToPath(url))
        percentage = 0
        animation.stop()
        animation.from = 0
        animation.to = 30
        animation.duration = 14000
        animation.start()
        progress.msg = "Updating ...\n0%"
        progress.startProgress()
        window.isUpdating = true
    }
    function runScript(text) {
        return Pages.runRegisterScript(text, kyveroViewer)
    }
    // The focused tile holds what the main window shows of its camera.
    function chooseDevice(index) {
        const tile = window.focusedTile
        if (tile) {
            tile.productId = ""
            tile.vendorId = ""
            tile.uId = ""
            tile.ispVersion = ""
            tile.uvcVersion = ""
            tile.header = []
        }
        window.pickDevice(index)
    }
    // Moves one area's view to where the other's is.
    function follow(from, to) {
        if (to.contentX !== from.contentX)
            to.contentX = from.contentX
        if (to.contentY !== from.contentY)
            to.contentY = from.contentY
    }
    function refreshRates() {
        kyveroViewer.getDeviceList(window.currentFocusViewer)
        sensorFps = Number(kyveroViewer.getFps(window.currentFocusViewer))
        previewFps = Number(kyveroViewer.getPreviewFps(window.currentFocusViewer))
    }

    // The thread's result decides; 100 % alone is not success.
    onPercentageChanged: progress.msg = "Updating ...\n" + percentage + "%"

    NumberAnimation {
        id: animation
        target: rescue
        property: "percentage"
    }

    // A new model makes the drop-down pick its first entry: take the window's choice back after it,
    // so that it names the camera the tools below act on.
    Connections {
        target: window
        function onDevListChanged() {
            Qt.callLater(() => cameraChoice.currentIndex = Qt.binding(() => window.deviceDropdownIndex))
        }
    }

    // Only the rescue's own signals: a slot's bridge update reports on the slot's.
    Connections {
        target: kyveroViewer
        function onRescueUVCReplyProgress(p) {
            animation.stop()
            animation.from = rescue.percentage
            animation.to = p
            animation.duration = 20000
            animation.start()
        }
        function onRescueUVCFinished(err) {
            animation.stop()
            window.isUpdating = false
            if (err === 0) {
                rescue.percentage = 100
                progress.msg = "Updating ...\n100%"
                progress.success()
            } else {
                progress.msg = "Update failed, Something went wrong!"
                progress.failed()
            }
        }
    }

    ChildWindowTitleBar {
        id: titleBar
        window: rescue
        title: rescue.title
    }

    component RowText: Text {
        anchors.verticalCenter: parent.verticalCenter
        color: Colors.primary
        font.family: "Arial"
        font.pixelSize: 13
    }
    component SmallButton: Button_QL {
        height: 24
        implicitWidth: Math.max(40, implicitContentWidth + leftPadding + rightPadding)
    }

    Column {
        id: content
        x: 15
        y: titleBar.height + 8
        spacing: 6
        width: rescue.width - 30

        Row {
            spacing: 10
            height: 26
            RowText { text: "Select Camera" }
            ChildWindowDropdown_QL {
                id: cameraChoice
                objectName: "rescueCameraDropdown"
                width: 240
                height: 26
                model: window.devList && window.devList.name ? window.devList.name : []
                currentIndex: window.deviceDropdownIndex
                disable: rescue.slotUpdating
                enabled: !disable
                onClicked: (idx) => rescue.chooseDevice(idx)
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: ["UVC FW Updater", "Camera control", "Other"]
                SmallButton {
                    required property int index
                    required property string modelData
                    objectName: "rescueTab" + index
                    text: modelData
                    checkable: true
                    checked: rescue.tab === index
                    onClicked: {
                        rescue.tab = index
                        checked = Qt.binding(() => rescue.tab === index)
                    }
                }
            }
        }

        // UVC FW Updater
        Column {
            visible: rescue.tab === 0
            spacing: 10
            SmallButton {
                objectName: "rescueImageButton"
                text: "Manual update which device is already in Cypress Mode"
                // One update at a time: a rescue's end would end the update flag of a slot's update.
                enabled: !window.isUpdating
                onClicked: rescue.openImageDialog()
            }
        }

        // Camera control
        Column {
            visible: rescue.tab === 1
            enabled: !rescue.slotUpdating
            spacing: 6
            width: parent.width
            Item {
                width: parent.width
                height: controlRows.height
                Column {
                    id: controlRows
                    spacing: 6
                    Row {
                        spacing: 8
                        height: 24
                        RowText { text: "ThroughPut"; width: 90 }
                        TextField_QL {
                            id: throughputRead
                            objectName: "throughputRead"
                            width: 100; height: 24; readOnly: true; placeholderText: ""
                        }
                        SmallButton { text: "Get"; onClicked: throughputRead.text = kyveroViewer.getThroughPut() }
                        TextField_QL { id: throughputSet; width: 100; height: 24; placeholderText: "Throughput" }
                        SmallButton { text: "Set"; onClicked: kyveroViewer.setThroughPut(throughputSet.text) }
                    }
                    Row {
                        spacing: 8
                        height: 24
                        RowText { text: "Max FPS"; width: 90 }
                        TextField_QL {
                            id: fpsRead
                            objectName: "fpsRead"
                            width: 100; height: 24; readOnly: true; placeholderText: ""
                        }
                        SmallButton { text: "Get"; onClicked: fpsRead.text = kyveroViewer.getMaxFPS() }
                        TextField_QL { id: fpsSet; width: 100; height: 24; placeholderText: "FPS" }
                        SmallButton { text: "Set"; onClicked: kyveroViewer.setMaxFPS(fpsSet.text) }
                    }
                    Row {
                        spacing: 8
                        height: 24
                        RowText { text: "I2C Write"; width: 90 }
                        SmallButton { text: "Run"; onClicked: result.text = rescue.runScript(script.text) }
                    }
                }
                Text {
                    objectName: "scriptHelp"
                    anchors.right: parent.right
                    color: Colors.primary
                    font.family: "Arial"
                    font.pixelSize: 11
                    lineHeight: 0.95
                    text: ["GenI2CRead: GR, (slvaddr), (reglen), (regaddr), (datalen)",
                           "GenI2CWrite: GW, (slvaddr), (reglen), (regaddr), (datalen), (data)",
                           "SensorRegisterRead: SR, (sid), (addr)",
                           "SensorRegisterWrite: SW, (sid), (addr), (data)",
                           "AP1302I2CRead: AR, (regaddr)",
                           "AP1302I2CWrite: AW, (regaddr), (data)"].join("\n")
                }
            }
            Row {
                spacing: 10
                ScrollView {
                    id: scriptView
                    objectName: "scriptView"
                    width: 410
                    height: 400
                    TextArea {
                        id: script
                        color: Colors.primary
                        font.family: "Arial"
                        font.pixelSize: 12
                        background: Rectangle { color: Colors.white; border.color: Colors.primary }
                    }
                }
                ScrollView {
                    id: resultView
                    objectName: "resultView"
                    width: 410
                    height: 400
                    TextArea_QL {
                        id: result
                        wrapMode: TextEdit.NoWrap
                    }
                }
            }
            // The two areas scroll together, both ways.
            Connections {
                target: scriptView.contentItem
                function onContentXChanged() { rescue.follow(scriptView.contentItem, resultView.contentItem) }
                function onContentYChanged() { rescue.follow(scriptView.contentItem, resultView.contentItem) }
            }
            Connections {
                target: resultView.contentItem
                function onContentXChanged() { rescue.follow(resultView.contentItem, scriptView.contentItem) }
                function onContentYChanged() { rescue.follow(resultView.contentItem, scriptView.contentItem) }
            }
        }

        // Other
        Column {
            visible: rescue.tab === 2
            spacing: 8
            Row {
                spacing: 8
                height: 24
                RowText { text: "Auto Refresh"; width: 100 }
                SmallButton {
                    text: "Enable"
                    enabled: !autoRefreshOn.on
                    onClicked: { kyveroViewer.setAutoRefresh(true); autoRefreshOn.on = true; window.setAutoRefreshRunning(true) }
                }
                SmallButton {
                    text: "Disable"
                    enabled: autoRefreshOn.on
                    onClicked: { kyveroViewer.setAutoRefresh(false); autoRefreshOn.on = false; window.setAutoRefreshRunning(false) }
                }
                QtObject { id: autoRefreshOn; property bool on: window.autoRefreshRunning() }
            }
            Row {
                spacing: 8
                height: 24
                RowText { text: "Split Viewer"; width: 100 }
                Repeater {
                    model: [1, 2, 4, 8]
                    SmallButton {
                        required property int modelData
                        objectName: "splitViewer" + modelData
                        text: String(modelData)
                        onClicked: {
                            window.enableViewer = window.tilesShown(modelData)
                            kyveroViewer.enableViewer = modelData
                            if (modelData === 2)
                                window.moveFocus(0)
                        }
                    }
                }
            }
            Text {
                text: "Sensor Frame Rate: " + rescue.sensorFps.toFixed(1) + "fps"
                color: Colors.primary; font.family: "Arial"; font.pixelSize: 13
            }
            Text {
                text: "Preview Frame Rate: " + rescue.previewFps.toFixed(1) + "fps"
                color: Colors.primary; font.family: "Arial"; font.pixelSize: 13
            }
            SmallButton { text: "Refresh"; onClicked: rescue.refreshRates() }
        }
    }

    Progress_QL {
        id: progress
    }

    function openImageDialog() {
        imageDialog.currentFolder = window.folderUrl(kyveroViewer.getDownloadPath())
        return imageWindow.run()
    }
    DialogWindow {
        id: imageWindow
        objectName: "rescueImageWindow"
        title: "Select firmware image"
        opener: rescue
        dialog: FileDialog {
            id: imageDialog
            nameFilters: ["Image files (*.img)"]
            onAccepted: rescue.startRescue(selectedFile)
        }
    }

    // Each tab has its own size; the window stays centred on the main window.
    onWidthChanged: window.centreOnWindow(rescue)
    onHeightChanged: window.centreOnWindow(rescue)
    Component.onCompleted: window.centreOnWindow(rescue)
}
