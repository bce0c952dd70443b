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
    property int profileIndex: -1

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
    readonly property bool canUpdateSensor: streamingOrTimedOut && !window.isCameraRecord && window.isKyveroCam
        && window.controlISP && !window.isUpdating && deviceSelected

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
                id: cameraDropdown
                objectName: "cameraDropdown"
                width: 220
                height: 28
                bold: true
                counter: true
                placeholderText: "Select Camera..."
                model: window.devList && window.devList.name ? window.devList.name : []
                currentIndex: window.deviceDropdownIndex
                disable: window.isUpdating || window.isCameraRecord
                enabled: !disable
                onClicked: (idx) => window.pickDevice(idx)
            }
            Dropdown_QL {
                objectName: "profileDropdown"
                width: 220
                height: 28
                placeholderText: "Select Profile..."
                model: window.profilesName
                currentIndex: tools.profileIndex
                disable: !tools.deviceSelected || window.profilesName.length === 0
                enabled: !disable
                onClicked: (idx) => {
                    tools.profileIndex = idx
                    window.profileAvailable = kyveroViewer.isProfileAvailable(idx)
                    kyveroViewer.activateProfile(idx)
                }
            }
        }

        Section {
            title: "Camera Status"
            Fact { text: "Resolution: " + window.resolutionWidth + " x " + window.resolutionHeight }
            Fact { text: "Stream Frame Rate: " + window.fps.toFixed(1) + "fps" }
            Fact { visible: !window.isMipi; text: "Speed: Up to " + window.speed }
            Fact { visible: !window.isMipi; text: "Product ID: " + window.productId }
            Fact { visible: !window.isMipi; text: "Vendor ID: " + window.vendorId }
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
                Fact { text: "UVC Version: " + window.uvcVersion }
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
                Fact { text: (window.isPAXS ? "PAXS" : "Sensor") + " Version: " + window.ispVersion }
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
                            title: "Import Profile"
                            disable: !tools.deviceSelected || window.profilesName.length === 0
                            objectName: "importProfileItem"
                            onClicked: tools.openImportDialog()
                        }
                        ExpanderItem {
                            title: "Export Profile"
                            disable: !tools.deviceSelected || window.profilesName.length === 0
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
                            width: window.settingWidth - 80
                            height: 95
                            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                            TextArea {
                                id: logPane
                                objectName: "logPane"
                                readOnly: true
                                wrapMode: TextEdit.NoWrap
                                font.family: "Arial"
                                font.pixelSize: 12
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
                        ExpanderItem { title: "Report Issue"; onClicked: window.openReportWindow() }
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
            Qt.callLater(() => cameraDropdown.currentIndex = Qt.binding(() => window.deviceDropdownIndex))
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
    Connections {
        target: logger
        function onSendLogger(text) { logPane.append(text) }
    }
}
