import QtQuick
import "../components"
import "update_rules.js" as UpdateRules

// The About window: the maker, the product, the versions and the maker's web address.
Window {
    id: about

    readonly property string makerSite: UpdateRules.address(kyveroViewer, "makerSite", "https://www.kyvero.invalid")

    title: "KyveroViewer"
    width: 400
    height: 230
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    ChildWindowTitleBar {
        id: titleBar
        window: about
        title: "KyveroViewer"
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: titleBar.height + 25
        spacing: 12

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            Image { source: "/assets/logo_Quorlane_blue.svg"; height: 22; fillMode: Image.PreserveAspectFit }
            Rectangle { width: 2; height: 35; color: Colors.primary; anchors.verticalCenter: parent.verticalCenter }
            Image {
                source: "/assets/logo_KyveroViewer_blue.svg"
                height: 17
                fillMode: Image.PreserveAspectFit
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            objectName: "versionText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Version " + window.version
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }
        Text {
            objectName: "sdkText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "KyveroSDK " + window.sdkVersion
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }
        Text {
            objectName: "siteText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: about.makerSite
            font.family: "Arial"
            font.pixelSize: 13
            font.underline: true
            color: Colors.primary
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(about.makerSite)
            }
        }
    }

    Component.onCompleted: window.centreOnWindow(about)
}
