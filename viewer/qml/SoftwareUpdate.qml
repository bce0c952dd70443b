import QtQuick
import QtQuick.Controls.Universal
import "../components"
import "update_rules.js" as UpdateRules

// The Software Update Manager: the update state, the channel and the update preferences.
Window {
    id: softwareUpdate

    property bool getBeta: kyveroViewer.getBetaUpdate()

    title: "Software Update Manager"
    width: 400
    height: titleBar.height + 230
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    ChildWindowTitleBar {
        id: titleBar
        window: softwareUpdate
        title: "Software Update Manager"
    }

    Column {
        x: 10
        y: titleBar.height + 10
        spacing: 10

        Rectangle {
            width: 380
            height: 50
            color: "transparent"
            border.color: Colors.primary
            Row {
                x: 10
                y: 6
                spacing: 6
                Image {
                    objectName: "statusImage"
                    source: window.appHasNewVersion ? "/assets/update_error.svg" : "/assets/update_successful.svg"
                    height: 15
                    fillMode: Image.PreserveAspectFit
                }
                Text {
                    objectName: "statusText"
                    text: window.appHasNewVersion ? "Update ready to download" : "You're up to date"
                    font.family: "Arial"
                    font.pixelSize: 12
                    font.bold: true
                    color: Colors.primary
                }
            }
            Button_QL {
                objectName: "updateButton"
                x: parent.width - width - 10
                y: 6
                width: 80
                height: 22
                text: "Update"
                visible: window.appHasNewVersion
                enabled: !window.appUpdaterOpen
                onClicked: {
                    if (window.os === "windows") {
                        window.openAppUpdater().startUpdate()
                    } else {
                        Qt.openUrlExternally(UpdateRules.address(kyveroViewer, "downloadPage",
                                                                 "https://www.kyvero.invalid/download/linux"))
                    }
                }
            }
            Text {
                objectName: "updateLine"
                x: 10
                y: 30
                width: parent.width - 20
                elide: Text.ElideRight
                font.family: "Arial"
                font.pixelSize: 12
                color: Colors.primary
                text: window.appHasNewVersion
                    ? "An update for KyveroViewer is available: Version "
                      + window.updateInfo[UpdateRules.chosenEntryKey(softwareUpdate.getBeta)].version
                    : "KyveroViewer " + window.version + " is currently the newest version available"
            }
        }

        Rectangle {
            width: 380
            height: 150
            color: "transparent"
            border.color: Colors.primary
            Column {
                x: 10
                y: 8
                spacing: 6
                Text {
                    text: "Preferences"
                    font.family: "Arial"
                    font.pixelSize: 13
                    font.bold: true
                    color: Colors.primary
                }
                CheckBox_QL {
                    objectName: "autoCheckBox"
                    text: "Automatically check for KyveroViewer updates"
                    checked: kyveroViewer.getAutoCheckUpdate()
                    onClicked: kyveroViewer.setAutoCheckUpdate(checked)
                }
                CheckBox_QL {
                    objectName: "popUpBox"
                    text: "Pop-up notifications when KyveroViewer has updates"
                    checked: kyveroViewer.getPopUpUpdate()
                    onClicked: kyveroViewer.setPopUpUpdate(checked)
                }
                CheckBox_QL {
                    objectName: "betaBox"
                    text: "KyveroViewer beta version"
                    checked: kyveroViewer.getBetaUpdate()
                    onClicked: {
                        kyveroViewer.setBetaUpdate(checked)
                        softwareUpdate.getBeta = checked
                        window.recomputeAppHasNewVersion()
                    }
                }
                Button_QL {
                    objectName: "checkButton"
                    text: "Check for updates"
                    width: 120
                    height: 22
                    onClicked: {
                        window.isManualCheckUpdate = true
                        kyveroViewer.checkUpdate()
                    }
                }
            }
        }
    }

    Component.onCompleted: window.centreOnWindow(softwareUpdate)
}
