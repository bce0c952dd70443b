import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// A button drawn by images: disabled, pressed, hovered and normal looks, each
// in a selected and an unselected variant.
Item {
    id: root

    property alias sourceSize: image.sourceSize
    property bool isSelected: false
    property bool shadow: false
    property bool disable: false
    property bool ignoreFocus: false
    property bool popMsg: false
    property string popText: ""

    property url normalSource
    property url hoverSource
    property url pressSource
    property url selectedNormalSource
    property url selectedHoverSource
    property url selectedPressSource
    property url disableSource

    readonly property alias pressed: mouseArea.pressed
    readonly property alias hovered: mouseArea.containsMouse
    readonly property url currentSource: {
        if (disable)
            return disableSource
        if (mouseArea.pressed)
            return isSelected ? selectedPressSource : pressSource
        if (mouseArea.containsMouse)
            return isSelected ? selectedHoverSource : hoverSource
        return isSelected ? selectedNormalSource : normalSource
    }

    signal clicked(var button)
    signal pressAndHold(var button)
    signal released(var button)
    signal exited(var button)

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
        source: root.currentSource
        fillMode: Image.PreserveAspectFit
        visible: !root.shadow
    }

    DropShadow {
        anchors.fill: image
        source: image
        visible: root.shadow
        horizontalOffset: 0
        verticalOffset: 2
        radius: 6
        samples: 13
        color: "#80000000"
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        pressAndHoldInterval: 350
        onClicked: {
            if (!root.ignoreFocus)
                root.forceActiveFocus()
            root.clicked(root)
        }
        onPressAndHold: root.pressAndHold(root)
        onReleased: root.released(root)
        onEntered: {
            if (root.popMsg)
                popup.open()
        }
        onExited: {
            popup.close()
            root.exited(root)
        }
    }

    Popup {
        id: popup
        y: 25
        padding: 4
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: Colors.secondary }
        contentItem: Text {
            text: root.popText
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 12
        }
    }

    // Swallows every input while disabled.
    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
