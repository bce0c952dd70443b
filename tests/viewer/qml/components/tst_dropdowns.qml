import QtQuick
import QtTest
import "qrc:/components"

Item {
    id: scene
    width: 500
    height: 300

    Editable_Dropdown_QL {
        id: editable
        x: 10
        y: 10
        width: 220
        model: ["Daylight", "Night"]
        currentIndex: -1
        placeholderText: "No profile"
    }
    SignalSpy { id: editedSpy; target: editable; signalName: "editingFinished" }

    ChildWindowDropdown_QL {
        id: light
        x: 260
        y: 10
        width: 160
        counter: true
        model: ["one", "two"]
    }

    TestCase {
        name: "Dropdowns"
        when: windowShown

        function pencil() {
            for (let i = 0; i < editable.children.length; ++i) {
                if (editable.children[i].normalSource !== undefined)
                    return editable.children[i]
            }
            return null
        }
        function editor() {
            for (let i = 0; i < editable.children.length; ++i) {
                if (editable.children[i].placeholderText === "Enter Profile Name")
                    return editable.children[i]
            }
            return null
        }

        function test_pencilNeedsACurrentEntry() {
            editable.currentIndex = -1
            verify(pencil().disable)
            mouseClick(pencil())
            verify(!editable.isEditable)
            editable.currentIndex = 1
            verify(!pencil().disable)
        }

        function test_renameEmitsTheNewName() {
            editable.currentIndex = 0
            editedSpy.clear()
            mouseClick(pencil())
            verify(editable.isEditable)
            const field = editor()
            verify(field.visible)
            compare(field.text, "Daylight")
            field.selectAll()
            keyClick(Qt.Key_Delete)
            // blanks and points are refused
            for (const c of "Day_2 -b.")
                keyClick(c)
            compare(field.text, "Day_2-b")
            keyClick(Qt.Key_Return)
            verify(!editable.isEditable)
            compare(editedSpy.count, 1)
            compare(editedSpy.signalArguments[0][0], "Day_2-b")
        }

        function test_lightVariantNumbersEntriesAndTurnsItsArrow() {
            light.currentIndex = 1
            compare(light.displayText, "2.two")
            compare(light.indicator.rotation, 0)
            mouseClick(light)
            tryVerify(() => light.popup.opened)
            compare(light.indicator.rotation, 180)
            light.popup.close()
            tryVerify(() => !light.popup.visible)
            compare(light.indicator.rotation, 0)
        }
    }
}
