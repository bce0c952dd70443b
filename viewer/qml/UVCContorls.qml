import QtQuick
import QtQuick.Controls.Universal
import com.quorlane.util
import "../components"

// The standard UVC controls of the focused camera. Redrawn from the
// controller's reports; every change goes out as setUVCImageProcessingValue.
Column {
    id: panel

    property alias whiteBalanceExpand: whiteBalanceSection.expand
    property alias exposureExpand: exposureSection.expand
    property alias imageAdjustExpand: imageAdjustSection.expand

    signal uvcWhiteBalanceExpandChanged(bool expand)
    signal uvcExposureExpandChanged(bool expand)
    signal uvcImageAdjustExpandChanged(bool expand)

    // Image Adjust and Region of Interest: one slider per control.
    readonly property var adjustControls: [
        { name: "Contrast", property: Utils.UVC_CONTRAST, to: 10 },
        { name: "Saturation", property: Utils.UVC_SATURATION, to: 10 },
        { name: "Sharpness", property: Utils.UVC_SHARPNESS, to: 8 },
        { name: "Gamma", property: Utils.UVC_GAMMA, to: 15 },
        { name: "Brightness", property: Utils.UVC_BRIGHTNESS, to: 10 },
        { name: "Hue", property: Utils.UVC_HUE, to: 10 },
        { name: "Backlight", hover: "Backlight Compensation", property: Utils.UVC_BACKLIGHT_COMPENSATION, to: 10 },
        { name: "Focus", property: Utils.UVC_FOCUS, to: 10 },
        { name: "Iris", property: Utils.UVC_IRIS, to: 10 },
    ]
    readonly property var regionControls: [
        { name: "Zoom", property: Utils.UVC_ZOOM },
        { name: "Pan", property: Utils.UVC_PAN },
        { name: "Tilt", property: Utils.UVC_TILT },
        { name: "Roll", property: Utils.UVC_ROLL },
    ]
    readonly property bool ready: window.cameraStatus === Utils.KY_CAM_STREAMING
        && !!window.devList && !!window.devList.id && window.devList.id.length > 0

    spacing: 4

    function send(property, flag, value) {
        kyveroViewer.setUVCImageProcessingValue(property, flag, value)
    }

    // The slider row of a control, wherever it sits.
    function rowOf(property) {
        if (property === Utils.UVC_WHITEBALANCE)
            return cct
        if (property === Utils.UVC_EXPOSURE)
            return exposure
        if (property === Utils.UVC_GAIN)
            return gain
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

    function report(property, enable, min, max, step, value, flag) {
        if (property === Utils.UVC_COLORENABLE)
            return
        const row = rowOf(property)
        if (!row)
            return
        // Unreadable: no value and no mode is shown, none the camera may not hold.
        if (!enable) {
            row.controlEnabled = false
            row.clear()
            if (property === Utils.UVC_WHITEBALANCE) {
                whiteBalanceAuto.checked = false
                whiteBalanceManual.checked = false
            } else if (property === Utils.UVC_EXPOSURE) {
                exposureAuto.checked = false
                exposureManual.checked = false
            }
            return
        }
        // A range of one value: locked, showing that value.
        row.controlEnabled = min !== max
        if (property === Utils.UVC_WHITEBALANCE) {
            whiteBalanceAuto.checked = flag
            whiteBalanceManual.checked = !flag
            row.showAuto = flag
        } else if (property === Utils.UVC_EXPOSURE) {
            exposureAuto.checked = flag
            exposureManual.checked = !flag
            row.showAuto = flag
        } else if (property === Utils.UVC_GAIN) {
            exposureAuto.checked = flag
            exposureManual.checked = !flag
            row.showAuto = flag
        }
        row.setReport(min, max, step, value)
    }

    Connections {
        target: kyveroViewer
        function onUvcImageProcessingValueChanged(property, enable, min, max, step, value, flag) {
            panel.report(property, enable, min, max, step, value, flag)
        }
    }

    Expander {
        id: whiteBalanceSection
        objectName: "uvcWhiteBalanceSection"
        title: "White Balance"
        width: parent.width
        onExpandChanged: panel.uvcWhiteBalanceExpandChanged(expand)
        Column {
            width: parent.width
            Row {
                spacing: 20
                RadioButton_QL {
                    id: whiteBalanceAuto
                    objectName: "uvcWhiteBalanceAuto"
                    text: "Auto"
                    disable: !cct.controlEnabled || !panel.ready
                    enabled: !disable
                    onClicked: {
                        cct.showAuto = true
                        panel.send(Utils.UVC_WHITEBALANCE, true, cct.value)
                    }
                }
                RadioButton_QL {
                    id: whiteBalanceManual
                    objectName: "uvcWhiteBalanceManual"
                    text: "Manual Setting"
                    checked: true
                    disable: !cct.controlEnabled || !panel.ready
                    enabled: !disable
                    onClicked: {
                        cct.showAuto = false
                        panel.send(Utils.UVC_WHITEBALANCE, false, cct.value)
                    }
                }
            }
            ControlSlider {
                id: cct
                objectName: "uvcCct"
                label: "CCT"
                unit: "K"
                endLabels: true
                from: 2800
                to: 6500
                value: 2800
                locked: whiteBalanceAuto.checked
                onMoved: (value) => panel.send(Utils.UVC_WHITEBALANCE, false, value)
            }
        }
    }

    Expander {
        id: exposureSection
        objectName: "uvcExposureSection"
        title: "Exposure Control"
        width: parent.width
        onExpandChanged: panel.uvcExposureExpandChanged(expand)
        Column {
            width: parent.width
            Row {
                spacing: 20
                RadioButton_QL {
                    id: exposureAuto
                    objectName: "uvcExposureAuto"
                    text: "Auto"
                    disable: !exposure.controlEnabled || !panel.ready
                    enabled: !disable
                    onClicked: {
                        exposure.showAuto = true
                        gain.showAuto = true
                        panel.send(Utils.UVC_EXPOSURE, true, exposure.value)
                    }
                }
                RadioButton_QL {
                    id: exposureManual
                    objectName: "uvcExposureManual"
                    text: "Manual Setting"
                    checked: true
                    disable: !exposure.controlEnabled || !panel.ready
                    enabled: !disable
                    onClicked: {
                        exposure.showAuto = false
                        gain.showAuto = false
                        panel.send(Utils.UVC_EXPOSURE, false, exposure.value)
                    }
                }
            }
            ControlSlider {
                id: exposure
                objectName: "uvcExposure"
                label: "Exposure"
                from: 0
                to: 48
                locked: exposureAuto.checked
                onMoved: (value) => panel.send(Utils.UVC_EXPOSURE, false, value)
            }
            ControlSlider {
                id: gain
                objectName: "uvcGain"
                label: "Gain"
                from: 0
                to: 48
                value: 5
                locked: exposureAuto.checked
                onMoved: (value) => panel.send(Utils.UVC_GAIN, false, value)
            }
        }
    }

    Expander {
        id: imageAdjustSection
        objectName: "uvcImageAdjustSection"
        title: "Image Adjust"
        subtitleText: "Real-time dynamic adjustment"
        width: parent.width
        onExpandChanged: panel.uvcImageAdjustExpandChanged(expand)
        Column {
            width: parent.width
            Repeater {
                id: adjustRepeater
                model: panel.adjustControls
                ControlSlider {
                    required property var modelData
                    objectName: "uvc" + modelData.name
                    label: modelData.name
                    hoverLabel: modelData.hover || ""
                    to: modelData.to
                    onMoved: (value) => panel.send(modelData.property, false, value)
                }
            }
        }
    }

    Expander {
        id: regionSection
        objectName: "uvcRegionSection"
        title: "Region of Interest"
        width: parent.width
        Column {
            width: parent.width
            Repeater {
                id: regionRepeater
                model: panel.regionControls
                ControlSlider {
                    required property var modelData
                    objectName: "uvc" + modelData.name
                    label: modelData.name
                    onMoved: (value) => panel.send(modelData.property, false, value)
                }
            }
            GridChoice {
                objectName: "uvcGrid"
            }
        }
    }
}
