import QtQuick
import QtQuick.Controls.Universal
import com.quorlane.util
import "../components"

// The camera settings page of the focused slot: device, camera-held profile,
// stored profiles, streaming format, control mode with its panel, focus mode.
ScrollView_QL {
    id: page

    property var kyFormatList: ({})
    property var camFormat: ({})
    property var formatList: ({ formatIdx: [], framerate: [] })
    property bool ospProfileAvailable: false
    property bool uvcControlMode: true
    property bool focusModeEnable: false
    property int roiSize: 15

    readonly property alias deviceDropdown: deviceDropdown
    readonly property alias profileDropdown: profileDropdown
    readonly property alias uvcPanel: uvcPanel
    readonly property alias ispPanel: ispPanel

    readonly property bool hasDevices: !!window.devList && !!window.devList.id && window.devList.id.length > 0
    readonly property bool streaming: window.cameraStatus === Utils.KY_CAM_STREAMING && hasDevices
    readonly property bool ready: (window.cameraStatus === Utils.KY_CAM_STREAMING
                                   || window.cameraStatus === Utils.KY_CAM_TIMEOUT) && hasDevices
    readonly property bool ospSupported: (window.isPAXS || (!window.isMipi && window.isGreater(window.uvcVersion, "23.12.01")))
        && window.isGreater(window.ispVersion, "23.12.01") && window.isKyveroCam && window.controlISP
    readonly property bool profileCapable: window.isKyveroCam && window.controlISP
    readonly property string controlMode: uvcControlMode ? "UVC" : "ISP"
    readonly property int chosenDeviceId: hasDevices && deviceDropdown.currentIndex >= 0
        ? window.devList.id[deviceDropdown.currentIndex] : -1

    function refreshProfileAvailable() {
        window.profileAvailable = profileDropdown.currentIndex >= 0
            && kyveroViewer.isProfileAvailable(profileDropdown.currentIndex)
    }

    // Shows the names with one selected, as the controller reported them. The window's
    // list is the one list: Export and Tools read it too.
    // selectionMoves: the list is the same slot's, so a changed selection is a default to store;
    // an unchanged one, or another slot's list, stores nothing.
    function showProfiles(names, index, selectionMoves) {
        const before = profileDropdown.currentIndex
        // A new list makes the drop-down pick an entry of its own: that pick is no default to store.
        swappingProfiles = true
        window.profilesName = names
        profileDropdown.currentIndex = -1
        profileDropdown.currentIndex = index
        swappingProfiles = false
        if (selectionMoves && index >= 0 && index !== before)
            kyveroViewer.setDefaultProfile(index)
        refreshProfileAvailable()
    }
    property bool swappingProfiles: false

    // Resolutions of a pixel format, widest first, then tallest.
    function resolutionsOf(format) {
        const sizes = Object.keys(kyFormatList[format] || {})
        const size = (key) => key.split(" x ").map((n) => parseInt(n, 10))
        sizes.sort((a, b) => {
            const l = size(a), r = size(b)
            return l[0] !== r[0] ? r[0] - l[0] : r[1] - l[1]
        })
        return sizes
    }
    function entriesOf(format, resolution) {
        const entries = (kyFormatList[format] || {})[resolution] || []
        return { formatIdx: entries.map((e) => e.formatIdx), framerate: entries.map((e) => e.framerate) }
    }
    function sendFormat(entry) {
        if (entry >= 0 && entry < formatList.formatIdx.length)
            kyveroViewer.clickSetFormat(chosenDeviceId, parseInt(formatList.formatIdx[entry], 10))
    }

    onKyFormatListChanged: {
        colorSpace.model = Object.keys(kyFormatList || {})
        // An empty map (a closed camera) leaves nothing to choose in any of the three lists.
        if (colorSpace.model.length === 0) {
            colorSpace.currentIndex = -1
            resolution.model = []
            resolution.currentIndex = -1
            formatList = { formatIdx: [], framerate: [] }
            frameRate.model = []
            frameRate.currentIndex = -1
            shownColorSpace = ""
            shownResolution = ""
        }
    }
    onCamFormatChanged: {
        if (!camFormat || !camFormat.format)
            return
        uvcControlMode = camFormat.uvcMode
        colorSpace.currentIndex = colorSpace.model ? colorSpace.model.indexOf(camFormat.format) : -1
        resolution.model = resolutionsOf(camFormat.format)
        resolution.currentIndex = resolution.model.indexOf(camFormat.width + " x " + camFormat.height)
        shownColorSpace = camFormat.format
        shownResolution = resolution.currentText
        formatList = entriesOf(camFormat.format, resolution.currentText)
        frameRate.model = formatList.framerate
        frameRate.currentIndex = formatList.framerate.indexOf(String(camFormat.framerate))
    }
    // A new device list: the slot's device stays selected, a vanished one leaves none.
    Connections {
        target: window
        function onDevListChanged() {
            // A new model makes the drop-down pick its first entry: take the window's choice back after it.
            Qt.callLater(() => deviceDropdown.currentIndex = Qt.binding(() => window.deviceDropdownIndex))
        }
    }

    Column {
        width: page.availableWidth
        spacing: 8

        Expander {
            title: "Camera Information"
            width: parent.width
            expand: true
            toggleable: false
            Dropdown_QL {
                id: deviceDropdown
                objectName: "deviceDropdown"
                width: parent.width
                counter: true
                placeholderText: "Select Camera..."
                model: page.hasDevices ? window.devList.name : []
                currentIndex: window.deviceDropdownIndex
                disable: !page.hasDevices || window.cameraStatus === Utils.KY_CAM_LOADING
                         || window.cameraStatus === Utils.KY_CAM_PAUSED || window.isCameraRecord || window.isUpdating
                enabled: !disable
                onActivated: (index) => window.pickDevice(index)
            }
        }

        Expander {
            title: "OSP Profile Settings"
            subtitleText: "(OSP) On Sensor Profile"
            width: parent.width
            expand: true
            Column {
                width: parent.width
                spacing: 4
                Row {
                    spacing: 20
                    // The radios show what the camera reports, not the click: a refused change leaves them.
                    RadioButton_QL {
                        id: ospEnable
                        objectName: "ospEnable"
                        text: "Enable"
                        checkable: false
                        checked: page.ospProfileAvailable
                        disable: !page.ready || !page.ospSupported
                        enabled: !disable
                        onClicked: kyveroViewer.enableOSPProfile()
                    }
                    RadioButton_QL {
                        id: ospDisable
                        objectName: "ospDisable"
                        text: "Disable"
                        checkable: false
                        checked: !page.ospProfileAvailable
                        disable: !page.ready || !page.ospSupported
                        enabled: !disable
                        onClicked: kyveroViewer.disableOSPProfile()
                    }
                }
                Row {
                    spacing: 8
                    Button_QL {
                        objectName: "ospActivate"
                        text: "Activate"
                        enabled: page.ready && page.ospSupported && !window.isUpdating && page.ospProfileAvailable
                                 && ospEnable.checked
                        onClicked: kyveroViewer.activateOSPProfile(window.currentFocusViewer)
                    }
                    Button_QL {
                        objectName: "ospSave"
                        text: "Save"
                        enabled: page.ready && page.ospSupported && !window.isUpdating && ospEnable.checked
                        onClicked: kyveroViewer.saveOSPProfile(page.controlMode)
                    }
                    Button_QL {
                        objectName: "ospClear"
                        text: "Clear"
                        enabled: page.ready && page.ospSupported && !window.isUpdating && page.ospProfileAvailable
                                 && ospEnable.checked
                        onClicked: kyveroViewer.clearOSPProfile()
                    }
                }
            }
        }

        Expander {
            title: "Profile Settings"
            width: parent.width
            expand: true
            Column {
                width: parent.width
                spacing: 4
                Editable_Dropdown_QL {
                    id: profileDropdown
                    objectName: "profileDropdown"
                    width: parent.width
                    placeholderText: "Select Profile..."
                    model: window.profilesName
                    currentIndex: -1
                    disable: !page.ready || window.isCameraRecord || !page.profileCapable
                             || page.chosenDeviceId < 0 || window.isUpdating
                    enabled: !disable
                    onActivated: (index) => {
                        page.refreshProfileAvailable()
                        kyveroViewer.activateProfile(index)
                    }
                    onEditingFinished: (text) => {
                        const index = currentIndex
                        if (index < 0 || text === "")
                            return
                        kyveroViewer.editProfileName(index, text)
                        const names = (model || []).slice()
                        names[index] = text
                        window.profilesName = names
                        currentIndex = index
                    }
                    onCurrentIndexChanged: {
                        if (currentIndex >= 0 && !page.swappingProfiles)
                            kyveroViewer.setDefaultProfile(currentIndex)
                    }
                }
                Row {
                    spacing: 8
                    Button_QL {
                        objectName: "profileAdd"
                        text: "Add"
                        enabled: page.ready && page.profileCapable && !window.isUpdating
                        onClicked: {
                            const names = (profileDropdown.model || []).slice()
                            const name = "Profile_" + (names.length + 1)
                            // Stored first: selecting it makes it the default, which the store refuses for an unknown index.
                            kyveroViewer.addProfile(name)
                            names.push(name)
                            window.profilesName = names
                            profileDropdown.currentIndex = names.length - 1
                            page.refreshProfileAvailable()
                        }
                    }
                    Button_QL {
                        objectName: "profileDelete"
                        text: "Delete"
                        enabled: page.ready && profileDropdown.currentIndex >= 0 && page.profileCapable
                                 && !window.isUpdating
                        onClicked: {
                            const index = profileDropdown.currentIndex
                            kyveroViewer.deleteProfile(index)
                            const names = (profileDropdown.model || []).slice()
                            names.splice(index, 1)
                            window.profilesName = names
                            profileDropdown.currentIndex = index < names.length ? index : names.length - 1
                            page.refreshProfileAvailable()
                            if (profileDropdown.currentIndex >= 0)
                                kyveroViewer.activateProfile(profileDropdown.currentIndex)
                        }
                    }
                    Button_QL {
                        objectName: "profileActivate"
                        text: "Activate"
                        enabled: page.streaming && window.profileAvailable && page.profileCapable && !window.isUpdating
                        onClicked: kyveroViewer.activateProfile(profileDropdown.currentIndex)
                    }
                    Button_QL {
                        objectName: "profileSave"
                        text: "Save"
                        enabled: page.ready && page.profileCapable && !window.isUpdating
                                 && profileDropdown.currentIndex >= 0
                        onClicked: {
                            kyveroViewer.saveProfile(profileDropdown.currentIndex, page.controlMode)
                            page.refreshProfileAvailable()
                        }
                    }
                }
            }
        }

        Expander {
            title: "Streaming Format"
            width: parent.width
            expand: true
            Column {
                width: parent.width
                spacing: 4
                readonly property bool formatEnabled: page.ready && !window.isCameraRecord && !window.isUpdating
                Text { text: "Color Space / Compression"; color: Colors.secondary; font.family: "Arial"; font.pixelSize: 12 }
                Dropdown_QL {
                    id: colorSpace
                    objectName: "colorSpace"
                    width: parent.width
                    disable: !parent.formatEnabled
                    enabled: !disable
                    onActivated: (index) => {
                        const format = model[index]
                        if (format === page.shownColorSpace)
                            return
                        page.shownColorSpace = format
                        resolution.model = page.resolutionsOf(format)
                        resolution.currentIndex = resolution.model.length > 0 ? 0 : -1
                        page.shownResolution = resolution.currentText
                        page.formatList = page.entriesOf(format, resolution.currentText)
                        frameRate.model = page.formatList.framerate
                        frameRate.currentIndex = page.formatList.framerate.length > 0 ? 0 : -1
                        page.sendFormat(0)
                    }
                }
                Text { text: "Resolution"; color: Colors.secondary; font.family: "Arial"; font.pixelSize: 12 }
                Dropdown_QL {
                    id: resolution
                    objectName: "resolution"
                    width: parent.width
                    disable: !parent.formatEnabled
                    enabled: !disable
                    onActivated: (index) => {
                        if (model[index] === page.shownResolution)
                            return
                        page.shownResolution = model[index]
                        page.formatList = page.entriesOf(colorSpace.currentText, model[index])
                        frameRate.model = page.formatList.framerate
                        frameRate.currentIndex = page.formatList.framerate.length > 0 ? 0 : -1
                        page.sendFormat(0)
                    }
                }
                Text { text: "Frame Rate"; color: Colors.secondary; font.family: "Arial"; font.pixelSize: 12 }
                Dropdown_QL {
                    id: frameRate
                    objectName: "frameRate"
                    width: parent.width
                    disable: !parent.formatEnabled
                    enabled: !disable
                    onActivated: (index) => page.sendFormat(index)
                }
            }
        }

        Expander {
            title: "Control Mode"
            width: parent.width
            expand: true
            Row {
                spacing: 20
                RadioButton_QL {
                    objectName: "modeUvc"
                    text: "UVC"
                    checked: page.uvcControlMode
                    disable: !page.streaming || window.isMipi
                    enabled: !disable
                    onClicked: {
                        kyveroViewer.setUVCMode(1)
                        page.uvcControlMode = true
                    }
                }
                RadioButton_QL {
                    objectName: "modeIsp"
                    text: "ISP"
                    checked: !page.uvcControlMode
                    disable: !page.streaming || !page.profileCapable
                    enabled: !disable
                    onClicked: {
                        kyveroViewer.setUVCMode(0)
                        page.uvcControlMode = false
                    }
                }
                Button_QL {
                    objectName: "modeDefault"
                    text: "Default"
                    enabled: page.streaming && !window.isUpdating
                    onClicked: page.uvcControlMode ? kyveroViewer.setUVCDefault(window.currentFocusViewer)
                                                   : kyveroViewer.setISPDefault(window.currentFocusViewer)
                }
            }
        }

        UVCContorls {
            id: uvcPanel
            objectName: "uvcPanel"
            width: parent.width
            visible: page.uvcControlMode
            onUvcWhiteBalanceExpandChanged: (expand) => ispPanel.whiteBalanceExpand = expand
            onUvcExposureExpandChanged: (expand) => ispPanel.exposureExpand = expand
            onUvcImageAdjustExpandChanged: (expand) => ispPanel.imageAdjustExpand = expand
        }
        ISPControls {
            id: ispPanel
            objectName: "ispPanel"
            width: parent.width
            visible: !page.uvcControlMode
            pixelFormat: colorSpace.currentText
            onIspWhiteBalanceExpandChanged: (expand) => uvcPanel.whiteBalanceExpand = expand
            onIspExposureExpandChanged: (expand) => uvcPanel.exposureExpand = expand
            onIspImageAdjustExpandChanged: (expand) => uvcPanel.imageAdjustExpand = expand
        }

        Expander {
            title: "Focus Mode"
            width: parent.width
            expand: true
            Column {
                width: parent.width
                spacing: 4
                Row {
                    spacing: 20
                    RadioButton_QL {
                        id: focusEnable
                        objectName: "focusEnable"
                        text: "Enable"
                        checked: page.focusModeEnable
                        disable: !page.ready || !page.ospSupported
                        enabled: !disable
                        onClicked: {
                            window.focusMode = true
                            kyveroViewer.setFocusMode(true)
                        }
                    }
                    RadioButton_QL {
                        objectName: "focusDisable"
                        text: "Disable"
                        checked: !page.focusModeEnable
                        disable: !page.ready || !page.ospSupported
                        enabled: !disable
                        onClicked: {
                            window.focusMode = false
                            kyveroViewer.setFocusMode(false)
                        }
                    }
                }
                Row {
                    spacing: 10
                    Text { text: "Algorithm"; width: 110; color: Colors.secondary; font.family: "Arial"; font.pixelSize: 13 }
                    Dropdown_QL {
                        objectName: "focusAlgorithm"
                        width: 200
                        model: ["Tenengrad (Rec.)", "Laplacian", "Brenner"]
                        currentIndex: kyveroViewer.focusAlgo
                        disable: !page.streaming || !page.focusModeEnable
                        enabled: !disable
                        onActivated: (index) => kyveroViewer.focusAlgo = index
                    }
                }
                ControlSlider {
                    objectName: "focusRoiSize"
                    label: "ROI Size"
                    from: 1
                    to: 50
                    value: page.roiSize
                    controlEnabled: page.focusModeEnable
                    onMoved: (value) => window.focusROISize = value
                }
            }
        }
    }

    // What the format drop-downs show, to tell a different choice from the same one.
    property string shownColorSpace: ""
    property string shownResolution: ""
    // The shown resolution as numbers (0 x 0 without one): the window's resolution follows it.
    readonly property size shownSize: {
        const parts = shownResolution.split(" x ")
        return parts.length === 2 ? Qt.size(parseInt(parts[0], 10), parseInt(parts[1], 10)) : Qt.size(0, 0)
    }
}
