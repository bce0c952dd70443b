import QtQuick
import QtQuick.Controls

// An information icon that explains itself in a pop-up to its right while hovered.
Image {
    id: root

    property url imageSource: "/assets/info_normal.svg"
    property url hoverSource: "/assets/info_mouseover.svg"
    property int size: 14
    property int popupWidth: 170
    property string text: ""

    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    source: mouseArea.containsMouse ? hoverSource : imageSource

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: containsMouse ? popup.open() : popup.close()
    }

    Popup {
        id: popup
        x: root.width + 8
        y: (root.height - height) / 2
        width: root.popupWidth
        height: 30
        padding: 0
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: Colors.secondary }
        contentItem: Text {
            text: root.text
            leftPadding: 6
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 12
        }
        Triangle {
            x: -width
            y: (parent.height - height) / 2
            width: 6
            height: 12
            clip: true
            corner: 1
            color: Colors.secondary
        }
    }
}
