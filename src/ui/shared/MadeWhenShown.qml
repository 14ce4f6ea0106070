import QtQuick

// Holds a part of a screen that mostly never shows (a failure, an empty list, an offline
// banner): the part is made from `component` the first time `shown` holds, once that has settled
// (a list counts its rows only after its screen is complete, so a screen opened on rows passes
// through "empty" first), and then kept. The holder keeps the part's place among its siblings,
// in the Tab order too, shows it while `shown`, and is as high as the part while it shows,
// nothing else. The part places itself in the holder (`anchors.fill: parent`,
// `width: parent.width`).
Item {
    id: root

    property Component component
    property bool shown: false
    // The part; null until it is first shown.
    property Item item: null

    function make() {
        if (shown && !item && component)
            item = component.createObject(root) as Item;
    }

    visible: shown
    implicitWidth: shown && item ? item.implicitWidth : 0
    implicitHeight: shown && item ? item.implicitHeight : 0
    onShownChanged: settle.restart()
    Component.onCompleted: settle.restart()

    Timer {
        id: settle
        interval: 0
        onTriggered: root.make()
    }
}
