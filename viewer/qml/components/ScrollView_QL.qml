import QtQuick
import QtQuick.Controls.Universal

// A scroll view with a thin vertical bar, shown only when the content overflows.
ScrollView {
    id: root

    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical: ScrollBar {
        parent: root
        x: root.width - width
        y: root.topPadding
        height: root.availableHeight
        width: 5
        policy: ScrollBar.AlwaysOn
        visible: root.contentHeight > root.height
        contentItem: Rectangle {
            implicitWidth: 5
            color: parent.pressed ? "#91AEBC" : parent.hovered ? "#C5DEEA" : "#B6CCD9"
        }
        background: Rectangle { color: "#3e3a39" }
    }
}
