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
    property real sensorFps: 0
    property real previewFps: 0
    readonly property var sizes: [Qt.size(410, 240), Qt.size(1100, 600), Qt.size(410, 340)]

    title: "Rescue Tool"
    width: sizes[tab].width
    height: sizes[tab].height + titleBar.height + 40
    flags: Qt.Window | Qt.FramelessWindowHint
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

    Connections {
        target: kyveroViewer
        function onUVCUpdaterReplyProgress(p) {
            animation.stop()
            animation.from = rescue.percentage
            animation.to = p
            animation.duration = 20000
            animation.start()
        }
        function onUVCUpdaterFinished(err) {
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

    Column {
        x: 15
        y: titleBar.height + 10
        spacing: 10
        width: rescue.width - 30

        Row {
            spacing: 10
            Text { text: "Select Camera"; color: Colors.primary; anchors.verticalCenter: parent.verticalCenter }
            Dropdown_QL {
                width: 240
                model: window.devList && window.devList.name ? window.devList.name : []
                currentIndex: window.deviceDropdownIndex
                onClicked: (idx) => rescue.chooseDevice(idx)
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: ["UVC FW Updater", "Camera control", "Other"]
                Button_QL {
                    required property int index
                    required property string modelData
                    text: modelData
                    onClicked: rescue.tab = index
                }
            }
        }

        // UVC FW Updater
        Column {
            visible: rescue.tab === 0
            spacing: 10
            Button_QL {
                objectName: "rescueImageButton"
                text: "Manual update which device is already in Cypress Mode"
                onClicked: rescue.openImageDialog()
            }
        }

        // Camera control
        Column {
            visible: rescue.tab === 1
            spacing: 10
            Row {
                spacing: 8
                Text { text: "ThroughPut"; color: Colors.primary; width: 90 }
                TextField_QL { id: throughputRead; width: 100; readOnly: true }
                Button_QL { text: "Get"; onClicked: throughputRead.text = kyveroViewer.getThroughPut() }
                TextField_QL { id: throughputSet; width: 100; placeholderText: "Throughput" }
                Button_QL { text: "Set"; onClicked: kyveroViewer.setThroughPut(throughputSet.text) }
            }
            Row {
                spacing: 8
                Text { text: "Max FPS"; color: Colors.primary; width: 90 }
                TextField_QL { id: fpsRead; width: 100; readOnly: true }
                Button_QL { text: "Get"; onClicked: fpsRead.text = kyveroViewer.getMaxFPS() }
                TextField_QL { id: fpsSet; width: 100; placeholderText: "FPS" }
                Button_QL { text: "Set"; onClicked: kyveroViewer.setMaxFPS(fpsSet.text) }
            }
            Row {
                spacing: 8
                Text { text: "I2C Write"; color: Colors.primary; width: 90 }
                Button_QL { text: "Run"; onClicked: result.text = rescue.runScript(script.text) }
            }
            Row {
                spacing: 10
                ScrollView {
                    id: scriptView
                    width: 410
                    height: 400
                    TextArea { id: script; color: Colors.primary }
                }
                ScrollView {
                    width: 410
                    height: 400
                    ScrollBar.vertical.position: scriptView.ScrollBar.vertical.position
                    TextArea { id: result; readOnly: true; color: Colors.primary }
                }
                Text {
                    color: Colors.primary
                    text: ["GenI2CRead: GR, (slvaddr), (reglen), (regaddr), (datalen)",
                           "GenI2CWrite: GW, (slvaddr), (reglen), (regaddr), (datalen), (data)",
                           "SensorRegisterRead: SR, (sid), (addr)",
                           "SensorRegisterWrite: SW, (sid), (addr), (data)",
                           "AP1302I2CRead: AR, (regaddr)",
                           "AP1302I2CWrite: AW, (regaddr), (data)"].join("\n")
                }
            }
        }

        // Other
        Column {
            visible: rescue.tab === 2
            spacing: 10
            Row {
                spacing: 8
                Text { text: "Auto Refresh"; color: Colors.primary; width: 100 }
                Button_QL {
                    text: "Enable"
                    enabled: !autoRefreshOn.on
                    onClicked: { kyveroViewer.setAutoRefresh(true); autoRefreshOn.on = true; window.setAutoRefreshRunning(true) }
                }
                Button_QL {
                    text: "Disable"
                    enabled: autoRefreshOn.on
                    onClicked: { kyveroViewer.setAutoRefresh(false); autoRefreshOn.on = false; window.setAutoRefreshRunning(false) }
                }
                QtObject { id: autoRefreshOn; property bool on: window.autoRefreshRunning() }
            }
            Row {
                spacing: 8
                Text { text: "Split Viewer"; color: Colors.primary; width: 100 }
                Repeater {
                    model: [1, 2, 4, 8]
                    Button_QL {
                        required property int modelData
                        text: String(modelData)
                        onClicked: {
                            window.enableViewer = modelData
                            kyveroViewer.enableViewer = modelData
                            if (modelData === 2)
                                window.currentFocusViewer = 0
                        }
                    }
                }
            }
            Text { text: "Sensor Frame Rate: " + rescue.sensorFps.toFixed(1) + "fps"; color: Colors.primary }
            Text { text: "Preview Frame Rate: " + rescue.previewFps.toFixed(1) + "fps"; color: Colors.primary }
            Button_QL { text: "Refresh"; onClicked: rescue.refreshRates() }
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

    Component.onCompleted: window.centreOnWindow(rescue)
}
