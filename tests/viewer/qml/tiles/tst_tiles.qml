import QtQuick
import QtTest
import com.quorlane.util

// Tiles of the real main window over simulated cameras.
TestCase {
    id: testCase
    name: "Tiles"

    property var mainWindow: null
    SignalSpy { id: deviceListSpy; target: kyveroViewer; signalName: "deviceListChanged" }
    property var viewer: null

    function cleanup() {
        if (mainWindow) {
            for (const tile of viewer.tiles)
                tile.closePopOut()
            mainWindow.destroy()
            mainWindow = null
            viewer = null
        }
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        // A new main window starts on slot 0 and tells the controller only when the focus moves.
        kyveroViewer.setFocusViewer(0)
        wait(300)
        simulator.reset()
    }

    // A main window over the plugged cameras, in the Simulation view with `tiles` tiles when preview.
    function createMainWindow(preview, tiles) {
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = tiles || 4
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        // the list of exactly the plugged cameras, after any late report of an earlier window
        const plugged = simulator.pluggedCount()
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined
                        && mainWindow.devList.name.length === plugged, 3000)
        // slot 0 reports in order: the answer to this request is the last word
        deviceListSpy.clear()
        mainWindow.focusedTile.refreshList()
        tryVerify(() => deviceListSpy.count > 0, 3000)
        wait(50)
        viewer = mainWindow.focusedTile.parent.parent
        if (preview) {
            mainWindow.previewMode = true
            mainWindow.enableViewer = kyveroViewer.enableViewer
        }
        return mainWindow
    }

    function deviceIndexOf(cameraName) {
        return mainWindow.devList.name.indexOf(cameraName)
    }
    function openCamera(tileIndex, listIndex) {
        kyveroViewer.setDeviceWithProfile(tileIndex, mainWindow.devList.id[listIndex], -1)
        tryCompare(viewer.tiles[tileIndex], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
    }
    function pickerChoices() {
        const found = []
        const visit = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.location !== undefined && child.checked !== undefined)
                    found.push(child)
                visit(child)
            }
        }
        visit(viewer.picker)
        return found
    }

    function test_messages_data() {
        return [
            { tag: "stopped outside preview", cameras: [["zti", -1]], preview: false, open: false, kind: "select",
              first: "Please select camera from the dropdown menu" },
            { tag: "stopped in preview", cameras: [["zti", -1]], preview: true, open: false, kind: "add", first: undefined },
            { tag: "occupied", cameras: [["zti", -1]], preview: true, open: true, failStart: true, kind: "occupied",
              first: "Close other apps" },
            { tag: "pid FFFF", cameras: [["zti", 0xFFFF]], preview: true, open: true, kind: "firmware",
              first: "Your Kyverolink camera requires a newer firmware." },
            { tag: "pid 0000", cameras: [["zti", 0]], preview: true, open: true, kind: "noCamera",
              first: "Currently no camera is connected or detected." },
            { tag: "no devices", cameras: [], preview: true, open: false, kind: "noDevices", first: undefined },
            { tag: "pop-out open", cameras: [["zts", -1]], preview: true, open: true, popOut: true, kind: "pip",
              first: "The video is in Picture-in-Picture (PiP) mode." },
        ]
    }
    function test_messages(data) {
        for (const camera of data.cameras) {
            const index = simulator.plug(camera[0], camera[1])
            if (data.failStart)
                simulator.failStart(index, true)
        }
        createMainWindow(data.preview, 4)
        const tile = viewer.tiles[0]
        if (data.open) {
            kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[0], -1)
            if (data.popOut) {
                tryCompare(tile, "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
                compare(tile.messageKind, "")
                tile.openPopOut()
            }
        }
        tryCompare(tile, "messageKind", data.kind, 8000)
        compare(tile.messageLines[0], data.first)
        verify(!tile.pictureFrame.visible)
    }

    // The pop-out knows the tile's product id from its creation.
    function test_popOutMessageByProductId_data() {
        return [
            { tag: "pid FFFF", pid: 0xFFFF, kind: "firmware" },
            { tag: "pid 0000", pid: 0, kind: "noCamera" },
        ]
    }
    function test_popOutMessageByProductId(data) {
        simulator.plug("zti", data.pid)
        createMainWindow(true, 4)
        const tile = viewer.tiles[0]
        kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[0], -1)
        tryCompare(tile, "messageKind", data.kind, 8000)
        tile.openPopOut()
        compare(tile.pipWindow.productId, tile.productId)
        compare(tile.pipWindow.messageKind, data.kind)
    }

    // Outside preview mode the pop-out is titled with the tile's device as the settings
    // page numbers it, whatever that drop-down selects; it opens as wide as the viewer area is high.
    function test_popOutTitleAndWidth() {
        simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(false, 8)
        openCamera(0, 1)
        const tile = viewer.tiles[0]
        mainWindow.deviceDropdownIndex = 0
        tile.openPopOut()
        const popOut = tile.pipWindow
        compare(popOut.title, "2." + mainWindow.devList.name[1])
        fuzzyCompare(popOut.width, Math.max(426, viewer.height), 1)
        verify(viewer.height > tile.height + 1)
    }

    // A pop-out open while the Setting drop-down moves its tile to a twin: its title follows
    // the camera the tile now shows, not the one it was opened for.
    function test_popOutTitleFollowsThePick() {
        simulator.plug("zti")
        simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(false, 1)
        mainWindow.pickDevice(0)
        const tile = viewer.tiles[0]
        tryCompare(tile, "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        tile.openPopOut()
        const popOut = tile.pipWindow
        compare(popOut.title, "1." + mainWindow.devList.name[0])
        mainWindow.pickDevice(1)
        tryCompare(tile, "deviceLocation", mainWindow.devList.location[1], 8000)
        compare(tile.pipWindow, popOut)
        tryCompare(popOut, "title", "2." + mainWindow.devList.name[1], 3000)
        verify(mainWindow.devList.name[0] !== mainWindow.devList.name[1])
    }

    // Two cameras of one model: two titles, in the tiles and in their pop-outs.
    function test_twoCamerasOfOneModelDiffer() {
        simulator.plug("zts")
        simulator.plug("zts")
        createMainWindow(true, 4)
        openCamera(0, 0)
        openCamera(1, 1)
        const titles = [0, 1].map((i) => findChild(viewer.tiles[i], "tileTitle"))
        tryVerify(() => titles[0].text !== "" && titles[1].text !== "", 3000)
        verify(titles[0].text !== titles[1].text, titles[0].text)
        compare(titles[0].text, mainWindow.devList.name[0])
        // Their sensors differ too: the UIDs the tiles show carry the camera's number.
        tryVerify(() => viewer.tiles[0].uId !== "" && viewer.tiles[1].uId !== "", 3000)
        verify(viewer.tiles[0].uId !== viewer.tiles[1].uId, viewer.tiles[0].uId)
        verify(viewer.tiles[1].uId.endsWith("0002"), viewer.tiles[1].uId)
        viewer.tiles[1].openPopOut()
        compare(viewer.tiles[1].pipWindow.title, titles[1].text)
    }

    // Choosing a device loads its profiles; what is under the pointer does not move.
    function test_pickerKeepsItsPlace() {
        simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(true, 4)
        // The second camera gets two stored profiles.
        kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[1], -1)
        tryCompare(viewer.tiles[0], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        kyveroViewer.addProfile("Profile_1")
        kyveroViewer.addProfile("Profile_2")
        tryVerify(() => kyveroViewer.getProfileNames(mainWindow.devList.id[1]).length >= 2, 3000)
        viewer.openPicker(2)
        waitForRendering(viewer)
        const choices = [0, 1].map((i) => findChild(viewer.picker, "deviceChoice" + i))
        const before = choices.map((c) => c.mapToItem(null, 0, 0))
        const pickerTop = viewer.picker.mapToItem(null, 0, 0).y
        choices[1].clicked()
        verify(viewer.profileNames.length >= 2)
        waitForRendering(viewer)
        for (let i = 0; i < 2; ++i) {
            const now = choices[i].mapToItem(null, 0, 0)
            compare(now.x, before[i].x)
            compare(now.y, before[i].y)
        }
        compare(viewer.picker.mapToItem(null, 0, 0).y, pickerTop)
    }

    function test_gridColumns_data() {
        return [{ tag: "1", tiles: 1, columns: 2 }, { tag: "2", tiles: 2, columns: 2 },
                { tag: "4", tiles: 4, columns: 2 }, { tag: "8", tiles: 8, columns: 4 }]
    }
    function test_gridColumns(data) {
        createMainWindow(true, data.tiles)
        compare(viewer.grid.columns, data.columns)
        let shown = 0
        for (const tile of viewer.tiles)
            shown += tile.visible ? 1 : 0
        compare(shown, data.tiles)
    }

    function test_hidingTilesClosesCameras() {
        simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(true, 4)
        openCamera(1, 0)
        openCamera(3, 1)
        mainWindow.enableViewer = 2
        tryCompare(viewer.tiles[3], "itemCameraStatus", Utils.KY_CAM_STOP, 8000)
        compare(viewer.tiles[1].itemCameraStatus, Utils.KY_CAM_STREAMING)
    }

    function test_pickerConfirmOpensDeviceAndDisablesItElsewhere() {
        simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(true, 4)
        mouseClick(viewer.tiles[0])
        viewer.openPicker(0)
        verify(viewer.picker.visible)
        let choices = pickerChoices()
        compare(choices.length, 2)
        mouseClick(choices[0])
        compare(viewer.selectCameraLocation, mainWindow.devList.location[0])
        viewer.confirmPick()
        verify(!viewer.picker.visible)
        tryCompare(viewer.tiles[0], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        compare(viewer.tiles[0].displayDeviceName, mainWindow.devList.name[0])

        viewer.openPicker(1)
        choices = pickerChoices()
        verify(choices[0].disable)
        verify(!choices[1].disable)
        mouseClick(choices[0])
        compare(viewer.selectCameraLocation, "")
        mouseClick(choices[1])
        viewer.confirmPick()
        tryCompare(viewer.tiles[1], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
    }

    // The "+" of a tile, clicked once the grid has laid the tiles out.
    function clickAdd(tileIndex) {
        const add = findChild(viewer.tiles[tileIndex], "addCamera" + tileIndex)
        tryVerify(() => add.visible, 3000)
        waitForRendering(viewer)
        mouseClick(add)
        verify(viewer.picker.visible)
        compare(viewer.selectCameraIndex, tileIndex)
    }
    // A key pressed in the main window, which has the keyboard.
    function press(key) {
        mainWindow.requestActivate()
        tryVerify(() => mainWindow.active, 3000)
        // The window's first key event may only make it the focus window.
        simulator.pressKey(viewer, Qt.Key_Shift)
        simulator.pressKey(viewer, key)
    }

    // By mouse alone: a picker open for a tile that the tile count hides closes with it, and
    // nothing it held opens a camera there.
    function test_pickerClosesWithItsTile() {
        simulator.plug("zti")
        createMainWindow(true, 4)
        clickAdd(3)
        mouseClick(findChild(viewer.picker, "deviceChoice0"))
        compare(viewer.selectCameraLocation, mainWindow.devList.location[0])
        // The tile-count button "1" (under the picker on this small screen).
        viewer.showTiles(1)
        verify(!viewer.tiles[3].visible)
        verify(!viewer.picker.visible)
        verify(!viewer.isSelectCamera)
        // What its Confirm would do, and the tile shown again: nothing opens.
        viewer.confirmPick()
        viewer.showTiles(4)
        verify(!viewer.picker.visible)
        viewer.confirmPick()
        wait(1000)
        compare(kyveroViewer.getDeviceLocation(3), "")
        compare(viewer.tiles[3].itemCameraStatus, Utils.KY_CAM_STOP)
    }

    // The picker's Confirm, pressed with the mouse, keeps no hold on its tile: Space and Return later,
    // with another tile focused or the picked tile hidden, reset nothing and open nothing.
    function test_keysAfterAPickReachNoTile() {
        const camera = simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(true, 4)
        clickAdd(1)
        mouseClick(findChild(viewer.picker, "deviceChoice0"))
        const confirm = findChild(viewer.picker, "pickerConfirm")
        mouseClick(confirm)
        verify(!viewer.picker.visible)
        tryCompare(viewer.tiles[1], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        // Slot 1's brightness away from its default, set while its tile has the focus.
        mouseClick(viewer.tiles[1], 10, 10)
        compare(mainWindow.currentFocusViewer, 1)
        const brightness = simulator.controlDefault(camera, 0) + 5
        kyveroViewer.setUVCImageProcessingValue(0, false, brightness)
        tryVerify(() => simulator.controlValue(camera, 0) === brightness, 5000)

        // A click in tile 0 away from its "+": the focus moves to slot 0, nothing else on screen changes.
        mouseClick(viewer.tiles[0], 10, 10)
        compare(mainWindow.currentFocusViewer, 0)
        verify(!viewer.picker.visible)
        press(Qt.Key_Space)
        press(Qt.Key_Return)
        wait(500)
        compare(simulator.controlValue(camera, 0), brightness)

        viewer.showTiles(1)
        tryCompare(viewer.tiles[1], "itemCameraStatus", Utils.KY_CAM_STOP, 8000)
        press(Qt.Key_Space)
        press(Qt.Key_Return)
        wait(1000)
        compare(kyveroViewer.getDeviceLocation(1), "")
        compare(viewer.tiles[1].itemCameraStatus, Utils.KY_CAM_STOP)
        verify(!confirm.activeFocus)
    }

    // An entry greyed because another tile shows its camera is greyed for the keyboard too.
    function test_greyedPickerEntryTakesNoKey() {
        simulator.plug("zti")
        simulator.plug("zts")
        createMainWindow(true, 4)
        openCamera(0, 0)
        clickAdd(1)
        const shown = findChild(viewer.picker, "deviceChoice0")
        const free = findChild(viewer.picker, "deviceChoice1")
        verify(shown.disable)
        compare(viewer.selectCameraLocation, "")
        free.forceActiveFocus()
        verify(free.activeFocus)
        for (let i = 0; i < 10; ++i) {
            press(Qt.Key_Tab)
            verify(!shown.activeFocus, "reached by Tab")
        }
        shown.forceActiveFocus()
        press(Qt.Key_Space)
        compare(viewer.selectCameraLocation, "")
        // The free entry takes the key.
        free.forceActiveFocus()
        press(Qt.Key_Space)
        compare(viewer.selectCameraLocation, mainWindow.devList.location[1])
    }

    SignalSpy { id: uvcValueSpy; target: kyveroViewer; signalName: "uvcImageProcessingValueChanged" }
    SignalSpy { id: statusSpy; target: kyveroViewer; signalName: "cameraStatusChanged" }

    function test_pickingTheSameDeviceResetsControls() {
        const camera = simulator.plug("zti")
        createMainWindow(true, 4)
        openCamera(0, 0)
        const brightnessDefault = simulator.controlDefault(camera, 0)
        kyveroViewer.setUVCImageProcessingValue(0, false, brightnessDefault + 5)
        tryVerify(() => simulator.controlValue(camera, 0) === brightnessDefault + 5, 5000)
        viewer.openPicker(0)
        // the tile's own device is preselected
        compare(viewer.selectCameraLocation, mainWindow.devList.location[0])
        uvcValueSpy.clear()
        statusSpy.clear()
        viewer.confirmPick()
        // every standard control is reported back at its default, without reopening the camera
        tryVerify(() => {
            for (let i = 0; i < uvcValueSpy.count; ++i) {
                const args = uvcValueSpy.signalArguments[i]
                if (args[0] === 0 && args[1] && args[5] === brightnessDefault)
                    return true
            }
            return false
        }, 5000)
        wait(200)
        for (let i = 0; i < statusSpy.count; ++i)
            compare(statusSpy.signalArguments[i][1], Utils.KY_CAM_STREAMING)
        compare(viewer.tiles[0].itemCameraStatus, Utils.KY_CAM_STREAMING)
        compare(viewer.tiles[0].profileIndex, -1)
    }

    function test_photoFlashOnStreamingTilesOnly() {
        simulator.plug("zti")
        createMainWindow(true, 4)
        openCamera(0, 0)
        viewer.takePhoto()
        verify(viewer.tiles[0].flashRunning)
        verify(!viewer.tiles[1].flashRunning)
        tryVerify(() => !viewer.tiles[0].flashRunning, 1000)
    }

    function test_closingPopOutReattachesTileSink() {
        simulator.plug("zts")
        createMainWindow(true, 1)
        openCamera(0, 0)
        const tile = viewer.tiles[0]
        tile.openPopOut()
        verify(tile.pipWindow !== null)
        compare(tile.messageKind, "pip")
        // the pop-out's button re-activates instead of opening a second window
        const popOut = tile.pipWindow
        tile.openPopOut()
        compare(tile.pipWindow, popOut)
        wait(600)
        popOut.close()
        compare(tile.pipWindow, null)
        compare(tile.messageKind, "")
        verify(tile.pictureFrame.visible)
        // each frame is counted once: the preview rate does not exceed the capture rate
        wait(1500)
        tryVerify(() => tile.fps > 0 && tile.previewFps > 0, 3000)
        verify(tile.previewFps <= tile.fps * 1.3 + 1, "preview " + tile.previewFps + " capture " + tile.fps)
    }

    function test_recordButtonFollowsTheFormat_data() {
        return [
            { tag: "YUY2 4096x2305", format: "YUY2", width: 4096, height: 2305, enabled: false },
            { tag: "YUY2 4096x2304", format: "YUY2", width: 4096, height: 2304, enabled: true },
            { tag: "MJPG 4096x2305", format: "MJPG", width: 4096, height: 2305, enabled: true },
        ]
    }
    function test_recordButtonFollowsTheFormat(data) {
        simulator.plug("zti")
        createMainWindow(false)
        verify(viewer.recordButton.disable, "no camera: nothing to record")
        openCamera(0, 0)
        viewer.tiles[0].camFormat = { uvcMode: true, format: data.format, width: data.width,
                                      height: data.height, framerate: 30 }
        compare(!viewer.recordButton.disable, data.enabled)
    }

    function test_recordButtonRecordsAFile() {
        simulator.plug("zts")
        createMainWindow(false)
        const folder = simulator.dataFolder() + "/videos"
        verify(simulator.makeFolder(folder))
        kyveroViewer.setVideoPath(folder)
        openCamera(0, 0)
        verify(viewer.recordButton.visible)
        mouseClick(viewer.recordButton)
        verify(mainWindow.isCameraRecord)
        compare(viewer.recordTime, "00:00:00")
        tryCompare(viewer, "recordTime", "00:00:01", 2500)
        mouseClick(viewer.recordButton)
        verify(!mainWindow.isCameraRecord)
        tryVerify(() => simulator.filledFiles(folder, ".avi").length === 1, 5000)
        // the tile keeps streaming after the recording
        compare(viewer.tiles[0].itemCameraStatus, Utils.KY_CAM_STREAMING)
    }

    function test_recordingStopsWhenTheFocusedCameraStops() {
        simulator.plug("zti")
        createMainWindow(false)
        const folder = simulator.dataFolder() + "/videos-unplug"
        verify(simulator.makeFolder(folder))
        kyveroViewer.setVideoPath(folder)
        openCamera(0, 0)
        viewer.toggleRecord()
        verify(mainWindow.isCameraRecord)
        wait(300)
        verify(simulator.unplug(0))
        tryVerify(() => !mainWindow.isCameraRecord, 8000)
        tryVerify(() => simulator.filledFiles(folder, ".avi").length === 1, 5000)
    }
}
