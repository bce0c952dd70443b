import QtQuick
import QtQuick.Controls.Universal
import "../components"

// A message window: "OK", or "Cancel" and "Confirm" when the choice is optional.
Window {
    id: alert

    property string titleText: ""
    property string contentText: ""
    property bool isOptional: false

    signal clicked()

    title: titleText
    width: 530
    height: column.height + 60
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    Column {
        id: column
        y: 30
        width: parent.width
        spacing: 14

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 80
            width: 80
            sourceSize: Qt.size(160, 160)
            source: "/assets/update_error.svg"
        }
        Text {
            width: parent.width - 40
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: alert.titleText
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            width: parent.width - 40
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: alert.contentText
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 14
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 20
            Button_QL {
                visible: !alert.isOptional
                text: "OK"
                onClicked: alert.close()
            }
            Button_QL {
                visible: alert.isOptional
                text: "Cancel"
                onClicked: alert.close()
            }
            Button_QL {
                visible: alert.isOptional
                text: "Confirm"
                onClicked: {
                    alert.clicked()
                    alert.close()
                }
            }
        }
    }

    Component.onCompleted: window.centreOnWindow(alert)
}
