import QtQuick
import QtTest
import "qrc:/components"

Item {
    id: scene
    width: 800
    height: 400

    ImageButton {
        id: imageButton
        x: 10
        y: 10
        width: 32
        height: 32
        normalSource: "/assets/close_normal.svg"
        hoverSource: "/assets/close_mouseover.svg"
        pressSource: "/assets/close_click.svg"
        selectedNormalSource: "/assets/maxwindow_normal.svg"
        selectedHoverSource: "/assets/maxwindow_mouseover.svg"
        selectedPressSource: "/assets/maxwindow_click.svg"
        disableSource: "/assets/navItem_disable.svg"
    }
    SignalSpy { id: imageClickedSpy; target: imageButton; signalName: "clicked" }

    CheckBox_QL {
        id: checkBox
        x: 10
        y: 60
        text: "check"
    }

    Dropdown_QL {
        id: dropdown
        x: 10
        y: 100
        width: 160
        model: ["alpha", "beta", "gamma"]
        placeholderText: "Select camera"
        currentIndex: -1
    }
    SignalSpy { id: dropdownSpy; target: dropdown; signalName: "clicked" }

    Expander {
        id: expander
        x: 250
        y: 10
        width: 200
        title: "Section"
        Rectangle { width: 200; height: 50; color: "red" }
    }
    ChildWindowExpander {
        id: lockedExpander
        x: 250
        y: 200
        width: 200
        title: "Locked"
        subtitle: "sub"
        canChangeExpand: false
        Rectangle { width: 200; height: 40 }
    }

    NavBar {
        id: navBar
        x: 10
        y: 300
        NavItem { id: tab0; text: "Setting"; selected: true; onClicked: (item) => navBar.handleItemClicked(item) }
        NavItem { id: tab1; text: "Tools"; onClicked: (item) => navBar.handleItemClicked(item) }
        NavItem { id: tab2; text: "Simulation"; onClicked: (item) => navBar.handleItemClicked(item) }
        Component.onCompleted: selectedItem = tab0
    }

    Number_TextField { id: numberField; x: 10; y: 150 }

    ListView_QL {
        id: versions
        x: 400
        y: 250
        currentUse: "2.0"
        model: [{ version: "1.0" }, { version: "2.0" }]
    }
    SignalSpy { id: versionSpy; target: versions; signalName: "clicked" }

    Progress_QL { id: progress; msg: "Updating" }

    Button_QL { id: choiceButton; x: 620; y: 10; width: 100; height: 30; text: "Normal"; checkable: true }

    // A scroll view whose content is taller than it, with a field at its right edge.
    ScrollView_QL {
        id: scrolled
        x: 620
        y: 100
        width: 140
        height: 80
        Column {
            width: scrolled.availableWidth
            Repeater {
                model: 6
                Rectangle { width: parent.width; height: 30; color: "white" }
            }
        }
    }
    ScrollView_QL {
        id: shortView
        x: 620
        y: 190
        width: 140
        height: 80
        Rectangle { width: shortView.availableWidth; height: 30 }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function init() {
            imageButton.disable = false
            imageButton.isSelected = false
            imageClickedSpy.clear()
        }

        function test_imageButtonPrecedence_data() {
            return [
                { tag: "normal", selected: false, disable: false, hover: false, press: false, source: "close_normal" },
                { tag: "hover", selected: false, disable: false, hover: true, press: false, source: "close_mouseover" },
                { tag: "press", selected: false, disable: false, hover: true, press: true, source: "close_click" },
                { tag: "selected", selected: true, disable: false, hover: false, press: false, source: "maxwindow_normal" },
                { tag: "selected hover", selected: true, disable: false, hover: true, press: false, source: "maxwindow_mouseover" },
                { tag: "selected press", selected: true, disable: false, hover: true, press: true, source: "maxwindow_click" },
                { tag: "disabled beats press", selected: true, disable: true, hover: true, press: true, source: "navItem_disable" },
            ]
        }
        function test_imageButtonPrecedence(data) {
            mouseMove(imageButton, 16, 16)
            mouseMove(scene, 590, 390, 10)
            tryVerify(() => !imageButton.hovered)
            imageButton.isSelected = data.selected
            imageButton.disable = data.disable
            if (data.hover)
                mouseMove(imageButton, 16, 16)
            if (data.press)
                mousePress(imageButton, 16, 16)
            tryVerify(() => imageButton.currentSource.toString().endsWith("/assets/" + data.source + ".svg"),
                      1000, data.source)
            if (data.press)
                mouseRelease(imageButton, 16, 16)
        }

        function test_imageButtonClickTakesFocusUnlessIgnored() {
            numberField.forceActiveFocus()
            imageButton.ignoreFocus = true
            mouseClick(imageButton)
            verify(numberField.activeFocus)
            imageButton.ignoreFocus = false
            mouseClick(imageButton)
            verify(imageButton.activeFocus)
            compare(imageClickedSpy.count, 2)
            compare(imageClickedSpy.signalArguments[0][0], imageButton)
        }

        function test_disabledControlsSwallowClicks() {
            imageButton.disable = true
            mouseClick(imageButton)
            compare(imageClickedSpy.count, 0)

            checkBox.checked = true
            checkBox.disable = true
            mouseClick(checkBox)
            verify(checkBox.checked)
            checkBox.disable = false
            mouseClick(checkBox)
            verify(!checkBox.checked)
        }

        function test_dropdownPlaceholderAndCounter() {
            dropdown.counter = true
            dropdown.currentIndex = -1
            compare(dropdown.displayText, "Select camera")
            compare(dropdown.contentItem.color, Colors.disableGary)
            dropdown.currentIndex = 1
            compare(dropdown.displayText, "2.beta")
            dropdown.counter = false
            compare(dropdown.displayText, "beta")
        }

        function test_dropdownChoiceEmitsClicked() {
            dropdown.currentIndex = -1
            dropdownSpy.clear()
            mouseClick(dropdown)
            tryVerify(() => dropdown.popup.opened)
            const list = dropdown.popup.contentItem
            tryVerify(() => list.count === 3)
            tryVerify(() => list.itemAtIndex(2) !== null)
            const entry = list.itemAtIndex(2)
            mouseClick(entry)
            compare(dropdownSpy.count, 1)
            compare(dropdownSpy.signalArguments[0][0], 2)
            compare(dropdown.currentIndex, 2)
        }

        function test_expanderToggles() {
            compare(expander.expand, false)
            const closedHeight = expander.height
            mouseClick(expander, 20, 15)
            compare(expander.expand, true)
            verify(expander.height > closedHeight)
            mouseClick(expander, 20, 15)
            compare(expander.expand, false)
            expander.disable = true
            mouseClick(expander, 20, 15)
            compare(expander.expand, false)
            expander.disable = false
        }

        function test_childWindowExpanderLock() {
            mouseClick(lockedExpander, 20, 15)
            compare(lockedExpander.expand, false)
            lockedExpander.canChangeExpand = true
            mouseClick(lockedExpander, 20, 15)
            compare(lockedExpander.expand, true)
        }

        function test_navBarSelectsIndex() {
            mouseClick(tab2)
            compare(navBar.selectedIndex, 2)
            verify(tab2.selected)
            verify(!tab0.selected)
            mouseClick(tab1)
            compare(navBar.selectedIndex, 1)
            verify(!tab2.selected)
            compare(navBar.selectedItem, tab1)
        }

        function test_numberFieldAcceptsDecimalsOnly_data() {
            return [
                { tag: "integer", text: "12", ok: true },
                { tag: "negative decimal", text: "-1.5", ok: true },
                { tag: "leading point", text: ".5", ok: true },
                { tag: "final point", text: "1.", ok: false },
                { tag: "two points", text: "1.2.3", ok: false },
                { tag: "letters", text: "1a", ok: false },
                { tag: "minus only", text: "-", ok: false },
                { tag: "empty", text: "", ok: true },
            ]
        }
        function test_numberFieldAcceptsDecimalsOnly(data) {
            numberField.text = data.text
            compare(numberField.acceptableInput, data.ok)
        }

        // A chosen button looks chosen: the pressed ground and a white frame.
        function test_checkedButtonLooksChosen() {
            choiceButton.checked = false
            waitForRendering(choiceButton)
            const plain = grabImage(choiceButton)
            choiceButton.checked = true
            waitForRendering(choiceButton)
            const chosen = grabImage(choiceButton)
            verify(!plain.equals(chosen))
            compare(String(chosen.pixel(choiceButton.width / 2, 4)), String(Colors.tertiaryClick))
            compare(String(plain.pixel(choiceButton.width / 2, 4)), String(Colors.tertiary))
            compare(String(chosen.pixel(choiceButton.width / 2, 0)), String(Qt.color("white")))
            choiceButton.checked = false
        }

        // The bar takes its own strip beside the content and shows only when needed.
        function test_scrollBarBesideTheContent() {
            const bar = scrolled.bar
            verify(bar.visible)
            compare(bar.width, 5)
            verify(bar.x >= scrolled.leftPadding + scrolled.availableWidth,
                   "bar at " + bar.x + ", content to " + (scrolled.leftPadding + scrolled.availableWidth))
            verify(bar.x + bar.width <= scrolled.width)
            verify(!shortView.bar.visible)
            compare(shortView.availableWidth, shortView.width)
        }

        function test_listMarksVersionInUse() {
            tryVerify(() => versions.count === 2)
            const row = versions.itemAtIndex(1)
            compare(row.children[0].text, "2.0 (now)")
            compare(versions.itemAtIndex(0).children[0].text, "1.0")
            mouseClick(row)
            compare(versions.currentIndex, 1)
            compare(versionSpy.count, 1)
            compare(versionSpy.signalArguments[0][0].version, "2.0")
        }

        function test_progressShowsOutcomeFor1500ms() {
            progress.startProgress()
            verify(progress.visible)
            verify(progress.running)
            progress.failed()
            verify(progress.visible)
            verify(!progress.running)
            verify(progress.resultSource.toString().endsWith("update_error.svg"))
            wait(1000)
            verify(progress.visible)
            tryCompare(progress, "visible", false, 1500)
        }
    }
}
