import QtQuick

// Busy overlay of the firmware windows: a turning circle while working, then the outcome for 1.5 s.
Item {
    id: root

    property string msg: ""
    readonly property bool running: spinner.visible
    property url resultSource: ""
    property bool resultIsError: false
    // While nothing is written yet (a download) the work can be left: a Cancel
    // button shows, and the top inset (the window's title bar with its close
    // button) stays usable.
    property bool cancelable: false
    property int topInset: 0
    readonly property bool canCancel: cancelable && running && visible

    signal cancelRequested()

    anchors.fill: parent
    anchors.topMargin: canCancel ? topInset : 0
    visible: false
    z: 10

    function startProgress() {
        resultTimer.stop()
        resultSource = ""
        visible = true
    }
    function showResult(source, isError) {
        resultSource = source
        resultIsError = isError
        visible = true
        resultTimer.restart()
    }
    function failed() { showResult("/assets/update_error.svg", true) }
    function success() { showResult("/assets/update_successful.svg", false) }
    function successReplug() { showResult("/assets/update_replug.svg", false) }

    Timer {
        id: resultTimer
        interval: 1500
        onTriggered: {
            root.visible = false
            root.resultSource = ""
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Colors.primary
        opacity: 0.4
    }
    // Blocks every input underneath.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            height: 80
            width: 80
            sourceSize: Qt.size(160, 160)
            source: "/assets/update_circle_progress.svg"
            visible: root.resultSource.toString() === ""
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: spinner.visible && root.visible
            }
        }
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 80
            width: 80
            sourceSize: Qt.size(160, 160)
            source: root.resultSource
            visible: !spinner.visible
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.msg
            color: Colors.white
            font.family: "Arial"
            font.pixelSize: root.resultIsError && !spinner.visible ? 18 : 16
        }
        Button_QL {
            objectName: "cancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Cancel"
            visible: root.canCancel
            onClicked: root.cancelRequested()
        }
    }
}
