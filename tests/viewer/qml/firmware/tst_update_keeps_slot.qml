import QtQuick
import QtTest
import com.quorlane.util 1.0

// While a sensor update writes the camera of tile 0, the Simulation view's picker cannot act on
// that tile (its Confirm is off and says why), its close button is off, the rescue tool's camera
// choice and register tools are off, and the controller refuses the same commands from any road
// with one alert; another tile cannot open the camera being written. With the update page closed
// meanwhile, the result comes as an alert and the tile ends stopped.
TestCase {
    id: testCase
    name: "UpdateKeepsSlot"
    when: windowShown

    property var mainWindow: null
    property var viewer: null

    SignalSpy { id: ispFinished; target: kyveroViewer; signalName: "iSPUpdaterFinished" }

    function init() {
        simulator.reset()
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 1
    }
    function cleanup() {
        firmwareFixture.releaseWaits()
        tryVerify(() => !mainWindow || !mainWindow.isUpdating, 20000)
        if (mainWindow) {
            mainWindow.destroy()
            mainWindow = null
            viewer = null
        }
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
    // The one alert open now, checked and closed.
    function takeAlert(title, content) {
        tryVerify(() => findChild(mainWindow, "alert") !== null, 10000, "an alert: " + title)
        const alert = findChild(mainWindow, "alert")
        compare(alert.titleText, title)
        if (content !== undefined)
            compare(alert.contentText, content)
        alert.close()
        tryVerify(() => findChild(mainWindow, "alert") === null, 2000)
    }

    function test_pickerDuringSensorUpdate() {
        failOnWarning(/qml/)
        simulator.plug("zti")
        simulator.plug("zts")
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined && mainWindow.devList.name.length === 2,
                  5000)
        viewer = mainWindow.focusedTile.parent.parent
        const zts = mainWindow.devList.name.findIndex((name) => name.indexOf("ZTS") >= 0)
        const zti = 1 - zts
        verify(zts >= 0)
        const ztsLocation = mainWindow.devList.location[zts]
        mainWindow.pickDevice(zts)
        tryCompare(viewer.tiles[0], "itemCameraStatus", Utils.KY_CAM_STREAMING, 20000)
        tryVerify(() => mainWindow.productName !== "", 5000)

        firmwareFixture.holdWaits()
        const page = mainWindow.openISPUpdate()
        ispFinished.clear()
        page.updateFromFile("file://" + firmwareFixture.programFile("simulated-firmware/zts_sensor.bin"))
        tryVerify(() => firmwareFixture.waitHeld(), 20000)
        compare(mainWindow.updatingSlot, 0)

        // The Simulation view, two tiles; the picker of the updating tile.
        mouseClick(tab("Simulation"))
        mainWindow.enableViewer = 2
        waitForRendering(mainWindow.contentItem)
        verify(findChild(viewer, "closeCamera0").disable)
        verify(!findChild(viewer, "closeCamera1") || !findChild(viewer, "closeCamera1").disable)
        viewer.openPicker(0)
        const confirm = findChild(viewer.picker, "pickerConfirm")
        const word = findChild(viewer.picker, "pickerUpdating")
        verify(viewer.picker.visible)
        verify(word.visible)
        verify(!confirm.enabled)
        // Another camera, then the same one with a stored profile: Confirm stays off either way.
        mouseClick(findChild(viewer.picker, "deviceChoice" + zti))
        compare(viewer.selectCameraLocation, mainWindow.devList.location[zti])
        verify(!confirm.enabled)
        viewer.confirmPick()
        mouseClick(findChild(viewer.picker, "deviceChoice" + zts))
        verify(!confirm.enabled)
        viewer.isSelectCamera = false

        // Every other road to the slot reaches the controller, which refuses it and says so once.
        kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[zti], -1)
        kyveroViewer.activateProfileWithCameraIndex(0, 0)
        kyveroViewer.activateOSPProfile(0)
        kyveroViewer.setUVCDefault(0)
        kyveroViewer.setISPDefault(0)
        takeAlert("Firmware update in progress")
        compare(kyveroViewer.getDeviceLocation(0), ztsLocation)

        // The other tile's picker: the camera being written is not offered, and not opened when asked for.
        viewer.openPicker(1)
        verify(!findChild(viewer.picker, "pickerUpdating").visible)
        verify(findChild(viewer.picker, "deviceChoice" + zts).disable)
        viewer.isSelectCamera = false
        kyveroViewer.setDeviceWithProfile(1, mainWindow.devList.id[zts], -1)
        takeAlert("Firmware update in progress")
        compare(kyveroViewer.getDeviceLocation(1), "")

        // The rescue tool's camera choice and register tools act on the focused slot: off.
        const rescue = mainWindow.openRescueTool()
        verify(findChild(rescue.contentItem, "rescueCameraDropdown").disable)
        findChild(rescue.contentItem, "rescueTab1").clicked()
        verify(!findChild(rescue.contentItem, "throughputRead").enabled)
        rescue.close()

        // The page is closed before the end: the result comes as an alert.
        page.close()
        firmwareFixture.releaseWaits()
        tryVerify(() => ispFinished.count === 1, 20000)
        compare(ispFinished.signalArguments[0][0], 0)
        takeAlert("Firmware Update")
        verify(!mainWindow.isUpdating)
        compare(mainWindow.updatingSlot, -1)
        compare(viewer.tiles[0].itemCameraStatus, Utils.KY_CAM_STOP)
        verify(!findChild(viewer, "closeCamera0").disable)
    }
}
