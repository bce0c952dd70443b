import QtQuick
import QtTest
import com.quorlane.util

// The camera settings page, its control panels and the export window, in the
// real main window over simulated cameras.
TestCase {
    id: testCase
    name: "Settings"

    property var mainWindow: null
    property var page: null

    SignalSpy { id: formatSpy; target: kyveroViewer; signalName: "cameraFormatChanged" }
    SignalSpy { id: logSpy; target: logger; signalName: "sendLogger" }
    SignalSpy { id: profilesSpy; target: kyveroViewer; signalName: "profilesNameChanged" }

    function cleanup() {
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
            page = null
        }
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        // A new main window starts on slot 0 and tells the controller only when the focus moves.
        kyveroViewer.setFocusViewer(0)
        wait(300)
        simulator.reset()
    }

    // The main window with slot 0 streaming the first listed camera.
    function openWindow() {
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 1
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined, 3000)
        page = mainWindow.settingsPage
        kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[0], -1)
        tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        mainWindow.deviceDropdownIndex = 0
        return mainWindow
    }
    // Also looks into scroll views' content, where findChild does not reach.
    function deepFind(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = deepFind(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item)
            return deepFind(item.contentItem, name)
        return null
    }
    function item(name) {
        const found = findChild(mainWindow.contentItem, name) || deepFind(mainWindow.contentItem, name)
        verify(found, name)
        return found
    }
    function logged(text) {
        for (let i = 0; i < logSpy.count; ++i) {
            if (logSpy.signalArguments[i][0].indexOf(text) >= 0)
                return true
        }
        return false
    }

    function test_uvcRangeReachesTheSlider() {
        const camera = simulator.plug("zti")
        simulator.defineControl(camera, 0, -64, 64, 2, 10)  // brightness
        simulator.defineControl(camera, 1, 0, 0, 1, 0)      // contrast: min = max
        openWindow()
        const brightness = item("uvcBrightness")
        tryVerify(() => brightness.controlEnabled, 3000)
        compare(brightness.from, -64)
        compare(brightness.to, 64)
        compare(brightness.stepSize, 2)
        compare(brightness.slider.value, 10)
        verify(brightness.operable)
        verify(!item("uvcContrast").controlEnabled)
        verify(!item("uvcContrast").operable)

        brightness.slider.value = 20
        brightness.slider.moved()
        compare(simulator.controlValue(camera, 0), 20)

        // Not a number: 0, clamped to the range, snapped to the step.
        brightness.field.text = "abc"
        brightness.field.editingFinished()
        compare(simulator.controlValue(camera, 0), 0)
        brightness.field.text = "7"
        brightness.field.editingFinished()
        compare(brightness.value, 8)
        compare(simulator.controlValue(camera, 0), 8)
        brightness.field.text = "-100"
        brightness.field.editingFinished()
        compare(simulator.controlValue(camera, 0), -64)
    }

    function test_ispValuesReachTheCamera() {
        const camera = simulator.plug("zti")
        openWindow()
        const brightness = item("ispBrightness")
        tryVerify(() => brightness.controlEnabled, 3000)
        brightness.field.text = "0.5"
        brightness.field.editingFinished()
        compare(simulator.ispRegister(camera, 0x7000), 0x0800)  // signed 4.12
        compare(brightness.field.text, "0.5")

        // A text that is no number is an empty field: 0, never NaN.
        brightness.field.text = "abc"
        brightness.field.editingFinished()
        compare(simulator.ispRegister(camera, 0x7000), 0)
        compare(brightness.field.text, "0.0")

        // The automatic exposure range in "ms" reaches the camera in µs.
        const panel = page.ispPanel
        item("ispExposureAuto").clicked()
        panel.setUnit(1)
        const minimum = item("ispExposureMinimumField")
        minimum.text = "2"
        minimum.editingFinished()
        compare(simulator.ispValue(0, Utils.ISP_EXPOSURE_MIN), 2000)
    }

    // Mode choices, drop-downs and flip buttons follow their own report's enable.
    function test_ispChoicesFollowTheirEnable_data() {
        return [
            { tag: "white balance mode", property: Utils.ISP_WHITEBALANCE_MODE,
              items: ["ispWhiteBalanceAuto", "ispWhiteBalanceManual"] },
            { tag: "exposure mode", property: Utils.ISP_EXPOSURE_MODE,
              items: ["ispExposureAuto", "ispExposureManual"] },
            { tag: "filter", property: Utils.ISP_SPECIAL_EFFECT_MODE, items: ["ispFilter"] },
            { tag: "flick", property: Utils.ISP_FLICK_MODE, items: ["ispFlick"] },
            { tag: "flip", property: Utils.ISP_FLIP_MODE, items: ["ispFlip0", "ispFlip1", "ispFlip2", "ispFlip3"] },
        ]
    }
    function test_ispChoicesFollowTheirEnable(data) {
        simulator.plug("zti")
        openWindow()
        const panel = page.ispPanel
        // A flip button has no disable look of its own; its enabled state is what counts.
        const operable = (name) => name.startsWith("ispFlip") ? item(name).enabled : !item(name).disable
        panel.report(data.property, false, 0, 0, 0, 0, false)
        for (const name of data.items)
            verify(!operable(name), name + " before its enable")
        panel.report(data.property, true, 0, 3, 1, 0, false)
        for (const name of data.items)
            verify(operable(name), name + " after its enable")
    }

    // As a user: type a value, leave the field, empty it, leave it: the camera reads 0.
    function test_emptiedFieldSendsZero() {
        const camera = simulator.plug("zti")
        openWindow()
        const brightness = item("ispBrightness")
        tryVerify(() => brightness.controlEnabled, 3000)
        item("ispImageAdjustSection").expand = true
        const other = item("ispContrast").field
        mainWindow.requestActivate()
        tryVerify(() => mainWindow.active, 3000)
        brightness.field.forceActiveFocus()
        brightness.field.selectAll()
        for (const c of "0.5")
            keyClick(c)
        other.forceActiveFocus()
        compare(simulator.ispRegister(camera, 0x7000), 0x0800)
        brightness.field.forceActiveFocus()
        brightness.field.selectAll()
        keyClick(Qt.Key_Delete)
        compare(brightness.field.text, "")
        other.forceActiveFocus()
        compare(simulator.ispRegister(camera, 0x7000), 0)
        compare(brightness.value, 0)
    }

    // A Default after which one control's value does not read: the control shows no value
    // (empty field, no handle) and cannot be operated, never the value it showed before; the
    // next Default that reads it shows the camera's value again.
    function test_unreadableControlShowsNoValue_data() {
        return [
            { tag: "ISP", isp: true, name: "ispSaturation", section: "ispImageAdjustSection", set: "1.5",
              shown: "1.0" },
            { tag: "UVC", isp: false, name: "uvcSaturation", section: "uvcImageAdjustSection", set: "70",
              shown: "64" },
        ]
    }
    function test_unreadableControlShowsNoValue(data) {
        const camera = simulator.plug("zti")
        openWindow()
        item(data.isp ? "modeIsp" : "modeUvc").clicked()
        item(data.section).expand = true
        const row = item(data.name)
        tryVerify(() => row.operable, 3000)
        verify(row.slider.handle.visible)
        row.field.text = data.set
        row.field.editingFinished()
        if (data.isp)
            compare(simulator.ispValue(0, Utils.ISP_SATURATION), 15)
        else
            compare(simulator.controlValue(camera, 3), 70)
        const refuse = (count) => data.isp ? simulator.failIspReads(camera, 0x7006, count)
                                           : simulator.failControlReads(camera, 3, count)

        refuse(-1)
        item("modeDefault").clicked()
        tryVerify(() => !row.controlEnabled, 3000)
        compare(row.field.text, "")
        verify(!row.slider.handle.visible)
        verify(!row.operable)

        refuse(0)
        item("modeDefault").clicked()
        tryVerify(() => row.operable, 3000)
        compare(row.field.text, data.shown)
        verify(row.slider.handle.visible)
    }

    // An ISP choice whose value does not read shows none: no mode, filter, flick or flip chosen.
    function test_ispChoicesShowNoValueWhenUnreadable_data() {
        return [
            { tag: "white balance mode", property: Utils.ISP_WHITEBALANCE_MODE, value: 1,
              shown: () => [item("ispWhiteBalanceAuto").checked, item("ispWhiteBalanceManual").checked] },
            { tag: "exposure mode", property: Utils.ISP_EXPOSURE_MODE, value: 2,
              shown: () => [item("ispExposureAuto").checked, item("ispExposureAgc").checked,
                            item("ispExposureManual").checked] },
            { tag: "exposure time", property: Utils.ISP_EXPOSURE_TIME, value: 500,
              shown: () => [item("ispExposureTime").text !== ""] },
            { tag: "filter", property: Utils.ISP_SPECIAL_EFFECT_MODE, value: 2,
              shown: () => [item("ispFilter").currentIndex >= 0] },
            { tag: "flick", property: Utils.ISP_FLICK_MODE, value: 1,
              shown: () => [item("ispFlick").currentIndex >= 0] },
            { tag: "flip", property: Utils.ISP_FLIP_MODE, value: 3,
              shown: () => [0, 1, 2, 3].map((i) => item("ispFlip" + i).checked) },
        ]
    }
    function test_ispChoicesShowNoValueWhenUnreadable(data) {
        simulator.plug("zti")
        openWindow()
        const panel = page.ispPanel
        item("ispExposureManual").clicked()
        panel.report(data.property, true, 0, 100000, 1, data.value, false)
        verify(data.shown().some((shown) => shown), "a value before")
        panel.report(data.property, false, 0, 0, 0, 0, false)
        compare(data.shown().some((shown) => shown), false, "no value after")
    }

    // The ISP CCT field shows its number in manual mode, "Auto" only when automatic or flagged.
    function test_ispCctFieldFollowsTheMode() {
        simulator.plug("zti")
        openWindow()
        const panel = page.ispPanel
        const cct = item("ispCct")
        panel.report(Utils.ISP_WHITEBALANCE_MODE, true, 0, 1, 1, 0, false)
        panel.report(Utils.ISP_WHITEBALANCE_TEMPERATURE, true, 2300, 15000, 100, 5000, true)
        compare(cct.field.text, "Auto")
        panel.report(Utils.ISP_WHITEBALANCE_MODE, true, 0, 1, 1, 0, false)
        compare(cct.field.text, "5000")
        panel.report(Utils.ISP_WHITEBALANCE_TEMPERATURE, true, 2300, 15000, 100, 5200, false)
        compare(cct.field.text, "5200")
        panel.report(Utils.ISP_WHITEBALANCE_MODE, true, 0, 1, 1, 1, false)
        compare(cct.field.text, "Auto")
        item("ispWhiteBalanceManual").clicked()
        compare(cct.field.text, "5200")
    }

    // Sliders show the panel's start values before any report.
    function test_slidersShowTheirStartValues_data() {
        return [
            { tag: "ROI Size", name: "focusRoiSize", value: 15 },
            { tag: "UVC CCT", name: "uvcCct", value: 2800 },
            { tag: "UVC Gain", name: "uvcGain", value: 5 },
            { tag: "ISP CCT", name: "ispCct", value: 4500 },
            { tag: "ISP Gain", name: "ispGain", value: 20 },
        ]
    }
    function test_slidersShowTheirStartValues(data) {
        kyveroViewer.setAutoRefresh(false)
        const component = Qt.createComponent("qrc:/qml/main.qml")
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible, 3000)
        compare(item(data.name).slider.value, data.value)
    }

    function test_uvcCctEndLabels() {
        simulator.plug("zti")
        openWindow()
        page.uvcPanel.report(Utils.UVC_WHITEBALANCE, false, 0, 0, 0, 0, false)
        compare(item("uvcCctFrom").text, "2800K")
        compare(item("uvcCctTo").text, "6500K")
        page.uvcPanel.report(Utils.UVC_WHITEBALANCE, true, 2000, 7000, 10, 4000, false)
        compare(item("uvcCctFrom").text, "2000K")
        compare(item("uvcCctTo").text, "7000K")
    }

    function test_refusedFlipKeepsThePreviousButton() {
        const camera = simulator.plug("zti")
        openWindow()
        const panel = page.ispPanel
        item("ispFlip2").clicked()
        compare(panel.flipMode, 2)
        verify(item("ispFlip2").checked)
        simulator.refuseNextSet(camera)
        item("ispFlip1").clicked()
        compare(panel.flipMode, 2)
        verify(!item("ispFlip1").checked)
        verify(item("ispFlip2").checked)
        item("ispFlip1").clicked()
        verify(item("ispFlip1").checked)
    }

    function test_agcLock_data() {
        return [
            { tag: "MIPI", mipi: true, paxs: false, uvc: "99.0", isp: "99.0", supported: false },
            { tag: "USB, old bridge", mipi: false, paxs: false, uvc: "24.07.03.00", isp: "99.0", supported: false },
            { tag: "USB, newer bridge", mipi: false, paxs: false, uvc: "24.07.03.01", isp: "1.0", supported: true },
            { tag: "PAXS, old module", mipi: true, paxs: true, uvc: "99.0", isp: "24.07.01.00", supported: false },
            { tag: "PAXS, newer module", mipi: true, paxs: true, uvc: "1.0", isp: "24.07.02.00", supported: true },
        ]
    }
    function test_agcLock(data) {
        simulator.plug("zti")
        openWindow()
        mainWindow.isMipi = data.mipi
        mainWindow.isPAXS = data.paxs
        mainWindow.uvcVersion = data.uvc
        mainWindow.ispVersion = data.isp
        compare(page.ispPanel.agcSupported, data.supported)
        compare(item("ispExposureAgc").disable, !data.supported)
    }

    function test_formatChoices() {
        simulator.plug("zti")
        openWindow()
        const colorSpace = item("colorSpace")
        const frameRate = item("frameRate")
        tryVerify(() => colorSpace.currentIndex >= 0 && frameRate.currentIndex >= 0, 3000)
        formatSpy.clear()
        colorSpace.activated(colorSpace.currentIndex)
        wait(500)
        compare(formatSpy.count, 0)
        frameRate.activated(frameRate.currentIndex)
        tryVerify(() => formatSpy.count === 1, 5000)
        tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        frameRate.activated(frameRate.currentIndex)
        tryVerify(() => formatSpy.count === 2, 5000)

        // Another colour space: its widest resolution and first rate are set.
        const other = colorSpace.model.findIndex((name) => name !== colorSpace.currentText)
        verify(other >= 0)
        colorSpace.currentIndex = other
        colorSpace.activated(other)
        tryVerify(() => formatSpy.count === 3, 5000)
        compare(formatSpy.signalArguments[2][2], colorSpace.model[other])
    }

    // A closed camera takes its formats off the page.
    function test_closedCameraLeavesNoFormat() {
        simulator.plug("zti")
        openWindow()
        const lists = [item("colorSpace"), item("resolution"), item("frameRate")]
        tryVerify(() => lists.every((list) => list.count > 0 && list.currentIndex >= 0), 3000)
        kyveroViewer.setCameraClose(0)
        tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STOP, 5000)
        for (const list of lists) {
            tryCompare(list, "count", 0, 3000)
            compare(list.currentIndex, -1)
        }
        compare(mainWindow.camFormat.format, "")
        compare(page.formatList.formatIdx.length, 0)
    }

    function test_profileButtons() {
        simulator.plug("zti")
        openWindow()
        const dropdown = page.profileDropdown
        const add = item("profileAdd")
        tryVerify(() => add.enabled, 3000)
        let names = dropdown.model ? dropdown.model.length : 0
        while (names < 2) {
            add.clicked()
            ++names
        }
        add.clicked()
        compare(dropdown.currentIndex, names)
        const third = "Profile_" + (names + 1)
        compare(dropdown.currentText, third)
        // Store commands run on the slot's queue.
        tryVerify(() => simulator.dataFile("profiles.json").indexOf("\"" + third + "\"") >= 0, 3000)

        // Saved profiles can be activated; deleting the last one activates the one before.
        for (let i = 0; i <= names; ++i) {
            dropdown.currentIndex = i
            item("profileSave").clicked()
        }
        verify(mainWindow.profileAvailable)
        logSpy.clear()
        dropdown.currentIndex = names
        item("profileDelete").clicked()
        compare(dropdown.count, names)
        compare(dropdown.currentIndex, names - 1)
        tryVerify(() => logged("[0] Activate " + dropdown.currentText + " profile"), 5000)
        tryVerify(() => simulator.dataFile("profiles.json").indexOf("\"" + third + "\"") < 0, 3000)
    }

    function storedProfiles() {
        return (simulator.dataFile("profiles.json").match(/"ProfileName"/g) || []).length
    }

    // The Delete button, last pressed with the mouse, keeps the focus; once its section is folded out of
    // sight Space deletes nothing.
    // Shown, it takes the key: the key reaches the window.
    function test_unseenProfileButtonsTakeNoKey_data() {
        return [
            { tag: "shown", hide: "", deleted: 1 },
            { tag: "section folded by its header", hide: "fold", deleted: 0 },
        ]
    }
    function test_unseenProfileButtonsTakeNoKey(data) {
        simulator.plug("zti")
        openWindow()
        const add = item("profileAdd")
        const remove = item("profileDelete")
        tryVerify(() => add.enabled, 3000)
        // The profile file outlives a test: count from what it holds.
        const before = storedProfiles()
        for (let i = 0; i < 3; ++i)
            mouseClick(add)
        tryVerify(() => storedProfiles() === before + 3, 3000, simulator.dataFile("profiles.json"))
        profilesSpy.clear()
        mouseClick(remove)
        tryVerify(() => storedProfiles() === before + 2, 3000)
        // The activation that follows a Delete reports the list again; after it the button takes keys.
        tryVerify(() => profilesSpy.count > 0, 5000)
        wait(300)
        tryVerify(() => page.ready && remove.enabled && remove.activeFocus, 5000)
        const section = page.profileDropdown.parent.parent.parent
        compare(section.title, "Profile Settings")
        if (data.hide === "fold") {
            mouseClick(section, 20, 15)
            verify(!section.expand)
        }
        compare(remove.visible, data.hide === "")
        mainWindow.requestActivate()
        tryVerify(() => mainWindow.active, 3000)
        // The window's first key event may only make it the focus window.
        simulator.pressKey(mainWindow.contentItem, Qt.Key_Shift)
        simulator.pressKey(mainWindow.contentItem, Qt.Key_Space)
        const left = before + 2 - data.deleted
        tryVerify(() => storedProfiles() === left, 3000, simulator.dataFile("profiles.json"))
        wait(300)
        compare(storedProfiles(), left)
    }

    // Each "Add" makes the new profile the camera's default, without a refused index on the way.
    function test_addMakesTheNewProfileTheDefault() {
        simulator.plug("zti")
        openWindow()
        const add = item("profileAdd")
        tryVerify(() => add.enabled, 3000)
        // The store lives as long as the program: earlier tests may have left profiles of this camera.
        const before = page.profileDropdown.count
        const device = kyveroViewer.getDeviceName(0)
        logSpy.clear()
        for (let i = 0; i < 3; ++i) {
            add.clicked()
            tryVerify(() => {
                const stored = JSON.parse(simulator.dataFile("profiles.json") || "{}")
                return stored[device] !== undefined && stored[device].DefaultProfile === before + i
            }, 3000, simulator.dataFile("profiles.json"))
            compare(page.profileDropdown.currentText, "Profile_" + (before + i + 1))
        }
        verify(!logged("out of range"))
    }

    // Add, Save, move format and controls away, Activate: the saved ones come back.
    function test_activateBringsTheSavedSettingsBack() {
        const camera = simulator.plug("zti")
        openWindow()
        const brightness = item("ispBrightness")
        tryVerify(() => brightness.controlEnabled, 3000)
        brightness.field.text = "0.3"
        brightness.field.editingFinished()
        const saved = simulator.ispRegister(camera, 0x7000)
        const savedFormat = JSON.stringify(mainWindow.camFormat)
        item("profileAdd").clicked()
        item("profileSave").clicked()
        verify(mainWindow.profileAvailable)

        brightness.field.text = "-0.8"
        brightness.field.editingFinished()
        verify(simulator.ispRegister(camera, 0x7000) !== saved)
        const colorSpace = item("colorSpace")
        const other = colorSpace.model.findIndex((name) => name !== colorSpace.currentText)
        colorSpace.currentIndex = other
        colorSpace.activated(other)
        tryVerify(() => JSON.stringify(mainWindow.camFormat) !== savedFormat, 5000)
        tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)

        logSpy.clear()
        const activate = item("profileActivate")
        verify(activate.enabled)
        activate.clicked()
        tryVerify(() => logged("[0] Activate profile control settings successful"), 8000)
        compare(JSON.stringify(mainWindow.camFormat), savedFormat)
        compare(simulator.ispRegister(camera, 0x7000), saved)
    }

    // The camera picker offers the device's stored profiles; only saved ones can be chosen.
    function test_pickerOffersStoredProfiles() {
        simulator.plug("zti")
        openWindow()
        item("profileAdd").clicked()
        item("profileSave").clicked()
        const saved = page.profileDropdown.currentIndex
        item("profileAdd").clicked()
        const bare = page.profileDropdown.currentIndex
        // The picker reads the store, which the slot's queue changes.
        tryVerify(() => kyveroViewer.getProfileNames(mainWindow.devList.id[0]).length === bare + 1
                  && kyveroViewer.isProfileAvailableWithDeviceName(mainWindow.devList.id[0], saved), 3000)
        const viewer = mainWindow.focusedTile.parent.parent
        mainWindow.previewMode = true
        viewer.openPicker(0)
        compare(viewer.profileNames.length, bare + 1)
        const savedChoice = findChild(viewer.picker, "osProfileChoice" + saved)
        const bareChoice = findChild(viewer.picker, "osProfileChoice" + bare)
        verify(savedChoice && bareChoice)
        verify(!savedChoice.disable)
        verify(bareChoice.disable)
        savedChoice.clicked()
        logSpy.clear()
        viewer.confirmPick()
        tryVerify(() => logged("[0] Activate profile control settings successful"), 8000)
        verify(!viewer.picker.visible)
    }

    function test_ospAndFocusRadios_data() {
        return [
            { tag: "23.12.001.00", major: 23, minor: 12, locked: true },
            { tag: "24.01.001.00", major: 24, minor: 1, locked: false },
        ]
    }
    function test_ospAndFocusRadios(data) {
        simulator.plugWithVersion("zti", data.major, data.minor, 1)
        openWindow()
        tryCompare(mainWindow, "ispVersion", data.tag, 3000)
        for (const name of ["ospEnable", "ospDisable", "focusEnable", "focusDisable"])
            compare(item(name).disable, data.locked, name)
    }

    // The camera refuses the request that enables its own profile: the radios keep showing the
    // camera's state, its Save stays locked and an alert says the change failed; an Enable the
    // camera takes is shown.
    function test_refusedOspEnableShowsTheCamerasState() {
        const camera = simulator.plugWithVersion("zts", 24, 1, 1)
        openWindow()
        const enable = item("ospEnable")
        const disable = item("ospDisable")
        const save = item("ospSave")
        tryVerify(() => !enable.disable, 3000)
        verify(disable.checked && !enable.checked)

        simulator.refuseNextSet(camera)
        mouseClick(enable)
        tryVerify(() => findChild(mainWindow, "alert") !== null, 5000, "an alert")
        const alert = findChild(mainWindow, "alert")
        compare(alert.titleText, "Enable OSP profile failed")
        verify(!enable.checked)
        verify(disable.checked)
        verify(!save.enabled)
        alert.close()

        mouseClick(enable)
        tryVerify(() => enable.checked, 3000)
        verify(!disable.checked)
        verify(save.enabled)
    }

    // A list without the slot's device leaves the drop-down without a selection.
    function test_deviceListFollowsTheSlotsDevice() {
        const first = simulator.plug("zti")
        simulator.plug("zts")
        openWindow()
        const dropdown = item("deviceDropdown")
        mainWindow.deviceDropdownIndex = 1
        mainWindow.focusedTile.refreshList()
        tryCompare(dropdown, "currentIndex", 0, 3000)
        simulator.unplug(first)
        mainWindow.focusedTile.refreshList()
        tryCompare(mainWindow, "deviceDropdownIndex", -1, 3000)
        tryCompare(dropdown, "currentIndex", -1, 1000)
    }

    // Settings, Export and Tools show one profile list and one selection.
    function test_profileListsStayEqual() {
        simulator.plug("zti")
        openWindow()
        const tools = item("toolsPage")
        const dropdown = page.profileDropdown
        const exportWindow = mainWindow.openExportWindow()
        tryCompare(exportWindow, "visible", true)
        const same = (step) => {
            const names = JSON.stringify(dropdown.model || [])
            compare(JSON.stringify(exportWindow.profileChoice.model || []), names, step + ": export")
            compare(JSON.stringify(tools.profileChoice.model || []), names, step + ": tools")
            compare(JSON.stringify(mainWindow.profilesName), names, step + ": window")
            compare(tools.profileChoice.currentIndex, dropdown.currentIndex, step + ": tools' selection")
        }
        const add = item("profileAdd")
        tryVerify(() => add.enabled, 3000)
        add.clicked()
        same("add")
        item("profileSave").clicked()
        same("save")
        dropdown.editingFinished("Renamed_1")
        compare(dropdown.currentText, "Renamed_1")
        same("rename")
        add.clicked()
        same("second add")
        verify(dropdown.count >= 2)
        item("profileDelete").clicked()
        same("delete")

        // A choice on the Tools page is the settings page's choice.
        tools.profileChoice.clicked(0)
        compare(dropdown.currentIndex, 0)
        same("tools' choice")
        exportWindow.close()
    }

    // Tools' drop-downs and profile file entries are locked exactly when the settings page's are.
    function test_toolsFollowTheSettingsDisabledRules_data() {
        return [
            { tag: "no devices", kind: "", setUp: (w) => {} },
            { tag: "loading", kind: "zti", setUp: (w) => { w.cameraStatus = Utils.KY_CAM_LOADING } },
            { tag: "streaming without profiles", kind: "zti", setUp: (w) => {} },
            { tag: "streaming with profiles", kind: "zti", setUp: (w) => { item("profileAdd").clicked() } },
            { tag: "recording", kind: "zti", setUp: (w) => { item("profileAdd").clicked(); w.isCameraRecord = true } },
            { tag: "updating", kind: "zti", setUp: (w) => { item("profileAdd").clicked(); w.isUpdating = true } },
            { tag: "generic camera", kind: "generic", setUp: (w) => {} },
        ]
    }
    function test_toolsFollowTheSettingsDisabledRules(data) {
        if (data.kind !== "") {
            simulator.plug(data.kind)
            openWindow()
        } else {
            kyveroViewer.setAutoRefresh(false)
            mainWindow = Qt.createComponent("qrc:/qml/main.qml").createObject(null)
            tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined, 3000)
            page = mainWindow.settingsPage
        }
        data.setUp(mainWindow)
        const tools = item("toolsPage")
        compare(tools.cameraChoice.disable, page.deviceDropdown.disable, "camera")
        compare(tools.profileChoice.disable, page.profileDropdown.disable, "profile")
        compare(item("importProfileItem").disable, page.profileDropdown.disable, "import")
        compare(item("exportProfileItem").disable, page.profileDropdown.disable, "export")
        compare(tools.cameraChoice.currentIndex, page.deviceDropdown.currentIndex)
    }

    // A generic camera's facts read "-" where it has none, firmware rows included.
    function test_genericCameraFacts() {
        simulator.plug("generic")
        openWindow()
        const tools = item("toolsPage")
        const among = (list, test) => {
            for (let i = 0; i < list.length; ++i) {
                if (test(list[i]))
                    return list[i]
            }
            return null
        }
        const bar = among(mainWindow.contentItem.children, (child) => child.selectedIndex !== undefined)
        const toolsTab = among(bar.children, (child) => child.text === "Tools")
        toolsTab.clicked(toolsTab)
        tryVerify(() => tools.visible, 2000)
        for (const name of ["uvcVersionFact", "ispVersionFact"]) {
            const fact = item(name)
            verify(fact.visible, name)
            verify(fact.text.endsWith(": -"), fact.text)
        }
        verify(item("productIdFact").visible)
        verify(item("vendorIdFact").visible)
        verify(item("productIdFact").text.startsWith("Product ID: "))
        verify(item("bridgeUpdateButton").visible)
        mainWindow.productId = ""
        compare(item("productIdFact").text, "Product ID: -")
    }

    function test_exportWindowWritesTheDecodedPath() {
        simulator.plug("zti")
        openWindow()
        item("profileAdd").clicked()
        item("profileSave").clicked()
        const name = page.profileDropdown.currentText
        const exportWindow = mainWindow.openExportWindow()
        verify(exportWindow)
        tryCompare(exportWindow, "visible", true)
        // The profile is chosen by the name the Export list shows.
        const listed = exportWindow.profileNames ? Array.from(exportWindow.profileNames) : []
        const index = listed.indexOf(name)
        verify(index >= 0, "the Export list shows " + JSON.stringify(listed))
        exportWindow.profileChoice.currentIndex = index
        exportWindow.refreshAvailable()
        // The button also waits for the camera to stream, which may come later under load.
        tryVerify(() => exportWindow.saveButton.enabled, 5000, "Save enabled for a streaming camera")

        const folder = simulator.dataFolder() + "/with blank"
        verify(simulator.makeFolder(folder))
        exportWindow.exportTo("file://" + encodeURI(folder) + "/exported")
        tryVerify(() => simulator.fileExists(folder + "/exported.json"), 3000)

        const before = page.profileDropdown.count
        kyveroViewer.importProfile(folder + "/exported.json")
        tryCompare(page.profileDropdown, "count", before + 1, 3000)
        exportWindow.close()
    }

    // The stored profile names of the device open in slot.
    function storedNames(slot) {
        const text = simulator.dataFile("profiles.json")
        const device = (text !== "" ? JSON.parse(text) : {})[kyveroViewer.getDeviceName(slot)]
        return device && device.profiles ? device.profiles.map((profile) => profile.ProfileName) : []
    }
    // Store commands run on the slot's queue: the file follows the page shortly.
    function sameAsStored(slot) {
        tryVerify(() => shownNames() === JSON.stringify(storedNames(slot)), 3000,
                  "shown " + shownNames() + ", stored " + JSON.stringify(storedNames(slot)))
    }
    function shownNames() {
        return JSON.stringify(Array.from(page.profileDropdown.model || []))
    }

    // The page lists the focused slot's profiles, renewed when the focus moves; Add and Delete
    // change that slot's list by that list's indexes.
    function test_profilesFollowTheFocusedSlot() {
        simulator.plug("zti")
        simulator.plug("zts")
        openWindow()
        const tiles = mainWindow.focusedTile.parent.parent.tiles
        kyveroViewer.enableViewer = 4
        mainWindow.previewMode = true
        mainWindow.enableViewer = 4
        const add = item("profileAdd")
        tryVerify(() => add.enabled, 3000)
        // Slot 0's list has a name of its own, chosen past its first entry.
        add.clicked()
        add.clicked()
        page.profileDropdown.editingFinished("Slot_zero_only")
        sameAsStored(0)
        // Slot 1 opens its camera and reports its list; the page stays with slot 0's.
        kyveroViewer.setDeviceWithProfile(1, mainWindow.devList.id[1], -1)
        tryCompare(tiles[1], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        wait(200)
        sameAsStored(0)

        const zeroBefore = JSON.stringify(storedNames(0))
        profilesSpy.clear()
        mainWindow.currentFocusViewer = 1
        // The focused slot reports its list once more; the user's clicks come after it.
        tryVerify(() => profilesSpy.signalArguments.some((args) => args[0] === 1), 3000)
        tryVerify(() => shownNames() === JSON.stringify(storedNames(1)), 3000, "slot 1's list: " + shownNames())
        verify(storedNames(1).indexOf("Slot_zero_only") < 0)
        const count = storedNames(1).length
        tryVerify(() => add.enabled, 3000)
        for (let i = 0; i < 3; ++i)
            add.clicked()
        tryVerify(() => storedNames(1).length === count + 3, 3000)
        compare(page.profileDropdown.currentIndex, count + 2)
        sameAsStored(1)
        item("profileDelete").clicked()
        tryVerify(() => storedNames(1).length === count + 2, 3000)
        compare(page.profileDropdown.currentIndex, count + 1)
        sameAsStored(1)
        compare(JSON.stringify(storedNames(0)), zeroBefore, "slot 0's profiles untouched")

        // Back on slot 0: its list again; a slot without a camera lists nothing.
        mainWindow.currentFocusViewer = 0
        tryVerify(() => shownNames() === zeroBefore, 3000, "slot 0's list: " + shownNames())
        mainWindow.currentFocusViewer = 2
        compare(shownNames(), "[]")
        compare(page.profileDropdown.currentIndex, -1)

        // Nor does slot 1 once its camera has closed; moving the focus stores no default anywhere.
        const defaults = () => {
            const stored = JSON.parse(simulator.dataFile("profiles.json"))
            return JSON.stringify(Object.keys(stored).sort().map((device) => [device, stored[device].DefaultProfile]))
        }
        const defaultsBefore = defaults()
        verify(JSON.parse(defaultsBefore).every((entry) => entry[1] > 0), defaultsBefore)
        logSpy.clear()
        for (const slot of [1, 0, 1, 0])
            mainWindow.currentFocusViewer = slot
        wait(300)
        compare(defaults(), defaultsBefore)
        kyveroViewer.setCameraClose(1)
        tryCompare(tiles[1], "itemCameraStatus", Utils.KY_CAM_STOP, 5000)
        mainWindow.currentFocusViewer = 1
        compare(shownNames(), "[]")
        mainWindow.currentFocusViewer = 0
        tryVerify(() => shownNames() === zeroBefore, 3000)
        compare(defaults(), defaultsBefore)
        verify(!logged("out of range"))
    }

    // A Text of the item's tree whose text starts with prefix.
    function textStartingWith(item, prefix) {
        if (!item)
            return null
        if (typeof item.text === "string" && item.text.startsWith(prefix))
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = textStartingWith(children[i], prefix)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item)
            return textStartingWith(item.contentItem, prefix)
        return null
    }

    // Tools shows the settings page's resolution: each hand pick, then whatever the slot streams.
    function test_toolsResolutionFollowsTheFormat() {
        simulator.plug("zti")
        openWindow()
        const fact = textStartingWith(item("toolsPage"), "Resolution: ")
        verify(fact)
        const streamed = () => "Resolution: " + mainWindow.camFormat.width + " x " + mainWindow.camFormat.height
        const resolution = item("resolution")
        tryVerify(() => resolution.count > 1 && resolution.currentIndex >= 0, 3000)
        compare(fact.text, streamed())
        const first = resolution.currentText
        item("profileAdd").clicked()
        item("profileSave").clicked()
        verify(mainWindow.profileAvailable)

        const picks = []
        for (let i = 0; i < resolution.count && picks.length < 2; ++i) {
            if (i !== resolution.currentIndex)
                picks.push(resolution.model[i])
        }
        verify(picks.length > 0)
        for (const pick of picks) {
            formatSpy.clear()
            const index = resolution.model.indexOf(pick)
            resolution.currentIndex = index
            resolution.activated(index)
            compare(fact.text, "Resolution: " + pick)
            tryVerify(() => formatSpy.count > 0, 5000)
            tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
            compare(fact.text, streamed())
            compare(fact.text, "Resolution: " + pick)
        }
        // The profile brings the first resolution back.
        logSpy.clear()
        item("profileActivate").clicked()
        tryVerify(() => logged("[0] Activate profile control settings successful"), 8000)
        tryCompare(fact, "text", "Resolution: " + first, 3000)
        compare(fact.text, streamed())
    }
}
