pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The voicemail screen's content, one of five states: no mailbox, loading, load error, no
// messages, or the list (with the offline banner while the last load failed). It reads only
// its inputs and hands every action to the screen.
Item {
    id: root

    // False only when the profile is known and has no mailbox.
    required property bool hasMailbox
    required property bool loaded
    // The last load's failure; empty when it succeeded.
    required property string loadError
    // The rows: a VoicemailRowsModel over the mailbox's messages.
    required property VoicemailRowsModel messages
    required property int count
    required property VoicemailPlayer player
    // The expanded message's id; empty when none.
    property string expandedId

    signal reload()
    signal expandToggled(string messageId)
    signal play(string messageId)
    signal callBack(string caller)
    signal toggleRead(string messageId)
    signal deleteRequested(string messageId)

    enum Content {
        NoMailbox,
        Loading,
        LoadError,
        NoMessages,
        List
    }
    readonly property int content: !hasMailbox ? VoicemailList.NoMailbox
                                   : !loaded ? VoicemailList.Loading
                                   : count === 0 && loadError !== "" ? VoicemailList.LoadError
                                   : count === 0 ? VoicemailList.NoMessages
                                   : VoicemailList.List

    // The context menu's message and its state when the menu opened.
    property string menuId
    property var menuCaller
    property bool menuUnread
    // The Menu of VoicemailMenu.qml, made by openMenu(); none until then.
    property var menu: null

    function openMenu(row: VoicemailRow, at: point) {
        menuId = row.messageId;
        menuCaller = row.caller;
        menuUnread = row.unread;
        if (!menu && !makeMenu())
            return;
        const p = row.mapToItem(root, at.x, at.y);
        menu.popup(root, p.x, p.y);
    }

    // The context menu is made on the first right-click: until then the screen carries no menu,
    // nor loads Qt Quick Controls for it.
    function makeMenu(): bool {
        const component = Qt.createComponent(Qt.resolvedUrl("VoicemailMenu.qml"));
        if (component.status !== Component.Ready) {
            console.warn(component.errorString());
            return false;
        }
        menu = component.createObject(root, {
            playing: Qt.binding(() => root.player.current === root.menuId && root.player.playing),
            unread: Qt.binding(() => root.menuUnread),
            canCallBack: Qt.binding(() => root.menuCaller !== undefined && root.menuCaller !== "")
        });
        menu.playChosen.connect(() => root.play(root.menuId));
        menu.readChosen.connect(() => root.toggleRead(root.menuId));
        menu.callBackChosen.connect(() => root.callBack(root.menuCaller));
        menu.deleteChosen.connect(() => root.deleteRequested(root.menuId));
        return true;
    }

    // The states a list mostly never shows are made when they first come.
    MadeWhenShown {
        anchors.fill: parent
        shown: root.content === VoicemailList.NoMailbox
        component: EmptyStateView {
            objectName: "noMailbox"
            anchors.fill: parent
            title: qsTr("No mailbox")
            icon: "voicemail"
            description: qsTr("Your account has no mailbox in palvox KQ.")
        }
    }

    SkeletonList {
        objectName: "skeleton"
        anchors.fill: parent
        visible: root.content === VoicemailList.Loading
        rows: 5
    }

    MadeWhenShown {
        anchors.fill: parent
        shown: root.content === VoicemailList.LoadError
        component: LoadErrorView {
            objectName: "loadError"
            anchors.fill: parent
            message: root.loadError
            onRetry: root.reload()
        }
    }

    MadeWhenShown {
        anchors.fill: parent
        shown: root.content === VoicemailList.NoMessages
        component: EmptyStateView {
            objectName: "noMessages"
            anchors.fill: parent
            title: qsTr("No messages")
            icon: "voicemail"
            description: qsTr("Voicemail messages appear here.")
        }
    }

    MadeWhenShown {
        id: banner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        shown: root.content === VoicemailList.List && root.loadError !== ""
        z: 1
        component: StaleBanner {
            objectName: "staleBanner"
            width: parent.width
            onRetry: root.reload()
        }
    }

    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        anchors.topMargin: banner.visible ? banner.height + 4 : 0
        visible: root.content === VoicemailList.List
        clip: true
        focus: true
        // One Tab stop: its current row takes the focus, Up and Down move it, and the row with
        // the focus is kept in view.
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.messages
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Voicemail")
        onActiveFocusChanged: {
            if (activeFocus)
                positionViewAtIndex(currentIndex, ListView.Contain);
        }

        delegate: VoicemailRow {
            id: row
            required property int index
            width: ListView.view.width
            focus: ListView.isCurrentItem
            expanded: root.expandedId === messageId
            player: root.player
            onToggleExpanded: {
                list.currentIndex = index;
                root.expandToggled(messageId);
            }
            onPlay: root.play(messageId)
            onCall: root.callBack(caller)
            onMenuRequested: at => root.openMenu(row, at)
            Keys.onReturnPressed: root.expandToggled(messageId)
            Keys.onEnterPressed: root.expandToggled(messageId)
            Keys.onSpacePressed: root.play(messageId)
            Keys.onDeletePressed: root.deleteRequested(messageId)
            Keys.onMenuPressed: root.openMenu(row, Qt.point(row.width / 2, 20))
        }
    }

    ListScrollBar {
        flickable: list
    }
}
