import QtQuick

// The USB controller's firmware window.
FirmwareUpdateList {
    bridge: true
}
