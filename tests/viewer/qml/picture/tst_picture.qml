import QtQuick
import QtTest
import com.quorlane.util

// The proof that the simulated pictures answer their controls: the settings
// page's controls change what the tile shows. Runs on a display (Xvfb), where
// the tile's video output draws the frames.
TestCase {
    id: testCase
    name: "Picture"
    when: windowShown

    property var mainWindow: null
    property var page: null

    Image { id: photo; cache: false; asynchronous: false }

    function cleanup() {
        if (mainWindow) {
            if (mainWindow.focusedTile)
                mainWindow.focusedTile.closePopOut()
            mainWindow.destroy()
            mainWindow = null
            page = null
        }
        kyveroViewer.setFocusMode(false)
        for (let i = 0; i < 8; ++i)
            kyveroViewer.setCameraClose(i)
        wait(300)
        simulator.reset()
    }

    function openWindow() {
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 1
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined, 3000)
        page = mainWindow.settingsPage
        kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[0], -1)
        tryCompare(mainWindow, "cameraStatus", Utils.KY_CAM_STREAMING, 8000)
        mainWindow.deviceDropdownIndex = 0
        // The bars are painted: the white bar on the left, the black one on the right.
        tryVerify(() => {
            const picture = mainWindow.focusedTile.pictureFrame
            const image = grabPicture()
            return lumaAt(image, picture, 1 / 16, 0.2) > 0.6 && lumaAt(image, picture, 15 / 16, 0.2) < 0.15
        }, 8000, "the tile shows the bars")
    }
    function item(name) {
        const found = findChild(mainWindow.contentItem, name)
        verify(found, name)
        return found
    }

    // The window as drawn; grabImage of an inner item would crop at its parent-relative place.
    function grabPicture() {
        return grabImage(mainWindow.contentItem)
    }
    // Luma (0..1) of a point of the tile's picture, x and y as shares of its size.
    function lumaAt(image, picture, x, y) {
        const origin = picture.mapToItem(mainWindow.contentItem, 0, 0)
        const c = image.pixel(Math.floor(origin.x + picture.width * x), Math.floor(origin.y + picture.height * y))
        return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b
    }
    // The mean luma of the bars, sampled on a grid above the square.
    function meanLuma() {
        const picture = mainWindow.focusedTile.pictureFrame
        const image = grabPicture()
        let sum = 0
        let count = 0
        for (let i = 0; i < 16; ++i) {
            for (const y of [0.2, 0.3, 0.4]) {
                sum += lumaAt(image, picture, (i + 0.5) / 16, y)
                ++count
            }
        }
        return sum / count
    }
    // How far one row of the picture differs from a clean row of bars at most.
    function rowDifference(image, picture, y) {
        let most = 0
        for (let x = 0.02; x < 1; x += 0.01)
            most = Math.max(most, Math.abs(lumaAt(image, picture, x, y) - lumaAt(image, picture, x, 0.12)))
        return most
    }

    function test_brightnessReachesThePicture_data() {
        return [
            { tag: "UVC", mode: "modeUvc", slider: "uvcBrightness" },
            { tag: "ISP", mode: "modeIsp", slider: "ispBrightness" },
        ]
    }
    function test_brightnessReachesThePicture(data) {
        simulator.plug("zti")
        openWindow()
        item(data.mode).clicked()
        const brightness = item(data.slider)
        tryVerify(() => brightness.controlEnabled, 3000)
        const before = meanLuma()
        brightness.slider.value = brightness.to
        brightness.slider.moved()
        tryVerify(() => meanLuma() > before + 0.1, 5000, "mean luma " + before + " stays")
    }

    // "Default" in UVC mode puts Brightness, which has no automatic mode, back by hand:
    // the field, the camera and the bars agree again.
    function test_uvcDefaultBringsTheBarsBack() {
        const camera = simulator.plug("zti")
        openWindow()
        item("modeUvc").clicked()
        const brightness = item("uvcBrightness")
        tryVerify(() => brightness.controlEnabled, 3000)
        const picture = mainWindow.focusedTile.pictureFrame
        const before = meanLuma()
        const white = lumaAt(grabPicture(), picture, 1 / 16, 0.2)
        brightness.slider.value = brightness.to
        brightness.slider.moved()
        tryVerify(() => meanLuma() > before + 0.1, 5000, "mean luma " + before + " stays")
        verify(lumaAt(grabPicture(), picture, 1 / 16, 0.2) > white + 0.05)

        item("modeDefault").clicked()
        const standard = simulator.controlDefault(camera, 0)
        compare(simulator.controlValue(camera, 0), standard)
        tryCompare(brightness, "value", standard, 3000)
        compare(brightness.field.text, String(standard))
        tryVerify(() => Math.abs(meanLuma() - before) < 0.02, 5000, "mean luma " + meanLuma() + ", was " + before)
        verify(Math.abs(lumaAt(grabPicture(), picture, 1 / 16, 0.2) - white) < 0.03)
    }

    function test_flipMirrorsThePicture() {
        simulator.plug("zti")
        openWindow()
        item("modeIsp").clicked()
        const picture = mainWindow.focusedTile.pictureFrame
        // The white bar is on the left and the square crosses the lower half.
        let image = grabPicture()
        verify(lumaAt(image, picture, 1 / 16, 0.2) > 0.6)
        verify(rowDifference(image, picture, 0.69) > 0.15)
        verify(rowDifference(image, picture, 0.31) < 0.1)

        item("ispFlip1").clicked()
        tryVerify(() => lumaAt(grabPicture(), picture, 1 / 16, 0.2) < 0.15, 5000, "black bar on the left")
        verify(lumaAt(grabPicture(), picture, 15 / 16, 0.2) > 0.6)

        item("ispFlip2").clicked()
        tryVerify(() => {
            image = grabPicture()
            return rowDifference(image, picture, 0.31) > 0.15 && rowDifference(image, picture, 0.69) < 0.1
        }, 5000, "the square in the upper half")
        // Vertical flip alone: the white bar is back on the left.
        verify(lumaAt(image, picture, 1 / 16, 0.2) > 0.6)
    }

    // The main window as a user has it on a 1920 x 1080 screen, eight tiles
    // in the Simulation view, the camera streaming 1920 x 1080 MJPG in tile 0.
    function openEightTiles() {
        kyveroViewer.setAutoRefresh(false)
        kyveroViewer.enableViewer = 8
        const component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryVerify(() => mainWindow.visible && mainWindow.devList !== undefined, 3000)
        mainWindow.previewMode = true
        mainWindow.enableViewer = 8
        // Xvfb has no window manager to maximise it.
        mainWindow.x = 0
        mainWindow.y = 0
        mainWindow.width = 1920
        mainWindow.height = 1080
        kyveroViewer.setDeviceWithProfile(0, mainWindow.devList.id[0], -1)
        const tile = mainWindow.focusedTile
        tryCompare(tile, "itemCameraStatus", Utils.KY_CAM_STREAMING, 8000)
        compare(tile.camFormat.format, "MJPG")
        compare(tile.camFormat.width, 1920)
        return tile
    }
    // Each 75 % bar of a picture within 12 levels, sampled below the number and above the square.
    function verifyBars(image, picture) {
        const bars = [[191, 191, 191], [191, 191, 0], [0, 191, 191], [0, 191, 0],
                      [191, 0, 191], [191, 0, 0], [0, 0, 191], [0, 0, 0]]
        const origin = picture.mapToItem(mainWindow.contentItem, 0, 0)
        for (let bar = 0; bar < 8; ++bar) {
            const c = image.pixel(Math.floor(origin.x + picture.width * (2 * bar + 1) / 16),
                                  Math.floor(origin.y + picture.height * 3 / 8))
            const seen = [c.r * 255, c.g * 255, c.b * 255]
            for (let k = 0; k < 3; ++k)
                verify(Math.abs(seen[k] - bars[bar][k]) <= 12,
                       "bar " + bar + " is " + seen.map(v => Math.round(v)) + ", not " + bars[bar])
        }
    }

    // A tile at eight-tile size gets its JPEG frames scaled in the decoder to the
    // smallest of 1/2, 1/4 and 1/8 that still covers its picture, with the
    // camera's colours; the pop-out maximised gets whole frames again.
    function test_framesFollowTheShownSize() {
        simulator.plug("zts")
        const tile = openEightTiles()
        const output = tile.videoOutput
        const sink = output.videoSink
        tryVerify(() => sink.videoSize.width > 0 && sink.videoSize.width < 1920, 5000,
                  "scaled frames in a tile " + output.width + " wide")
        const scaled = sink.videoSize
        verify(scaled.width >= output.width && scaled.height >= output.height,
               scaled + " covers " + output.width + " x " + output.height)
        verify(scaled.width / 2 < output.width, scaled + " is the smallest that covers")
        tryVerify(() => {
            const image = grabImage(mainWindow.contentItem)
            const picture = tile.pictureFrame
            const origin = picture.mapToItem(mainWindow.contentItem, 0, 0)
            const c = image.pixel(Math.floor(origin.x + picture.width / 16), Math.floor(origin.y + picture.height * 3 / 8))
            return c.r > 0.6
        }, 5000, "the tile shows the bars")
        verifyBars(grabImage(mainWindow.contentItem), tile.pictureFrame)

        tile.openPopOut()
        const popOut = tile.pipWindow
        verify(popOut !== null)
        // As a window manager maximises it on this screen.
        popOut.showMaximized()
        popOut.x = 0
        popOut.y = 0
        popOut.width = 1920
        popOut.height = 1080
        tryVerify(() => popOut.videoOutput.width > 1800, 5000, "the pop-out fills the screen")
        tryCompare(popOut.videoOutput.videoSink, "videoSize", Qt.size(1920, 1080), 5000)

        // Back in its tile the picture is small again.
        tile.closePopOut()
        tryVerify(() => sink.videoSize.width > 0 && sink.videoSize.width < 1920, 5000, "scaled again")
    }

    // With the tile's frames scaled, the photo is the camera's whole frame and
    // the focus score is that of the whole frame: a region over a still bar
    // edge scores the same as when the tile is alone and gets whole frames.
    function test_photoAndFocusOfAScaledTile() {
        simulator.plug("zts")
        const tile = openEightTiles()
        const sink = tile.videoOutput.videoSink
        tryVerify(() => sink.videoSize.width === 480, 5000, "scaled frames")

        const folder = simulator.dataFolder() + "/photos"
        verify(simulator.makeFolder(folder))
        kyveroViewer.setImagePath(folder)
        kyveroViewer.imageFormat = 0
        kyveroViewer.takePhoto()
        tryVerify(() => simulator.filledFiles(folder, ".png").length === 1, 5000, "a photo")
        const url = "file://" + folder + "/" + simulator.filledFiles(folder, ".png")[0]
        // Loaded again until the photo thread has finished writing it.
        tryVerify(() => {
            photo.source = ""
            photo.source = url
            return photo.status === Image.Ready
        }, 5000, url)
        compare(photo.implicitWidth, 1920)
        compare(photo.implicitHeight, 1080)

        kyveroViewer.setFocusROIRange(0, 128, 176, 300)
        kyveroViewer.setFocusMode(true)
        tryVerify(() => kyveroViewer.getFocus(0) > 1, 5000, "a focus score")
        wait(200)
        const scaledScore = kyveroViewer.getFocus(0)
        mainWindow.enableViewer = 1
        tryVerify(() => sink.videoSize.width === 1920, 5000, "whole frames in a tile of one")
        wait(300)
        const wholeScore = kyveroViewer.getFocus(0)
        fuzzyCompare(wholeScore, scaledScore, 1e-6 * scaledScore)
    }
}
