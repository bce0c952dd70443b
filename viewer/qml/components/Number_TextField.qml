import QtQuick
import QtQuick.Controls.Universal

// A field for a decimal number: optional minus, digits, at most one point, a final
// digit. An empty field is accepted too, so that emptying it finishes editing (the
// page reads it as 0).
TextField {
    id: root

    property bool disable: false

    width: 110
    height: 22
    padding: 2
    readOnly: disable
    font.family: "Arial"
    font.pixelSize: 13
    color: disable ? Colors.disableGary : Colors.primary
    validator: RegularExpressionValidator { regularExpression: /(-?[0-9]*\.?[0-9]*[0-9])?/ }
    background: Rectangle {
        color: Colors.secondary
        border.color: Colors.primary
    }
}
