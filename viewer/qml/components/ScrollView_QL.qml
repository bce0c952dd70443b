import QtQuick
import QtQuick.Controls.Universal

// A scroll view with a thin vertical bar, shown only when the content overflows
// (or always, with alwaysShowBar). The bar takes its own strip beside the content,
// so it never covers a field or a drop-down's arrow.
ScrollView {
    id: root

    property bool alwaysShowBar: false
    readonly property alias bar: verticalBar
    readonly property int barGap: 4
    readonly property bool barShown: alwaysShowBar || contentHeight > height - topPadding - bottomPadding

    clip: true
    rightPadding: barShown ? verticalBar.width + barGap : 0
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical: ScrollBar {
        id: verticalBar
        parent: root
        x: root.width - width
        y: root.topPadding
        height: root.availableHeight
        width: 5
        policy: ScrollBar.AlwaysOn
        visible: root.barShown
        contentItem: Rectangle {
            implicitWidth: 5
            color: verticalBar.pressed ? "#91AEBC" : verticalBar.hovered ? "#C5DEEA" : "#B6CCD9"
        }
        background: Rectangle { color: "#3e3a39" }
    }
}
