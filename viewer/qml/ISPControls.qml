import QtQuick
import QtQuick.Controls.Universal
import com.quorlane.util
import "../components"

// The image-processor controls of the maker's cameras. Values are the SDK's
// integers (floating controls times 10); every change goes out as
// setISPImageProcessingValue.
Column {
    id: panel

    property alias whiteBalanceExpand: whiteBalanceSection.expand
    property alias exposureExpand: exposureSection.expand
    property alias imageAdjustExpand: imageAdjustSection.expand
    // The settings page's pixel format: the JPEG quality is shown for MJPG only.
    property string pixelFormat: ""
    property int currentExposureTime: 0
    property int currentExposureGain: 0
    // 0 "µs", 1 "ms"
    property int timeUnit: 0
    readonly property int unitScale: timeUnit === 1 ? 1000 : 1
    property int flipMode: 0

    signal ispWhiteBalanceExpandChanged(bool expand)
    signal ispExposureExpandChanged(bool expand)
    signal ispImageAdjustExpandChanged(bool expand)

    readonly property var adjustControls: [
        { name: "Contrast", property: Utils.ISP_CONTRAST, from: -50, to: 50 },
        { name: "Saturation", property: Utils.ISP_SATURATION, from: 0, to: 50 },
        { name: "Sharpness", property: Utils.ISP_SHARPNESS, from: -20, to: 20 },
        { name: "Gamma", property: Utils.ISP_GAMMA, from: 4, to: 79 },
        { name: "Noise", property: Utils.ISP_DENOISE, from: -20, to: 20 },
        { name: "Backlight", hover: "Backlight Compensation", property: Utils.ISP_BACKLIGHT_COMPENSATION,
          from: -150, to: 150 },
        { name: "Brightness", property: Utils.ISP_BRIGHTNESS, from: -10, to: 10 },
    ]
    readonly property var regionControls: [
        { name: "Zoom", property: Utils.ISP_ZOOM, from: 10, to: 80 },
        { name: "Pan", property: Utils.ISP_PAN, from: 0, to: 10 },
        { name: "Tilt", property: Utils.ISP_TILT, from: 0, to: 10 },
    ]
    readonly property var filterValues: [0, 1, 2, 3, 4]
    readonly property var flickValues: [0, 1, 2, 3]
    readonly property bool ready: window.cameraStatus === Utils.KY_CAM_STREAMING
        && !!window.devList && !!window.devList.id && window.devList.id.length > 0
    // "AGC" needs firmware that has it.
    readonly property bool agcSupported: window.isMipi && !window.isPAXS ? false
        : window.isPAXS ? window.isGreater(window.ispVersion, "24.07.01.00")
        : window.isGreater(window.uvcVersion, "24.07.03.00")

    spacing: 4

    function send(property, value) {
        return kyveroViewer.setISPImageProcessingValue(property, value)
    }

    function rowOf(property) {
        if (property === Utils.ISP_WHITEBALANCE_TEMPERATURE)
            return cct
        if (property === Utils.ISP_EXPOSURE_GAIN)
            return gain
        if (property === Utils.ISP_JPEG_QUALITY)
            return jpegQuality
        for (let i = 0; i < adjustRepeater.count; ++i) {
            if (adjustControls[i].property === property)
                return adjustRepeater.itemAt(i)
        }
        for (let i = 0; i < regionRepeater.count; ++i) {
            if (regionControls[i].property === property)
                return regionRepeater.itemAt(i)
        }
        return null
    }

    // A report without enable: the value could not be read, and none is shown.
    function report(property, enable, min, max, step, value, flag) {
        switch (property) {
        case Utils.ISP_WHITEBALANCE_MODE:
            whiteBalanceModeEnabled = enable
            whiteBalanceAuto.checked = enable && value !== 0
            whiteBalanceManual.checked = enable && value === 0
            if (enable && value === 0)
                cctAutoFlag = false
            return
        case Utils.ISP_EXPOSURE_MODE:
            exposureModeEnabled = enable
            exposureAgc.checked = enable && value === 2
            exposureAuto.checked = enable && value === 1
            exposureManual.checked = enable && value !== 1 && value !== 2
            return
        case Utils.ISP_EXPOSURE_TIME:
            exposureTimeEnabled = enable
            if (!enable) {
                exposureTime.text = ""
                return
            }
            exposureTime.value = Math.trunc(value / unitScale)
            exposureTime.text = flag ? "Auto" : exposureTime.value
            return
        case Utils.ISP_EXPOSURE_MIN:
        case Utils.ISP_EXPOSURE_MAX:
            if (property === Utils.ISP_EXPOSURE_MIN)
                exposureMinEnabled = enable
            else
                exposureMaxEnabled = enable
            if (!enable)
                (property === Utils.ISP_EXPOSURE_MIN ? minimumField : maximumField).text = ""
            if (!exposureAuto.checked || !enable)
                return
            exposureRange.from = Math.max(1, Math.round(min / unitScale))
            exposureRange.to = Math.max(exposureRange.from, Math.round(max / unitScale))
            exposureRange.stepSize = step === 0 ? 1 : step
            if (property === Utils.ISP_EXPOSURE_MIN) {
                exposureRange.first.value = Math.round(value / unitScale)
                if (exposureRange.second.value < exposureRange.first.value)
                    exposureRange.second.value = exposureRange.first.value
                minimumField.text = exposureRange.first.value
            } else {
                exposureRange.second.value = Math.round(value / unitScale)
                if (exposureRange.first.value > exposureRange.second.value)
                    exposureRange.first.value = exposureRange.second.value
                maximumField.text = exposureRange.second.value
            }
            return
        case Utils.ISP_SPECIAL_EFFECT_MODE:
            filterEnabled = enable
            filter.currentIndex = enable ? filterValues.indexOf(value) : -1
            return
        case Utils.ISP_FLICK_MODE:
            flickEnabled = enable
            flick.currentIndex = enable ? flickValues.indexOf(value) : -1
            return
        case Utils.ISP_FLIP_MODE:
            flipEnabled = enable
            flipMode = !enable ? -1 : value >= 0 && value <= 3 ? value : 0
            return
        }
        const row = rowOf(property)
        if (!row)
            return
        row.controlEnabled = enable
        if (!enable) {
            row.clear()
            return
        }
        if (property === Utils.ISP_WHITEBALANCE_TEMPERATURE)
            cctAutoFlag = flag
        else if (property === Utils.ISP_EXPOSURE_GAIN)
            row.showAuto = flag
        row.setReport(min, max, step, value)
    }

    property bool exposureTimeEnabled: false
    property bool exposureMinEnabled: false
    property bool exposureMaxEnabled: false
    readonly property bool exposureRangeEnabled: exposureMinEnabled && exposureMaxEnabled
    // Mode choices, drop-downs and flip are operable once their report says enable.
    property bool whiteBalanceModeEnabled: false
    property bool exposureModeEnabled: false
    property bool filterEnabled: false
    property bool flickEnabled: false
    property bool flipEnabled: false
    // The CCT field reads "Auto" in automatic mode, or while the last report flags it.
    property bool cctAutoFlag: false

    // A time entered in the unit shown, sent in µs.
    function sendTime(property, shown) {
        return send(property, shown * unitScale)
    }

    function setUnit(unit) {
        if (unit === timeUnit)
            return
        const toMs = unit === 1
        timeUnit = unit
        const limit = toMs ? 1000 : 1000000
        const first = exposureRange.first.value
        const second = exposureRange.second.value
        exposureRange.from = 1
        exposureRange.to = limit
        exposureRange.first.value = toMs ? Math.round(first / 1000) : first * 1000
        exposureRange.second.value = toMs ? Math.round(second / 1000) : second * 1000
        minimumField.text = exposureRange.first.value
        maximumField.text = exposureRange.second.value
        exposureTime.from = 1
        exposureTime.to = limit
        exposureTime.value = toMs ? Math.trunc(exposureTime.value / 1000) : exposureTime.value * 1000
        if (exposureTime.text !== "Auto")
            exposureTime.text = exposureTime.value
    }

    function chooseMode(mode) {
        send(Utils.ISP_EXPOSURE_MODE, mode)
        gain.showAuto = mode !== 0
        exposureTime.text = mode === 1 ? "Auto" : exposureTime.value
    }

    function chooseFlip(mode) {
        if (send(Utils.ISP_FLIP_MODE, mode) === 0)
            flipMode = mode
    }

    function refreshExposureInformation() {
        const time = kyveroViewer.getCurrentExposureTime()
        const gainNow = kyveroViewer.getCurrentExposureGain()
        if (time !== 0 && gainNow !== 0) {
            currentExposureTime = time
            currentExposureGain = gainNow
        }
    }

    Connections {
        target: kyveroViewer
        function onIspImageProcessingValueChanged(property, enable, min, max, step, value, flag) {
            panel.report(property, enable, Number(min), Number(max), Number(step), Number(value), flag)
        }
    }

    Timer {
        id: exposureInformationTimer
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: panel.ready && exposureAuto.checked && exposureInformation.popupShown
        onTriggered: panel.refreshExposureInformation()
    }

    Expander {
        id: whiteBalanceSection
        objectName: "ispWhiteBalanceSection"
        title: "White Balance"
        width: parent.width
        onExpandChanged: panel.ispWhiteBalanceExpandChanged(expand)
        Column {
            width: parent.width
            Row {
                spacing: 20
                RadioButton_QL {
                    id: whiteBalanceAuto
                    objectName: "ispWhiteBalanceAuto"
                    text: "Auto"
                    disable: !panel.ready || !panel.whiteBalanceModeEnabled
                    enabled: !disable
                    onClicked: {
                        checked = true
                        panel.send(Utils.ISP_WHITEBALANCE_MODE, 1)
                    }
                }
                RadioButton_QL {
                    id: whiteBalanceManual
                    objectName: "ispWhiteBalanceManual"
                    text: "Manual Setting"
                    checked: true
                    disable: !panel.ready || !panel.whiteBalanceModeEnabled
                    enabled: !disable
                    onClicked: {
                        checked = true
                        panel.cctAutoFlag = false
                        panel.send(Utils.ISP_WHITEBALANCE_MODE, 0)
                    }
                }
            }
            ControlSlider {
                id: cct
                objectName: "ispCct"
                label: "CCT"
                unit: "K"
                from: 2300
                to: 15000
                value: 4500
                locked: whiteBalanceAuto.checked
                showAuto: whiteBalanceAuto.checked || panel.cctAutoFlag
                onMoved: (value) => panel.send(Utils.ISP_WHITEBALANCE_TEMPERATURE, value)
            }
        }
    }

    Expander {
        id: exposureSection
        objectName: "ispExposureSection"
        title: "Exposure Control"
        width: parent.width
        onExpandChanged: panel.ispExposureExpandChanged(expand)
        Column {
            width: parent.width
            spacing: 2
            Row {
                spacing: 14
                RadioButton_QL {
                    id: exposureAuto
                    objectName: "ispExposureAuto"
                    text: "Auto"
                    disable: !panel.ready || !panel.exposureModeEnabled
                    enabled: !disable
                    onClicked: panel.chooseMode(1)
                }
                RadioButton_QL {
                    id: exposureAgc
                    objectName: "ispExposureAgc"
                    text: "AGC"
                    disable: !panel.ready || !panel.exposureModeEnabled || !panel.agcSupported
                    enabled: !disable
                    onClicked: panel.chooseMode(2)
                }
                RadioButton_QL {
                    id: exposureManual
                    objectName: "ispExposureManual"
                    text: "Manual Setting"
                    checked: true
                    disable: !panel.ready || !panel.exposureModeEnabled
                    enabled: !disable
                    onClicked: panel.chooseMode(0)
                }
            }
            Row {
                visible: !exposureAuto.checked
                spacing: 10
                height: 30
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 110
                    text: "Exposure Time"
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.secondary
                }
                SpinBox_QL {
                    id: exposureTime
                    objectName: "ispExposureTime"
                    anchors.verticalCenter: parent.verticalCenter
                    from: 1
                    to: 1000000
                    disable: !panel.ready || !panel.exposureTimeEnabled
                    onClicked: (value) => panel.sendTime(Utils.ISP_EXPOSURE_TIME, value)
                    onEditingFinished: {
                        let v = parseInt(text, 10)
                        if (isNaN(v))
                            v = 0
                        value = Math.max(from, Math.min(to, v))
                        text = value
                        panel.sendTime(Utils.ISP_EXPOSURE_TIME, value)
                    }
                }
                Dropdown_QL {
                    id: timeUnitChoice
                    objectName: "ispExposureTimeUnit"
                    width: 64
                    model: ["µs", "ms"]
                    currentIndex: panel.timeUnit
                    onActivated: (index) => panel.setUnit(index)
                }
            }
            ControlSlider {
                id: gain
                objectName: "ispGain"
                visible: !exposureAuto.checked
                label: "Gain"
                from: 1
                to: 64
                value: 20
                locked: !exposureManual.checked
                onMoved: (value) => panel.send(Utils.ISP_EXPOSURE_GAIN, value)
            }
            Column {
                visible: exposureAuto.checked
                width: parent.width
                Row {
                    spacing: 6
                    height: 26
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Exposure Time Range"
                        font.family: "Arial"
                        font.pixelSize: 13
                        color: Colors.secondary
                    }
                    ToolTip {
                        id: exposureInformation
                        objectName: "ispExposureInformation"
                        anchors.verticalCenter: parent.verticalCenter
                        // The pop-up is open while the icon is hovered.
                        readonly property bool popupShown: source === hoverSource
                        text: (panel.timeUnit === 1 ? panel.currentExposureTime / 1000 + " ms"
                                                    : panel.currentExposureTime + " µs")
                              + " / Gain: " + panel.currentExposureGain
                    }
                    Dropdown_QL {
                        objectName: "ispExposureRangeUnit"
                        width: 64
                        model: ["µs", "ms"]
                        currentIndex: panel.timeUnit
                        onActivated: (index) => panel.setUnit(index)
                    }
                }
                Row {
                    spacing: 6
                    height: 30
                    Number_TextField {
                        id: minimumField
                        objectName: "ispExposureMinimumField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 70
                        height: 22
                        disable: !panel.ready || !panel.exposureRangeEnabled
                        readOnly: disable
                        onEditingFinished: {
                            let v = parseInt(text, 10)
                            if (isNaN(v))
                                v = 0
                            v = Math.max(exposureRange.from, Math.min(exposureRange.to, v))
                            exposureRange.first.value = v
                            if (exposureRange.second.value < v)
                                exposureRange.second.value = v
                            text = v
                            panel.sendTime(Utils.ISP_EXPOSURE_MIN, v)
                        }
                    }
                    RangeSlider_QL {
                        id: exposureRange
                        objectName: "ispExposureRange"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 220
                        from: 1
                        to: 1000000
                        first.value: 1
                        second.value: 1000000
                        disable: !panel.ready || !panel.exposureRangeEnabled
                        enabled: !disable
                        first.onMoved: {
                            minimumField.text = Math.round(first.value)
                            panel.sendTime(Utils.ISP_EXPOSURE_MIN, Math.round(first.value))
                        }
                        second.onMoved: {
                            maximumField.text = Math.round(second.value)
                            panel.sendTime(Utils.ISP_EXPOSURE_MAX, Math.round(second.value))
                        }
                    }
                    Number_TextField {
                        id: maximumField
                        objectName: "ispExposureMaximumField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 70
                        height: 22
                        disable: !panel.ready || !panel.exposureRangeEnabled
                        readOnly: disable
                        onEditingFinished: {
                            let v = parseInt(text, 10)
                            if (isNaN(v))
                                v = 0
                            v = Math.max(exposureRange.from, Math.min(exposureRange.to, v))
                            exposureRange.second.value = v
                            if (exposureRange.first.value > v)
                                exposureRange.first.value = v
                            text = v
                            panel.sendTime(Utils.ISP_EXPOSURE_MAX, v)
                        }
                    }
                }
            }
        }
    }

    Expander {
        id: imageAdjustSection
        objectName: "ispImageAdjustSection"
        title: "Image Adjust"
        subtitleText: "Real-time dynamic adjustment"
        width: parent.width
        onExpandChanged: panel.ispImageAdjustExpandChanged(expand)
        Column {
            width: parent.width
            Repeater {
                id: adjustRepeater
                model: panel.adjustControls
                ControlSlider {
                    required property var modelData
                    objectName: "isp" + modelData.name
                    label: modelData.name
                    hoverLabel: modelData.hover || ""
                    scale: 10
                    from: modelData.from
                    to: modelData.to
                    onMoved: (value) => panel.send(modelData.property, value)
                }
            }
            ControlSlider {
                id: jpegQuality
                objectName: "ispJpegQuality"
                visible: panel.pixelFormat === "MJPG"
                label: "Mjpg Quality"
                from: 0
                to: 255
                onMoved: (value) => panel.send(Utils.ISP_JPEG_QUALITY, value)
            }
            Row {
                spacing: 10
                height: 30
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 110
                    text: "Filter"
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.secondary
                }
                Dropdown_QL {
                    id: filter
                    objectName: "ispFilter"
                    width: 200
                    model: ["Normal", "Black and White", "Grayscale", "Negative", "Sketch"]
                    disable: !panel.ready || !panel.filterEnabled
                    enabled: !disable
                    onActivated: (index) => panel.send(Utils.ISP_SPECIAL_EFFECT_MODE, panel.filterValues[index])
                }
            }
            Row {
                spacing: 10
                height: 30
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 110
                    text: "Flick Mode"
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.secondary
                }
                Dropdown_QL {
                    id: flick
                    objectName: "ispFlick"
                    width: 200
                    model: ["Disable", "50Hz", "60Hz", "AUTO"]
                    disable: !panel.ready || !panel.flickEnabled
                    enabled: !disable
                    onActivated: (index) => panel.send(Utils.ISP_FLICK_MODE, panel.flickValues[index])
                }
            }
        }
    }

    Expander {
        id: regionSection
        objectName: "ispRegionSection"
        title: "Region of Interest"
        width: parent.width
        Column {
            width: parent.width
            Repeater {
                id: regionRepeater
                model: panel.regionControls
                ControlSlider {
                    required property var modelData
                    objectName: "isp" + modelData.name
                    label: modelData.name
                    scale: 10
                    from: modelData.from
                    to: modelData.to
                    onMoved: (value) => panel.send(modelData.property, value)
                }
            }
            Text {
                text: "Flip"
                font.family: "Arial"
                font.pixelSize: 13
                color: Colors.secondary
            }
            Row {
                spacing: 6
                Repeater {
                    model: ["Normal", "Horizontal Flip", "Vertical Flip", "180° Rotate"]
                    Button_QL {
                        required property int index
                        required property string modelData
                        objectName: "ispFlip" + index
                        text: modelData
                        checkable: true
                        checked: panel.flipMode === index
                        enabled: panel.ready && panel.flipEnabled
                        // The shown choice follows the camera, not the click.
                        onClicked: {
                            panel.chooseFlip(index)
                            checked = Qt.binding(() => panel.flipMode === index)
                        }
                    }
                }
            }
            GridChoice {
                objectName: "ispGrid"
            }
        }
    }
}
