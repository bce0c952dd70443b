import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import com.quorlane.util
import "../components"

// Exports one stored profile of the focused camera to a JSON file.
Window {
    id: exportWindow

    property var profileNames: window.profilesName
    property bool available: false
    readonly property alias profileChoice: profileChoice
    readonly property alias saveButton: saveButton
    readonly property alias fileDialog: fileDialog

    title: "Export Profile"
    width: 360
    height: content.height + titleBar.height + 30
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    function refreshAvailable() {
        available = profileChoice.currentIndex >= 0 && kyveroViewer.isProfileAvailable(profileChoice.currentIndex)
    }
    // Called with the dialog's chosen URL.
    function exportTo(url) {
        kyveroViewer.exportProfile(profileChoice.currentIndex, window.urlToPath(url))
    }

    Component.onCompleted: {
        window.centreOnWindow(exportWindow)
        refreshAvailable()
    }

    Connections {
        target: kyveroViewer
        function onProfilesNameChanged() { exportWindow.refreshAvailable() }
        function onProfileChanged() { exportWindow.refreshAvailable() }
    }

    ChildWindowTitleBar {
        id: titleBar
        window: exportWindow
        title: "Export Profile"
    }

    Column {
        id: content
        x: 15
        y: titleBar.height + 15
        width: parent.width - 30
        spacing: 10

        Text {
            text: "Select the profile you want to export"
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 13
        }
        ChildWindowDropdown_QL {
            id: profileChoice
            objectName: "exportProfileChoice"
            width: parent.width
            model: exportWindow.profileNames
            currentIndex: window.settingsPage ? window.settingsPage.profileDropdown.currentIndex : -1
            onActivated: exportWindow.refreshAvailable()
        }
        Button_QL {
            id: saveButton
            objectName: "exportSave"
            text: "Save"
            enabled: window.cameraStatus === Utils.KY_CAM_STREAMING && !!window.devList && !!window.devList.id
                     && window.devList.id.length > 0 && exportWindow.available
            onClicked: exportWindow.openSaveDialog()
        }
    }

    function openSaveDialog() {
        fileDialog.currentFolder = window.folderUrl(kyveroViewer.getDownloadPath())
        // With its extension, so that the dialog sees a file it would replace.
        fileDialog.selectedFile = window.proposedFile(fileDialog.currentFolder, profileChoice.currentText + ".json")
        return saveWindow.run()
    }
    DialogWindow {
        id: saveWindow
        objectName: "exportSaveWindow"
        title: "Save profile as"
        opener: exportWindow
        suffix: "json"
        onFileChosen: (file) => exportWindow.exportTo(file)
        dialog: FileDialog {
            id: fileDialog
            fileMode: FileDialog.SaveFile
            nameFilters: ["Json files (*.json)"]
            defaultSuffix: "json"
        }
    }
}
