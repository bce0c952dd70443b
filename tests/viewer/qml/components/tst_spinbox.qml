import QtQuick
import QtTest
import "qrc:/components"

Item {
    id: scene
    width: 400
    height: 200

    SpinBox_QL {
        id: spin
        x: 10
        y: 10
    }
    SignalSpy { id: clickedSpy; target: spin; signalName: "clicked" }

    TestCase {
        name: "SpinBox_QL"
        when: windowShown

        function init() {
            spin.from = 0
            spin.to = 100000
            spin.value = 0
            spin.disable = false
            clickedSpy.clear()
        }

        // minus button, field, plus button
        function minus() { return spin.children[0] }
        function plus() { return spin.children[2] }

        function test_clickSteps() {
            spin.value = 5
            mouseClick(plus())
            compare(spin.value, 6)
            compare(spin.text, "6")
            mouseClick(minus())
            mouseClick(minus())
            compare(spin.value, 4)
            compare(clickedSpy.count, 3)
            compare(clickedSpy.signalArguments[2][0], 4)
        }

        function test_limitStillEmitsUnchangedValue_data() {
            return [
                { tag: "upper", value: 100000, button: "plus" },
                { tag: "lower", value: 0, button: "minus" },
            ]
        }
        function test_limitStillEmitsUnchangedValue(data) {
            spin.value = data.value
            mouseClick(data.button === "plus" ? plus() : minus())
            compare(spin.value, data.value)
            compare(clickedSpy.count, 1)
            compare(clickedSpy.signalArguments[0][0], data.value)
        }

        function test_holdRepeatsEvery100msUntilRelease() {
            spin.value = 10
            const button = plus()
            mousePress(button)
            // press-and-hold fires after 350 ms, then one step per 100 ms
            tryVerify(() => clickedSpy.count >= 1, 1000)
            const start = Date.now()
            const first = clickedSpy.count
            tryVerify(() => clickedSpy.count >= first + 3, 1000)
            const elapsed = Date.now() - start
            verify(elapsed >= 250, "three repeats took " + elapsed + " ms")
            mouseRelease(button)
            const stopped = clickedSpy.count
            wait(300)
            compare(clickedSpy.count, stopped)
            compare(spin.value, 10 + stopped)
        }

        function test_disabledSwallowsClicksAndKeepsValue() {
            spin.value = 7
            spin.disable = true
            mouseClick(plus())
            mouseClick(minus())
            compare(spin.value, 7)
            compare(clickedSpy.count, 0)
        }
    }
}
