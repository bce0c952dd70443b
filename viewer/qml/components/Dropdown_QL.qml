import QtQuick
import QtQuick.Controls.Universal

// A drop-down list opening directly below; optionally numbers its entries.
ComboBox {
    id: root

    property bool bold: false
    property bool disable: false
    // Greyed for the keyboard too: a disabled look alone would still take Space and the arrow keys.
    enabled: !disable
    property bool counter: false
    property color backgroundColor: Colors.primary
    property string placeholderText: ""
    // Light variant for the child windows: items on the light ground.
    property bool lightStyle: false
    property color fieldColor: backgroundColor
    property color fieldTextColor: Colors.secondary
    property alias fieldText: shown

    readonly property string shownText: currentIndex < 0 ? placeholderText
        : (counter ? (currentIndex + 1) + "." + currentText : currentText)

    signal clicked(int idx)

    implicitHeight: 26
    font.family: "Arial"
    font.pixelSize: 13
    font.bold: bold
    displayText: shownText
    onActivated: (index) => root.clicked(index)

    function entryText(index, modelData, model) {
        const text = textRole ? (Array.isArray(root.model) ? modelData[textRole] : model[textRole]) : modelData
        return (counter ? (index + 1) + "." : "") + text
    }

    contentItem: Text {
        id: shown
        leftPadding: 8
        rightPadding: root.indicator.width + 4
        text: root.shownText
        font: root.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: root.disable || root.currentIndex < 0 ? Colors.disableGary : root.fieldTextColor
    }
    indicator: Image {
        x: root.width - width - 6
        y: (root.height - height) / 2
        width: 12
        height: 12
        source: root.lightStyle && root.fieldTextColor === Colors.primary ? "/assets/arrow_down_dark.svg"
                                                                        : "/assets/arrow_down.svg"
        rotation: root.lightStyle && root.popup.visible ? 180 : 0
    }
    background: Rectangle {
        implicitWidth: 140
        color: root.fieldColor
        border.color: root.disable ? Colors.disableGary : Colors.secondary
        border.width: 1
    }
    delegate: ItemDelegate {
        id: entry
        width: root.width - 2
        height: 26
        highlighted: root.highlightedIndex === index
        contentItem: Text {
            text: root.entryText(index, modelData, model)
            font: root.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: root.lightStyle && !entry.highlighted && !entry.pressed ? Colors.primary : Colors.white
        }
        background: Rectangle {
            color: entry.pressed ? "#D44A1A" : entry.highlighted ? "#F46323"
                 : root.lightStyle ? Colors.secondary : Colors.primary
        }
    }
    popup: Popup {
        y: root.height
        width: root.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 260)
        // The list sits inside the 1-pixel frame, so the frame stays visible.
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
        }
        background: Rectangle {
            objectName: "popupFrame"
            color: root.lightStyle ? Colors.secondary : Colors.primary
            border.color: root.lightStyle ? Colors.primary : Colors.secondary
            border.width: 1
        }
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
