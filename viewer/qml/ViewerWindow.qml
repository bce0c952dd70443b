import QtQuick
import QtQuick.Controls.Universal
import QtMultimedia
import com.quorlane.util
import "../components"
import "tile_messages.js" as TileMessages

// A tile popped out into a frameless window of its own.
Window {
    id: popOut

    property int idx: 0
    property var controller: kyveroViewer
    property real ratio: 16 / 9
    property int status: Utils.KY_CAM_STOP
    property real viewerHeight: 480
    property string productId: ""
    readonly property int titleHeight: 30
    readonly property bool fitted: visibility !== Window.FullScreen && visibility !== Window.Maximized
    readonly property bool softwareScene: controller.isSoftwareScene()
    readonly property alias videoOutput: videoOutput
    readonly property bool hasDevice: !!window.devList && !!window.devList.id && window.devList.id.length > 0

    // The tile's messages, with its own text for a stopped camera; loading shows no picture.
    readonly property string messageKind: TileMessages.kind(productId, false, hasDevice, status, "stop", "")
    readonly property var messageLines: TileMessages.lines(messageKind)

    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.darkBlue
    minimumWidth: 426
    minimumHeight: 426 / ratio + titleHeight
    width: Math.max(426, viewerHeight)
    height: Math.min(width / ratio + titleHeight, (screen ? screen.height : 2000) - 60)
    visible: true

    function refit() {
        if (fitted)
            height = Math.min(width / ratio + titleHeight, screen ? screen.height : 2000)
    }
    function toggleFullScreen() {
        if (visibility === Window.FullScreen)
            showNormal()
        else
            showFullScreen()
    }

    onWidthChanged: refit()
    onVisibilityChanged: refit()

    Connections {
        target: popOut.controller
        ignoreUnknownSignals: true
        // Reports of any slot re-fit the window when they bring a new status.
        function onCameraStatusChanged(index, status) {
            const changed = status !== popOut.lastReported
            popOut.lastReported = status
            if (index === popOut.idx)
                popOut.status = status
            if (changed)
                popOut.refit()
        }
        function onProductIdChanged(index, value) { if (index === popOut.idx) popOut.productId = value }
        function onCameraFormatChanged(index, uvcMode, format, width, height, framerate) {
            if (index === popOut.idx && width > 0 && height > 0)
                popOut.ratio = width / height
        }
    }
    property int lastReported: status

    Shortcut {
        sequence: "F11"
        onActivated: popOut.toggleFullScreen()
    }
    Shortcut {
        sequence: "Esc"
        onActivated: {
            if (popOut.visibility === Window.FullScreen)
                popOut.showNormal()
            else
                popOut.close()
        }
    }

    ChildWindowTitleBar {
        id: titleBar
        window: popOut
        height: popOut.titleHeight
        title: popOut.title
        doubleClickResize: true
        dragWindow: true
        visible: popOut.visibility !== Window.FullScreen
    }

    Item {
        id: pictureArea
        y: titleBar.visible ? titleBar.height : 0
        width: parent.width
        height: parent.height - y

        Item {
            id: pictureFrame
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height * popOut.ratio)
            height: width / popOut.ratio
            visible: popOut.messageKind === "" && popOut.status === Utils.KY_CAM_STREAMING

            VideoOutput {
                id: videoOutput
                anchors.fill: parent
                fillMode: VideoOutput.Stretch
                visible: !popOut.softwareScene
            }
            ImagePaintItem {
                id: paintItem
                anchors.fill: parent
                visible: popOut.softwareScene
            }
            CameraGridTool {
                anchors.fill: parent
                tool: window.gridTool
            }
            TapHandler {
                onDoubleTapped: popOut.toggleFullScreen()
            }
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 8
            visible: popOut.messageLines.length > 0
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: popOut.messageKind === "firmware" || popOut.messageKind === "noCamera"
                width: 40
                height: 40
                sourceSize: Qt.size(80, 80)
                source: "/assets/update_error.svg"
            }
            Repeater {
                model: popOut.messageLines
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
        }
        Image {
            anchors.centerIn: parent
            visible: popOut.messageKind === "noDevices"
            width: 120
            height: 90
            sourceSize: Qt.size(240, 180)
            source: "/assets/no_camera.svg"
        }
    }

    Component.onCompleted: {
        if (softwareScene)
            controller.setImagePaintItem(idx, paintItem)
        else
            controller.setVideoSink(idx, videoOutput.videoSink)
        x = window.x + (window.width - width) / 2
        y = Math.max(0, window.y + (window.height - height) / 2)
    }
}
