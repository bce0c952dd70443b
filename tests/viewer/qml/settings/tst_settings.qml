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

    function cleanup() {
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
            page = null
        }
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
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
    function item(name) {
        const found = findChild(mainWindow.contentItem, name)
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
        verify(simulator.dataFile("profiles.json").indexOf("\"" + third + "\"") >= 0)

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
        verify(simulator.dataFile("profiles.json").indexOf("\"" + third + "\"") < 0)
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
            const stored = JSON.parse(simulator.dataFile("profiles.json"))
            verify(stored[device], simulator.dataFile("profiles.json"))
            compare(stored[device].DefaultProfile, before + i)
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

    function test_exportWindowWritesTheDecodedPath() {
        simulator.plug("zti")
        openWindow()
        item("profileAdd").clicked()
        item("profileSave").clicked()
        const index = page.profileDropdown.currentIndex
        const exportWindow = mainWindow.openExportWindow()
        verify(exportWindow)
        tryCompare(exportWindow, "visible", true)
        exportWindow.profileChoice.currentIndex = index
        exportWindow.refreshAvailable()
        verify(exportWindow.saveButton.enabled)

        const folder = simulator.dataFolder() + "/with blank"
        verify(simulator.makeFolder(folder))
        exportWindow.exportTo("file://" + encodeURI(folder) + "/exported")
        verify(simulator.fileExists(folder + "/exported.json"))

        const before = page.profileDropdown.count
        kyveroViewer.importProfile(folder + "/exported.json")
        tryCompare(page.profileDropdown, "count", before + 1, 3000)
        exportWindow.close()
    }
}
