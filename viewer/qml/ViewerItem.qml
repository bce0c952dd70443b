import QtQuick
import QtQuick.Controls.Universal
import QtMultimedia
import com.quorlane.util
import "../components"
import "tile_messages.js" as TileMessages

// One camera tile: the picture of one viewer slot, or the message for its state.
Item {
    id: tile

    property int idx: 0
    property var controller: kyveroViewer

    property real fps: 0
    property real previewFps: 0
    property real focusValue: 0
    property int itemCameraStatus: Utils.KY_CAM_STOP
    property string displayDeviceName: ""
    property string deviceName: ""
    property string deviceLocation: ""
    property string productId: ""
    property string vendorId: ""
    property string uId: ""
    property string ispVersion: ""
    property string uvcVersion: ""
    property string speed: "0Gbit/s"
    property string colorSpace: ""
    property string productName: ""
    property var header: []
    property bool isKyveroCam: false
    property bool controlISP: false
    property bool isMipi: false
    property bool isPAXS: false
    property bool ospProfileAvailable: false
    property string profileName: ""
    property int profileIndex: -1
    property var kyFormatList: ({})
    property var camFormat: ({ uvcMode: false, format: "", width: 0, height: 0, framerate: 0 })
    readonly property real resolutionRatio: camFormat.width > 0 && camFormat.height > 0
                                            ? camFormat.width / camFormat.height : 16 / 9
    property var pipWindow: null
    // The pop-out opens as wide as the viewer area is high.
    property real viewerAreaHeight: height
    // Preview-mode title: the listed name tells two cameras of one model apart.
    readonly property string shownName: displayDeviceName !== "" ? displayDeviceName : deviceName

    // Frame-rate warning; transparent when none.
    property color warningColor: "transparent"
    readonly property bool hasWarning: warningColor !== Qt.color("transparent")

    property int shownTiles: 1
    readonly property bool isFocused: window.currentFocusViewer === idx
    readonly property bool previewMode: window.previewMode
    readonly property bool isStreaming: itemCameraStatus === Utils.KY_CAM_STREAMING
    readonly property bool hasDevice: !!window.devList && !!window.devList.id && window.devList.id.length > 0
    readonly property bool showPicture: isStreaming && pipWindow === null
    readonly property bool softwareScene: controller.isSoftwareScene()
    // The location this tile shows, empty while stopped.
    readonly property string shownLocation: itemCameraStatus === Utils.KY_CAM_STOP ? "" : deviceLocation
    readonly property alias pictureFrame: pictureFrame
    readonly property alias videoOutput: videoOutput
    readonly property alias focusRegion: focusRegion
    readonly property alias gridOverlay: gridOverlay
    readonly property alias flashRunning: flashAnimation.running

    // Which message stands in for the picture ("" while the picture shows).
    readonly property string messageKind: TileMessages.kind(productId, pipWindow !== null, hasDevice,
                                                            itemCameraStatus, previewMode ? "add" : "select", "loading")
    readonly property var messageLines: TileMessages.lines(messageKind)

    signal pickCamera(int index)

    function setFocus() {
        window.moveFocus(idx)
    }
    function refreshFps() {
        if (itemCameraStatus === Utils.KY_CAM_LOADING)
            return
        fps = controller.getFps(idx)
        previewFps = controller.getPreviewFps(idx)
        focusValue = controller.getFocus(idx)
    }
    function refreshList() {
        if (itemCameraStatus !== Utils.KY_CAM_LOADING)
            controller.getDeviceList(idx)
    }
    function updateWarning() {
        const rate = camFormat.framerate
        if (!(rate > 0))
            warningColor = "transparent"
        else if (fps < 0.5 * rate)
            warningColor = "#fdd000"
        else if (fps < 0.75 * rate)
            warningColor = "#f08300"
        else
            warningColor = "transparent"
    }
    function flash() {
        if (isStreaming)
            flashAnimation.restart()
    }
    function attachOwnSink() {
        if (softwareScene)
            controller.setImagePaintItem(idx, paintItem)
        else
            controller.setVideoSink(idx, videoOutput.videoSink)
    }
    function openPopOut() {
        if (pipWindow !== null) {
            pipWindow.raise()
            pipWindow.requestActivate()
            return
        }
        const component = Qt.createComponent("ViewerWindow.qml")
        const popOut = component.createObject(window, {
            transientParent: window,
            idx: idx,
            ratio: resolutionRatio,
            status: itemCameraStatus,
            productId: productId,
            controller: controller,
            viewerHeight: viewerAreaHeight
        })
        if (popOut === null) {
            console.warn(component.errorString())
            return
        }
        // The title follows the camera the tile shows: a pick in a drop-down moves it to another.
        popOut.title = Qt.binding(() => tile.previewMode ? tile.shownName : tile.numberedName())
        popOut.closing.connect(closePopOut)
        pipWindow = popOut
    }
    function closePopOut() {
        if (pipWindow === null)
            return
        const popOut = pipWindow
        pipWindow = null
        attachOwnSink()
        popOut.destroy()
    }
    // This tile's device as the settings page's drop-down numbers it.
    function numberedName() {
        const found = window.deviceIndexOf(deviceLocation)
        return found >= 0 ? (found + 1) + "." + window.devList.name[found] : deviceName
    }
    function closeCamera() {
        controller.setCameraClose(idx)
        warningColor = "transparent"
    }
    function lookUpDisplayName() {
        const found = window.deviceIndexOf(deviceLocation)
        displayDeviceName = found >= 0 ? window.devList.name[found] : ""
    }

    onFpsChanged: updateWarning()

    Connections {
        target: tile.controller
        ignoreUnknownSignals: true
        function onCameraStatusChanged(index, status) {
            if (index !== tile.idx)
                return
            tile.itemCameraStatus = status
            // A closed camera's formats and facts go with it, or the pages keep showing them.
            if (status === Utils.KY_CAM_STOP) {
                tile.kyFormatList = {}
                tile.camFormat = { uvcMode: tile.camFormat.uvcMode, format: "", width: 0, height: 0, framerate: 0 }
                tile.speed = "0Gbit/s"
                tile.productId = ""
                tile.vendorId = ""
                tile.uId = ""
                tile.ispVersion = ""
                tile.uvcVersion = ""
                tile.fps = 0
            }
            tile.deviceName = tile.controller.getDeviceName(tile.idx)
            tile.deviceLocation = tile.controller.getDeviceLocation(tile.idx)
            tile.lookUpDisplayName()
        }
        function onIsKyveroCamChanged(index, isKyveroCam, controlISP, productName) {
            if (index !== tile.idx)
                return
            tile.isKyveroCam = isKyveroCam
            tile.controlISP = controlISP
            tile.productName = productName
        }
        function onIsMipiChanged(index, value) { if (index === tile.idx) tile.isMipi = value }
        function onIsPAXSChanged(index, value) { if (index === tile.idx) tile.isPAXS = value }
        function onSpeedChanged(index, value) { if (index === tile.idx) tile.speed = value }
        function onProductIdChanged(index, value) { if (index === tile.idx) tile.productId = value }
        function onVendorIdChanged(index, value) { if (index === tile.idx) tile.vendorId = value }
        function onUIdChanged(index, value) { if (index === tile.idx) tile.uId = value }
        function onColorSpaceChanged(index, value) { if (index === tile.idx) tile.colorSpace = value }
        function onISPVersionChanged(index, value) { if (index === tile.idx) tile.ispVersion = value }
        function onUVCVersionChanged(index, value) { if (index === tile.idx) tile.uvcVersion = value }
        function onHeaderChanged(index, value) { if (index === tile.idx) tile.header = value }
        function onFormatListChanged(index, value) { if (index === tile.idx) tile.kyFormatList = value }
        function onOspProfileAvailableChanged(index, value) { if (index === tile.idx) tile.ospProfileAvailable = value }
        function onProfilesNameChanged(index, names, defaultIndex) {
            if (index !== tile.idx)
                return
            tile.profileIndex = defaultIndex
            tile.profileName = defaultIndex >= 0 && defaultIndex < names.length ? names[defaultIndex] : ""
        }
        function onCameraFormatChanged(index, uvcMode, format, width, height, framerate) {
            if (index !== tile.idx)
                return
            tile.camFormat = { uvcMode: uvcMode, format: format, width: width, height: height, framerate: framerate }
            tile.updateWarning()
        }
    }

    // The message frame: focus and hover borders.
    Rectangle {
        id: frame
        anchors.fill: parent
        color: Colors.darkBlue
        border.width: 2
        border.color: tile.isFocused && (tile.previewMode || tile.shownTiles > 1) ? Colors.focusBorder
                    : hover.hovered && tile.shownTiles > 1 && !window.isCameraRecord ? Colors.hoverBorder
                    : "transparent"
        HoverHandler { id: hover }
        TapHandler { onTapped: tile.setFocus() }
    }

    // Preview mode: device name, profile and the tile's buttons.
    Item {
        id: headerRow
        visible: tile.previewMode
        x: 6
        y: 4
        width: parent.width - 12
        height: visible ? 28 : 0
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - buttons.width - 8
            Text {
                width: parent.width
                elide: Text.ElideRight
                objectName: "tileTitle"
                text: tile.shownName
                visible: text !== "" && tile.itemCameraStatus !== Utils.KY_CAM_STOP
                color: Colors.white
                font.family: "Arial"
                font.pixelSize: 13
                font.bold: true
            }
            Text {
                visible: tile.deviceName !== "" && tile.itemCameraStatus !== Utils.KY_CAM_STOP
                text: tile.profileIndex < 0 ? "Profile: Default / OSP" : "Profile: " + tile.profileName
                color: Colors.secondary
                font.family: "Arial"
                font.pixelSize: 11
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            visible: tile.itemCameraStatus !== Utils.KY_CAM_STOP
            ImageButton {
                width: 24; height: 24
                popMsg: true; popText: "Picture-in-Picture"
                normalSource: "/assets/popout_normal.svg"
                hoverSource: "/assets/popout_mouseover.svg"
                pressSource: "/assets/popout_click.svg"
                onClicked: tile.openPopOut()
            }
            ImageButton {
                width: 24; height: 24
                popMsg: true; popText: "Choose camera"
                normalSource: "/assets/camera_choose_normal.svg"
                hoverSource: "/assets/camera_choose_mouseover.svg"
                pressSource: "/assets/camera_choose_click.svg"
                onClicked: {
                    tile.setFocus()
                    tile.pickCamera(tile.idx)
                }
            }
            ImageButton {
                objectName: "closeCamera" + tile.idx
                width: 24; height: 24
                // The camera whose firmware is being written stays open until the update ends.
                disable: window.updatingSlot === tile.idx
                opacity: disable ? 0.4 : 1
                popMsg: true; popText: "Close camera"
                normalSource: "/assets/camera_close_normal.svg"
                hoverSource: "/assets/camera_close_mouseover.svg"
                pressSource: "/assets/camera_close_click.svg"
                disableSource: normalSource
                onClicked: tile.closeCamera()
            }
        }
    }

    // The information panel (preview mode, streaming or timed out).
    Rectangle {
        id: infoPanel
        readonly property bool shown: tile.previewMode && tile.deviceName !== ""
            && (tile.itemCameraStatus === Utils.KY_CAM_STREAMING || tile.itemCameraStatus === Utils.KY_CAM_TIMEOUT)
        readonly property int columns: tile.shownTiles === 1 || tile.shownTiles === 4 ? 1 : 2
        readonly property color textColor: tile.hasWarning ? Colors.primary : Colors.secondary
        readonly property var lines: {
            const f = tile.camFormat
            const all = [
                f.format ? "Format: " + f.format + " / " + f.width + "x" + f.height + " / " + f.framerate + "fps" : "",
                tile.isMipi || !tile.speed ? "" : "Speed: " + tile.speed,
                "Stream Frame Rate: " + tile.fps.toFixed(1) + "fps",
                tile.productId ? "Product ID: " + tile.productId : "",
                tile.vendorId ? "Vendor ID: " + tile.vendorId : "",
                tile.uId ? "UID: " + tile.uId : "",
                tile.uvcVersion ? "UVC Version: " + tile.uvcVersion : "",
                tile.ispVersion ? (tile.deviceName.indexOf("PAXS") >= 0 ? "PAXS" : "Sensor") + " Version: " + tile.ispVersion : ""
            ]
            return all.filter((line) => line !== "")
        }
        visible: shown
        x: 6
        width: parent.width - 12
        height: shown ? Math.ceil(lines.length / columns) * 16 + 8 : 0
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        color: tile.warningColor
        Grid {
            x: 4
            y: 4
            columns: infoPanel.columns
            columnSpacing: 12
            Repeater {
                model: infoPanel.lines
                Text {
                    required property string modelData
                    width: (infoPanel.width - 8 - 12 * (infoPanel.columns - 1)) / infoPanel.columns
                    elide: Text.ElideRight
                    text: modelData
                    color: infoPanel.textColor
                    font.family: "Arial"
                    font.pixelSize: 12
                }
            }
        }
    }

    Text {
        id: fpsLine
        visible: !tile.previewMode && tile.showPicture
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        text: "FPS: " + tile.fps.toFixed(1)
        color: tile.hasWarning ? tile.warningColor : Colors.secondary
        font.family: "Arial"
        font.pixelSize: 13
    }

    // The picture, keeping the camera's aspect ratio.
    Item {
        id: pictureArea
        x: 6
        y: headerRow.y + headerRow.height + 4
        width: parent.width - 12
        height: parent.height - y - (tile.previewMode ? infoPanel.height + 10 : fpsLine.height + 8)

        Item {
            id: pictureFrame
            objectName: "tilePicture" + tile.idx
            width: Math.max(0, Math.min(pictureArea.width, pictureArea.height * tile.resolutionRatio))
            height: width / tile.resolutionRatio
            anchors.centerIn: parent
            visible: tile.showPicture

            VideoOutput {
                id: videoOutput
                anchors.fill: parent
                fillMode: VideoOutput.Stretch
                visible: !tile.softwareScene
            }
            ImagePaintItem {
                id: paintItem
                anchors.fill: parent
                visible: tile.softwareScene
            }

            CameraGridTool {
                id: gridOverlay
                anchors.fill: parent
                tool: window.gridTool
                visible: tile.showPicture && tile.hasDevice
            }

            Item {
                id: focusRegion
                anchors.fill: parent
                visible: window.focusMode && tile.showPicture
                readonly property real side: pictureFrame.width / 150 * window.focusROISize
                property real centreX: width / 2
                property real centreY: height / 2
                readonly property alias square: square

                function recentre() {
                    centreX = width / 2
                    centreY = height / 2
                    report()
                }
                // The centre goes where the click was, also at an edge: pixels outside the
                // frame score as black.
                function moveTo(px, py) {
                    centreX = px
                    centreY = py
                    report()
                    settle.restart()
                }
                // The square in frame pixels.
                function report() {
                    if (!visible || width <= 0 || tile.camFormat.width <= 0)
                        return
                    const ratio = tile.camFormat.width / width
                    tile.controller.setFocusROIRange(tile.idx, Math.round(side * ratio),
                                                     Math.round((centreX - side / 2) * ratio),
                                                     Math.round((centreY - side / 2) * ratio))
                }

                onSideChanged: recentre()
                onWidthChanged: recentre()
                onHeightChanged: recentre()
                onVisibleChanged: if (visible) recentre()

                MouseArea {
                    anchors.fill: parent
                    onClicked: (mouse) => focusRegion.moveTo(mouse.x, mouse.y)
                }
                Rectangle {
                    id: square
                    x: focusRegion.centreX - width / 2
                    y: focusRegion.centreY - height / 2
                    width: focusRegion.side
                    height: focusRegion.side
                    color: "transparent"
                    border.color: "#B6CCD9"
                    border.width: 1.5
                    opacity: 0.8
                    NumberAnimation on scale {
                        id: settle
                        from: 1.4
                        to: 1
                        duration: 300
                        running: false
                    }
                }
                Text {
                    readonly property bool fitsRight: square.x + square.width + 4 + width <= focusRegion.width
                    visible: !settle.running
                    x: fitsRight ? square.x + square.width + 4 : square.x - width - 4
                    y: square.y
                    text: tile.focusValue.toFixed(1)
                    color: Colors.white
                    style: Text.Outline
                    styleColor: Colors.primary
                    font.family: "Arial"
                    font.pixelSize: 15
                }
            }

            Rectangle {
                id: flashOverlay
                anchors.fill: parent
                color: "black"
                opacity: 0
                SequentialAnimation {
                    id: flashAnimation
                    NumberAnimation { target: flashOverlay; property: "opacity"; to: 1; duration: 100 }
                    NumberAnimation { target: flashOverlay; property: "opacity"; to: 0; duration: 100 }
                }
            }

            ImageButton {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                width: 28
                height: 28
                visible: !tile.previewMode && tile.pipWindow === null
                normalSource: "/assets/popout_normal.svg"
                hoverSource: "/assets/popout_mouseover.svg"
                pressSource: "/assets/popout_click.svg"
                onClicked: tile.openPopOut()
            }
        }

        // Messages in place of the picture.
        Column {
            anchors.centerIn: parent
            width: parent.width - 20
            spacing: 8
            visible: tile.messageLines.length > 0
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: tile.messageKind === "firmware" || tile.messageKind === "noCamera"
                width: 40
                height: 40
                sourceSize: Qt.size(80, 80)
                source: "/assets/update_error.svg"
            }
            Repeater {
                model: tile.messageLines
                Text {
                    required property string modelData
                    required property int index
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: modelData
                    color: index === 0 ? Colors.white : Colors.secondary
                    font.family: "Arial"
                    font.pixelSize: index === 0 ? 16 : 13
                    font.bold: index === 0
                }
            }
            ImageButton {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: tile.messageKind === "pip"
                width: 32
                height: 32
                normalSource: "/assets/popout_normal.svg"
                hoverSource: "/assets/popout_mouseover.svg"
                pressSource: "/assets/popout_click.svg"
                onClicked: tile.pipWindow.close()
            }
        }
        Image {
            anchors.centerIn: parent
            visible: tile.messageKind === "noDevices"
            width: Math.min(120, parent.width / 2)
            height: width * 0.75
            sourceSize: Qt.size(240, 180)
            source: "/assets/no_camera.svg"
        }
        ImageButton {
            id: addButton
            objectName: "addCamera" + tile.idx
            anchors.centerIn: parent
            visible: tile.messageKind === "add"
            width: 48
            height: 48
            normalSource: "/assets/add_camera_normal.svg"
            hoverSource: "/assets/add_camera_mouseover.svg"
            pressSource: "/assets/add_camera_click.svg"
            onClicked: {
                tile.setFocus()
                tile.pickCamera(tile.idx)
            }
        }
        Image {
            anchors.centerIn: parent
            visible: tile.messageKind === "loading"
            width: 60
            height: 60
            sourceSize: Qt.size(120, 120)
            source: "/assets/update_circle_progress.svg"
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: tile.messageKind === "loading"
            }
        }
    }

    Component.onCompleted: attachOwnSink()
}
