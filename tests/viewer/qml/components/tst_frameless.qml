import QtQuick
import QtTest
import com.quorlane.frameless
import "qrc:/components"

Item {
    id: scene
    width: 800
    height: 300

    Window {
        id: frameWindow
        width: 600
        height: 200
        flags: Qt.Window | Qt.FramelessWindowHint
        TitleBar { id: titleBar; window: frameWindow }
        ResizeTool { id: resizeTool; targetWindow: frameWindow }
    }

    TestCase {
        name: "FramelessLayer"
        when: windowShown

        function test_titleBarAreaLeavesHitTestVisibleItemsClickable() {
            frameWindow.show()
            tryVerify(() => frameWindow.visible)
            frameWindow.FramelessHelper.titleBarItem = titleBar
            compare(frameWindow.FramelessHelper.titleBarItem, titleBar)
            const close = titleBar.closeItem
            const onClose = close.mapToItem(null, 16, 16)
            verify(frameWindow.FramelessHelper.isInTitleBarDraggableArea(Qt.point(100, 10)))
            verify(frameWindow.FramelessHelper.isInTitleBarDraggableArea(onClose))
            frameWindow.FramelessHelper.setHitTestVisible(close)
            verify(frameWindow.FramelessHelper.isHitTestVisible(close))
            verify(!frameWindow.FramelessHelper.isInTitleBarDraggableArea(onClose))
            verify(frameWindow.FramelessHelper.isInTitleBarDraggableArea(Qt.point(100, 10)))
            // below the title bar is the page, not the frame
            verify(!frameWindow.FramelessHelper.isInTitleBarDraggableArea(Qt.point(100, 100)))
            frameWindow.FramelessHelper.setHitTestVisible(close, false)
            verify(frameWindow.FramelessHelper.isInTitleBarDraggableArea(onClose))
        }

        function test_resizeGripsHideWhenMaximisedOrDisabled() {
            frameWindow.showNormal()
            tryVerify(() => resizeTool.visible)
            resizeTool.disable = true
            verify(!resizeTool.visible)
            resizeTool.disable = false
            frameWindow.showMaximized()
            tryVerify(() => !resizeTool.visible)
            frameWindow.showNormal()
            tryVerify(() => resizeTool.visible)
        }

        function test_maximiseButtonTogglesRestoreState() {
            frameWindow.showNormal()
            titleBar.zoomin = false
            mouseClick(titleBar.zoomItem)
            tryCompare(frameWindow, "visibility", Window.Maximized)
            mouseClick(titleBar.zoomItem)
            tryCompare(frameWindow, "visibility", Window.Windowed)
        }
    }
}
