import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Layouts
import com.quorlane.util
import "../components"

// The viewer area: eight tiles, the photo and record buttons, the tile-count buttons and the camera picker.
Item {
    id: viewer

    property var visibleViewer: [true, false, false, false, false, false, false, false]
    property var selectedDeviceLocationList: ["", "", "", "", "", "", "", ""]
    property bool isSelectCamera: false
    property int selectCameraIndex: -1
    property string selectCameraLocation: ""
    property int selectProfileIndex: -1
    property var profileNames: []
    property var tiles: []
    // The picker's tile shows the camera whose firmware is being written: it keeps its camera and profile.
    readonly property bool pickerTileUpdating: selectCameraIndex >= 0 && window.updatingSlot >= 0
        && (window.updatingSlot === selectCameraIndex
            || (selectedDeviceLocationList[selectCameraIndex] !== ""
                && selectedDeviceLocationList[selectCameraIndex] === selectedDeviceLocationList[window.updatingSlot]))

    readonly property int shownCount: visibleViewer.filter((shown) => shown).length
    readonly property int columns: shownCount === 8 ? 4 : 2
    readonly property var focusedTile: tiles.length > window.currentFocusViewer ? tiles[window.currentFocusViewer] : null
    readonly property bool focusedStreams: focusedTile !== null && focusedTile.isStreaming && focusedTile.hasDevice
    // Larger uncompressed frames are not recorded; MJPG is stored as delivered at any size.
    readonly property int maxRecordPixels: 9437184
    readonly property bool canRecord: focusedStreams
        && (focusedTile.camFormat.format === "MJPG"
            || focusedTile.camFormat.width * focusedTile.camFormat.height <= maxRecordPixels)
    property int recordSeconds: 0
    // The slot being recorded (-1: none): a recording stays with it whichever tile has the focus.
    property int recordingSlot: -1
    readonly property string recordTime: elapsedText(recordSeconds)
    readonly property alias recordButton: recordButton
    readonly property alias grid: grid
    readonly property alias picker: picker

    property var shownBefore: visibleViewer

    onVisibleViewerChanged: {
        // A tile that is hidden closes its camera, and its picker with it.
        for (let i = 0; i < 8; ++i) {
            if (shownBefore[i] && !visibleViewer[i])
                kyveroViewer.setCameraClose(i)
        }
        shownBefore = visibleViewer
        if (selectCameraIndex >= 0 && !visibleViewer[selectCameraIndex])
            isSelectCamera = false
    }
    // A closed picker is for no tile: nothing it held can act on one later.
    onIsSelectCameraChanged: {
        if (isSelectCamera)
            return
        selectCameraIndex = -1
        // Its buttons are hidden now; Space must not press them again.
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === picker) {
                viewer.forceActiveFocus()
                break
            }
        }
    }
    readonly property bool pickerOpen: isSelectCamera && window.previewMode && selectCameraIndex >= 0
                                       && visibleViewer[selectCameraIndex] === true

    function leaveCameraPicking() {
        isSelectCamera = false
    }
    function setSelectedLocation(index, location) {
        const list = selectedDeviceLocationList.slice()
        list[index] = location
        selectedDeviceLocationList = list
    }
    function deviceShownElsewhere(location) {
        for (let i = 0; i < 8; ++i) {
            if (i !== selectCameraIndex && visibleViewer[i] && selectedDeviceLocationList[i] === location)
                return true
        }
        return false
    }
    function openPicker(index) {
        selectCameraIndex = index
        const tile = tiles[index]
        selectCameraLocation = tile ? tile.shownLocation : ""
        selectProfileIndex = selectCameraLocation !== "" && tile ? tile.profileIndex : -1
        loadProfileNames()
        isSelectCamera = true
        // The top edge is fixed while the picker is open: loading profiles only lengthens it.
        pickerColumn.forceLayout()
        pickerTop = Math.max(0, (height - picker.height) / 2)
    }
    property real pickerTop: 0
    function choose(location) {
        selectCameraLocation = location
        selectProfileIndex = -1
        loadProfileNames()
    }
    function chosenDeviceIndex() {
        return window.deviceIndexOf(selectCameraLocation)
    }
    // Stored profiles of the chosen device.
    function loadProfileNames() {
        const found = chosenDeviceIndex()
        profileNames = found >= 0 ? kyveroViewer.getProfileNames(window.devList.id[found]) : []
    }
    function confirmPick() {
        const found = chosenDeviceIndex()
        if (!pickerOpen || found < 0 || pickerTileUpdating)
            return
        const index = selectCameraIndex
        const tile = tiles[index]
        if (selectedDeviceLocationList[index] === selectCameraLocation) {
            if (selectProfileIndex >= 0) {
                kyveroViewer.activateProfileWithCameraIndex(index, selectProfileIndex)
            } else {
                if (tile.ospProfileAvailable) {
                    kyveroViewer.activateOSPProfile(index)
                } else {
                    kyveroViewer.setUVCDefault(index)
                    kyveroViewer.setISPDefault(index)
                }
                tile.profileIndex = -1
                tile.profileName = ""
            }
        } else {
            window.notePick(index, window.devList.location[found])
            kyveroViewer.setDeviceWithProfile(index, window.devList.id[found], selectProfileIndex, selectCameraLocation)
        }
        if (index === 0)
            window.deviceDropdownIndex = found
        isSelectCamera = false
    }
    function takePhoto() {
        kyveroViewer.takePhoto()
        for (const tile of tiles)
            tile.flash()
    }
    function elapsedText(seconds) {
        const two = (n) => (n < 10 ? "0" : "") + n
        return two(Math.floor(seconds / 3600)) + ":" + two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60)
    }
    function startRecord() {
        recordSeconds = 0
        recordingSlot = window.currentFocusViewer
        window.isCameraRecord = true
        recordTimer.start()
        kyveroViewer.takeVideo()
    }
    function stopRecord() {
        recordTimer.stop()
        recordingSlot = -1
        window.isCameraRecord = false
        kyveroViewer.stopTakeVideo()
    }
    function toggleRecord() {
        if (window.isCameraRecord)
            stopRecord()
        else if (canRecord)
            startRecord()
    }
    function showTiles(count) {
        window.moveFocus(0)
        kyveroViewer.enableViewer = count
        window.enableViewer = window.tilesShown(count)
    }

    Timer {
        id: recordTimer
        interval: 1000
        repeat: true
        onTriggered: viewer.recordSeconds += 1
    }

    Connections {
        target: kyveroViewer
        // The recording slot's: the capture side has already finished the file.
        function onRecordBroke() {
            recordTimer.stop()
            viewer.recordingSlot = -1
            window.isCameraRecord = false
        }
        function onCameraStatusChanged(index, status) {
            if (window.isCameraRecord && index === viewer.recordingSlot && status !== Utils.KY_CAM_STREAMING)
                viewer.stopRecord()
        }
        function onAlert(title, content) {
            const component = Qt.createComponent("Alert.qml")
            const alert = component.createObject(window, { objectName: "alert", titleText: title, contentText: content })
            if (alert !== null)
                alert.closing.connect(() => alert.destroy())
        }
    }

    Row {
        id: toolbar
        anchors.right: parent.right
        height: 32
        spacing: 8
        ImageButton {
            id: photoButton
            objectName: "photoButton"
            width: 32
            height: 32
            disable: !viewer.focusedStreams
            popMsg: true
            popText: "Photo"
            normalSource: "/assets/photo_normal.svg"
            hoverSource: "/assets/photo_mouseover.svg"
            pressSource: "/assets/photo_click.svg"
            disableSource: "/assets/photo_disable.svg"
            onClicked: viewer.takePhoto()
        }
        Text {
            visible: window.isCameraRecord
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.recordTime
            color: Colors.white
            font.family: "Arial"
            font.pixelSize: 14
        }
        ImageButton {
            id: recordButton
            objectName: "recordButton"
            visible: !window.previewMode
            width: 32
            height: 32
            disable: !window.isCameraRecord && !viewer.canRecord
            isSelected: window.isCameraRecord
            popMsg: true
            popText: window.isCameraRecord ? "Stop" : "Record"
            normalSource: "/assets/record_normal.svg"
            hoverSource: "/assets/record_mouseover.svg"
            pressSource: "/assets/record_click.svg"
            disableSource: "/assets/record_disable.svg"
            selectedNormalSource: "/assets/record_stop_normal.svg"
            selectedHoverSource: "/assets/record_stop_mouseover.svg"
            selectedPressSource: "/assets/record_stop_click.svg"
            onClicked: viewer.toggleRecord()
        }
        Repeater {
            model: window.previewMode ? [1, 2, 4, 8] : []
            Rectangle {
                required property int modelData
                // The tile-count buttons' selected state and text, as the tests find them.
                readonly property bool selected: window.enableViewer === modelData
                readonly property string text: modelData
                width: 32
                height: 32
                radius: 4
                color: selected ? Colors.tertiary : countMouse.pressed ? Colors.primaryClick
                     : countMouse.containsMouse ? Colors.primaryHover : Colors.darkBlue
                border.color: Colors.secondary
                Text {
                    anchors.centerIn: parent
                    text: parent.text
                    color: Colors.white
                    font.family: "Arial"
                    font.pixelSize: 14
                    font.bold: true
                }
                MouseArea {
                    id: countMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: viewer.showTiles(parent.modelData)
                }
            }
        }
    }

    GridLayout {
        id: grid
        anchors.top: toolbar.bottom
        anchors.topMargin: 8
        width: parent.width
        height: parent.height - toolbar.height - 8
        columns: viewer.columns
        rowSpacing: 6
        columnSpacing: 6

        Repeater {
            model: 8
            ViewerItem {
                required property int index
                idx: index
                shownTiles: viewer.shownCount
                viewerAreaHeight: viewer.height
                visible: viewer.visibleViewer[index]
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 100
                Layout.preferredHeight: 100
                onShownLocationChanged: viewer.setSelectedLocation(idx, shownLocation)
                onPickCamera: (tileIndex) => viewer.openPicker(tileIndex)
                Component.onCompleted: {
                    const list = viewer.tiles.slice()
                    list[index] = this
                    viewer.tiles = list
                }
            }
        }
    }

    // The camera picker of preview mode.
    Rectangle {
        id: picker
        visible: viewer.pickerOpen
        x: (parent.width - width) / 2
        y: viewer.pickerTop
        width: 360
        height: pickerColumn.height + 30
        color: Colors.primary
        border.color: Colors.secondary
        z: 20
        MouseArea { anchors.fill: parent }

        Column {
            id: pickerColumn
            x: 15
            y: 15
            width: parent.width - 30
            spacing: 6

            Text {
                text: "Available Camera"
                color: Colors.white
                font.family: "Arial"
                font.pixelSize: 14
                font.bold: true
            }
            Repeater {
                id: deviceChoices
                model: window.devList && window.devList.name ? window.devList.name : []
                RadioButton_QL {
                    required property string modelData
                    required property int index
                    readonly property string location: window.devList.location[index]
                    objectName: "deviceChoice" + index
                    width: pickerColumn.width
                    text: (index + 1) + "." + modelData
                    checked: viewer.selectCameraLocation === location
                    disable: viewer.deviceShownElsewhere(location)
                    onClicked: viewer.choose(location)
                }
            }
            Text {
                text: "Camera Profile"
                color: Colors.white
                font.family: "Arial"
                font.pixelSize: 14
                font.bold: true
            }
            Row {
                spacing: 6
                RadioButton_QL {
                    id: defaultProfile
                    objectName: "defaultProfileChoice"
                    text: "Default / OSP"
                    checked: viewer.selectProfileIndex < 0
                    onClicked: viewer.selectProfileIndex = -1
                }
                ToolTip {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "(OSP) On Sensor Profile"
                }
            }
            Text {
                text: "OS Profile"
                color: Colors.secondary
                font.family: "Arial"
                font.pixelSize: 13
            }
            Repeater {
                model: viewer.profileNames
                RadioButton_QL {
                    required property string modelData
                    required property int index
                    objectName: "osProfileChoice" + index
                    text: modelData
                    checked: viewer.selectProfileIndex === index
                    disable: !kyveroViewer.isProfileAvailableWithDeviceName(window.devList.id[viewer.chosenDeviceIndex()], index)
                    onClicked: viewer.selectProfileIndex = index
                }
            }
            Text {
                objectName: "pickerUpdating"
                visible: viewer.pickerTileUpdating
                width: pickerColumn.width
                wrapMode: Text.Wrap
                text: "Firmware update in progress: this view keeps its camera and profile until the update has finished."
                color: Colors.white
                font.family: "Arial"
                font.pixelSize: 13
            }
            Row {
                spacing: 10
                Button_QL {
                    objectName: "pickerConfirm"
                    text: "Confirm"
                    enabled: viewer.chosenDeviceIndex() >= 0 && viewer.selectCameraLocation !== ""
                             && !viewer.pickerTileUpdating
                    onClicked: viewer.confirmPick()
                }
                Button_QL {
                    text: "Cancel"
                    onClicked: viewer.isSelectCamera = false
                }
            }
        }
    }

    Component.onCompleted: {
        if (tiles[0])
            tiles[0].setFocus()
    }
}
