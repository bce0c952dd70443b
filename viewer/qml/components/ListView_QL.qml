import QtQuick

// A list of versions; the one in use is marked " (now)".
ListView {
    id: root

    property bool bold: false
    property string currentUse: ""
    // On the light child windows the rows' text is dark until highlighted.
    property bool lightStyle: false

    signal clicked(var updateInfo)

    width: 180
    height: 120
    clip: true
    currentIndex: -1

    delegate: Rectangle {
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : 0
        height: 25
        color: root.currentIndex === index ? Colors.tertiary
             : rowMouse.containsMouse ? Colors.primaryHover : "transparent"
        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 6
            text: modelData.version + (modelData.version === root.currentUse ? " (now)" : "")
            font.family: "Arial"
            font.pixelSize: 13
            font.bold: root.bold
            color: root.lightStyle && root.currentIndex !== index && !rowMouse.containsMouse
                   ? Colors.primary : Colors.white
        }
        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                root.currentIndex = index
                root.clicked(modelData)
            }
        }
    }
}
