pragma Singleton
import QtQuick

// The viewer's colours, shared by every page.
QtObject {
    readonly property color background: "#1e2127"
    readonly property color panel: "#2a2e36"
    readonly property color text: "#e6e6e6"
    readonly property color accent: "#3d8fd6"
}
