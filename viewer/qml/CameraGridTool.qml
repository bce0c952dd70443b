import QtQuick

// Composition grid over the picture: 0 off, 1 rule of thirds, 2 golden ratio, 3 crosshairs, 4 square.
Item {
    id: grid

    property int tool: 0
    readonly property real lineWidth: 3

    // Each line as a rectangle {x, y, w, h} centred on its position.
    readonly property var lines: {
        const w = width
        const h = height
        const t = lineWidth
        const vertical = (fx) => ({ x: w * fx - t / 2, y: 0, w: t, h: h })
        const horizontal = (fy) => ({ x: 0, y: h * fy - t / 2, w: w, h: t })
        switch (tool) {
        case 1:
            return [vertical(1 / 3), vertical(2 / 3), horizontal(1 / 3), horizontal(2 / 3)]
        case 2:
            return [vertical(1.618 / 4.236), vertical(2.618 / 4.236),
                    horizontal(1.618 / 4.236), horizontal(2.618 / 4.236)]
        case 3:
            return [vertical(0.5), horizontal(0.5)]
        case 4: {
            const side = Math.min(w, h)
            const left = (w - side) / 2
            const top = (h - side) / 2
            return [{ x: left, y: top, w: side, h: t }, { x: left, y: top + side - t, w: side, h: t },
                    { x: left, y: top, w: t, h: side }, { x: left + side - t, y: top, w: t, h: side }]
        }
        default:
            return []
        }
    }

    Repeater {
        model: grid.lines
        Rectangle {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.w
            height: modelData.h
            color: "white"
            opacity: 0.6
        }
    }
}
