import QtQuick
import QtQuick.Layouts

// A row of tabs; exactly one is selected.
RowLayout {
    id: root

    property var selectedItem: null
    property int selectedIndex: 0

    height: 35
    spacing: 0

    function handleItemClicked(item) {
        if (selectedItem && selectedItem !== item)
            selectedItem.selected = false
        item.selected = true
        selectedItem = item
        for (let i = 0; i < children.length; ++i) {
            if (children[i] === item) {
                selectedIndex = i
                break
            }
        }
    }
}
