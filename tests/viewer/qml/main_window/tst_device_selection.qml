import QtQuick
import QtTest
import com.quorlane.util

// The Camera Information drop-downs of the Setting and Tools pages keep the
// focused slot's device through list refreshes while it opens and streams.
TestCase {
    id: testCase
    name: "DeviceSelection"

    property var mainWindow: null
    property var cameras: []

    SignalSpy { id: listSpy; target: kyveroViewer; signalName: "deviceListChanged" }

    function init() {
        simulator.reset()
        cameras = [simulator.plug("zti"), simulator.plug("zts"), simulator.plug("generic")]
        kyveroViewer.enableViewer = 1
    }
    function cleanup() {
        for (const camera of cameras)
            simulator.holdReads(camera, false)
        if (mainWindow) {
            kyveroViewer.setAutoRefresh(false)
            mainWindow.destroy()
            mainWindow = null
        }
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        // A new main window starts on slot 0 and tells the controller only when the focus moves.
        kyveroViewer.setFocusViewer(0)
        wait(300)
        simulator.reset()
    }

    function openWindow(autoRefresh) {
        kyveroViewer.setAutoRefresh(autoRefresh)
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined, 3000)
        compare(mainWindow.devList.name.length, 3)
        return mainWindow
    }
    function dropdowns() {
        const settings = findChild(mainWindow.contentItem, "deviceDropdown")
        const tools = findChild(mainWindow.contentItem, "cameraDropdown")
        verify(settings && tools)
        return [settings, tools]
    }
    // Both drop-downs show entry index (after the list's own reset has been taken back).
    function shows(index, why) {
        tryVerify(() => dropdowns().every((d) => d.currentIndex === index), 1000,
                  why + ": settings " + dropdowns()[0].currentIndex + ", tools " + dropdowns()[1].currentIndex
                  + ", wanted " + index)
        compare(mainWindow.deviceDropdownIndex, index, why)
    }
    function refreshNow() {
        const before = listSpy.count
        kyveroViewer.getDeviceList(mainWindow.currentFocusViewer)
        tryVerify(() => listSpy.count > before, 2000)
    }
    function test_pickSurvivesRefreshesWhileOpeningAndStreaming() {
        const w = openWindow(false)
        shows(-1, "no device yet")
        // Which camera is entry 1 depends on the list's grouping: every camera holds its frames back.
        for (const camera of cameras)
            simulator.holdReads(camera, true)
        dropdowns()[0].activated(1)
        // The pick's own refresh and one at once, before the slot has opened the device.
        refreshNow()
        shows(1, "refresh at once")
        compare(w.cameraStatus, Utils.KY_CAM_LOADING)
        // Opened, its first frame held back: still loading, still the entry.
        tryVerify(() => kyveroViewer.getDeviceLocation(0) !== "", 5000)
        refreshNow()
        compare(w.cameraStatus, Utils.KY_CAM_LOADING)
        shows(1, "refresh while loading")
        for (const camera of cameras)
            simulator.holdReads(camera, false)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        refreshNow()
        shows(1, "refresh while streaming")
        // The dependent controls live again.
        verify(findChild(w.contentItem, "profileAdd").enabled)

        // Unplugged: the device left the list, nothing is selected.
        const location = kyveroViewer.getDeviceLocation(0)
        for (const camera of cameras) {
            simulator.unplug(camera)
            refreshNow()
            if (w.devList.location.indexOf(location) < 0)
                break
        }
        shows(-1, "unplugged")
    }

    // With twin cameras, the rescue tool's "Select Camera" names the focused slot's camera, which its
    // throughput, frame-rate and register tools act on, through every new device list.
    function test_rescueToolNamesTheCameraItsToolsActOn() {
        simulator.reset()
        cameras = [simulator.plug("zti"), simulator.plug("zti"), simulator.plug("zts")]
        const w = openWindow(false)
        const twins = w.devList.name.filter((name) => name.startsWith("ZTI"))
        compare(twins.length, 2)
        const second = w.devList.name.indexOf(twins[1])
        verify(second > 0)
        w.pickDevice(second)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        const rescue = w.openRescueTool()
        const choice = findChild(rescue.contentItem, "rescueCameraDropdown")
        verify(choice)
        const namesTheSlot = (why) => {
            const location = kyveroViewer.getDeviceLocation(0)
            tryVerify(() => choice.currentIndex >= 0 && w.devList.location[choice.currentIndex] === location, 1000,
                      why + ": shows " + choice.currentText)
            compare(choice.currentText, w.devList.name[w.devList.location.indexOf(location)], why)
        }
        namesTheSlot("opened")
        refreshNow()
        namesTheSlot("same list again")
        cameras.push(simulator.plug("generic"))
        refreshNow()
        compare(w.devList.name.length, 4)
        namesTheSlot("a camera plugged")
        simulator.unplug(cameras[0])
        refreshNow()
        compare(w.devList.name.length, 3)
        namesTheSlot("another camera unplugged")
        rescue.close()
    }

    function test_toolsPickIsMirroredOnSettings() {
        openWindow(false)
        dropdowns()[1].clicked(2)
        refreshNow()
        shows(2, "picked on Tools")
        tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        refreshNow()
        shows(2, "streaming")
    }

    // With autoRefresh the list arrives every second, and at each pick.
    function test_eightPicksWithAutoRefresh() {
        const w = openWindow(true)
        for (let round = 0; round < 8; ++round) {
            const entry = round % 3
            // Alternately on the Setting and the Tools page.
            if (round % 2 === 0)
                dropdowns()[0].activated(entry)
            else
                dropdowns()[1].clicked(entry)
            tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
            const before = listSpy.count
            tryVerify(() => listSpy.count > before, 2500)
            shows(entry, "pick " + (round + 1))
        }
    }

    // A firmware result clears the drop-down; it stays clear through refreshes until the user picks again.
    function test_firmwareClearingStandsUntilThePickAgain() {
        const w = openWindow(false)
        w.pickDevice(0)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        shows(0, "picked")
        w.clearDeviceSelection()
        refreshNow()
        shows(-1, "cleared by a firmware result")
        dropdowns()[0].activated(0)
        refreshNow()
        shows(0, "picked again")
    }

    function formatLists() {
        return ["colorSpace", "resolution", "frameRate"].map((name) => findChild(mainWindow.contentItem, name))
    }
    // A user's choice in a drop-down: the entry shows, then the page hears of it.
    function choose(dropdown, index) {
        dropdown.currentIndex = index
        dropdown.activated(index)
    }

    // A camera listed before the open one leaves: the open camera's entry shifts, and a
    // format picked for it still reaches it.
    function test_formatPickAfterAnEarlierCameraLeft() {
        const w = openWindow(false)
        w.pickDevice(1)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        const location = kyveroViewer.getDeviceLocation(0)
        compare(w.devList.id[w.deviceIndexOf(location)], 1)
        simulator.unplug(cameras[0])
        refreshNow()
        const shifted = w.deviceIndexOf(location)
        compare(w.devList.id[shifted], 0, "the open camera's number shifted")
        shows(shifted, "after the unplug")

        const resolution = formatLists()[1]
        const small = resolution.model.indexOf("640 x 480")
        verify(small >= 0 && small !== resolution.currentIndex)
        choose(resolution, small)
        tryVerify(() => w.camFormat.width === 640 && w.camFormat.height === 480, 8000,
                  "streams " + w.camFormat.width + " x " + w.camFormat.height)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        compare(resolution.currentText, "640 x 480")
    }

    // A pick the slot refuses (the page names another camera than the open one) leaves
    // the stream as it is, and the drop-downs show it again.
    function test_refusedFormatPickShowsWhatStreams_data() {
        return [{ tag: "colour space", list: 0 }, { tag: "resolution", list: 1 }, { tag: "frame rate", list: 2 }]
    }
    function test_refusedFormatPickShowsWhatStreams(data) {
        const w = openWindow(false)
        w.pickDevice(1)
        tryCompare(w, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        const lists = formatLists()
        const streaming = lists.map((d) => d.currentText)
        const size = [w.camFormat.width, w.camFormat.height, w.camFormat.framerate]
        w.deviceDropdownIndex = 2
        const dropdown = lists[data.list]
        verify(dropdown.model.length > 1, "more than one entry to choose from")
        choose(dropdown, (dropdown.currentIndex + 1) % dropdown.model.length)
        verify(dropdown.currentText !== streaming[data.list])
        tryVerify(() => lists.every((d, i) => d.currentText === streaming[i]), 5000,
                  "shown " + lists.map((d) => d.currentText) + ", streaming " + streaming)
        compare([w.camFormat.width, w.camFormat.height, w.camFormat.framerate], size)
        compare(w.cameraStatus, Utils.KY_CAM_STREAMING)
    }
    // A firmware result empties the drop-down of its own slot: another streaming slot keeps its device,
    // its profile controls, and its format picks go to its device.
    function test_firmwareClearingBelongsToItsSlot() {
        const w = openWindow(false)
        const tiles = w.focusedTile.parent.parent.tiles
        kyveroViewer.enableViewer = 2
        w.previewMode = true
        w.enableViewer = 2
        w.pickDevice(0)
        tryCompare(tiles[0], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        kyveroViewer.setDeviceWithProfile(1, w.devList.id[1], -1)
        tryCompare(tiles[1], "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        refreshNow()
        shows(0, "tile 0 picked")

        // The bridge page's result on tile 0.
        const page = w.openUVCUpdate()
        verify(page)
        kyveroViewer.uVCUpdaterFinished(0)
        shows(-1, "tile 0 after its firmware result")
        page.close()

        w.currentFocusViewer = 1
        refreshNow()
        const entry = w.devList.location.indexOf(kyveroViewer.getDeviceLocation(1))
        verify(entry >= 0)
        shows(entry, "tile 1 keeps its device")
        const settings = w.settingsPage
        compare(settings.chosenDeviceId, w.devList.id[entry])
        tryVerify(() => findChild(w.contentItem, "profileAdd").enabled, 3000, "tile 1's profile controls")
        // A frame-rate pick on tile 1 reaches its camera.
        const frameRate = findChild(w.contentItem, "frameRate")
        tryVerify(() => frameRate.currentIndex >= 0 && !frameRate.disable, 3000)
        formatSpy.clear()
        frameRate.activated(frameRate.currentIndex)
        tryVerify(() => formatSpy.signalArguments.some((args) => args[0] === 1), 5000,
                  "tile 1's camera took the format")

        // Back on tile 0: still empty until the user picks again.
        w.currentFocusViewer = 0
        refreshNow()
        shows(-1, "tile 0 stays cleared")
    }

    SignalSpy { id: formatSpy; target: kyveroViewer; signalName: "cameraFormatChanged" }
}
