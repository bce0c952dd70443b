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

    function test_appUpdaterElsewhereReadsTheLinuxEntry() {
        const w = createMainWindow("linux")
        w.onUpdateDocument(doc)
        w.appUpdaterWindow.active = false
        const updater = w.openAppUpdater()
        compare(findByName(updater.contentItem, "versionText").text, "Update available: Version 25.07.2")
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
