import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import com.quorlane.util
import "../components"
import "update_rules.js" as UpdateRules

// The Tools page of the settings column: camera facts, time stamps, firmware
// versions, file actions, the log pane and help.
ScrollView_QL {
    id: tools

    property real timestamp: 0
    property int frameCount: 0
    property bool isRecordTimestamp: false
    // The two drop-downs mirror the settings page's: its selection, its disabled state.
    readonly property var settingsDevices: window.settingsPage.deviceDropdown
    readonly property var settingsProfiles: window.settingsPage.profileDropdown
    readonly property alias cameraChoice: cameraChoice
    readonly property alias profileChoice: profileChoice
    readonly property alias logPane: logPane
    readonly property alias logView: logScroll

    readonly property bool streaming: window.cameraStatus === Utils.KY_CAM_STREAMING
    readonly property bool streamingOrTimedOut: streaming || window.cameraStatus === Utils.KY_CAM_TIMEOUT
    readonly property bool deviceSelected: window.deviceDropdownIndex >= 0
    readonly property bool canRecordTimestamp: streaming && window.isKyveroCam
        && (!window.isPAXS || window.isGreater(window.ispVersion, "25.03.00"))
    readonly property bool canResetTimestamp: streaming && window.isKyveroCam && isRecordTimestamp
    // A bridge in boot mode reports OCCUPIED with product id "0000" and still takes its firmware.
    readonly property bool canUpdateBridge: (streamingOrTimedOut
        || (window.cameraStatus === Utils.KY_CAM_OCCUPIED && window.productId === "0000"))
        && !window.isCameraRecord && window.isKyveroCam && !window.isMipi && !window.isUpdating && deviceSelected
    // Not gated on a readable module header: a module left unreadable by a failed
    // update is repaired here, with a file its family's check takes.
    readonly property bool canUpdateSensor: streamingOrTimedOut && !window.isCameraRecord && window.isKyveroCam
        && !window.isUpdating && deviceSelected

    width: window.settingWidth
    height: window.height - 60

    component Section: Rectangle {
        default property alias content: body.data
        property alias title: heading.text
        width: window.settingWidth - 45
        height: body.height + heading.height + 20
        color: "transparent"
        border.color: Colors.secondary
        border.width: 1
        Text {
            id: heading
            x: 10
            y: 6
            color: Colors.secondary
            font.family: "Arial"
            font.pixelSize: 13
            font.bold: true
        }
        Column {
            id: body
            x: 10
            y: heading.y + heading.height + 6
            spacing: 6
        }
    }
    component Fact: Text {
        color: Colors.secondary
        font.family: "Arial"
        font.pixelSize: 12
    }

    Column {
        spacing: 10

        Section {
            title: "Camera Information"
            Dropdown_QL {
                id: cameraChoice
                objectName: "cameraDropdown"
                width: 220
                height: 28
                bold: true
                counter: true
                placeholderText: "Select Camera..."
                model: tools.settingsDevices.model
                currentIndex: tools.settingsDevices.currentIndex
                disable: tools.settingsDevices.disable
                enabled: !disable
                // A choice here is the settings page's choice.
                onClicked: (idx) => tools.settingsDevices.activated(idx)
            }
            Dropdown_QL {
                id: profileChoice
                objectName: "toolsProfileDropdown"
                width: 220
                height: 28
                placeholderText: "Select Profile..."
                model: window.profilesName
                currentIndex: tools.settingsProfiles.currentIndex
                disable: tools.settingsProfiles.disable
                enabled: !disable
                onClicked: (idx) => {
                    tools.settingsProfiles.currentIndex = idx
                    tools.settingsProfiles.activated(idx)
                }
            }
        }

        Section {
            title: "Camera Status"
            Fact { text: "Resolution: " + window.resolutionWidth + " x " + window.resolutionHeight }
            Fact { text: "Stream Frame Rate: " + window.fps.toFixed(1) + "fps" }
            Fact { visible: !window.isMipi; text: "Speed: Up to " + window.speed }
            Fact { objectName: "productIdFact"; visible: !window.isMipi; text: "Product ID: " + tools.orDash(window.productId) }
            Fact { objectName: "vendorIdFact"; visible: !window.isMipi; text: "Vendor ID: " + tools.orDash(window.vendorId) }
            Fact { visible: window.uId !== ""; text: "UID: " + window.uId }
        }

        Section {
            title: "Capture Info"
            Row {
                spacing: 10
                Button_QL {
                    objectName: "recordTimestampButton"
                    text: tools.isRecordTimestamp ? "Stop" : "Record"
                    width: 80
                    height: 22
                    enabled: tools.canRecordTimestamp
                    highlighted: tools.isRecordTimestamp
                    onClicked: {
                        if (tools.isRecordTimestamp) {
                            kyveroViewer.stopRecordTimestamp()
                            tools.isRecordTimestamp = false
                        } else {
                            kyveroViewer.recordTimestamp()
                            tools.isRecordTimestamp = true
                        }
                    }
                }
                Button_QL {
                    objectName: "resetTimestampButton"
                    text: "Reset"
                    width: 80
                    height: 22
                    enabled: tools.canResetTimestamp
                    onClicked: kyveroViewer.resetTimestamp()
                }
            }
            Fact { text: "Timestamp: " + tools.timestamp.toFixed(3) }
            Fact { text: "Frame Count: " + tools.frameCount }
        }

        Section {
            title: "Firmware Information"
            Row {
                visible: !window.isMipi
                spacing: 10
                Fact {
                    id: uvcVersionFact
                    objectName: "uvcVersionFact"
                    text: "UVC Version: " + tools.orDash(window.uvcVersion)
                    // Both versions as wide as the wider, so the two buttons line up.
                    width: Math.max(implicitWidth, ispVersionFact.implicitWidth)
                }
                Button_QL {
                    objectName: "bridgeUpdateButton"
                    text: "Update"
                    width: 80
                    height: 18
                    enabled: tools.canUpdateBridge
                    onClicked: window.openFirmwareUpdate("bridge")
                }
            }
            Row {
                spacing: 10
                Fact {
                    id: ispVersionFact
                    objectName: "ispVersionFact"
                    text: (window.isPAXS ? "PAXS" : "Sensor") + " Version: " + tools.orDash(window.ispVersion)
                    width: Math.max(implicitWidth, uvcVersionFact.visible ? uvcVersionFact.implicitWidth : 0)
                }
                Button_QL {
                    objectName: "sensorUpdateButton"
                    text: "Update"
                    width: 80
                    height: 18
                    enabled: tools.canUpdateSensor
                    onClicked: window.openFirmwareUpdate("sensor")
                }
            }
        }

        Rectangle {
            width: window.settingWidth - 45
            height: expanders.height + 20
            color: "transparent"
            border.color: Colors.secondary
            Column {
                id: expanders
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 6
                Expander {
                    title: "File"
                    dropdownStyle: true
                    width: parent.width
                    Column {
                        ExpanderItem { title: "Open Image Folder"; onClicked: kyveroViewer.openPhotoFolder() }
                        ExpanderItem { title: "Open Video Folder"; onClicked: kyveroViewer.openVideoFolder() }
                        ExpanderItem {
                            objectName: "importProfileItem"
                            title: "Import Profile"
                            disable: tools.settingsProfiles.disable
                            onClicked: tools.openImportDialog()
                        }
                        ExpanderItem {
                            objectName: "exportProfileItem"
                            title: "Export Profile"
                            disable: tools.settingsProfiles.disable
                            onClicked: window.openProfileExport()
                        }
                        ExpanderItem { objectName: "optionsItem"; title: "Options"; onClicked: window.openChild(window.optionsWindow) }
                    }
                }
                Expander {
                    title: "Log"
                    width: parent.width
                    Column {
                        spacing: 6
                        ScrollView_QL {
                            id: logScroll
                            objectName: "logView"
                            width: window.settingWidth - 80
                            height: 95
                            alwaysShowBar: true
                            // The library's text area: dark text on the light ground.
                            TextArea_QL {
                                id: logPane
                                objectName: "logPane"
                                wrapMode: TextEdit.NoWrap
                                textFormat: TextEdit.PlainText
                            }
                        }
                        Button_QL {
                            objectName: "logToFile"
                            text: "Log to File"
                            width: 80
                            height: 22
                            onClicked: window.openReportDialog()
                        }
                    }
                }
                Expander {
                    title: "Help"
                    dropdownStyle: true
                    width: parent.width
                    Column {
                        ExpanderItem {
                            title: "KyveroViewer Help"
                            visible: !window.isARM
                            onClicked: Qt.openUrlExternally(UpdateRules.address(kyveroViewer, "developerSite",
                                                                                "https://developer.kyvero.invalid"))
                        }
                        ExpanderItem {
                            title: "Join us on Linkedin"
                            visible: !window.isARM
                            onClicked: Qt.openUrlExternally(UpdateRules.address(kyveroViewer, "networkPage",
                                                                                "https://www.linkedin.invalid/company/quorlane"))
                        }
                        ExpanderItem { objectName: "reportIssueItem"; title: "Report Issue"; onClicked: window.openReportWindow() }
                        ExpanderItem {
                            objectName: "softwareUpdateItem"
                            title: "Software Update"
                            visible: window.os === "windows"
                            onClicked: window.openChild(window.softwareUpdateWindow)
                        }
                        ExpanderItem { objectName: "aboutItem"; title: "About KyveroViewer"; onClicked: window.openChild(window.aboutWindow) }
                    }
                }
            }
        }
    }

    function openImportDialog() {
        importDialog.currentFolder = window.folderUrl(kyveroViewer.getDownloadPath())
        return importWindow.run()
    }
    DialogWindow {
        id: importWindow
        objectName: "importProfileWindow"
        title: "Select profile file to import"
        opener: window
        dialog: FileDialog {
            id: importDialog
            nameFilters: ["Json files (*.json)"]
            onAccepted: kyveroViewer.importProfile(window.urlToPath(selectedFile))
        }
    }

    // A new model makes the drop-down pick its first entry: take the window's choice back after it.
    Connections {
        target: window
        function onDevListChanged() {
            Qt.callLater(() => cameraChoice.currentIndex = Qt.binding(() => tools.settingsDevices.currentIndex))
        }
    }
    Connections {
        target: kyveroViewer
        function onCameraTimestampChanged(status, timestamp, frameCount) {
            if (status) {
                tools.timestamp = timestamp
                tools.frameCount = frameCount
            } else {
                tools.isRecordTimestamp = false
            }
        }
    }
    function orDash(text) { return text === undefined || text === "" ? "-" : text }

    // One log line: appended, the oldest 10000 characters dropped past 20000, shown at
    // the end from the start of its lines.
    function appendLog(text) {
        logPane.insert(logPane.length, logPane.length === 0 ? text : "\n" + text)
        if (logPane.length > 20000)
            logPane.remove(0, 10000)
        const lastLine = logPane.text.lastIndexOf("\n") + 1
        logPane.cursorPosition = lastLine
        const flickable = logScroll.contentItem
        flickable.contentX = 0
        flickable.contentY = Math.max(0, flickable.contentHeight - flickable.height)
    }

    Connections {
        target: logger
        function onSendLogger(text) { tools.appendLog(text) }
    }
}
