import QtQuick
import QtQuick.Layouts

// Maker and product logos with a separator.
RowLayout {
    id: root

    property bool isSmallSize: false

    spacing: 10

    Image {
        source: "/assets/logo_Quorlane.svg"
        Layout.preferredHeight: root.isSmallSize ? 15 : 18
        Layout.preferredWidth: implicitWidth * Layout.preferredHeight / Math.max(1, implicitHeight)
        sourceSize.height: Layout.preferredHeight * 2
        fillMode: Image.PreserveAspectFit
    }
    Rectangle {
        color: Colors.white
        Layout.preferredWidth: 2
        Layout.preferredHeight: root.isSmallSize ? 26 : 33
    }
    Image {
        source: "/assets/logo_KyveroViewer.svg"
        Layout.preferredHeight: root.isSmallSize ? 12 : 14
        Layout.preferredWidth: implicitWidth * Layout.preferredHeight / Math.max(1, implicitHeight)
        sourceSize.height: Layout.preferredHeight * 2
        fillMode: Image.PreserveAspectFit
    }
}
