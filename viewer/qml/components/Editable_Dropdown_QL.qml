import QtQuick
import QtQuick.Controls.Universal

// A drop-down whose current entry can be renamed in place.
Dropdown_QL {
    id: root

    property bool isEditable: false

    signal editingFinished(string text)

    fieldText.visible: !isEditable

    function finishEditing() {
        if (!isEditable)
            return
        isEditable = false
        root.editingFinished(editor.text)
    }

    TextField {
        id: editor
        visible: root.isEditable
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - pencil.width - 20
        height: parent.height - 4
        padding: 2
        leftPadding: 8
        placeholderText: "Enter Profile Name"
        font: root.font
        color: Colors.primary
        validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9_-]*/ }
        background: Rectangle { color: Colors.secondary }
        onVisibleChanged: {
            if (visible) {
                text = root.currentText
                forceActiveFocus()
            }
        }
        onEditingFinished: root.finishEditing()
    }

    ImageButton {
        id: pencil
        objectName: "renameButton"
        anchors.right: parent.right
        anchors.rightMargin: 22
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        disable: root.disable || root.currentIndex < 0
        normalSource: "/assets/edit_normal.svg"
        hoverSource: "/assets/edit_mouseover.svg"
        pressSource: "/assets/edit_click.svg"
        disableSource: "/assets/edit_disable.svg"
        onClicked: {
            if (root.isEditable)
                root.finishEditing()
            else
                root.isEditable = true
        }
    }
}
