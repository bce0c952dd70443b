import QtQuick
import QtQuick.Controls.Universal
import "../components"

// How to report a problem: export the report and mail it to the maker.
Window {
    id: report

    readonly property string supportMail: {
        const configured = kyveroViewer.getSettingValue("supportMail")
        return configured ? configured : "support@quorlane.example"
    }
    readonly property string mailLink: "mailto:" + supportMail
        + "?subject=" + encodeURIComponent("KyveroViewer issue report")
        + "&body=" + encodeURIComponent("Hi Support,\n\n<Please add camera model, log information and issue description here.>")

    title: "Report issue"
    width: 360
    height: content.height + titleBar.height + 30
    // A dialog-type window: the window system keeps it above the main window it is transient for.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: Colors.secondary
    visible: true

    readonly property bool onLinux: window.os === "linux"

    ChildWindowTitleBar {
        id: titleBar
        window: report
        title: "Report issue"
        doubleClickResize: report.onLinux
        dragWindow: report.onLinux
    }

    Column {
        id: content
        x: 15
        y: titleBar.height + 15
        width: parent.width - 30
        spacing: 10

        component Line: Text {
            width: parent.width
            wrapMode: Text.Wrap
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 13
        }

        Line { text: "Please send mail to " }
        TextEdit {
            width: parent.width
            text: report.supportMail
            readOnly: true
            selectByMouse: true
            color: Colors.primary
            font.family: "Arial"
            font.pixelSize: 13
            font.bold: true
        }
        Line { text: "1. Export KyveroViewer report:" }
        Button_QL {
            objectName: "reportExport"
            text: "Export"
            onClicked: window.openReportDialog(report)
        }
        Line { text: "2. Add the KyveroViewer report to the attached file" }
        Line { text: "3. Describe what issue have you encountered" }
        Button_QL {
            visible: !window.isARM
            text: "Open Mail App"
            onClicked: Qt.openUrlExternally(report.mailLink)
        }
    }

    Component.onCompleted: window.centreOnWindow(report)
}
