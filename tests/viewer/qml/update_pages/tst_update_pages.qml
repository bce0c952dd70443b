import QtQuick
import QtTest
import "qrc:/qml/update_rules.js" as UpdateRules

TestCase {
    id: testCase
    name: "UpdatePages"
    when: windowShown

    property var mainWindow: null

    readonly property string doc: JSON.stringify({
        "kyveroviewer_windows_x64": { "version": "25.07.1", "support_update_min_version": "25.06.1",
                                       "update_url": "", "url": "", "description": ["Faster start", "Fixes"] },
        "kyveroviewer_windows_x64_beta": { "version": "25.05.1-beta", "support_update_min_version": "25.06.1",
                                            "update_url": "", "url": "", "description": [] },
        "kyveroviewer_linux_x86": { "version": "25.07.2", "description": ["Linux notes"] }
    })

    SignalSpy { id: failedSpy; target: kyveroViewer; signalName: "updaterFailed" }

    function createMainWindow(os) {
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        verify(mainWindow)
        tryVerify(() => mainWindow.visible)
        mainWindow.os = os
        mainWindow.version = "25.06.1"
        return mainWindow
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findByName(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const found = findByName(item.contentItem, name)
            if (found)
                return found
        }
        return null
    }

    function init() {
        simulator.reset()
        kyveroViewer.setAutoCheckUpdate(true)
        kyveroViewer.setPopUpUpdate(true)
        kyveroViewer.setBetaUpdate(false)
    }
    function cleanup() {
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
        }
        wait(50)
    }

    function test_prefixComparison_data() {
        return [
            { tag: "same number, other padding", a: "25.6.1", b: "25.06.1", newer: false },
            { tag: "two-digit part", a: "25.06.10", b: "25.06.1", newer: true },
            { tag: "missing part counts 0", a: "25.06.1", b: "25.06.1.0", newer: false },
            { tag: "longer part does not shift", a: "25.07.1-beta", b: "25.06.10-beta", newer: true },
            { tag: "older with a long part", a: "25.06.10-beta", b: "25.07.1-beta", newer: false },
            { tag: "empty skip", a: "25.07.1", b: "", newer: true },
            { tag: "letters dropped", a: "25.06.1a", b: "25.06.1", newer: false },
        ]
    }
    function test_prefixComparison(data) {
        compare(UpdateRules.prefixGreater(UpdateRules.versionPrefix(data.a), UpdateRules.versionPrefix(data.b)),
                data.newer)
    }

    function test_updateCheckRules_data() {
        return [
            { tag: "newer stable", running: "25.06.1", skip: "", beta: false, has: true, offer: true },
            { tag: "same as stable", running: "25.07.1", skip: "", beta: false, has: false, offer: false },
            { tag: "skipped version", running: "25.06.1", skip: "25.07.1", beta: false, has: true, offer: false },
            { tag: "beta skip ignored on stable", running: "25.06.1", skip: "25.09.1-beta", beta: false,
              has: true, offer: true },
            { tag: "channel change only", running: "25.07.1", skip: "", beta: true, has: true, offer: false },
            { tag: "beta running, older beta entry", running: "25.06.1-beta", skip: "", beta: true,
              has: false, offer: false },
        ]
    }
    function test_updateCheckRules(data) {
        const result = UpdateRules.check(JSON.parse(doc), data.running, data.skip, data.beta)
        compare(result.hasNewVersion, data.has)
        compare(result.offer, data.offer)
    }

    function test_documentPopsUpTheAppUpdaterUnlessStartedByTheUser() {
        const w = createMainWindow("windows")
        w.isManualCheckUpdate = true
        w.onUpdateDocument(doc)
        verify(w.appHasNewVersion)
        verify(!w.appUpdaterWindow.active)
        w.isManualCheckUpdate = false
        w.onUpdateDocument("")  // a failed fetch keeps the document
        verify(!w.appUpdaterWindow.active)
        w.onUpdateDocument(doc)
        tryVerify(() => w.appUpdaterWindow.active)
        kyveroViewer.setPopUpUpdate(false)
        w.appUpdaterWindow.active = false
        w.onUpdateDocument(doc)
        verify(!w.appUpdaterWindow.active)
    }

    function test_betaBoxChangesTheChannelAtOnce() {
        const w = createMainWindow("windows")
        w.version = "25.07.1"
        w.onUpdateDocument(doc)
        verify(!w.appHasNewVersion)
        const manager = w.openChild(w.softwareUpdateWindow)
        compare(findByName(manager.contentItem, "statusText").text, "You're up to date")
        const box = findByName(manager.contentItem, "betaBox")
        mouseClick(box)
        verify(kyveroViewer.getBetaUpdate())
        verify(w.appHasNewVersion)
        compare(findByName(manager.contentItem, "statusText").text, "Update ready to download")
        compare(findByName(manager.contentItem, "updateLine").text,
                "An update for KyveroViewer is available: Version 25.05.1-beta")
    }

    function test_appUpdaterShowsTheRunningChannelAndDownloads() {
        const w = createMainWindow("windows")
        w.onUpdateDocument(doc)
        const updater = w.openAppUpdater()
        compare(findByName(updater.contentItem, "versionText").text, "Update available: Version 25.07.1")
        compare(findByName(updater.contentItem, "notes").text,
                "KyveroViewer 25.07.1 includes the following improvements and bug fixes:\n  1. Faster start\n  2. Fixes")
        failedSpy.clear()
        mouseClick(findByName(updater.contentItem, "updateButton"))
        verify(updater.downloading)
        // The controller holds no document here, so the download fails at once.
        tryCompare(failedSpy, "count", 1)
        compare(findByName(updater.contentItem, "downloadText").text, "Download failed")
        compare(updater.progress, 0)
        verify(!findByName(updater.contentItem, "inputBlocker").enabled)
    }

    // Notes come only from an array of texts, bounded in count and length;
    // every other shape of "description" shows no notes, at once.
    function test_releaseNotesOfEveryShape_data() {
        const longLine = "x".repeat(UpdateRules.maxNoteLength + 1000)
        const manyLines = Array.from({ length: UpdateRules.maxNoteLines + 50 }, (_, i) => "line " + i)
        return [
            { tag: "array of texts", description: ["a", "b"], lines: ["a", "b"] },
            { tag: "empty array", description: [], lines: [] },
            { tag: "missing", description: undefined, lines: [] },
            { tag: "null", description: null, lines: [] },
            { tag: "object with a huge length", description: { "length": 2000000000 }, lines: [] },
            { tag: "object with a small length", description: { "length": 2, "0": "a", "1": "b" }, lines: [] },
            { tag: "one long text", description: "y".repeat(200000), lines: [] },
            { tag: "number", description: 12, lines: [] },
            { tag: "array with a non-text", description: ["a", { "length": 2000000000 }], lines: [] },
            { tag: "array with a number", description: ["a", 3], lines: [] },
            { tag: "nested array", description: [["a"]], lines: [] },
            { tag: "too long a line", description: [longLine, "b"],
              lines: [longLine.slice(0, UpdateRules.maxNoteLength), "b"] },
            { tag: "too many lines", description: manyLines, lines: manyLines.slice(0, UpdateRules.maxNoteLines) }
        ]
    }
    function test_releaseNotesOfEveryShape(data) {
        compare(UpdateRules.noteLines(data.description), data.lines)
        const head = "KyveroViewer 9.9.9 includes the following improvements and bug fixes:"
        const started = Date.now()
        const text = UpdateRules.releaseNotes({ "version": "9.9.9", "description": data.description })
        verify(Date.now() - started < 2000, "notes took " + (Date.now() - started) + " ms")
        compare(text, head + data.lines.map((line, i) => "\n  " + (i + 1) + ". " + line).join(""))
    }

    // The pop-up with a description that only claims a length opens and shows no notes.
    function test_appUpdaterWithNotesThatAreNoList() {
        const w = createMainWindow("windows")
        const bad = JSON.parse(doc)
        bad.kyveroviewer_windows_x64.description = { "length": 2000000000 }
        w.onUpdateDocument(JSON.stringify(bad))
        tryVerify(() => w.appUpdaterWindow.active)
        const updater = w.appUpdaterWindow.item
        verify(updater)
        compare(findByName(updater.contentItem, "versionText").text, "Update available: Version 25.07.1")
        compare(findByName(updater.contentItem, "notes").text,
                "KyveroViewer 25.07.1 includes the following improvements and bug fixes:")
    }

    function test_appUpdaterElsewhereReadsTheLinuxEntry() {
        const w = createMainWindow("linux")
        w.onUpdateDocument(doc)
        w.appUpdaterWindow.active = false
        const updater = w.openAppUpdater()
        compare(findByName(updater.contentItem, "versionText").text, "Update available: Version 25.07.2")
    }

    // Every button of the App Updater lies inside its window, with the margin of the left side.
    function test_appUpdaterHoldsItsButtons_data() {
        return [{ tag: "windows", os: "windows" }, { tag: "linux", os: "linux" }]
    }
    function test_appUpdaterHoldsItsButtons(data) {
        const w = createMainWindow(data.os)
        w.onUpdateDocument(doc)
        w.appUpdaterWindow.active = false
        const updater = w.openAppUpdater()
        const content = findByName(updater.contentItem, "content")
        for (const name of ["remindButton", "skipButton", "updateButton"]) {
            const button = findByName(updater.contentItem, name)
            verify(button && button.visible, name)
            const right = button.mapToItem(updater.contentItem, button.width, 0).x
            verify(right <= updater.width - content.x, name + " ends at " + right + " in " + updater.width)
        }
    }

    // The two "Update" buttons of the firmware versions share their left edge, whatever the versions.
    function test_firmwareUpdateButtonsLineUp_data() {
        return [
            { tag: "short versions", uvc: "1.0", isp: "2.0", paxs: false },
            { tag: "long UVC version", uvc: "25.01.02.03", isp: "1", paxs: false },
            { tag: "long PAXS version", uvc: "1", isp: "25.03.01.22", paxs: true },
            { tag: "no versions", uvc: "", isp: "", paxs: false },
        ]
    }
    function test_firmwareUpdateButtonsLineUp(data) {
        const w = createMainWindow("linux")
        const tools = findByName(w.contentItem, "toolsPage")
        // The page in view, as the "Tools" tab shows it.
        tools.parent.currentIndex = 1
        tryVerify(() => tools.visible)
        w.isMipi = false
        w.isPAXS = data.paxs
        w.uvcVersion = data.uvc
        w.ispVersion = data.isp
        const bridge = findByName(tools, "bridgeUpdateButton")
        const sensor = findByName(tools, "sensorUpdateButton")
        const left = (item) => item.mapToItem(tools, 0, 0).x
        const uvcText = findByName(tools, "uvcVersionFact")
        const ispText = findByName(tools, "ispVersionFact")
        // In line, and neither over the version text before it (the rows lay out on the next frame).
        const laidOut = () => left(bridge) === left(sensor) && left(uvcText) + uvcText.implicitWidth < left(bridge)
                              && left(ispText) + ispText.implicitWidth < left(sensor)
        tryVerify(laidOut, 2000)
    }

    function test_toolsEnableRules_data() {
        return [
            { tag: "PAXS 25.03.00 cannot record", paxs: true, isp: "25.03.00", status: 1, pid: "1234", record: false, bridge: true },
            { tag: "PAXS 25.03.01 records", paxs: true, isp: "25.03.01", status: 1, pid: "1234", record: true, bridge: true },
            { tag: "other series records", paxs: false, isp: "1.0.0", status: 1, pid: "1234", record: true, bridge: true },
            { tag: "occupied bridge in boot mode", paxs: false, isp: "", status: 3, pid: "0000", record: false, bridge: true },
            { tag: "occupied camera", paxs: false, isp: "", status: 3, pid: "1234", record: false, bridge: false },
        ]
    }
    function test_toolsEnableRules(data) {
        const w = createMainWindow("windows")
        const tools = findByName(w.contentItem, "toolsPage")
        verify(tools)
        w.cameraStatus = data.status
        w.isKyveroCam = true
        w.isPAXS = data.paxs
        w.ispVersion = data.isp
        w.productId = data.pid
        w.isMipi = false
        w.deviceDropdownIndex = 0
        compare(tools.canRecordTimestamp, data.record)
        compare(tools.canUpdateBridge, data.bridge)
        w.isUpdating = true
        verify(!tools.canUpdateBridge)
    }

    // The sensor page stays open to a maker camera whose module header cannot be
    // read (an update that failed mid-write): that is how the module is repaired.
    // Statuses: 0 stop, 1 streaming, 5 time-out.
    function test_sensorUpdateEnableRules_data() {
        return [
            { tag: "header read", kyvero: true, header: true, status: 1, enabled: true },
            { tag: "header unreadable", kyvero: true, header: false, status: 1, enabled: true },
            { tag: "header unreadable, timed out", kyvero: true, header: false, status: 5,
              enabled: true },
            { tag: "header unreadable, stopped", kyvero: true, header: false, status: 0, enabled: false },
            { tag: "other camera", kyvero: false, header: false, status: 1, enabled: false },
        ]
    }
    function test_sensorUpdateEnableRules(data) {
        const w = createMainWindow("windows")
        const tools = findByName(w.contentItem, "toolsPage")
        w.cameraStatus = data.status
        w.isKyveroCam = data.kyvero
        w.controlISP = data.header
        w.isMipi = false
        w.deviceDropdownIndex = 0
        compare(tools.canUpdateSensor, data.enabled)
        w.isUpdating = true
        verify(!tools.canUpdateSensor)
    }

    function test_aboutShowsTheVersions() {
        const w = createMainWindow("windows")
        const about = w.openChild(w.aboutWindow)
        compare(findByName(about.contentItem, "versionText").text, "Version 25.06.1")
        compare(findByName(about.contentItem, "sdkText").text, "KyveroSDK " + kyveroViewer.getSDKVersion())
        verify(findByName(about.contentItem, "siteText").text.indexOf(".invalid") > 0)
        // Opening again replaces the open window.
        const again = w.openChild(w.aboutWindow)
        verify(again !== null)
        verify(w.aboutWindow.active)
    }
}
