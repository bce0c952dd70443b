import QtQuick
import QtQuick.Controls.Universal

// A one-line text field on the light ground.
TextField {
    id: root

    property alias backgroundColor: ground.color

    placeholderText: "Enter description"
    font.family: "Arial"
    font.pixelSize: 13
    color: Colors.primary
    background: Rectangle {
        id: ground
        implicitHeight: 24
        color: Colors.secondary
        border.color: Colors.primary
    }
}
