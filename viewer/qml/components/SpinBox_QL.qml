import QtQuick
import QtQuick.Controls.Universal

// An integer field between minus and plus buttons; holding a button repeats its step.
Item {
    id: root

    property int value: 0
    property int from: 0
    property int to: 100000
    property alias text: field.text
    property bool disable: false

    signal editingFinished()
    signal clicked(int value)

    implicitWidth: minusButton.width + field.width + plusButton.width + 8
    implicitHeight: 22

    function step(delta) {
        value = Math.max(from, Math.min(to, value + delta))
        field.text = value
        clicked(value)
    }

    Timer {
        id: repeatTimer
        property int delta: 0
        interval: 100
        repeat: true
        onTriggered: root.step(delta)
    }

    function startRepeat(delta) {
        repeatTimer.delta = delta
        root.step(delta)
        repeatTimer.start()
    }

    ImageButton {
        id: minusButton
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        disable: root.disable
        normalSource: "/assets/spin_minus_normal.svg"
        hoverSource: "/assets/spin_minus_mouseover.svg"
        pressSource: "/assets/spin_minus_click.svg"
        disableSource: "/assets/spin_minus_disable.svg"
        onClicked: root.step(-1)
        onPressAndHold: root.startRepeat(-1)
        onReleased: repeatTimer.stop()
        onExited: repeatTimer.stop()
    }

    TextField {
        id: field
        anchors.left: minusButton.right
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 70
        height: 22
        padding: 2
        maximumLength: 7
        readOnly: root.disable
        text: root.value
        horizontalAlignment: TextInput.AlignHCenter
        font.family: "Arial"
        font.pixelSize: 13
        color: root.disable ? Colors.disableGary : Colors.primary
        validator: IntValidator { locale: "en_US" }
        background: Rectangle { color: Colors.secondary }
        onEditingFinished: root.editingFinished()
    }

    ImageButton {
        id: plusButton
        anchors.left: field.right
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        disable: root.disable
        normalSource: "/assets/spin_plus_normal.svg"
        hoverSource: "/assets/spin_plus_mouseover.svg"
        pressSource: "/assets/spin_plus_click.svg"
        disableSource: "/assets/spin_plus_disable.svg"
        onClicked: root.step(1)
        onPressAndHold: root.startRepeat(1)
        onReleased: repeatTimer.stop()
        onExited: repeatTimer.stop()
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
