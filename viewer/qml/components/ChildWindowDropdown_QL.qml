import QtQuick

// The drop-down of the light child windows; its arrow turns while the list is open.
Dropdown_QL {
    property bool isBlackBackground: false

    lightStyle: true
    fieldColor: isBlackBackground ? Colors.primary : Colors.secondary
    fieldTextColor: isBlackBackground ? Colors.secondary : Colors.primary
}
