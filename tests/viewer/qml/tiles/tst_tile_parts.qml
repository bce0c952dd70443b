import QtQuick
import QtTest
import com.quorlane.util
import "qrc:/qml"

// One tile without the main window: `window` stands for the main window's shared state.
Item {
    id: window
    width: 900
    height: 600

    property bool previewMode: true
    property int currentFocusViewer: 0
    property var devList: ({ id: [0], name: ["ZTI Camera"], location: ["usb-location"] })
    property bool focusMode: false
    property int focusROISize: 15
    property int gridTool: 0
    property bool isCameraRecord: false
    property int deviceDropdownIndex: -1

    function moveFocus(index) {
        currentFocusViewer = index
    }
    function deviceIndexOf(location) {
        return devList && devList.location ? devList.location.indexOf(location) : -1
    }

    // Records the focus region's calls, which have no effect to observe.
    QtObject {
        id: recorder
        property var roiCalls: []
        function isSoftwareScene() { return false }
        function setVideoSink(slot, sink) {}
        function setImagePaintItem(slot, item) {}
        function getFps(slot) { return 0 }
        function getPreviewFps(slot) { return 0 }
        function getFocus(slot) { return 0 }
        function getDeviceList(slot) {}
        function setFocusROIRange(slot, size, x, y) {
            roiCalls = roiCalls.concat([[slot, size, x, y]])
        }
    }

    ViewerItem {
        id: realTile
        idx: 5
        width: 400
        height: 300
    }

    ViewerItem {
        id: focusTile
        idx: 2
        x: 420
        width: 400
        height: 300
        controller: recorder
    }

    CameraGridTool {
        id: grid
        y: 320
        width: 300
        height: 150
    }

    TestCase {
        name: "TileParts"
        when: windowShown

        function test_frameRateWarning_data() {
            return [
                { tag: "14 of 30", rate: 30, fps: 14, colour: "#fdd000" },
                { tag: "20 of 30", rate: 30, fps: 20, colour: "#f08300" },
                { tag: "29 of 30", rate: 30, fps: 29, colour: "transparent" },
                { tag: "no frame rate", rate: 0, fps: 3, colour: "transparent" },
            ]
        }
        function test_frameRateWarning(data) {
            realTile.fps = 100
            realTile.camFormat = { uvcMode: true, format: "MJPG", width: 640, height: 480, framerate: data.rate }
            realTile.fps = data.fps
            compare(realTile.warningColor, Qt.color(data.colour))
            compare(realTile.hasWarning, data.colour !== "transparent")
        }

        function test_focusRegionInSourcePixels() {
            focusTile.camFormat = { uvcMode: true, format: "MJPG", width: 1920, height: 1080, framerate: 30 }
            focusTile.itemCameraStatus = Utils.KY_CAM_STREAMING
            window.focusMode = true
            const region = focusTile.focusRegion
            verify(region.visible)
            tryVerify(() => recorder.roiCalls.length > 0)
            const check = (call, centreX, centreY) => {
                const ratio = 1920 / region.width
                const side = region.width / 150 * window.focusROISize
                compare(call[0], 2)
                compare(call[1], Math.round(side * ratio))
                compare(call[2], Math.round((centreX - side / 2) * ratio))
                compare(call[3], Math.round((centreY - side / 2) * ratio))
            }
            let last = recorder.roiCalls[recorder.roiCalls.length - 1]
            check(last, region.width / 2, region.height / 2)
            // 15 of 150 of the output width is a tenth of the frame width
            compare(last[1], 192)

            // a click moves the centre there
            mouseClick(region, 100, 80)
            last = recorder.roiCalls[recorder.roiCalls.length - 1]
            check(last, 100, 80)

            // at the edge the square is not pushed inside: its corner lies outside the picture
            mouseClick(region, 2, 2)
            last = recorder.roiCalls[recorder.roiCalls.length - 1]
            verify(Math.abs(region.centreX - 2) <= 1 && Math.abs(region.centreY - 2) <= 1)
            const expectedCorner = Math.round((2 - region.side / 2) * 1920 / region.width)
            verify(Math.abs(last[2] - expectedCorner) <= 1 && Math.abs(last[3] - expectedCorner) <= 1,
                   "x " + last[2] + " y " + last[3] + " expected " + expectedCorner)
            verify(last[2] < 0 && last[3] < 0, "x " + last[2] + " y " + last[3])

            // a resize re-centres it
            focusTile.width = 300
            tryVerify(() => Math.abs(region.centreX - region.width / 2) < 0.01)
            last = recorder.roiCalls[recorder.roiCalls.length - 1]
            check(last, region.width / 2, region.height / 2)

            // a new size re-centres and reports as well
            window.focusROISize = 30
            last = recorder.roiCalls[recorder.roiCalls.length - 1]
            compare(last[1], 384)
            window.focusMode = false
        }

        function test_popOutFitsTheRatioAndShowsItsOwnStopMessage() {
            focusTile.itemCameraStatus = Utils.KY_CAM_STOP
            focusTile.camFormat = { uvcMode: true, format: "MJPG", width: 1280, height: 720, framerate: 30 }
            focusTile.openPopOut()
            const popOut = focusTile.pipWindow
            verify(popOut)
            compare(focusTile.messageKind, "pip")
            compare(popOut.idx, 2)
            compare(popOut.messageKind, "stop")
            compare(popOut.messageLines[0], "We can't find your camera")
            verify(popOut.width >= 426)
            fuzzyCompare(popOut.height, Math.min(popOut.width / (1280 / 720) + 30, popOut.screen.height - 60), 1)
            popOut.width = 700
            tryVerify(() => Math.abs(popOut.height - Math.min(700 / (1280 / 720) + 30, popOut.screen.height)) < 1,
                      2000, "height " + popOut.height + " for width " + popOut.width)
            popOut.close()
            compare(focusTile.pipWindow, null)
            compare(focusTile.messageKind, "add")
        }

        function test_gridDrawings_data() {
            return [
                { tag: "off", tool: 0, lines: [] },
                { tag: "rule of thirds", tool: 1, lines: [[98.5, 0, 3, 150], [198.5, 0, 3, 150], [0, 48.5, 300, 3], [0, 98.5, 300, 3]] },
                { tag: "golden ratio", tool: 2, lines: [[300 * 1.618 / 4.236 - 1.5, 0, 3, 150], [300 * 2.618 / 4.236 - 1.5, 0, 3, 150],
                                                        [0, 150 * 1.618 / 4.236 - 1.5, 300, 3], [0, 150 * 2.618 / 4.236 - 1.5, 300, 3]] },
                { tag: "crosshairs", tool: 3, lines: [[148.5, 0, 3, 150], [0, 73.5, 300, 3]] },
                { tag: "square", tool: 4, lines: [[75, 0, 150, 3], [75, 147, 150, 3], [75, 0, 3, 150], [222, 0, 3, 150]] },
            ]
        }
        function test_gridDrawings(data) {
            grid.tool = data.tool
            compare(grid.lines.length, data.lines.length)
            for (let i = 0; i < data.lines.length; ++i) {
                const line = grid.lines[i]
                const want = data.lines[i]
                fuzzyCompare(line.x, want[0], 0.01)
                fuzzyCompare(line.y, want[1], 0.01)
                fuzzyCompare(line.w, want[2], 0.01)
                fuzzyCompare(line.h, want[3], 0.01)
            }
            // what is drawn is what the table says
            let drawn = 0
            for (let i = 0; i < grid.children.length; ++i)
                drawn += grid.children[i].width > 0 && grid.children[i].opacity === 0.6 ? 1 : 0
            compare(drawn, data.lines.length)
        }
    }
}
