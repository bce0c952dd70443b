import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/components"

// The main window until the full one exists: slot 0's device list.
ApplicationWindow {
    id: window
    visible: true
    width: 800
    height: 480
    title: "KyveroViewer"
    color: Colors.background

    property var devices: []

    Connections {
        target: kyveroViewer
        function onDeviceListChanged(deviceList) {
            var rows = []
            for (var i = 0; i < deviceList.id.length; ++i)
                rows.push({ "id": deviceList.id[i], "name": deviceList.name[i] })
            window.devices = rows
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            spacing: 12
            Image {
                source: "qrc:/assets/logo.svg"
                sourceSize.width: 48
                sourceSize.height: 48
            }
            Label {
                text: "Cameras of slot 0"
                color: Colors.text
                font.pixelSize: 22
            }
        }

        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: window.devices
            spacing: 4
            delegate: Rectangle {
                width: ListView.view.width
                height: 36
                radius: 4
                color: Colors.panel
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    text: modelData.id + "  " + modelData.name
                    color: Colors.text
                }
            }
        }

        Label {
            visible: window.devices.length === 0
            text: "No camera found"
            color: Colors.text
        }
    }

    Component.onCompleted: kyveroViewer.getDeviceList(0)
}
