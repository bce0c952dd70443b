import QtQuick

// The light child windows' collapsible section, with a subtitle and an optional lock.
Expander {
    property bool canChangeExpand: true
    property string subtitle: ""

    lineColor: Colors.primary
    titleColor: Colors.primary
    toggleable: canChangeExpand
    subtitleText: subtitle
}
