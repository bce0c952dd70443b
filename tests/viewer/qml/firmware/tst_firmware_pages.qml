import QtQuick
import QtTest
import com.quorlane.util 1.0
import "qrc:/qml/firmware_pages.js" as Pages
import "qrc:/components"

TestCase {
    id: testCase
    name: "FirmwarePages"
    when: windowShown

    property var mainWindow: null

    readonly property var firmwareList: ({
        "isp_firmware": {
            "ZTI Camera Module": { "stable": ["s2", "s1"], "beta": ["b1"] },
            "ZTI Camera Module-M": { "stable": ["m1"], "beta": [] }
        },
        "isp_firmware_pool": {
            "s1": { "version": "24.07.003.05", "date": "2024-07-30", "note": ["one"], "url": "u/s1.bin" },
            "s2": { "version": "24.08.001.00", "date": "2024-08-01", "note": ["two", "lines"], "url": "u/s2.bin" },
            "b1": { "version": "24.09.000.01", "date": "2024-09-01", "note": [], "url": "u/b1.bin" },
            "m1": { "version": "24.07.003.06", "date": "2024-07-31", "note": [], "url": "u/m1.bin" }
        },
        "zti_uvc": { "stable": ["u1"], "beta": ["u2"] },
        "zti_uvc_pool": {
            "u1": { "version": "25.01.02.03", "date": "2025-01-02", "note": [], "url": "u/u1.img" },
            "u2": { "version": "25.02.00.00", "date": "2025-02-01", "note": [], "url": "u/u2.img" }
        },
        "ztx_uvc": { "stable": ["x1"], "beta": [] },
        "ztx_uvc_pool": { "x1": { "version": "9", "date": "", "note": [], "url": "u/x1.img" } }
    })

    function modules(seriesList) {
        const series = {}
        for (const s of seriesList)
            series[s[0]] = { "interface": s[1], "firmware_list": s[2] }
        return { "series": series }
    }

    function versions(entries) { return entries.map(e => e.version) }

    function test_bridgeLookup_data() {
        return [
            { tag: "later UVC series matches", series: [["ZTX Series", "UVC", "ztx_uvc"], ["ZTI Series", "UVC", "zti_uvc"]],
              device: "ZTI Camera", prefix: "ZTI", stable: ["25.01.02.03"], beta: ["25.02.00.00"] },
            { tag: "non-UVC series never matches", series: [["ZTI Series", "MIPI", "ztx_uvc"], ["ZTI2 Series", "UVC", "zti_uvc"]],
              device: "ZTI Camera", prefix: "ZTI_UVC", stable: [], beta: [] },
            { tag: "no match", series: [["ZTX Series", "UVC", "ztx_uvc"]], device: "USB Camera",
              prefix: "ZTI_UVC", stable: [], beta: [] },
            { tag: "unknown list key", series: [["ZTI Series", "UVC", "nothing"]], device: "ZTI Camera",
              prefix: "ZTI", stable: [], beta: [] },
        ]
    }
    function test_bridgeLookup(data) {
        const found = Pages.bridgeLookup(firmwareList, modules(data.series), data.device)
        compare(found.prefix, data.prefix)
        compare(versions(found.stable), data.stable)
        compare(versions(found.beta), data.beta)
    }

    function test_sensorLookup() {
        compare(Pages.sensorLookupName("ZTI Camera Module", "M"), "ZTI Camera Module-M")
        compare(Pages.sensorLookupName("ZTI Camera Module", "C"), "ZTI Camera Module")
        compare(versions(Pages.sensorLookup(firmwareList, "ZTI Camera Module").stable), ["24.08.001.00", "24.07.003.05"])
        compare(versions(Pages.sensorLookup(firmwareList, "ZTI Camera Module-M").stable), ["24.07.003.06"])
        compare(Pages.sensorLookup(firmwareList, "Other").stable.length, 0)
        compare(Pages.sensorLookup(undefined, "Other").beta.length, 0)
        compare(Pages.proposedFileName(false, "", "ZTI Camera Module-M", "M", "1.2"), "ZTI Camera Module-M_Mono_1.2.bin")
        compare(Pages.proposedFileName(false, "", "ZTI Camera Module", "C", "1.2"), "ZTI Camera Module_Color_1.2.bin")
        compare(Pages.proposedFileName(true, "ZTI", "", "", "25.01"), "ZTI_25.01.img")
        compare(Pages.entryLabel({ version: "1.2" }, "1.2"), "1.2 (now)")
        compare(Pages.entryLabel({ version: "1.2" }, "1.3"), "1.2")
    }

    // A module whose header cannot be read has no product name: its family's
    // products (colour and mono), each entry naming its product; none of another family.
    function test_sensorFamilyLookup() {
        const list = JSON.parse(JSON.stringify(firmwareList))
        list.isp_firmware["ZTS Camera Module"] = { "stable": ["z1"], "beta": [] }
        list.isp_firmware["ZTIX Camera Module"] = { "stable": ["s1"], "beta": [] }
        list.isp_firmware_pool["z1"] = { "version": "25.04.01.00", "date": "", "note": [], "url": "u/z1.bin" }
        const zti = Pages.sensorFamilyLookup(list, "ZTI")
        compare(versions(zti.stable), ["24.08.001.00", "24.07.003.05", "24.07.003.06"])
        compare(zti.stable.map(e => e.product), ["ZTI Camera Module", "ZTI Camera Module", "ZTI Camera Module-M"])
        compare(versions(zti.beta), ["24.09.000.01"])
        compare(versions(Pages.sensorFamilyLookup(list, "ZTS").stable), ["25.04.01.00"])
        // The pool's own entries stay as they were.
        verify(list.isp_firmware_pool.s1.product === undefined)
        compare(Pages.sensorFamilyLookup(list, "").stable.length, 0)
        compare(Pages.sensorFamilyLookup(undefined, "ZTI").stable.length, 0)
    }

    function test_enableRules_data() {
        const rows = []
        const statuses = [["stop", Utils.KY_CAM_STOP], ["loading", Utils.KY_CAM_LOADING],
                          ["streaming", Utils.KY_CAM_STREAMING], ["timeout", Utils.KY_CAM_TIMEOUT],
                          ["occupied", Utils.KY_CAM_OCCUPIED], ["paused", Utils.KY_CAM_PAUSED]]
        for (const bridge of [true, false]) {
            for (const s of statuses) {
                for (const pid of ["0301", "0000"]) {
                    const live = s[0] === "streaming" || s[0] === "timeout"
                    rows.push({ tag: (bridge ? "bridge " : "sensor ") + s[0] + " " + pid, bridge: bridge,
                                status: s[1], pid: pid,
                                enabled: live || (bridge && s[0] === "occupied" && pid === "0000") })
                }
            }
        }
        return rows
    }
    function test_enableRules(data) {
        const statuses = { streaming: Utils.KY_CAM_STREAMING, timeout: Utils.KY_CAM_TIMEOUT, occupied: Utils.KY_CAM_OCCUPIED }
        compare(Pages.updateEnabled(data.bridge, data.status, data.pid, statuses), data.enabled)
    }

    // A register interface that answers from a table and records the calls.
    function fakeRegisters(calls) {
        return {
            getGenI2CRead: (a, b, c, d) => { calls.push("GR"); return c === "1000" ? "0x002a" : "" },
            setGenI2CWrite: () => { calls.push("GW"); return true },
            getSensorReg: () => { calls.push("SR"); return "" },
            setSensorReg: () => { calls.push("SW"); return true },
            getAP1302I2CRead: () => { calls.push("AR"); return "0x0001" },
            setAP1302I2CRead: () => { calls.push("AW"); return false },
        }
    }

    function test_registerScript_data() {
        return [
            { tag: "read, failing read, then nothing", script: "GR,3D,2,1000,2\nSR,6C,0000\nAR,1000",
              result: "GR,3D,2,1000,2-->TRUE, 0x002a\nSR,6C,0000-->FALSE\n", calls: ["GR", "SR"] },
            { tag: "wrong field count, next line runs", script: "GR,3D,2\nAR,1000",
              result: "\nAR,1000-->TRUE, 0x0001", calls: ["AR"] },
            { tag: "unknown word", script: "XX,1\nGW,3D,2,1000,2,BEEF", result: "\nGW,3D,2,1000,2,BEEF-->TRUE", calls: ["GW"] },
            { tag: "trimmed line, fields as they are", script: "  SW, 6C, 0000, 1  ", result: "SW, 6C, 0000, 1-->TRUE", calls: ["SW"] },
            { tag: "failing write", script: "AW,1000,1\nAR,1000", result: "AW,1000,1-->FALSE\n", calls: ["AW"] },
        ]
    }
    function test_registerScript(data) {
        const calls = []
        compare(Pages.runRegisterScript(data.script, fakeRegisters(calls)), data.result)
        compare(calls, data.calls)
    }

    // The window's pages.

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
        kyveroViewer.setAutoRefresh(false)
    }
    function cleanup() {
        firmwareFixture.releaseWaits()
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
        }
        // A slot a test left open stops once its camera is gone, before the next test's window.
        simulator.reset()
        for (let i = 0; i < 8; ++i)
            kyveroViewer.getDeviceList(i)
        tryVerify(() => [0, 1, 2, 3, 4, 5, 6, 7].every((i) => kyveroViewer.getDeviceLocation(i) === ""), 5000)
        wait(100)
    }

    // 100 % is shown as progress; only the thread's result is success.
    function test_rescueSuccessComesWithTheResult() {
        const w = createMainWindow()
        const rescue = w.openRescueTool()
        verify(rescue)
        compare(w.openRescueTool(), rescue)
        rescue.progress.startProgress()
        w.isUpdating = true
        kyveroViewer.rescueUVCReplyProgress(100)
        tryVerify(() => rescue.percentage > 0)
        verify(w.isUpdating)
        compare(rescue.progress.resultSource.toString(), "")
        kyveroViewer.rescueUVCFinished(0)
        tryVerify(() => !w.isUpdating)
        compare(rescue.percentage, 100)
        compare(rescue.progress.msg, "Updating ...\n100%")
        compare(rescue.progress.resultSource.toString(), "/assets/update_successful.svg")
        // A failure after 100 % is a failure.
        w.isUpdating = true
        kyveroViewer.rescueUVCFinished(1)
        tryVerify(() => !w.isUpdating)
        compare(rescue.progress.msg, "Update failed, Something went wrong!")
        compare(rescue.progress.resultSource.toString(), "/assets/update_error.svg")
    }

    function test_headerReader() {
        const w = createMainWindow()
        const reader = w.openHeaderReader()
        verify(reader)
        w.focusedTile.header = ["3", "Header Version: 3", "Product Name: ZTI"]
        compare(reader.versionText, "Header Version: 3")
        compare(reader.linesText, "Header Version: 3\nProduct Name: ZTI")
        w.focusedTile.header = []
        compare(reader.versionText, "Header Version: ")
        compare(reader.linesText, "")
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
        if (item.contentItem && item.contentItem !== item)
            return findByName(item.contentItem, name)
        return null
    }

    // Every visible item of a window lies inside it; scrolled content is not followed.
    function itemsOutside(window) {
        const outside = []
        const visit = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || child.width <= 0 || child.height <= 0)
                    continue
                const at = child.mapToItem(window.contentItem, 0, 0)
                if (at.x < -0.5 || at.y < -0.5 || at.x + child.width > window.width + 0.5
                        || at.y + child.height > window.height + 0.5)
                    outside.push((child.objectName || child.text || String(child)) + " at " + at.x + "," + at.y
                                 + " " + child.width + "x" + child.height)
                if (child.contentY === undefined)
                    visit(child)
            }
        }
        visit(window.contentItem)
        return outside
    }

    function test_rescueToolTabs_data() {
        return [
            { tag: "UVC FW Updater", tab: 0, width: 410, height: 240 },
            { tag: "Camera control", tab: 1, width: 1100, height: 600 },
            { tag: "Other", tab: 2, width: 410, height: 340 },
        ]
    }
    function test_rescueToolTabs(data) {
        const w = createMainWindow()
        w.showNormal()
        w.width = 1300
        w.height = 900
        const rescue = w.openRescueTool()
        const tab = findByName(rescue.contentItem, "rescueTab" + data.tab)
        verify(tab)
        tab.clicked()
        compare(rescue.width, data.width)
        compare(rescue.height, data.height)
        verify(tab.checked)
        waitForRendering(rescue.contentItem)
        compare(itemsOutside(rescue), [])
        // Re-centred on the main window after the size change.
        verify(Math.abs(rescue.x + rescue.width / 2 - (w.x + w.width / 2)) <= 1)
        verify(Math.abs(rescue.y + rescue.height / 2 - (w.y + w.height / 2)) <= 1)
        const gets = ["throughputRead", "fpsRead"].map((name) => findByName(rescue.contentItem, name))
        for (const field of gets)
            compare(field.placeholderText, "")
        rescue.close()
    }

    // The script and result areas scroll together, both ways, each way round.
    function test_rescueAreasScrollTogether() {
        const w = createMainWindow()
        const rescue = w.openRescueTool()
        findByName(rescue.contentItem, "rescueTab1").clicked()
        const lines = []
        for (let i = 0; i < 80; ++i)
            lines.push("GR, 0x" + i.toString(16) + ", 2, 0x3000, 2 " + "-".repeat(80))
        rescue.scriptArea.text = lines.join("\n")
        rescue.resultArea.text = lines.join("\n")
        waitForRendering(rescue.contentItem)
        const script = rescue.scriptView.contentItem
        const result = rescue.resultView.contentItem
        script.contentY = 200
        compare(result.contentY, 200)
        script.contentX = 60
        compare(result.contentX, 60)
        result.contentY = 350
        compare(script.contentY, 350)
        result.contentX = 20
        compare(script.contentX, 20)
        rescue.close()
    }

    // The header reader shows long lines whole.
    function test_headerReaderShowsLongLinesWhole() {
        const w = createMainWindow()
        const reader = w.openHeaderReader()
        w.focusedTile.header = ["3", "Fuse ID: " + "0123456789ABCDEF".repeat(6)]
        const lines = findByName(reader.contentItem, "headerLines")
        verify(lines)
        waitForRendering(reader.contentItem)
        verify(lines.contentWidth <= lines.width, lines.contentWidth + " of " + lines.width)
        verify(lines.lineCount >= 2)
        compare(itemsOutside(reader), [])
        reader.close()
    }

    // The versions are ListView_QL rows: 25 high, the chosen one highlighted, the one in use
    // marked " (now)", dark text on the light window.
    function test_versionListRows() {
        const w = createMainWindow()
        w.firmwareList = firmwareList
        w.focusedTile.productName = "ZTI Camera Module"
        w.focusedTile.colorSpace = "C"
        w.focusedTile.ispVersion = "24.07.003.05"
        const sensor = w.openISPUpdate()
        w.firmwareList = JSON.parse(JSON.stringify(firmwareList))
        const list = findByName(sensor.contentItem, "versionList")
        verify(list)
        tryVerify(() => list.count === 2, 2000)
        const first = list.itemAtIndex(0)
        const second = list.itemAtIndex(1)
        compare(first.height, 25)
        compare(first.children[0].text, "24.08.001.00")
        compare(second.children[0].text, "24.07.003.05 (now)")
        // The first entry is chosen at the start; a click chooses another.
        compare(list.currentIndex, 0)
        compare(first.color, Colors.tertiary)
        compare(second.children[0].color, Colors.primary)
        mouseClick(second)
        compare(sensor.chosen.version, "24.07.003.05")
        compare(list.currentIndex, 1)
        sensor.close()
    }

    function test_pagesListAndChoose() {
        const w = createMainWindow()
        w.firmwareList = firmwareList
        w.cameraModules = modules([["ZTQ Series", "UVC", "zti_uvc"]])
        const sensor = w.openISPUpdate()
        verify(sensor)
        // No product name on the focused tile yet: nothing listed.
        compare(sensor.shownEntries.length, 0)
        w.focusedTile.productName = "ZTI Camera Module"
        w.focusedTile.colorSpace = "M"
        w.firmwareList = JSON.parse(JSON.stringify(firmwareList))
        compare(sensor.lookupName, "ZTI Camera Module-M")
        compare(versions(sensor.shownEntries), ["24.07.003.06"])
        compare(sensor.chosen.version, "24.07.003.06")
        sensor.sensorFinished(-5)
        compare(sensor.progress.msg, "The firmware file does not match the device.\nPlease verify that the file is correct.")
        verify(!w.isUpdating)
        // Opening the bridge page closes the sensor page.
        const bridge = w.openUVCUpdate()
        verify(bridge)
        compare(bridge.title, "UVC Firmware Update Manager")
        compare(bridge.shownEntries.length, 0)  // no series for this device name
        // The hidden key sequence lists the beta versions first, the first one chosen.
        bridge.stableEntries = [firmwareList.zti_uvc_pool.u1]
        bridge.betaEntries = [firmwareList.zti_uvc_pool.u2]
        bridge.showEntries(bridge.stableEntries)
        compare(versions(bridge.shownEntries), ["25.01.02.03"])
        bridge.showBeta()
        compare(versions(bridge.shownEntries), ["25.02.00.00", "25.01.02.03"])
        compare(bridge.chosen.version, "25.02.00.00")
    }

    // A maker camera whose module header cannot be read is offered the files of
    // its family, each showing its product; one whose header reads, its own product's.
    function test_sensorPageOfAModuleWithoutAHeader() {
        const w = createMainWindow()
        w.firmwareList = firmwareList
        w.focusedTile.isKyveroCam = true
        w.focusedTile.controlISP = false
        const sensor = w.openISPUpdate()
        verify(sensor)
        compare(sensor.lookupName, "")
        compare(versions(sensor.shownEntries), ["24.08.001.00", "24.07.003.05", "24.07.003.06"])
        const product = findByName(sensor.contentItem, "productText")
        verify(product && product.visible)
        compare(product.text, "Product: ZTI Camera Module")
        // The header read again: the product's own list, without the product line.
        w.focusedTile.controlISP = true
        w.focusedTile.productName = "ZTI Camera Module"
        w.focusedTile.colorSpace = "M"
        w.firmwareList = JSON.parse(JSON.stringify(firmwareList))
        compare(versions(sensor.shownEntries), ["24.07.003.06"])
        verify(!product.visible)
        sensor.close()
    }

    // The Tools page's buttons go through these: each opens its window, one firmware window at a time.
    function test_toolsButtonsOpenTheirWindows() {
        const w = createMainWindow()
        const bridge = w.openFirmwareUpdate("bridge")
        verify(bridge)
        compare(bridge.title, "UVC Firmware Update Manager")
        const sensor = w.openFirmwareUpdate("sensor")
        verify(sensor)
        verify(sensor.title !== bridge.title, sensor.title)
        verify(w.openProfileExport())
    }

    // Every result of both pages, the update started from a paused tile: the
    // result stays on the open page; only the controller stopping this slot closes it.
    function test_pageResults_data() {
        const ok = "/assets/update_successful.svg", bad = "/assets/update_error.svg"
        const failed = "Update failed, Something went wrong!"
        const offline = "Download failed, Please check your internet connection!"
        return [
            { tag: "bridge success", bridge: true, end: "updater", err: 0, msg: "Updating ...\n100%", image: ok },
            { tag: "bridge failure", bridge: true, end: "updater", err: 1, msg: failed, image: bad, asks: true },
            { tag: "bridge download failure", bridge: true, end: "download", err: -1, msg: offline, image: bad },
            // Nothing reached this camera: the page names the rescue tool and asks no retry, which
            // would write blindly again.
            { tag: "bridge refused, another device waits", bridge: true, end: "updater", err: 2, image: bad, alert: true,
              msg: "Another device is waiting in its boot loader.\nPlease rescue it first with the rescue tool (Meta+K, Meta+Q, Meta+J)." },
            { tag: "bridge update missed this camera", bridge: true, end: "updater", err: 3, image: bad, alert: true,
              msg: "The update did not reach this camera.\nPlease rescue it with the rescue tool (Meta+K, Meta+Q, Meta+J)." },
            { tag: "sensor reboot (MIPI)", bridge: false, end: "updater", err: 0, mipi: true,
              msg: "Update Successful! Please reboot system.", image: ok },
            { tag: "sensor replug", bridge: false, end: "updater", err: 0, opened: "23.12.01",
              msg: "Update Successful! Please unplug and replug the Camera.", image: "/assets/update_replug.svg" },
            { tag: "sensor empty success", bridge: false, end: "updater", err: 0, opened: "24.01.01", msg: "", image: ok },
            { tag: "sensor failure", bridge: false, end: "updater", err: 1,
              msg: "Error Code: " + failed, image: bad },
            { tag: "sensor mismatch", bridge: false, end: "updater", err: -5,
              msg: "The firmware file does not match the device.\nPlease verify that the file is correct.", image: bad },
            { tag: "sensor download failure", bridge: false, end: "download", err: -1, msg: offline, image: bad },
        ]
    }
    function test_pageResults(data) {
        const w = createMainWindow()
        w.focusedTile.itemCameraStatus = Utils.KY_CAM_PAUSED
        w.focusedTile.isMipi = data.mipi === true
        w.deviceDropdownIndex = 0
        const page = data.bridge ? w.openUVCUpdate() : w.openISPUpdate()
        verify(page)
        let closed = false
        page.closing.connect(() => closed = true)
        page.openedUvcVersion = data.opened || ""
        page.startProgress("Updating ...\n0%")
        page.percentage = 100
        verify(w.isUpdating)
        if (data.end === "download")
            data.bridge ? kyveroViewer.uVCDownloaderFinished(data.err) : kyveroViewer.iSPDownloaderFinished(data.err)
        else
            data.bridge ? kyveroViewer.uVCUpdaterFinished(data.err) : kyveroViewer.iSPUpdaterFinished(data.err)
        wait(500)
        verify(!closed)
        verify(page.visible)
        compare(page.progress.msg, data.msg)
        compare(page.progress.resultSource.toString(), data.image)
        verify(!w.isUpdating)
        compare(w.focusedTile.itemCameraStatus, Utils.KY_CAM_STOP)
        compare(w.deviceDropdownIndex, -1)
        // What to do next stays in an alert of its own, after the overlay's result has gone.
        const alert = findChild(w, "alert")
        compare(alert !== null, data.alert === true)
        if (alert) {
            compare(alert.contentText, data.msg)
            alert.close()
        }
        // Another slot stopping leaves the page; this slot stopping closes it.
        kyveroViewer.cameraStatusChanged(1, Utils.KY_CAM_STOP)
        wait(50)
        verify(!closed)
        kyveroViewer.cameraStatusChanged(w.currentFocusViewer, Utils.KY_CAM_STOP)
        // A retry question holds the page until it is answered.
        compare(page.confirmDialog !== null, data.asks === true)
        if (data.asks) {
            wait(300)
            verify(!closed)
            page.confirmDialog.close()
        }
        tryVerify(() => closed, 2000)
    }

    // A failed bridge update offers a retry on the open page; it writes the same image again.
    function test_pageRetry() {
        failOnWarning(/ReferenceError/)
        verify(firmwareFixture.installProgrammer())
        firmwareFixture.skipWaits(true)
        firmwareFixture.plugBareBridge()
        const w = createMainWindow()
        w.focusedTile.itemCameraStatus = Utils.KY_CAM_PAUSED
        const page = w.openUVCUpdate()
        verify(page)
        let closed = false
        page.closing.connect(() => closed = true)
        // The focused slot has no camera open: the write fails at once and the image is remembered.
        uvcFinished.clear()
        page.startProgress("Updating ...\n0%")
        kyveroViewer.manualRunUVCUpdater(firmwareFixture.fixturePath("camera_firmware.img"))
        tryVerify(() => uvcFinished.count === 1, 10000)
        compare(uvcFinished.signalArguments[0][0], 1)
        tryVerify(() => page.confirmDialog !== null)
        const alert = page.confirmDialog
        compare(alert.transientParent, w)
        compare(alert.contentText, "Update failed. Do you want to try again??")
        wait(300)
        verify(!closed)
        alert.clicked()
        compare(page.progress.msg, "Updating ...\n0%")
        verify(w.isUpdating)
        // The retry goes to the boot loader with the same image.
        tryVerify(() => uvcFinished.count === 2, 20000)
        compare(uvcFinished.signalArguments[1][0], 0)
        verify(firmwareFixture.bridgeHolds("camera_firmware.img"))
        tryVerify(() => !w.isUpdating)
        compare(page.progress.resultSource.toString(), "/assets/update_successful.svg")
        verify(!closed)
        firmwareFixture.skipWaits(false)

        // Closing the page takes an open retry question with it.
        page.bridgeFinished(1)
        const second = page.confirmDialog
        verify(second !== null && second !== alert)
        let gone = false
        second.Component.destruction.connect(() => gone = true)
        page.close()
        tryVerify(() => gone, 2000)
    }

    SignalSpy { id: uvcFinished; target: kyveroViewer; signalName: "uVCUpdaterFinished" }
    SignalSpy { id: statusSpy; target: kyveroViewer; signalName: "cameraStatusChanged" }

    // A failed update leaves the bridge in its boot loader: the camera leaves the list,
    // its slot reports STOP and the Tools page drops its facts. The page stays with its
    // retry question; declined, the page closes; the retry brings the camera back.
    function test_bridgeLeftByAFailedUpdate_data() {
        return [{ tag: "retry declined", retry: false }, { tag: "retry", retry: true }]
    }
    function test_bridgeLeftByAFailedUpdate(data) {
        failOnWarning(/qml/)
        simulator.plug("zti")
        verify(firmwareFixture.installProgrammer())
        firmwareFixture.failEraseAfterProgramMode()
        const w = createMainWindow()
        kyveroViewer.setDeviceWithProfile(0, 0, -1)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 20000)
        tryVerify(() => w.fps > 0, 5000)
        verify(w.productId !== "" && w.vendorId !== "" && w.uvcVersion !== "" && w.ispVersion !== "")
        verify(w.resolutionWidth > 0)
        const page = w.openUVCUpdate()
        verify(page)
        let closed = false
        page.closing.connect(() => closed = true)
        uvcFinished.clear()
        page.updateFromFile("file://" + firmwareFixture.fixturePath("camera_firmware.img"))
        tryVerify(() => uvcFinished.count === 1, 20000)
        compare(uvcFinished.signalArguments[0][0], 1)
        tryVerify(() => page.confirmDialog !== null)
        const question = page.confirmDialog

        statusSpy.clear()
        kyveroViewer.getDeviceList(w.currentFocusViewer)
        tryVerify(() => statusSpy.signalArguments.some((a) => a[0] === 0 && a[1] === Utils.KY_CAM_STOP), 5000,
                  "the slot reports STOP")
        compare(w.devList.name.length, 0)
        const tools = findChild(w.contentItem, "toolsPage")
        const facts = ["productIdFact", "vendorIdFact", "uvcVersionFact", "ispVersionFact"]
        tryVerify(() => facts.every((name) => findChild(tools, name).text.endsWith(": -")), 2000,
                  facts.map((name) => findChild(tools, name).text).join(", "))
        compare([w.uId, w.speed, w.resolutionWidth, w.resolutionHeight], ["", "0Gbit/s", 0, 0])
        // The rate stays 0 through the rate refreshes.
        wait(700)
        compare(w.fps, 0)
        verify(!closed && page.visible)
        compare(page.confirmDialog, question)

        if (data.retry) {
            verify(firmwareFixture.installProgrammer())
            question.clicked()
            question.close()
            tryVerify(() => uvcFinished.count === 2, 20000)
            compare(uvcFinished.signalArguments[1][0], 0)
            wait(300)
            verify(!closed)
            compare(page.progress.resultSource.toString(), "/assets/update_successful.svg")
            kyveroViewer.getDeviceList(w.currentFocusViewer)
            tryVerify(() => w.devList.name.length === 1, 5000, "the camera is back")
        } else {
            question.close()
            tryVerify(() => closed, 2000)
        }
        firmwareFixture.skipWaits(false)
    }

    // The bridge page end to end: the listed image comes from the loopback
    // server, the camera goes through its boot loader and comes back with it.
    function test_bridgeUpdateEndToEnd() {
        simulator.plug("zti")
        verify(firmwareFixture.installProgrammer())
        firmwareFixture.skipWaits(true)
        const url = firmwareFixture.serve("/fw/zti_uvc.img", "camera_firmware.img")
        verify(url !== "")
        const w = createMainWindow()
        kyveroViewer.setDeviceWithProfile(0, 0, -1)
        tryVerify(() => w.cameraStatus === Utils.KY_CAM_STREAMING, 20000)
        w.cameraModules = modules([["ZTI Series", "UVC", "zti_uvc"]])
        w.firmwareList = { "zti_uvc": { "stable": ["u1"], "beta": [] },
                           "zti_uvc_pool": { "u1": { "version": "25.01.02.03", "date": "2025-01-02",
                                                     "note": [], "url": url } } }
        const page = w.openUVCUpdate()
        verify(page)
        compare(page.filePrefix, "ZTI")
        compare(page.chosen.url, url)
        verify(page.updateEnabled)
        uvcFinished.clear()
        page.confirmUpdate()
        page.confirmDialog.clicked()
        verify(w.isUpdating)
        uvcFinished.wait(30000)
        compare(uvcFinished.signalArguments[0][0], 0)
        tryVerify(() => !w.isUpdating)
        compare(w.cameraStatus, Utils.KY_CAM_STOP)
        // The result stays on the open page.
        wait(300)
        verify(page.visible)
        compare(page.progress.resultSource.toString(), "/assets/update_successful.svg")
        firmwareFixture.skipWaits(false)
        compare(firmwareFixture.usbFirmwareVersion(0), "25.01.02.03")
    }

    // A bridge update is done only when the camera is back. The build's flash
    // programmer chosen as the bridge image is written, but no camera comes:
    // the page shows its failure and the retry question, never success; the
    // retry fails the same way, and the rescue tool with the build's bridge.img
    // brings the camera back. bridge.img chosen on the page: success, camera back.
    function test_bridgeImageThatLeavesNoCamera_data() {
        return [{ tag: "programmer image", file: "driver/CyBootProgrammer.img", back: false },
                { tag: "bridge.img", file: "simulated-firmware/bridge.img", back: true }]
    }
    function test_bridgeImageThatLeavesNoCamera(data) {
        failOnWarning(/qml/)
        simulator.plug("zti")
        verify(firmwareFixture.installBuildProgrammer())
        firmwareFixture.skipWaits(true)
        const w = createMainWindow()
        kyveroViewer.setDeviceWithProfile(0, 0, -1)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 20000)
        const page = w.openUVCUpdate()
        verify(page)
        verify(page.updateEnabled)
        uvcFinished.clear()
        page.updateFromFile("file://" + firmwareFixture.programFile(data.file))
        tryVerify(() => uvcFinished.count === 1, 20000)
        compare(uvcFinished.signalArguments[0][0], data.back ? 0 : 1)
        tryVerify(() => !w.isUpdating)
        // The build's bridge.img carries version 25.02.01.00.
        const bridgeVersion = "25.02.01.00"
        if (data.back) {
            compare(page.progress.resultSource.toString(), "/assets/update_successful.svg")
            compare(page.confirmDialog, null)
            compare(firmwareFixture.usbFirmwareVersion(0), bridgeVersion)
            firmwareFixture.skipWaits(false)
            return
        }
        compare(page.progress.msg, "Update failed, Something went wrong!")
        compare(page.progress.resultSource.toString(), "/assets/update_error.svg")
        tryVerify(() => page.confirmDialog !== null)
        compare(page.confirmDialog.contentText, "Update failed. Do you want to try again??")
        compare(firmwareFixture.usbFirmwareVersion(0), "")
        // The slot's STOP (the camera left the list) comes while the question is open.
        kyveroViewer.cameraStatusChanged(0, Utils.KY_CAM_STOP)
        verify(page.closeWhenAnswered)
        verify(page.visible)
        // The retry writes the same image: the same failure, the question again.
        const question = page.confirmDialog
        question.clicked()
        question.close()
        tryVerify(() => uvcFinished.count === 2, 20000)
        compare(uvcFinished.signalArguments[1][0], 1)
        tryVerify(() => !w.isUpdating)
        compare(page.progress.resultSource.toString(), "/assets/update_error.svg")
        tryVerify(() => page.confirmDialog !== null && page.confirmDialog !== question)
        // Its slot stopped after the first failure: declining the second question closes the page.
        let gone = false
        page.Component.destruction.connect(() => gone = true)
        page.confirmDialog.close()
        tryVerify(() => gone || !page.visible)
        compare(firmwareFixture.usbFirmwareVersion(0), "")
        // The rescue tool is the way back.
        rescueFinished.clear()
        const rescue = w.openRescueTool()
        verify(rescue)
        rescue.startRescue("file://" + firmwareFixture.programFile("simulated-firmware/bridge.img"))
        tryVerify(() => rescueFinished.count === 1, 20000)
        compare(rescueFinished.signalArguments[0][0], 0)
        tryVerify(() => !w.isUpdating)
        compare(rescue.progress.resultSource.toString(), "/assets/update_successful.svg")
        compare(firmwareFixture.usbFirmwareVersion(0), bridgeVersion)
        firmwareFixture.skipWaits(false)
    }

    SignalSpy { id: rescueFinished; target: kyveroViewer; signalName: "rescueUVCFinished" }
    SignalSpy { id: ispFinished; target: kyveroViewer; signalName: "iSPUpdaterFinished" }
    SignalSpy { id: uvcDownloadFinished; target: kyveroViewer; signalName: "uVCDownloaderFinished" }
    SignalSpy { id: ispDownloadFinished; target: kyveroViewer; signalName: "iSPDownloaderFinished" }

    // The update flag ends with its update even when the window that set it went first. The
    // update's thread is held (or its download stalls) until that window is destroyed.
    function test_updateFlagEndsWithItsUpdate_data() {
        return [
            { tag: "rescue window closed mid-rescue", window: "rescue", end: "rescueUVCFinished", err: 0 },
            { tag: "bridge page closed mid-update", window: "bridge", end: "uVCUpdaterFinished", err: 0 },
            { tag: "sensor page closed by its slot's STOP mid-update", window: "sensor", end: "iSPUpdaterFinished",
              err: 0 },
            // Closing the page of a running download leaves the download: nothing was written.
            { tag: "bridge page closed mid-download", window: "bridge", download: true,
              end: "uVCDownloaderFinished", err: -2 },
            { tag: "sensor page closed mid-download", window: "sensor", download: true,
              end: "iSPDownloaderFinished", err: -2 },
        ]
    }
    function test_updateFlagEndsWithItsUpdate(data) {
        const updateEnd = { rescueUVCFinished: rescueFinished, uVCUpdaterFinished: uvcFinished,
                            iSPUpdaterFinished: ispFinished, uVCDownloaderFinished: uvcDownloadFinished,
                            iSPDownloaderFinished: ispDownloadFinished }[data.end]
        updateEnd.clear()
        verify(firmwareFixture.installProgrammer())
        if (data.window !== "rescue" && !data.download)
            simulator.plug("zti")
        const w = createMainWindow()
        let page
        if (data.window === "rescue") {
            firmwareFixture.plugBareBridge()
            firmwareFixture.holdWaits()
            page = w.openRescueTool()
            page.startRescue("file://" + firmwareFixture.fixturePath("camera_firmware.img"))
        } else if (data.download) {
            const url = firmwareFixture.serveStalled("/fw/stalled")
            verify(url !== "")
            page = data.window === "bridge" ? w.openUVCUpdate() : w.openISPUpdate()
            page.chosen = { version: "1", date: "", note: [], url: url }
            page.confirmUpdate()
            page.confirmDialog.clicked()
        } else {
            kyveroViewer.setDeviceWithProfile(0, 0, -1)
            tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 20000)
            let file = firmwareFixture.fixturePath("camera_firmware.img")
            if (data.window === "sensor") {
                tryVerify(() => w.productName !== "", 5000)
                file = simulator.dataFolder() + "/sensor_module.bin"
                verify(firmwareFixture.writeSensorImage(file, w.productName))
            }
            firmwareFixture.holdWaits()
            page = data.window === "bridge" ? w.openUVCUpdate() : w.openISPUpdate()
            page.updateFromFile("file://" + file)
        }
        verify(page)
        verify(w.isUpdating)
        let gone = false
        page.Component.destruction.connect(() => gone = true)
        // A focused STOP leaves the bridge page open while its update runs: the user closes it.
        // Writing a camera cannot be cancelled: no Cancel, and the overlay covers the title bar too.
        if (data.window !== "rescue" && !data.download) {
            tryVerify(() => firmwareFixture.waitHeld(), 20000)
            verify(!findByName(page.contentItem, "cancelButton").visible)
            compare(page.progress.y, 0)
            verify(!kyveroViewer.cancelFirmwareDownload(w.currentFocusViewer))
        }
        if (data.window !== "sensor" || data.download) {
            if (!data.download)
                tryVerify(() => firmwareFixture.waitHeld(), 20000)
            page.close()
        } else {
            tryVerify(() => firmwareFixture.waitHeld(), 20000)
            kyveroViewer.cameraStatusChanged(0, Utils.KY_CAM_STOP)
        }
        tryVerify(() => gone, 3000)
        if (data.download) {
            tryVerify(() => updateEnd.count > 0, 3000)
            compare(updateEnd.signalArguments[0][0], data.err)
            tryVerify(() => !w.isUpdating, 2000)
            compare(w.updatingSlot, -1)
            firmwareFixture.stopServing()
            return
        }
        wait(100)
        verify(w.isUpdating, "nothing has ended the update yet")
        compare(updateEnd.count, 0)
        if (data.download)
            firmwareFixture.stopServing()
        else
            firmwareFixture.releaseWaits()
        tryVerify(() => updateEnd.count > 0, 20000)
        compare(updateEnd.signalArguments[0][0], data.err)
        tryVerify(() => !w.isUpdating, 2000)
        firmwareFixture.skipWaits(false)
    }

    // A trickling download is left from its page, by its Cancel button or by the
    // window's close button, which the overlay leaves free while nothing is
    // written: the download ends, the update flag and the focus hold end, the
    // camera streams on. Both firmware kinds.
    function test_cancelDownloadFromThePage_data() {
        return [{ tag: "bridge, Cancel", window: "bridge", button: "cancelButton" },
                { tag: "sensor, Cancel", window: "sensor", button: "cancelButton" },
                { tag: "bridge, close button", window: "bridge", button: "closeButton" },
                { tag: "sensor, close button", window: "sensor", button: "closeButton" }]
    }
    function test_cancelDownloadFromThePage(data) {
        simulator.plug("zti")
        const url = firmwareFixture.serveTrickle("/fw/trickle")
        verify(url !== "")
        const w = createMainWindow()
        kyveroViewer.setDeviceWithProfile(0, 0, -1)
        tryVerify(() => w.cameraStatus === Utils.KY_CAM_STREAMING, 20000)
        const end = data.window === "bridge" ? uvcDownloadFinished : ispDownloadFinished
        end.clear()
        const page = data.window === "bridge" ? w.openUVCUpdate() : w.openISPUpdate()
        verify(page)
        page.chosen = { version: "1", date: "", note: [], url: url }
        page.confirmUpdate()
        page.confirmDialog.clicked()
        verify(w.isUpdating)
        verify(w.focusHeld)
        tryVerify(() => page.progress.msg.indexOf("Downloading") === 0)
        const button = findByName(page.contentItem, data.button)
        verify(button)
        tryVerify(() => button.visible)
        let gone = false
        page.Component.destruction.connect(() => gone = true)
        mouseClick(button)
        tryVerify(() => end.count === 1, 3000)
        compare(end.signalArguments[0][0], -2)
        tryVerify(() => !w.isUpdating, 2000)
        verify(!w.focusHeld)
        if (data.button === "closeButton") {
            tryVerify(() => gone, 3000)
        } else {
            verify(page.visible)
            verify(!page.progress.visible)
            verify(page.updateEnabled)
        }
        compare(w.cameraStatus, Utils.KY_CAM_STREAMING)
        wait(300)
        compare(end.count, 1)
        firmwareFixture.stopServing()
    }

    // A rescue's result and progress stay in the rescue tool; the slot's update's stay in its page.
    function test_rescueAndBridgePageKeepToTheirOwnUpdates() {
        const w = createMainWindow()
        const bridge = w.openUVCUpdate()
        const rescue = w.openRescueTool()
        verify(bridge && rescue)
        const bridgeMessage = bridge.progress.msg
        // A real rescue that fails: the image is missing (a bare bridge ends the search at once).
        firmwareFixture.skipWaits(true)
        firmwareFixture.plugBareBridge()
        rescueFinished.clear()
        uvcFinished.clear()
        rescue.startRescue("file://" + simulator.dataFolder() + "/missing.img")
        tryVerify(() => rescueFinished.count === 1, 20000)
        verify(rescueFinished.signalArguments[0][0] !== 0)
        compare(rescue.progress.msg, "Update failed, Something went wrong!")
        compare(rescue.progress.resultSource.toString(), "/assets/update_error.svg")
        verify(!w.isUpdating)
        wait(200)
        compare(uvcFinished.count, 0)
        compare(bridge.confirmDialog, null, "no retry question for the rescue's failure")
        compare(bridge.progress.msg, bridgeMessage)
        compare(bridge.percentage, 0)

        // The slot's own progress and result reach the page, not the rescue tool.
        const rescuePercentage = rescue.percentage
        kyveroViewer.uVCUpdaterReplyProgress(40)
        kyveroViewer.uVCUpdaterFinished(0)
        wait(300)
        compare(bridge.percentage, 40)
        compare(bridge.progress.resultSource.toString(), "/assets/update_successful.svg")
        compare(rescue.percentage, rescuePercentage)
        compare(rescue.progress.msg, "Update failed, Something went wrong!")
        compare(rescue.progress.resultSource.toString(), "/assets/update_error.svg")
        firmwareFixture.skipWaits(false)
        rescue.close()
    }
}
