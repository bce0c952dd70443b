import QtQuick
import QtQuick.Controls.Universal

// Read-only, selectable text on the light ground.
TextArea {
    id: root

    property int borderWidth: 1

    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.family: "Arial"
    font.pixelSize: 12
    color: Colors.primary
    background: Rectangle {
        color: Colors.secondary
        border.width: root.borderWidth
        border.color: Colors.primary
    }
}
