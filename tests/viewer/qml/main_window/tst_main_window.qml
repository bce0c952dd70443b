import QtQuick
import QtTest

TestCase {
    id: testCase
    name: "MainWindow"

    property var mainWindow: null

    SignalSpy { id: deviceListSpy; target: kyveroViewer; signalName: "deviceListChanged" }
    SignalSpy { id: logSpy; target: logger; signalName: "sendLogger" }

    function createMainWindow() {
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        verify(mainWindow)
        tryVerify(() => mainWindow.visible)
        return mainWindow
    }

    function init() {
        simulator.reset()
        simulator.plug("zti")
        kyveroViewer.setAutoRefresh(true)
        kyveroViewer.enableViewer = 4
    }
    function cleanup() {
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
        }
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        // the slots' last status reports arrive before the next window exists
        wait(300)
    }

    function findTab(text) {
        const top = mainWindow.contentItem.children
        for (let i = 0; i < top.length; ++i) {
            if (top[i].selectedIndex === undefined)
                continue
            for (let j = 0; j < top[i].children.length; ++j) {
                if (top[i].children[j].text === text)
                    return top[i].children[j]
            }
        }
        return null
    }

    function test_tabTable_data() {
        return [
            { tag: "Setting", tab: "Setting", preview: false, tiles: 1 },
            { tag: "Tools", tab: "Tools", preview: false, tiles: 1 },
            { tag: "Simulation", tab: "Simulation", preview: true, tiles: 8 },
        ]
    }
    function test_tabTable(data) {
        kyveroViewer.enableViewer = 8
        const w = createMainWindow()
        w.previewMode = !data.preview
        w.enableViewer = 2
        w.currentFocusViewer = 1
        mouseClick(findTab(data.tab))
        compare(w.previewMode, data.preview)
        compare(w.enableViewer, data.tiles)
        compare(w.currentFocusViewer, 0)
        const shown = []
        for (let i = 0; i < 8; ++i)
            shown.push(i < data.tiles)
        const viewer = w.focusedTile.parent.parent
        compare(viewer.visibleViewer, shown)
    }

    function test_withoutAutoRefreshOneDeviceListArrives() {
        kyveroViewer.setAutoRefresh(false)
        deviceListSpy.clear()
        createMainWindow()
        wait(2500)
        compare(deviceListSpy.count, 1)
        verify(mainWindow.devList.name.length === 1)
    }

    function test_autoRefreshKeepsRefreshing() {
        deviceListSpy.clear()
        createMainWindow()
        tryVerify(() => deviceListSpy.count >= 3, 3500)
    }

    function test_smallModeFollowsWidth() {
        const w = createMainWindow()
        w.showNormal()
        tryCompare(w, "visibility", Window.Windowed)
        w.width = 1125
        tryCompare(w, "viewerWidth", 1125 - w.settingWidth)
        verify(w.smallMode)
        w.width = 1300
        tryCompare(w, "viewerWidth", 1300 - w.settingWidth)
        verify(!w.smallMode)
        // maximised in the Simulation view the tiles get the whole width
        mouseClick(findTab("Simulation"))
        w.showMaximized()
        tryCompare(w, "visibility", Window.Maximized)
        tryVerify(() => w.viewerWidth === w.width, 2000, "viewer width " + w.viewerWidth + " of " + w.width)
    }

    function test_reportUrlToPath_data() {
        return [
            { tag: "linux", os: "linux", url: "file:///home/u/a%20b.zip", path: "/home/u/a b.zip" },
            { tag: "windows", os: "windows", url: "file:///C:/Users/u/a%20b.zip", path: "C:/Users/u/a b.zip" },
            { tag: "resource", os: "linux", url: "qrc:/x/y.zip", path: "x/y.zip" },
            { tag: "percent sign", os: "linux", url: "file:///tmp/100%25.zip", path: "/tmp/100%.zip" },
        ]
    }
    function test_reportUrlToPath(data) {
        const w = createMainWindow()
        w.os = data.os
        compare(w.urlToPath(data.url), data.path)
    }

    function test_focusChangeBeforeDeviceList() {
        failOnWarning(/TypeError/)
        kyveroViewer.setAutoRefresh(false)
        const w = createMainWindow()
        w.devList = undefined
        w.deviceDropdownIndex = -1
        w.currentFocusViewer = 2
        compare(w.deviceDropdownIndex, -1)
        // the rest of the reaction still ran: the controller follows the focus
        compare(w.focusedTile.idx, 2)
        w.currentFocusViewer = 0
    }

    function test_enteringOrLeavingPreviewTurnsFocusModeOff() {
        const w = createMainWindow()
        w.focusMode = true
        mouseClick(findTab("Simulation"))
        verify(!w.focusMode)
        w.focusMode = true
        mouseClick(findTab("Setting"))
        verify(!w.focusMode)
    }

    function test_isGreater_data() {
        return [
            { tag: "newer patch", a: "25.06.2", b: "25.06.1", greater: true },
            { tag: "same", a: "25.06.1", b: "25.06.1", greater: false },
            { tag: "older", a: "25.05.9", b: "25.06.1", greater: false },
            { tag: "numeric not textual", a: "25.10.0", b: "25.9.0", greater: true },
            { tag: "longer", a: "25.06.1.1", b: "25.06.1", greater: true },
        ]
    }
    function test_isGreater(data) {
        const w = createMainWindow()
        compare(w.isGreater(data.a, data.b), data.greater)
    }

    function test_delayRunsOnce() {
        const w = createMainWindow()
        let calls = 0
        w.delay(50, () => ++calls)
        tryVerify(() => calls === 1)
        wait(200)
        compare(calls, 1)
    }

    function test_reportWindowUsesSupportMail() {
        const w = createMainWindow()
        const report = w.openReportWindow()
        verify(report)
        compare(report.supportMail, "support@quorlane.example")
        verify(report.mailLink.indexOf("subject=KyveroViewer%20issue%20report") > 0)
        // A second opening closes it and opens it anew, in front, like every Tools entry.
        const again = w.openReportWindow()
        verify(again)
        verify(again !== report)
        verify(again.visible)
        again.close()
    }

    // The window comes up first; then the three server documents, update before the lists.
    function test_startChecksInOrder() {
        logSpy.clear()
        const w = createMainWindow()
        const checks = []
        tryVerify(() => {
            checks.length = 0
            for (let i = 0; i < logSpy.count; ++i) {
                const line = logSpy.signalArguments[i][0]
                const at = line.indexOf("Start to check")
                if (at >= 0)
                    checks.push(line.substring(at))
            }
            return checks.length >= 3
        }, 3000)
        compare(checks.slice(0, 3), ["Start to check update", "Start to check camera modules",
                                     "Start to check firmware update"])
        compare(w.visibility, Window.Maximized)
    }

    // Every child window centres itself on the main window.
    function test_childWindowsCentred_data() {
        return [
            { tag: "export", open: (w) => w.openExportWindow() },
            { tag: "report", open: (w) => w.openReportWindow() },
            { tag: "bridge update", open: (w) => w.openUVCUpdate() },
            { tag: "sensor update", open: (w) => w.openISPUpdate() },
            { tag: "rescue tool", open: (w) => w.openRescueTool() },
            { tag: "header reader", open: (w) => w.openHeaderReader() },
            { tag: "options", open: (w) => w.openChild(w.optionsWindow) },
            { tag: "software update", open: (w) => w.openChild(w.softwareUpdateWindow) },
            { tag: "about", open: (w) => w.openChild(w.aboutWindow) },
        ]
    }
    function test_childWindowsCentred(data) {
        const w = createMainWindow()
        w.showNormal()
        w.x = 40
        w.y = 30
        w.width = 1200
        w.height = 800
        const child = data.open(w)
        verify(child)
        tryVerify(() => child.visible)
        verify(Math.abs(child.x + child.width / 2 - (w.x + w.width / 2)) <= 1,
               "x " + child.x + " width " + child.width)
        verify(Math.abs(child.y + child.height / 2 - (w.y + w.height / 2)) <= 1,
               "y " + child.y + " height " + child.height)
        child.close()
    }

    // Every child window is transient for the main window, so a click on the main window
    // cannot bury it (the window manager keeps it above).
    function test_childWindowsBelongToTheMainWindow_data() {
        return [
            { tag: "export", open: (w) => w.openProfileExport() },
            { tag: "report", open: (w) => w.openReportWindow() },
            { tag: "bridge update", open: (w) => w.openUVCUpdate() },
            { tag: "sensor update", open: (w) => w.openISPUpdate() },
            { tag: "rescue tool", open: (w) => w.openRescueTool() },
            { tag: "header reader", open: (w) => w.openHeaderReader() },
            { tag: "options", open: (w) => w.openChild(w.optionsWindow) },
            { tag: "software update", open: (w) => w.openChild(w.softwareUpdateWindow) },
            { tag: "about", open: (w) => w.openChild(w.aboutWindow) },
            { tag: "app updater", open: (w) => {
                w.updateInfo = { kyveroviewer_linux_x86: { version: "99.1.1", description: ["new"] } }
                return w.openAppUpdater()
            } },
            { tag: "pop-out", open: (w) => {
                w.focusedTile.openPopOut()
                return w.focusedTile.pipWindow
            } },
            { tag: "alert", open: (w) => w.showAlert("title", "content") },
            { tag: "controller alert", open: (w) => {
                kyveroViewer.alert("title", "content")
                tryVerify(() => findChild(w, "alert") !== null, 2000)
                return findChild(w, "alert")
            } },
            { tag: "firmware confirmation", open: (w) => {
                const page = w.openUVCUpdate()
                page.openConfirm("Sure?", () => {})
                return page.confirmDialog
            } },
        ]
    }
    function test_childWindowsBelongToTheMainWindow(data) {
        const w = createMainWindow()
        const child = data.open(w)
        verify(child)
        tryVerify(() => child.visible)
        verify(child !== w)
        verify(child.transientParent === w, "transient for " + child.transientParent)
        // X11 window managers see the owner only of dialog-type windows.
        compare(child.flags & (Qt.WindowType_Mask | Qt.FramelessWindowHint), Qt.Dialog | Qt.FramelessWindowHint)
        child.close()
    }

    // A Tools entry closes its open window and opens it anew; a key sequence brings the open one forward.
    function test_openingAnOpenWindow_data() {
        return [
            { tag: "export entry", open: (w) => w.openProfileExport(), anew: true },
            { tag: "report entry", open: (w) => w.openReportWindow(), anew: true },
            { tag: "options entry", open: (w) => w.openChild(w.optionsWindow), anew: true },
            { tag: "rescue key sequence", open: (w) => w.openRescueTool(), anew: false },
            { tag: "header reader key sequence", open: (w) => w.openHeaderReader(), anew: false },
        ]
    }
    function test_openingAnOpenWindow(data) {
        const w = createMainWindow()
        const first = data.open(w)
        verify(first)
        tryVerify(() => first.visible)
        const second = data.open(w)
        verify(second)
        tryVerify(() => second.visible)
        compare(second !== first, data.anew)
        second.close()
    }

    // Past 20000 characters the pane keeps the text from character 10000 on, at its end,
    // lines shown from their start.
    function test_logPaneKeepsTheTail() {
        const w = createMainWindow()
        const tools = findChild(w.contentItem, "toolsPage")
        verify(tools)
        const pane = tools.logPane
        pane.text = ""
        let expected = ""
        for (let i = 0; i < 30; ++i) {
            const line = String(i % 10).repeat(998) + "|"
            logger.log2qml(line)
            expected = expected === "" ? line : expected + "\n" + line
            if (expected.length > 20000)
                expected = expected.substring(10000)
            compare(pane.length, expected.length, "after line " + i)
            compare(pane.text, expected)
            verify(pane.text.endsWith("\n" + line) || i === 0)
            const view = tools.logView.contentItem
            compare(view.contentX, 0)
            verify(view.contentY + view.height >= view.contentHeight - 1,
                   "at the end after line " + i + ": " + view.contentY + " + " + view.height + " of " + view.contentHeight)
        }
        verify(pane.length <= 20000)
    }
}
