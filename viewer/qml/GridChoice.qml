import QtQuick
import "../components"

// The "Grid" drop-down of both control panels: the overlay of the tiles.
Row {
    spacing: 10
    height: 30
    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: 110
        text: "Grid"
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary
    }
    Dropdown_QL {
        objectName: parent.objectName + "Dropdown"
        width: 200
        model: ["Off", "Rule of Thirds", "Golden Ratio", "Crosshairs", "Square"]
        currentIndex: window.gridTool
        onActivated: (index) => {
            kyveroViewer.gridTool = index
            window.gridTool = index
        }
    }
}
