import QtQuick

// A collapsible section: a 30-high header whose click shows or hides the content.
Rectangle {
    id: root

    required property string title
    property bool disable: false
    property bool expand: false
    property bool dropdownStyle: false
    property alias dropdownStyleBorder: bodyBorder
    default property alias content: body.data

    // Set by the light variant.
    property color lineColor: Colors.secondary
    property color titleColor: Colors.secondary
    property bool toggleable: true
    property string subtitleText: ""

    color: "transparent"
    implicitWidth: 300
    implicitHeight: header.height + (expand ? body.childrenRect.height : 0)
    height: implicitHeight
    clip: true

    Item {
        id: header
        width: parent.width
        height: 30

        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                text: root.title
                font.family: "Arial"
                font.pixelSize: 13
                font.bold: true
                color: root.disable ? Colors.disableGary : root.titleColor
            }
            Text {
                anchors.baseline: parent.children[0].baseline
                visible: root.subtitleText !== ""
                text: root.subtitleText
                font.family: "Arial"
                font.pixelSize: 10
                color: Colors.disableGary
            }
        }
        Image {
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            source: root.lineColor === Colors.primary ? "/assets/arrow_down_dark.svg" : "/assets/arrow_down.svg"
            rotation: root.expand ? 180 : 0
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: root.lineColor
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (!root.disable && root.toggleable) {
                    // The clicked header holds the focus: a control of the folded body would keep it and take keys.
                    root.forceActiveFocus(Qt.MouseFocusReason)
                    root.expand = !root.expand
                }
            }
        }
    }

    Item {
        id: body
        y: header.height
        width: parent.width
        height: childrenRect.height
        visible: root.expand
    }

    Rectangle {
        id: bodyBorder
        y: header.height
        width: parent.width
        height: body.height
        visible: root.dropdownStyle && root.expand
        color: "transparent"
        border.color: root.lineColor
        border.width: 1
    }

    MouseArea {
        anchors.fill: parent
        visible: root.disable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
}
