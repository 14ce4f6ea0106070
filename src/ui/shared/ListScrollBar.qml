import QtQuick
import Palvox.Ui

// A vertical scroll bar for a list or any other Flickable, in plain Qt Quick so the screens
// that show one need no Qt Quick Controls. Put it beside the Flickable (not inside it: a
// Flickable's children move with its content) and name it in `flickable`; it lays itself along
// the Flickable's right edge.
//
// It looks and behaves as the controls' basic scroll bar: a thin rounded handle, shown while
// the content moves, the pointer rests on the bar or drags it, and faded out 450 ms after.
// Dragging the handle scrolls; pressing the track beside the handle moves the handle's middle
// there and lets it be dragged on.
Item {
    id: root

    property Flickable flickable: null

    readonly property real size: flickable && flickable.height > 0
        ? Math.min(1, flickable.visibleArea.heightRatio) : 1
    readonly property real position: flickable ? flickable.visibleArea.yPosition : 0
    readonly property bool active: flickable !== null && size < 1
        && (flickable.movingVertically || pointer.containsMouse || pointer.pressed)

    // The track inside the padding, and the handle on it, never shorter than it is wide.
    readonly property real padding: 2
    readonly property real trackLength: height - 2 * padding
    readonly property real handleLength: Math.max(handle.width,
        Math.min(trackLength, size * trackLength))
    readonly property real handleTravel: trackLength - handleLength
    // How far the handle is along its travel, 0 at the top, 1 at the bottom (overshoot clamped).
    readonly property real visualPosition: size >= 1 ? 0
        : Math.max(0, Math.min(1, position / (1 - size)))

    // Scrolls so the handle stands at `fraction` of its travel.
    function scrollTo(fraction) {
        if (!flickable || size >= 1)
            return;
        const range = flickable.contentHeight - flickable.height;
        flickable.contentY = flickable.originY + Math.max(0, Math.min(1, fraction)) * range;
    }

    parent: flickable
    x: flickable ? flickable.width - width : 0
    y: 0
    z: 1
    width: handle.width + 2 * padding
    height: flickable ? flickable.height : 0
    visible: size < 1

    Accessible.role: Accessible.ScrollBar
    Accessible.name: qsTr("Scroll bar")

    Rectangle {
        id: handle

        x: root.padding
        y: root.padding + root.visualPosition * root.handleTravel
        width: 6
        height: root.handleLength
        radius: width / 2
        color: pointer.pressed ? Theme.scrollHandlePressed : Theme.scrollHandle
        opacity: 0.0

        states: State {
            name: "active"
            when: root.active
            PropertyChanges { handle.opacity: 0.75 }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { target: handle; property: "opacity"; duration: 200; to: 0.0 }
            }
        }
    }

    MouseArea {
        id: pointer

        // Where in the handle the press caught it, to keep that point under the pointer.
        property real grab: 0

        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        onPressed: mouse => {
            const inHandle = mouse.y >= handle.y && mouse.y < handle.y + handle.height;
            grab = inHandle ? mouse.y - handle.y : handle.height / 2;
            if (!inHandle)
                drag(mouse.y);
        }
        onPositionChanged: mouse => {
            if (pressed)
                drag(mouse.y);
        }
        onWheel: wheel => wheel.accepted = false

        function drag(y) {
            if (root.handleTravel > 0)
                root.scrollTo((y - grab - root.padding) / root.handleTravel);
        }
    }
}
