import QtQuick
import QtQuick.Controls.Universal
import com.quorlane.util
import "../components"

// One control of a camera panel: label, slider and number field. The slider
// works in the camera's integers; a floating control shows them divided by
// `scale`. It knows nothing of cameras: values come in by setReport and go
// out by `moved`.
Item {
    id: row

    property string label
    property string hoverLabel: ""
    property string unit: ""
    property bool endLabels: false
    property real from: 0
    property real to: 10
    property real stepSize: 1
    property real value: 0
    property int scale: 1
    property bool controlEnabled: false
    // Automatic mode: the slider is locked and the field may show "Auto".
    property bool locked: false
    property bool showAuto: false
    // False after a report that the camera's value could not be read: no value is shown.
    property bool known: true
    readonly property bool ready: window.cameraStatus === Utils.KY_CAM_STREAMING
        && !!window.devList && !!window.devList.id && window.devList.id.length > 0
    readonly property bool operable: controlEnabled && !locked && ready
    readonly property alias slider: slider
    readonly property alias field: field

    signal moved(real value)

    width: parent ? parent.width : 400
    height: endLabels ? 46 : 34

    function shownValue(v) {
        return scale === 1 ? String(Math.round(v)) : (v / scale).toFixed(1)
    }
    function refreshField() {
        field.text = !known ? "" : showAuto ? "Auto" : shownValue(value)
    }
    function setReport(minimum, maximum, step, current) {
        known = true
        from = minimum
        to = maximum
        stepSize = step === 0 ? 1 : step
        value = Math.max(from, Math.min(to, Math.round(current / stepSize) * stepSize))
        slider.value = value
        refreshField()
    }
    // The value is unknown: the field stays empty and the slider has no handle.
    function clear() {
        known = false
        refreshField()
    }
    // The field's text as a value: integers by parseInt, floats by their text;
    // what is not a number counts as an empty field (0).
    function acceptText(text) {
        let v
        if (scale === 1) {
            v = parseInt(text, 10)
            if (isNaN(v))
                v = 0
            v = Math.max(from, Math.min(to, v))
            v = Math.max(from, Math.min(to, Math.round(v / stepSize) * stepSize))
        } else {
            v = text === "" ? 0 : Number(text)
            if (!isFinite(v))
                v = 0
            v = Math.max(from, Math.min(to, Math.round(v * scale)))
        }
        value = v
        slider.value = v
        refreshField()
        moved(v)
    }

    onShowAutoChanged: refreshField()

    Text {
        id: caption
        anchors.left: parent.left
        anchors.verticalCenter: field.verticalCenter
        width: 110
        text: captionArea.containsMouse && row.hoverLabel !== "" ? row.hoverLabel : row.label
        elide: Text.ElideRight
        font.family: "Arial"
        font.pixelSize: 13
        color: row.operable ? Colors.secondary : Colors.disableGary
        MouseArea {
            id: captionArea
            anchors.fill: parent
            hoverEnabled: true
        }
    }
    Slider_QL {
        id: slider
        objectName: row.objectName + "Slider"
        anchors.left: caption.right
        anchors.right: field.left
        anchors.rightMargin: 8
        anchors.verticalCenter: field.verticalCenter
        from: row.from
        to: row.to
        stepSize: row.stepSize
        // Reports and edits set it directly; before them it shows the panel's start value.
        value: row.value
        handle.visible: row.known
        disable: !row.operable
        enabled: row.operable
        onMoved: {
            row.value = value
            row.refreshField()
            row.moved(value)
        }
    }
    Number_TextField {
        id: field
        objectName: row.objectName + "Field"
        anchors.right: unitText.left
        anchors.rightMargin: 4
        y: 6
        width: 60
        height: 22
        disable: !row.operable
        readOnly: !row.operable
        text: row.known ? row.shownValue(row.value) : ""
        onEditingFinished: row.acceptText(text)
    }
    Text {
        id: unitText
        anchors.right: parent.right
        anchors.verticalCenter: field.verticalCenter
        width: row.unit === "" ? 0 : 16
        text: row.unit
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary
    }
    Text {
        objectName: row.objectName + "From"
        visible: row.endLabels
        anchors.left: slider.left
        anchors.top: slider.bottom
        anchors.topMargin: -4
        text: row.shownValue(row.from) + row.unit
        font.family: "Arial"
        font.pixelSize: 11
        color: Colors.secondary
    }
    Text {
        objectName: row.objectName + "To"
        visible: row.endLabels
        anchors.right: slider.right
        anchors.top: slider.bottom
        anchors.topMargin: -4
        text: row.shownValue(row.to) + row.unit
        font.family: "Arial"
        font.pixelSize: 11
        color: Colors.secondary
    }
}
