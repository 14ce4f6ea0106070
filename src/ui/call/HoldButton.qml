import QtQuick
import QtQuick.Controls.Basic

// A button that also knows a long press: held half a second without moving more than 10 points
// it runs `held`; the click of that same press then does nothing, so a hold gives exactly its
// own result. Without `holdable` it is a plain button.
AbstractButton {
    id: root

    property bool holdable: false
    property bool wasHeld: false
    property point pressedAt

    signal tapped()
    signal held()

    hoverEnabled: true
    Keys.onReturnPressed: root.tapped()
    Accessible.onPressAction: root.tapped()
    Keys.onEnterPressed: root.tapped()
    onPressed: {
        wasHeld = false;
        pressedAt = Qt.point(pressX, pressY);
        if (holdable)
            holdTimer.restart();
    }
    onPressXChanged: cancelWhenMoved()
    onPressYChanged: cancelWhenMoved()
    onReleased: holdTimer.stop()
    onCanceled: holdTimer.stop()
    onClicked: {
        if (!wasHeld)
            tapped();
        wasHeld = false;
    }

    function cancelWhenMoved() {
        if (holdTimer.running && Math.hypot(pressX - pressedAt.x, pressY - pressedAt.y) > 10)
            holdTimer.stop();
    }

    Timer {
        id: holdTimer
        interval: 500
        onTriggered: {
            root.wasHeld = true;
            root.held();
        }
    }
}
