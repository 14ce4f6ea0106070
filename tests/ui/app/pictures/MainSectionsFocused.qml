import QtQuick
import Palvox.Ui.App
import Palvox.Services

// The sections reached with Tab while Directory is chosen: the ring on the chosen row.
RootView {
    id: scene
    width: 920
    height: 640
    sessionState: SessionState.SignedIn
    section: "directory"
    unreadVoicemailCount: 3
    waitingCallerCount: 0
    hasQueues: true
    phoneError: ""
    sessionError: ""
    // Grabbed once the list has the keyboard.
    property bool ready: false

    function named(item: Item, name: string): Item {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = named(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    Timer {
        running: true
        interval: 0
        onTriggered: {
            scene.named(scene, "sectionList").forceActiveFocus(Qt.TabFocusReason);
            scene.ready = true;
        }
    }
}
