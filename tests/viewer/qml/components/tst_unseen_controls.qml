import QtQuick
import QtTest
import "qrc:/components"

// A control the user cannot see or that is greyed takes no key, whatever held the focus before.
Item {
    id: scene
    width: 800
    height: 500

    Expander {
        id: section
        width: 300
        title: "Section"
        expand: true
        Column {
            spacing: 4
            Button_QL { id: sectionButton; text: "Delete" }
            Slider_QL { id: sectionSlider; from: 0; to: 10; stepSize: 1; value: 5 }
            RadioButton_QL { id: sectionRadio; text: "Enable" }
            Dropdown_QL { id: sectionDropdown; width: 200; model: ["a", "b", "c"]; currentIndex: 0 }
            Number_TextField { id: sectionField }
        }
    }

    // A page of a stack that is not shown.
    Item {
        id: page
        x: 320
        width: 200
        height: 100
        Button_QL { id: pageButton; text: "Set" }
    }

    // Greyed controls: shown, but not for use.
    Column {
        x: 320
        y: 150
        spacing: 4
        RadioButton_QL { id: greyRadio; text: "Shown elsewhere"; disable: true }
        CheckBox_QL { id: greyCheck; text: "Beta"; disable: true }
        Slider_QL { id: greySlider; from: 0; to: 10; stepSize: 1; value: 5; disable: true }
        Dropdown_QL { id: greyDropdown; width: 200; model: ["a", "b", "c"]; currentIndex: 0; disable: true }
    }

    Button_QL { id: elsewhere; x: 600; y: 400; text: "Elsewhere" }

    SignalSpy { id: buttonSpy; target: sectionButton; signalName: "clicked" }
    SignalSpy { id: pageSpy; target: pageButton; signalName: "clicked" }
    SignalSpy { id: fieldSpy; target: sectionField; signalName: "editingFinished" }

    TestCase {
        name: "UnseenControls"
        when: windowShown

        // What a key can change on each control.
        function stateOf(name) {
            switch (name) {
            case "button": return buttonSpy.count
            case "slider": return sectionSlider.value
            case "radio": return sectionRadio.checked
            case "dropdown": return sectionDropdown.currentIndex
            case "field": return fieldSpy.count
            case "page": return pageSpy.count
            case "greyRadio": return greyRadio.checked
            case "greyCheck": return greyCheck.checked
            case "greySlider": return greySlider.value
            case "greyDropdown": return greyDropdown.currentIndex
            }
            fail("no control " + name)
        }
        function control(name) {
            return { button: sectionButton, slider: sectionSlider, radio: sectionRadio, dropdown: sectionDropdown,
                     field: sectionField, page: pageButton, greyRadio: greyRadio, greyCheck: greyCheck,
                     greySlider: greySlider, greyDropdown: greyDropdown }[name]
        }

        function init() {
            section.expand = true
            page.visible = true
            sectionSlider.value = 5
            sectionRadio.checked = false
            sectionDropdown.currentIndex = 0
            sectionField.text = "3"
            greyRadio.checked = false
            greyCheck.checked = false
            greySlider.value = 5
            greyDropdown.currentIndex = 0
            buttonSpy.clear()
            pageSpy.clear()
            elsewhere.forceActiveFocus()
        }

        // hide: how the control leaves the screen ("" stays shown: the key must act there).
        function test_keysOfUnseenControls_data() {
            const rows = []
            const keys = { button: Qt.Key_Space, slider: Qt.Key_Right, radio: Qt.Key_Space, dropdown: Qt.Key_Down,
                           field: Qt.Key_Return }
            for (const name of Object.keys(keys)) {
                rows.push({ tag: name + " shown", name: name, key: keys[name], hide: "", acts: true })
                rows.push({ tag: name + " folded by its header", name: name, key: keys[name], hide: "header", acts: false })
                rows.push({ tag: name + " folded by the page", name: name, key: keys[name], hide: "property", acts: false })
            }
            // Arrow keys on a folded slider, either way; Space on a button of a page not shown.
            rows.push({ tag: "slider folded, Left", name: "slider", key: Qt.Key_Left, hide: "header", acts: false })
            rows.push({ tag: "page shown", name: "page", key: Qt.Key_Space, hide: "", acts: true })
            rows.push({ tag: "page hidden, Space", name: "page", key: Qt.Key_Space, hide: "page", acts: false })
            return rows
        }
        function test_keysOfUnseenControls(data) {
            const item = control(data.name)
            item.forceActiveFocus()
            verify(item.activeFocus)
            if (data.hide === "header")
                mouseClick(section, 20, 15)
            else if (data.hide === "property")
                section.expand = false
            else if (data.hide === "page")
                page.visible = false
            if (data.hide === "header" || data.hide === "property")
                verify(!section.expand)
            fieldSpy.clear()
            const before = stateOf(data.name)
            keyClick(data.key)
            keyClick(data.key)
            if (data.acts)
                verify(stateOf(data.name) !== before, data.name + " took no key while shown")
            else
                compare(stateOf(data.name), before)
        }

        // A folded section's controls are out of the Tab order; its header keeps the focus it took.
        function test_foldedSectionHoldsNoFocus() {
            sectionButton.forceActiveFocus()
            mouseClick(section, 20, 15)
            verify(!sectionButton.activeFocus)
            verify(section.activeFocus)
            mouseClick(section, 20, 15)
            verify(section.expand)
            verify(!sectionButton.activeFocus)
            keyClick(Qt.Key_Space)
            compare(buttonSpy.count, 0)
        }

        function test_greyedControlsTakeNoKey_data() {
            return [
                { tag: "radio", name: "greyRadio", key: Qt.Key_Space },
                { tag: "check box", name: "greyCheck", key: Qt.Key_Space },
                { tag: "slider", name: "greySlider", key: Qt.Key_Right },
                { tag: "drop-down", name: "greyDropdown", key: Qt.Key_Down },
            ]
        }
        function test_greyedControlsTakeNoKey(data) {
            const item = control(data.name)
            const before = stateOf(data.name)
            // Neither given the focus outright nor reached by Tab.
            item.forceActiveFocus()
            verify(!item.activeFocus)
            for (let i = 0; i < 12; ++i) {
                keyClick(Qt.Key_Tab)
                verify(!item.activeFocus, "reached by Tab")
            }
            item.forceActiveFocus()
            keyClick(data.key)
            compare(stateOf(data.name), before)
            // Its value stays, and it takes keys once it is no longer greyed.
            item.disable = false
            item.forceActiveFocus()
            keyClick(data.key)
            verify(stateOf(data.name) !== before)
            item.disable = true
        }
    }
}
