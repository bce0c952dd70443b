import QtQuick

// One entry inside an expander.
Rectangle {
    id: root

    required property string title
    property bool disable: false

    signal clicked()
    signal pressAndHold()
    signal released()
    signal exited()

    implicitWidth: 300
    height: 30
    color: disable ? Colors.primary
         : mouseArea.pressed ? Colors.tertiaryClick
         : mouseArea.containsMouse ? Colors.tertiary : Colors.primary

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font.family: "Arial"
        font.pixelSize: 13
        color: root.disable ? Colors.disableGary : (mouseArea.containsMouse ? Colors.white : Colors.secondary)
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        enabled: !root.disable
        onClicked: root.clicked()
        onPressAndHold: root.pressAndHold()
        onReleased: root.released()
        onExited: root.exited()
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
