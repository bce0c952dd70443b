import QtQuick
import QtTest
import com.quorlane.util

// A recording belongs to the tile it was started on: focus moves and another tile's camera
// leave it running and shown on the one record button; only its own camera's end stops it.
TestCase {
    id: testCase
    name: "RecordingSlot"
    when: windowShown

    property var mainWindow: null
    property var viewer: null
    property string folder: ""

    function init() {
        simulator.reset()
        simulator.plug("zti")
        simulator.plug("zts")
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 2
    }
    function cleanup() {
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
            viewer = null
        }
        // The next window starts on tile 0 without telling the controller.
        kyveroViewer.setFocusViewer(0)
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        wait(300)
        simulator.reset()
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
    function tools() { return findChild(mainWindow.contentItem, "toolsPage") }
    function updateButtonsEnabled() {
        return findChild(tools(), "bridgeUpdateButton").enabled || findChild(tools(), "sensorUpdateButton").enabled
    }
    function videoFiles() {
        return simulator.files(folder).filter((name) => name.endsWith(".avi"))
    }
    function recordedSize() {
        const files = videoFiles()
        return files.length === 1 ? simulator.fileSize(folder + "/" + files[0]) : -1
    }

    // The window on the Setting page with camera 0 streaming in tile 0 and recorded; then the focus
    // goes to tile 1 and camera 1 opens there: beside the Setting page after the rescue tool's
    // "Split Viewer", or in the Simulation view through tile 1's "+" and the camera picker.
    function recordThenOpenTileOne(path, disk) {
        folder = simulator.dataFolder() + "/videos-" + path
        simulator.removeFolder(folder)
        if (disk) {
            if (!simulator.mountDisk(folder, 64))
                skip("a disk of its own needs root")
        } else {
            verify(simulator.makeFolder(folder))
        }
        kyveroViewer.setVideoPath(folder)
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined && mainWindow.devList.name.length === 2,
                  5000)
        viewer = mainWindow.focusedTile.parent.parent
        mainWindow.pickDevice(0)
        tryCompare(viewer.tiles[0], "itemCameraStatus", Utils.KY_CAM_STREAMING, 20000)
        mouseClick(viewer.recordButton)
        verify(mainWindow.isCameraRecord)
        tryVerify(() => recordedSize() > 0, 5000, "recording into " + folder + ": " + simulator.files(folder))

        if (path === "split") {
            let rescue = mainWindow.openRescueTool()
            findChild(rescue.contentItem, "rescueTab2").clicked()
            mouseClick(findChild(rescue.contentItem, "splitViewer2"))
            rescue.close()
            waitForRendering(mainWindow.contentItem)
            mouseClick(viewer.tiles[1])
            compare(mainWindow.currentFocusViewer, 1)
            // The settings page's drop-down is locked while recording; the rescue tool's is not.
            rescue = mainWindow.openRescueTool()
            findChild(rescue.contentItem, "rescueCameraDropdown").clicked(1)
            rescue.close()
        } else {
            mouseClick(tab("Simulation"))
            mouseClick(findChild(viewer.tiles[1], "addCamera1"))
            compare(mainWindow.currentFocusViewer, 1)
            verify(viewer.picker.visible)
            mouseClick(findChild(viewer.picker, "deviceChoice1"))
            mouseClick(findWhere(viewer.picker, (item) => item.text === "Confirm" && item.clicked !== undefined))
        }
        tryCompare(viewer.tiles[1], "itemCameraStatus", Utils.KY_CAM_STREAMING, 20000)
        compare(viewer.tiles[0].itemCameraStatus, Utils.KY_CAM_STREAMING)
    }

    // The recording of tile 0 runs and shows, whichever tile has the focus.
    function checkRecording(when) {
        verify(mainWindow.isCameraRecord, when)
        compare(viewer.recordingSlot, 0, when)
        compare(viewer.recordButton.popText, "Stop", when)
        verify(viewer.recordButton.isSelected, when)
        verify(!viewer.recordButton.disable, when)
        verify(!updateButtonsEnabled(), "the Tools page's Update buttons " + when)
        const size = recordedSize()
        tryVerify(() => recordedSize() > size, 3000, "the file grows " + when)
    }
    // The one file is finished: it no longer grows and no other was started.
    function checkFinished() {
        verify(!mainWindow.isCameraRecord)
        compare(viewer.recordingSlot, -1)
        wait(300)
        const size = recordedSize()
        verify(size > 0)
        wait(600)
        compare(recordedSize(), size)
        compare(videoFiles().length, 1)
    }

    function test_recordingStaysWithItsTile_data() {
        return [
            { tag: "two tiles beside the Setting page", path: "split" },
            { tag: "a camera opened in tile 1 in the Simulation view, then back", path: "simulation" },
        ]
    }
    function test_recordingStaysWithItsTile(data) {
        failOnWarning(/qml/)
        recordThenOpenTileOne(data.path, false)
        checkRecording("with the focus on tile 1")
        if (data.path === "simulation") {
            mouseClick(tab("Setting"))
            compare(mainWindow.currentFocusViewer, 0)
            // Back on the Setting page tile 1 is hidden and its camera closed.
            tryCompare(viewer.tiles[1], "itemCameraStatus", Utils.KY_CAM_STOP, 5000)
            checkRecording("after coming back")
        }
        verify(viewer.recordButton.visible)
        mouseClick(viewer.recordButton)
        checkFinished()
        compare(viewer.tiles[0].itemCameraStatus, Utils.KY_CAM_STREAMING)
        // Unlocked with the recording ended: the focused camera can be updated again.
        tryVerify(() => updateButtonsEnabled(), 3000)
    }

    // Tile 0's own end stops its recording while tile 1 has the focus: its camera closed with its
    // tile's button, unplugged, or its disk full (the slot reports recordBroke).
    function test_recordingEndsWithItsOwnCamera_data() {
        return [
            { tag: "close button", end: "close" },
            { tag: "unplugged", end: "unplug" },
            { tag: "full disk", end: "disk" },
        ]
    }
    function test_recordingEndsWithItsOwnCamera(data) {
        failOnWarning(/qml/)
        recordThenOpenTileOne("simulation", data.end === "disk")
        checkRecording("with the focus on tile 1")
        if (data.end === "close")
            mouseClick(findWhere(viewer.tiles[0], (item) => item.popText === "Close camera"))
        else if (data.end === "unplug")
            verify(simulator.unplug(0))
        else
            verify(simulator.fillDisk(folder))
        tryVerify(() => !mainWindow.isCameraRecord, 8000)
        compare(mainWindow.currentFocusViewer, 1)
        compare(viewer.recordingSlot, -1)
        compare(viewer.recordButton.popText, "Record")
        compare(viewer.tiles[1].itemCameraStatus, Utils.KY_CAM_STREAMING)
        tryCompare(viewer.tiles[0], "itemCameraStatus", data.end === "disk" ? Utils.KY_CAM_STREAMING : Utils.KY_CAM_STOP,
                   5000)
        if (data.end !== "disk")
            checkFinished()
    }
}
