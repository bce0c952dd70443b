import QtQuick

// The sensor module's firmware window.
FirmwareUpdateList {
    bridge: false
}
