import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import QtQuick.Layouts
import com.quorlane.util
import com.quorlane.frameless
import "../components"
import "update_rules.js" as UpdateRules
import "firmware_pages.js" as Pages

// The main window: title bar, tabs, the settings column and the camera tiles.
// Its properties are the state every page shares through the id `window`.
Window {
    id: window

    // Every platform test reads this one property, so tests can take another platform's paths.
    property string os: Qt.platform.os

    property bool isARM: kyveroViewer.getIsArm()
    property int settingWidth: 460
    property int viewerWidth: width - settingWidth
    property bool smallMode: viewerWidth < 800
    property bool previewMode: false
    property int currentFocusViewer: 0
    property int enableViewer: 1
    property var devList
    // The device drop-down's entry for the focused slot's device (-1: none).
    property int deviceDropdownIndex: -1
    // Per slot, the location of the device the user just picked: the slot reports none until it has opened it.
    property var pickedLocations: ({})
    // Per slot, a firmware result cleared its drop-down entry: it stays empty until the user picks again.
    property var clearedSlots: ({})
    readonly property bool deviceSelectionCleared: clearedSlots[currentFocusViewer] === true
    // Focus region of the tiles, switched and sized on the settings page.
    property bool focusMode: false
    property int focusROISize: 15

    readonly property alias settingsPage: settingsPage
    readonly property alias exportWindow: exportWindow
    readonly property var focusedTile: viewer.tiles.length > currentFocusViewer ? viewer.tiles[currentFocusViewer] : null
    property int cameraStatus: focusedTile ? focusedTile.itemCameraStatus : Utils.KY_CAM_STOP
    property real fps: focusedTile ? focusedTile.fps : 0
    property real previewFps: focusedTile ? focusedTile.previewFps : 0
    property string productId: focusedTile ? focusedTile.productId : ""
    property string vendorId: focusedTile ? focusedTile.vendorId : ""
    property string uId: focusedTile ? focusedTile.uId : ""
    property string ispVersion: focusedTile ? focusedTile.ispVersion : ""
    property string uvcVersion: focusedTile ? focusedTile.uvcVersion : ""
    property string speed: focusedTile ? focusedTile.speed : "0Gbit/s"
    property var header: focusedTile ? focusedTile.header : []
    property bool isKyveroCam: focusedTile ? focusedTile.isKyveroCam : false
    property bool controlISP: focusedTile ? focusedTile.controlISP : false
    property string productName: focusedTile ? focusedTile.productName : ""
    property bool isMipi: focusedTile ? focusedTile.isMipi : false
    property bool isPAXS: focusedTile ? focusedTile.isPAXS : false
    // The chosen stored profile of the focused slot has a camera profile.
    property bool profileAvailable: false
    property var profilesName: []
    // Per slot, its last profile list and selection ({ names, index }); the page shows the focused slot's.
    property var slotProfiles: ({})
    // The slot whose list the page shows.
    property int profilesSlot: 0
    property var kyFormatList: focusedTile ? focusedTile.kyFormatList : ({})
    property var camFormat: focusedTile ? focusedTile.camFormat : ({})
    // The settings page's resolution: the slot's format, or the user's pick until the slot reports it.
    readonly property int resolutionWidth: settingsPage.shownSize.width
    readonly property int resolutionHeight: settingsPage.shownSize.height

    property bool isUpdating: false
    // The slot whose firmware update runs (-1: none). Its progress and result reach the pages only
    // while it has the focus, so the focus stays on it until the result is in and, after a failed
    // bridge update, until the retry question is answered (the retry goes to the focused slot).
    property int updatingSlot: -1
    // The updating slot's USB firmware version when its update began: a sensor result's message needs it.
    property string updateFromUvcVersion: ""
    readonly property bool focusHeld: updatingSlot >= 0
                                      || (uvcUpdateWindow.item !== null && uvcUpdateWindow.item.retryAsked)
    property bool isCameraRecord: false
    property string recordTime: "00:00:00"
    property int gridTool: 0
    property string version: Qt.application.version
    property string sdkVersion: kyveroViewer.getSDKVersion()
    property var updateInfo
    property var firmwareList
    property var cameraModules
    property bool isManualCheckUpdate: false
    property bool appHasNewVersion: false
    readonly property bool appUpdaterOpen: appUpdaterLoader.active
    property alias optionsWindow: optionsLoader
    property alias softwareUpdateWindow: softwareUpdateLoader
    property alias aboutWindow: aboutLoader
    property alias appUpdaterWindow: appUpdaterLoader

    property string fileUrl: "file:///"
    // Checked once at start (an error line names a missing module); without them the dialog buttons show an alert.
    readonly property bool dialogsAvailable: DialogSupport.available
    property string reportFileName: "kyveroviewer_log_" + kyveroViewer.getCurrentDateTime() + ".zip"

    title: "KyveroViewer"
    width: 1125
    height: 720
    minimumWidth: 1125
    minimumHeight: 550
    color: Colors.primary
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint

    // True when version a is newer than version b, compared number by number.
    function isGreater(a, b) {
        const left = String(a).split(".")
        const right = String(b).split(".")
        const count = Math.max(left.length, right.length)
        for (let i = 0; i < count; ++i) {
            const l = parseInt(left[i] || "0", 10)
            const r = parseInt(right[i] || "0", 10)
            if (l !== r)
                return l > r
        }
        return false
    }

    // Runs cb once after delayTime ms on the window's one shared timer.
    function delay(delayTime, cb) {
        delayTimer.interval = delayTime
        const once = function() {
            delayTimer.triggered.disconnect(once)
            cb()
        }
        delayTimer.triggered.connect(once)
        delayTimer.restart()
    }

    // Tiles, tabs and tile-count buttons move the focus through here; an update holding it keeps it.
    function moveFocus(index) {
        if (!focusHeld)
            currentFocusViewer = index
    }
    // The tiles a view asks for; while an update holds the focus, enough to keep its tile shown
    // (a hidden tile closes its camera).
    function tilesShown(count) {
        let shown = count
        while (focusHeld && shown <= currentFocusViewer && shown < 8)
            shown *= 2
        return shown
    }

    function recomputeWidths() {
        viewerWidth = (visibility === Window.Maximized && previewMode) ? width : width - settingWidth
        smallMode = viewerWidth < 800
    }

    // A dialog's URL as a local path.
    function urlToPath(url) {
        let text = url.toString()
        const filePrefix = os === "windows" ? /^file:\/{3}/ : /^file:\/{2}/
        if (filePrefix.test(text))
            text = text.replace(filePrefix, "")
        else
            text = text.replace(/^(file:\/{2,3}|qrc:\/{0,2}|https?:\/{2})/, "")
        return decodeURIComponent(text)
    }

    // The device-list entry of a location; a list that has not arrived counts as empty.
    function deviceIndexOf(location) {
        if (!devList || !devList.location)
            return -1
        for (let i = 0; i < devList.location.length; ++i) {
            if (devList.location[i] === location)
                return i
        }
        return -1
    }

    // The file a save dialog proposes in its start folder (a URL from folderUrl): a name from
    // outside (an imported profile's, a server's version) stays a plain name in that folder.
    function proposedFile(folder, name) {
        return folder + "/" + encodeURIComponent(DialogSupport.proposedFileName(name))
    }

    // A local folder as a URL for a dialog's currentFolder.
    function folderUrl(path) {
        return fileUrl + encodeURI(path.replace(/^\/+/, "")).replace(/#/g, "%23").replace(/\?/g, "%3F")
    }

    // The focused slot's device: the one it has open, or while it opens, the one just picked.
    function focusedDeviceLocation() {
        const location = kyveroViewer.getDeviceLocation(currentFocusViewer)
        if (location !== "")
            return location
        const picked = pickedLocations[currentFocusViewer]
        return picked !== undefined ? picked : ""
    }
    // Selects the entry of the focused slot's device, none when it has none or it left the list.
    function reselectDevice() {
        deviceDropdownIndex = deviceSelectionCleared ? -1 : deviceIndexOf(focusedDeviceLocation())
    }
    // The user picks entry index of the device list for the focused slot.
    function pickDevice(index) {
        if (!devList || index < 0 || index >= devList.id.length)
            return
        notePick(currentFocusViewer, devList.location[index])
        deviceDropdownIndex = index
        kyveroViewer.setDeviceWithProfile(currentFocusViewer, devList.id[index], -1, devList.location[index])
    }
    // A slot is sent to open the device at location (the drop-downs, the camera picker, the rescue tool).
    function notePick(slot, location) {
        const picked = pickedLocations
        picked[slot] = location
        pickedLocations = picked
        if (clearedSlots[slot] === true) {
            const cleared = clearedSlots
            delete cleared[slot]
            clearedSlots = cleared
        }
    }
    // A firmware result on slot (the focused one when not given) empties that slot's entry only.
    function clearDeviceSelection(slot) {
        const target = slot === undefined ? currentFocusViewer : slot
        const cleared = clearedSlots
        cleared[target] = true
        clearedSlots = cleared
        if (target === currentFocusViewer)
            deviceDropdownIndex = -1
    }

    // The settings page shows slot's profiles: those it last reported, or kept when the focus left it;
    // none once its camera is closed.
    function showSlotProfiles(slot) {
        // A slot's own report may move its selection; a focus move only shows another slot's.
        const sameSlot = profilesSlot === slot
        profilesSlot = slot
        const open = kyveroViewer.getDeviceName(slot) !== ""
        const shown = open && slotProfiles[slot] ? slotProfiles[slot] : { names: [], index: -1 }
        settingsPage.showProfiles(shown.names, shown.index, sameSlot)
    }
    // The shown list and selection, as the page left them (its Add, Delete and renames included).
    function keepShownProfiles() {
        slotProfiles[profilesSlot] = { names: profilesName, index: settingsPage.profileDropdown.currentIndex }
    }

    // The Report issue window opens the report dialog over itself, the Tools page over the main window.
    function openReportDialog(opener) {
        if (os === "linux")
            reportFileName = "kyveroviewer_log_" + kyveroViewer.getCurrentDateTime() + ".zip"
        exportReportDialog.currentFolder = folderUrl(kyveroViewer.getDownloadPath())
        exportReportDialog.selectedFile = proposedFile(exportReportDialog.currentFolder, reportFileName)
        exportReportWindow.opener = opener ? opener : window
        return exportReportWindow.run()
    }

    // An alert window owned by the main window, gone when closed.
    function showAlert(title, content) {
        const component = Qt.createComponent("Alert.qml")
        const alert = component.createObject(window, { objectName: "alert", titleText: title, contentText: content })
        if (alert !== null)
            alert.closing.connect(() => alert.destroy())
        return alert
    }

    function openFirmwareUpdate(kind) {
        return kind === "bridge" ? openUVCUpdate() : openISPUpdate()
    }
    function openProfileExport() {
        return openExportWindow()
    }

    // Opens a child window anew (an open one is closed first) and brings it to the front.
    function openChild(loader) {
        loader.active = false
        loader.active = true
        loader.item.show()
        loader.item.raise()
        loader.item.requestActivate()
        return loader.item
    }

    // The App Updater stays as it is when open (a download may run); it only comes to the front.
    function openAppUpdater() {
        if (!appUpdaterLoader.active)
            return openChild(appUpdaterLoader)
        appUpdaterLoader.item.raise()
        appUpdaterLoader.item.requestActivate()
        return appUpdaterLoader.item
    }

    function recomputeAppHasNewVersion() {
        if (!updateInfo)
            return
        try {
            appHasNewVersion = UpdateRules.check(updateInfo, version, kyveroViewer.getSettingValue("skipVersion"),
                                                 kyveroViewer.getBetaUpdate()).hasNewVersion
        } catch (e) {
            console.warn("update document without the running channel: " + e)
        }
    }

    // The update check on every arriving viewer-version document.
    function onUpdateDocument(text) {
        let doc
        try { doc = JSON.parse(text) } catch (e) { return }
        updateInfo = doc
        if (!kyveroViewer.getAutoCheckUpdate() && !isManualCheckUpdate)
            return
        let result
        try {
            result = UpdateRules.check(doc, version, kyveroViewer.getSettingValue("skipVersion"),
                                       kyveroViewer.getBetaUpdate())
        } catch (e) {
            console.warn("update document without the running channel: " + e)
            return
        }
        appHasNewVersion = result.hasNewVersion
        if (kyveroViewer.getPopUpUpdate() && !isManualCheckUpdate && result.offer)
            openAppUpdater()
    }

    function centreOnWindow(child) {
        child.x = window.x + (window.width - child.width) / 2
        child.y = Math.max(0, window.y + (window.height - child.height) / 2)
    }

    onWidthChanged: recomputeWidths()
    onVisibilityChanged: () => {
        titleBar.zoomin = window.visibility === Window.Maximized
        recomputeWidths()
    }
    onPreviewModeChanged: {
        focusMode = false
        kyveroViewer.setFocusMode(false)
    }
    onCurrentFocusViewerChanged: {
        kyveroViewer.setFocusViewer(currentFocusViewer)
        const tile = viewer.tiles[currentFocusViewer]
        if (tile)
            tile.refreshList()
        const found = deviceIndexOf(focusedDeviceLocation())
        if (deviceSelectionCleared)
            deviceDropdownIndex = -1
        else if (found >= 0)
            deviceDropdownIndex = found
        keepShownProfiles()
        showSlotProfiles(currentFocusViewer)
    }
    onEnableViewerChanged: {
        const shown = []
        for (let i = 0; i < 8; ++i)
            shown.push(i < enableViewer)
        viewer.visibleViewer = shown
    }

    Timer {
        id: delayTimer
    }

    Timer {
        id: initialRefresh
        interval: 100
        running: true
        onTriggered: {
            if (window.focusedTile)
                window.focusedTile.refreshList()
            if (kyveroViewer.getAutoRefresh())
                autoRefresh.start()
        }
    }
    Timer {
        id: autoRefresh
        interval: 1000
        repeat: true
        onTriggered: {
            if (window.focusedTile)
                window.focusedTile.refreshList()
        }
    }
    Timer {
        id: fpsRefresh
        interval: 500
        repeat: true
        running: true
        onTriggered: {
            for (const tile of viewer.tiles)
                tile.refreshFps()
        }
    }

    Connections {
        target: kyveroViewer
        function onDeviceListChanged(deviceList) {
            window.devList = deviceList
            window.reselectDevice()
        }
        function onCameraStatusChanged(index, status) {
            // Failed to open or lost: the pick no longer stands for the slot's device. (Frames of the
            // previous device may still report streaming after a pick, so only this status ends it.)
            if (status === Utils.KY_CAM_STOP && window.pickedLocations[index] !== undefined) {
                const picked = window.pickedLocations
                delete picked[index]
                window.pickedLocations = picked
            }
            if (index === window.currentFocusViewer)
                window.reselectDevice()
        }
        function onUpdateInfoChanged(text) { window.onUpdateDocument(text) }
        function onFirmwareListChanged(text) {
            try { window.firmwareList = JSON.parse(text) } catch (e) {}
        }
        function onCameraModulesChanged(text) {
            try { window.cameraModules = JSON.parse(text) } catch (e) {}
        }
        function onProfilesNameChanged(index, names, defaultIndex) {
            window.slotProfiles[index] = { names: names, index: defaultIndex }
            if (index === window.currentFocusViewer)
                window.showSlotProfiles(index)
        }
        // The update flag ends with the update, whether or not the window that started it is still open;
        // without that window the result comes as an alert.
        function onUVCUpdaterFinished(err) { window.endSlotUpdate(uvcUpdateWindow, Pages.bridgeResult(err)) }
        function onISPUpdaterFinished(err) {
            window.endSlotUpdate(ispUpdateWindow, Pages.sensorResult(err, window.isMipi,
                                                                     window.isGreater(window.updateFromUvcVersion, "23.12.01")))
        }
        function onRescueUVCFinished(err) {
            window.isUpdating = false
            if (rescueToolWindow.item === null)
                window.showAlert("Firmware Update", Pages.resultAlertText(Pages.bridgeResult(err)))
        }
        function onUVCDownloaderFinished(err) { window.endSlotDownload(uvcUpdateWindow, err) }
        function onISPDownloaderFinished(err) { window.endSlotDownload(ispUpdateWindow, err) }
    }

    readonly property var downloadFailure: ({ kind: "failed", text: "Download failed, Please check your internet connection!" })
    // A cancelled download wrote nothing: the slot and its camera stay as they were.
    function endSlotDownload(page, err) {
        if (err === Pages.downloadCancelled) {
            isUpdating = false
            updatingSlot = -1
        } else if (err !== 0) {
            endSlotUpdate(page, downloadFailure)
        }
    }
    // page: the loader of the window that shows this result. When it is gone, an alert shows it, and
    // the slot's tile and drop-down entry end as that window would have left them.
    function endSlotUpdate(page, result) {
        const slot = updatingSlot
        isUpdating = false
        updatingSlot = -1
        if (page.item !== null)
            return
        showAlert("Firmware Update", Pages.resultAlertText(result))
        const tile = slot >= 0 ? viewer.tiles[slot] : focusedTile
        if (tile)
            tile.itemCameraStatus = Utils.KY_CAM_STOP
        clearDeviceSelection(slot >= 0 ? slot : currentFocusViewer)
    }

    // Takes the focus away from text fields on a click into empty space.
    MouseArea {
        anchors.fill: parent
        onClicked: window.contentItem.forceActiveFocus()
    }

    TitleBar {
        id: titleBar
        window: window
        visible: window.os !== "osx"
        doubleClickResize: window.os !== "windows"
        dragWindow: window.os !== "windows"
    }

    ResizeTool {
        targetWindow: window
        disable: window.os !== "linux"
        topGrip: window.os !== "osx"
        z: 5
    }

    NavBar {
        id: navBar
        x: 10
        y: 2
        NavItem {
            id: settingTab
            text: "Setting"
            selected: true
            onClicked: (item) => {
                navBar.handleItemClicked(item)
                window.showSettingsColumn()
            }
        }
        NavItem {
            id: toolsTab
            text: "Tools"
            onClicked: (item) => {
                navBar.handleItemClicked(item)
                window.showSettingsColumn()
            }
        }
        NavItem {
            id: simulationTab
            text: "Simulation"
            onClicked: (item) => {
                navBar.handleItemClicked(item)
                window.previewMode = true
                window.recomputeWidths()
                window.moveFocus(0)
                window.enableViewer = window.tilesShown(kyveroViewer.enableViewer)
            }
        }
        Component.onCompleted: selectedItem = settingTab
    }

    // Like every Tools entry: an open window is closed and opened anew.
    function openReportWindow() { return openChild(reportWindow) }

    // The firmware windows, one at a time, and the two service windows.
    // An open one only comes to the front.
    function openLoaded(loader) {
        if (loader.active && loader.item) {
            loader.item.raise()
            loader.item.requestActivate()
        }
        loader.active = true
        return loader.item
    }
    function openUVCUpdate() {
        ispUpdateWindow.active = false
        return openLoaded(uvcUpdateWindow)
    }
    function openISPUpdate() {
        uvcUpdateWindow.active = false
        return openLoaded(ispUpdateWindow)
    }
    // A Tools entry: an open window is closed and opened anew.
    function openExportWindow() { return openChild(exportWindow) }
    function openRescueTool() { return openLoaded(rescueToolWindow) }
    function openHeaderReader() { return openLoaded(headerReaderWindow) }
    function autoRefreshRunning() { return autoRefresh.running }
    function setAutoRefreshRunning(on) {
        if (on)
            autoRefresh.start()
        else
            autoRefresh.stop()
    }

    Shortcut {
        sequence: "Meta+K,Meta+Q,Meta+J"
        onActivated: window.openRescueTool()
    }
    Shortcut {
        sequence: "Meta+U"
        onActivated: window.openHeaderReader()
    }

    function showSettingsColumn() {
        previewMode = false
        recomputeWidths()
        moveFocus(0)
        enableViewer = tilesShown(1)
        viewer.leaveCameraPicking()
    }

    // Camera settings (0) and Tools (1).
    StackLayout {
        id: settingsColumn
        x: 10
        y: 50
        width: window.settingWidth
        height: parent.height - 60
        visible: !window.previewMode
        currentIndex: navBar.selectedIndex === 1 ? 1 : 0
        Settings {
            id: settingsPage
            kyFormatList: window.kyFormatList
            camFormat: window.camFormat
            ospProfileAvailable: window.focusedTile ? window.focusedTile.ospProfileAvailable : false
            focusModeEnable: window.focusMode
            roiSize: window.focusROISize
        }
        ToolsPage {
            objectName: "toolsPage"
        }
    }

    Viewer {
        id: viewer
        anchors.right: parent.right
        anchors.rightMargin: window.previewMode ? 10 : 22
        y: 50
        width: window.viewerWidth - (window.previewMode ? 20 : 30)
        height: parent.height - y - 50
    }

    Logo {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        isSmallSize: window.smallMode
    }

    DialogWindow {
        id: exportReportWindow
        objectName: "exportReportWindow"
        title: "Save problem report"
        suffix: "zip"
        onFileChosen: (file) => kyveroViewer.exportReport(window.urlToPath(file))
        dialog: FileDialog {
            id: exportReportDialog
            fileMode: FileDialog.SaveFile
            nameFilters: ["Zip files (*.zip)"]
        }
    }

    Loader {
        id: exportWindow
        active: false
        sourceComponent: Export {
            transientParent: window
            onClosing: exportWindow.active = false
        }
    }

    Loader {
        id: reportWindow
        active: false
        sourceComponent: Report {
            transientParent: window
            onClosing: reportWindow.active = false
        }
    }

    Loader {
        id: uvcUpdateWindow
        active: false
        sourceComponent: UVCUpdateList {
            transientParent: window
            onClosing: uvcUpdateWindow.active = false
            Component.onCompleted: window.centreOnWindow(this)
        }
    }
    Loader {
        id: ispUpdateWindow
        active: false
        sourceComponent: ISPUpdateList {
            transientParent: window
            onClosing: ispUpdateWindow.active = false
            Component.onCompleted: window.centreOnWindow(this)
        }
    }
    Loader {
        id: rescueToolWindow
        active: false
        sourceComponent: RescueTool {
            transientParent: window
            onClosing: rescueToolWindow.active = false
        }
    }
    Loader {
        id: headerReaderWindow
        active: false
        sourceComponent: HeaderReader {
            transientParent: window
            onClosing: headerReaderWindow.active = false
            Component.onCompleted: window.centreOnWindow(this)
        }
    }
    Loader {
        id: optionsLoader
        active: false
        sourceComponent: Options {
            transientParent: window
            onClosing: optionsLoader.active = false
        }
    }
    Loader {
        id: softwareUpdateLoader
        active: false
        sourceComponent: SoftwareUpdate {
            transientParent: window
            onClosing: softwareUpdateLoader.active = false
        }
    }
    Loader {
        id: aboutLoader
        active: false
        sourceComponent: About {
            transientParent: window
            onClosing: aboutLoader.active = false
        }
    }
    Loader {
        id: appUpdaterLoader
        active: false
        sourceComponent: AppUpdater {
            transientParent: window
            onClosing: appUpdaterLoader.active = false
        }
    }

    Component.onCompleted: {
        FramelessHelper.handleTitleBar = os === "windows"
        FramelessHelper.titleBarItem = titleBar
        for (const item of [titleBar.minimizeItem, titleBar.zoomItem, titleBar.closeItem,
                            settingTab, toolsTab, simulationTab])
            FramelessHelper.setHitTestVisible(item)
        gridTool = kyveroViewer.gridTool
        showMaximized()
        requestActivate()
        const unfinishedUpdate = kyveroViewer.unfinishedUpdateText()
        if (unfinishedUpdate !== "")
            showAlert("Update not finished", unfinishedUpdate)
        // The server documents, once the window is up, when the user allows the network.
        if (kyveroViewer.allowConnectNetwork()) {
            kyveroViewer.checkUpdate()
            kyveroViewer.checkCameraModules()
            kyveroViewer.checkFirmwareList()
        }
    }
}
