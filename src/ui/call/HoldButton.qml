import QtQuick
import Palvox.Ui

// A button that also knows a long press: held half a second without moving more than 10 points
// it runs `held`; the click of that same press then does nothing, so a hold gives exactly its
// own result. Without `holdable` it is a plain button. `background` and `contentItem` fill it,
// the one over the other.
ButtonBase {
    id: root

    property bool holdable: false
    property bool wasHeld: false
    property point pressedAt
    property Item background
    property Item contentItem

    signal tapped()
    signal held()

    activeFocusOnTab: false
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    onPressStarted: at => {
        wasHeld = false;
        pressedAt = at;
        if (holdable)
            holdTimer.restart();
    }
    onPressPointChanged: cancelWhenMoved()
    onPressEnded: holdTimer.stop()
    onClicked: {
        if (!wasHeld)
            tapped();
        wasHeld = false;
    }
    onBackgroundChanged: fill(background, -1)
    onContentItemChanged: fill(contentItem, 0)
    Component.onCompleted: {
        fill(background, -1);
        fill(contentItem, 0);
    }

    function fill(item: Item, z: real) {
        if (!item)
            return;
        item.parent = root;
        item.anchors.fill = root;
        item.z = z;
    }

    function cancelWhenMoved() {
        const moved = Math.hypot(pressPoint.x - pressedAt.x, pressPoint.y - pressedAt.y);
        if (holdTimer.running && moved > 10)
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
