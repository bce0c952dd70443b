import QtQuick
import QtTest
import com.quorlane.util 1.0

// A slot's firmware update reports only while its slot has the focus: the tiles, the tabs, the
// tile-count buttons and the rescue tool's "Split Viewer" switch views but leave the focus on the
// updating slot until its result is shown and a retry question answered. The result reaches its
// page, the update flag ends, and a retry goes to the slot that failed.
TestCase {
    id: testCase
    name: "UpdateHoldsFocus"
    when: windowShown

    property var mainWindow: null
    property var viewer: null

    SignalSpy { id: uvcFinished; target: kyveroViewer; signalName: "uVCUpdaterFinished" }
    SignalSpy { id: ispFinished; target: kyveroViewer; signalName: "iSPUpdaterFinished" }

    function init() {
        simulator.reset()
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 1
    }
    function cleanup() {
        firmwareFixture.releaseWaits()
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
            viewer = null
        }
        // The next window starts on tile 0 without telling the controller.
        kyveroViewer.setFocusViewer(0)
        simulator.reset()
        for (let i = 0; i < 8; ++i)
            kyveroViewer.getDeviceList(i)
        tryVerify(() => [0, 1, 2, 3, 4, 5, 6, 7].every((i) => kyveroViewer.getDeviceLocation(i) === ""), 5000)
        firmwareFixture.skipWaits(false)
        wait(100)
    }

    function findWhere(item, test) {
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findWhere(item.children[i], test)
            if (found)
                return found
        }
        return null
    }
    function tab(text) {
        return findWhere(mainWindow.contentItem, (item) => item.text === text && item.selected !== undefined
                                                           && item.parent.selectedIndex !== undefined)
    }
    function tileCountButton(count) {
        return findWhere(viewer, (item) => item.modelData === count && item.selected !== undefined)
    }
    function splitViewer(count) {
        const rescue = mainWindow.openRescueTool()
        findChild(rescue.contentItem, "rescueTab2").clicked()
        const button = findChild(rescue.contentItem, "splitViewer" + count)
        verify(button && button.visible)
        mouseClick(button)
    }

    // Each move as the user makes it; each would move the focus when no update holds it.
    function move(name) {
        const words = name.split(" ")
        if (words[0] === "tile")
            mouseClick(viewer.tiles[Number(words[1])])
        else if (words[0] === "count") {
            const button = tileCountButton(Number(words[1]))
            // The buttons were just made for the Simulation view: placed, they no longer overlap.
            button.parent.forceLayout()
            mouseClick(button)
        }
        else if (words[0] === "split")
            splitViewer(Number(words[1]))
        else
            mouseClick(tab(name))
    }
    // The view each move asks for is shown, the updating tile with it.
    function checkHeld(slot, moves, when) {
        for (const name of moves) {
            move(name)
            compare(mainWindow.currentFocusViewer, slot, name + " " + when)
            verify(viewer.visibleViewer[slot], "tile " + slot + " shown after " + name + " " + when)
            if (name === "Simulation" || name.startsWith("count"))
                verify(mainWindow.previewMode, name)
            if (name === "Setting" || name === "Tools")
                verify(!mainWindow.previewMode, name)
            if (name.startsWith("count"))
                compare(kyveroViewer.enableViewer, Number(name.split(" ")[1]))
        }
    }

    // The camera streams in tile `slot`, focused, on the Setting page; two tiles shown for slot 1
    // (the rescue tool's "Split Viewer").
    function openFocused(kind, slot) {
        simulator.plug(kind)
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined && mainWindow.devList.name.length === 1,
                  5000)
        viewer = mainWindow.focusedTile.parent.parent
        if (slot > 0) {
            splitViewer(2)
            mainWindow.openRescueTool().close()
            waitForRendering(mainWindow.contentItem)
            mouseClick(viewer.tiles[slot])
            compare(mainWindow.currentFocusViewer, slot)
        }
        mainWindow.pickDevice(0)
        tryCompare(viewer.tiles[slot], "itemCameraStatus", Utils.KY_CAM_STREAMING, 20000)
        tryVerify(() => mainWindow.productName !== "", 5000)
    }

    readonly property var moveRows: [
        { tag: "the reported path", slot: 0, moves: ["Simulation", "count 2", "tile 1"] },
        { tag: "a tile click", slot: 1, moves: ["tile 0"] },
        { tag: "the Setting and Tools tabs", slot: 1, moves: ["Tools", "Setting"] },
        { tag: "the tile-count buttons", slot: 1, moves: ["Simulation", "count 1", "count 4"] },
        { tag: "Split Viewer", slot: 1, moves: ["split 2", "split 1"] },
    ]

    function test_sensorUpdate_data() { return moveRows }
    function test_sensorUpdate(data) {
        failOnWarning(/qml/)
        openFocused("zts", data.slot)
        // The build's ZTS sample, as a user picks it.
        const file = firmwareFixture.programFile("simulated-firmware/zts_sensor.bin")
        firmwareFixture.holdWaits()
        const page = mainWindow.openISPUpdate()
        ispFinished.clear()
        page.updateFromFile("file://" + file)
        tryVerify(() => firmwareFixture.waitHeld(), 20000)
        verify(mainWindow.isUpdating)
        checkHeld(data.slot, data.moves, "mid-update")
        // No rescue starts beside it.
        const rescue = mainWindow.openRescueTool()
        verify(!findChild(rescue.contentItem, "rescueImageButton").enabled)
        rescue.close()

        firmwareFixture.releaseWaits()
        tryVerify(() => ispFinished.count === 1, 20000)
        compare(ispFinished.signalArguments[0][0], 0)
        tryVerify(() => !mainWindow.isUpdating, 2000)
        compare(mainWindow.updatingSlot, -1)
        wait(300)
        verify(page.visible)
        verify(page.progress.resultSource.toString() !== "")
        verify(page.progress.resultSource.toString() !== "/assets/update_error.svg")
        compare(viewer.tiles[data.slot].itemCameraStatus, Utils.KY_CAM_STOP)
        // With the result shown the focus moves again.
        const other = data.slot === 0 ? 1 : 0
        verify(viewer.visibleViewer[other])
        mouseClick(viewer.tiles[other])
        compare(mainWindow.currentFocusViewer, other)
    }

    function test_failedBridgeUpdate_data() {
        return moveRows.map((row, i) => Object.assign({ retry: i % 2 === 0 }, row))
    }
    function test_failedBridgeUpdate(data) {
        failOnWarning(/qml/)
        verify(firmwareFixture.installProgrammer())
        openFocused("zti", data.slot)
        firmwareFixture.holdWaitsThenFailErase()
        const page = mainWindow.openUVCUpdate()
        uvcFinished.clear()
        page.updateFromFile("file://" + firmwareFixture.fixturePath("camera_firmware.img"))
        tryVerify(() => firmwareFixture.waitHeld(), 20000)
        checkHeld(data.slot, data.moves, "mid-update")

        firmwareFixture.releaseWaits()
        tryVerify(() => uvcFinished.count === 1, 20000)
        compare(uvcFinished.signalArguments[0][0], 1)
        tryVerify(() => page.retryAsked)
        verify(!mainWindow.isUpdating)
        compare(viewer.tiles[data.slot].itemCameraStatus, Utils.KY_CAM_STOP)
        compare(page.progress.resultSource.toString(), "/assets/update_error.svg")
        const question = page.confirmDialog
        checkHeld(data.slot, data.moves, "with the retry question open")
        verify(page.retryAsked)

        if (data.retry) {
            verify(firmwareFixture.installProgrammer())
            question.clicked()
            question.close()
            verify(mainWindow.isUpdating)
            compare(mainWindow.updatingSlot, data.slot)
            tryVerify(() => uvcFinished.count === 2, 20000)
            compare(uvcFinished.signalArguments[1][0], 0)
            tryVerify(() => !mainWindow.isUpdating, 2000)
            compare(page.progress.resultSource.toString(), "/assets/update_successful.svg")
            // The failed slot's bridge took the retry: its camera is back.
            kyveroViewer.getDeviceList(data.slot)
            tryVerify(() => mainWindow.devList.name.length === 1, 5000, "the camera is back")
        } else {
            question.close()
        }
        verify(!mainWindow.focusHeld)
        const other = data.slot === 0 ? 1 : 0
        verify(viewer.visibleViewer[other])
        mouseClick(viewer.tiles[other])
        compare(mainWindow.currentFocusViewer, other)
    }
}
