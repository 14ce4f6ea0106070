pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The Recents section: the merged call history, newest first. It shows placeholder rows until
// the first page has come, the failure with "Try again" when there is nothing to show, "No
// calls yet" when there is nothing at all, else the list: with the banner over it while the
// last load failed, and a progress row at its end while a page loads.
//
// It reads nothing global: the owner binds the history's state and rows and answers the
// signals, so a test can drive every state.
Rectangle {
    id: root

    // The rows (RecentsModel or any model with its roles): callId, remote, title, subtitle,
    // missed, incoming, voicemail, date, hasDate, picture.
    required property var model
    required property bool loading
    required property bool hasLoaded
    // The last load's failure; empty when it succeeded.
    required property string lastError
    // The phone is setting up a call (the spinner of the row that started it).
    property bool startingCall: false

    // The newest page (shown, "Try again", the banner, a pull or Ctrl+R).
    signal reloadRequested()
    // The page after the last row, asked once when that row comes into view.
    signal loadMoreRequested()
    // Call back: a dialable number, never empty.
    signal callRequested(string number)

    // One of "loading", "error", "empty", "list".
    readonly property string content: list.count === 0 && !hasLoaded
                                      ? (lastError !== "" && !loading ? "error" : "loading")
                                      : list.count === 0 ? "empty" : "list"
    // The last row the next page was asked for; forgotten by a reload.
    property string askedId
    // The row whose call button started the call being set up.
    property string callingId

    function reload() {
        askedId = "";
        reloadRequested();
    }

    function callBack(id: string, remote: string) {
        const number = Format.dialable(remote);
        if (number === "")
            return;
        callingId = id;
        callRequested(number);
    }

    function checkPaging() {
        if (content !== "list")
            return;
        const last = list.itemAtIndex(list.count - 1);
        const shown = last !== null && last.y + last.height > list.contentY
                      && last.y < list.contentY + list.height;
        const lastId = last !== null ? last.objectName.substring(5) : "";
        if (RecentsPaging.shouldLoadMore(shown, lastId, askedId)) {
            askedId = lastId;
            loadMoreRequested();
        }
    }

    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Recents")
    Component.onCompleted: reload()
    onStartingCallChanged: {
        if (!startingCall)
            callingId = "";
    }
    onContentChanged: pagingCheck.restart()

    // Rows added or a state changed: once the list has laid them out.
    Timer {
        id: pagingCheck
        objectName: "pagingCheck"
        interval: 0
        onTriggered: root.checkPaging()
    }

    Shortcut {
        sequences: ["Ctrl+R", "F5"]
        onActivated: root.reload()
    }

    ScreenTitle {
        id: heading
        objectName: "heading"
        x: 20
        y: 16
        text: qsTr("Recents")
    }

    Item {
        id: area
        anchors.top: heading.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        SkeletonList {
            objectName: "skeleton"
            anchors.fill: parent
            visible: root.content === "loading"
            rows: 8
        }

        // The states a list mostly never shows are made when they first come.
        MadeWhenShown {
            anchors.fill: parent
            shown: root.content === "error"
            component: LoadErrorView {
                objectName: "loadError"
                anchors.fill: parent
                message: root.lastError
                onRetry: root.reload()
            }
        }

        MadeWhenShown {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            shown: root.content === "empty"
            component: Column {
                objectName: "emptyState"
                width: parent.width
                spacing: Theme.spacing
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("No calls yet")

                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 36
                    name: "recents"
                    color: Theme.muted
                }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("No calls yet")
                    color: Theme.textPrimary
                    font: Theme.title
                }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("Calls you make or receive appear here.")
                    color: Theme.textSecondary
                    font: Theme.body
                }
            }
        }

        // Over the saved rows while the last load failed and none runs.
        MadeWhenShown {
            id: banner
            anchors.top: parent.top
            width: parent.width
            shown: root.content === "list" && root.lastError !== "" && !root.loading
            component: StaleBanner {
                objectName: "staleBanner"
                width: parent.width
                onRetry: root.reload()
            }
        }

        ListView {
            id: list
            objectName: "list"
            anchors.top: banner.visible ? banner.bottom : parent.top
            anchors.topMargin: banner.visible ? 8 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: progressRow.visible ? progressRow.top : parent.bottom
            // Kept while hidden: its count decides which of the states shows.
            visible: root.content === "list"
            clip: true
            model: root.model
            // Rows only for what is on screen, not a screenful more made ahead and kept: each
            // row holds its items, bindings and drawn nodes (~1.2 MB for the rows below the
            // fold). The paging check looks at the rows in view only.
            cacheBuffer: 0
            boundsBehavior: Flickable.DragAndOvershootBounds
            // One Tab stop: Tab gives the focus to the current row, Up and Down move it from
            // row to row, and Tab goes on past the list. The row with the focus is always in
            // view, also when the focus comes back with Shift+Tab after the list scrolled.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Recents")

            onActiveFocusChanged: {
                if (activeFocus)
                    positionViewAtIndex(currentIndex, ListView.Contain);
            }
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Home)
                    currentIndex = 0;
                else if (event.key === Qt.Key_End)
                    currentIndex = count - 1;
                else
                    return;
                positionViewAtIndex(currentIndex, ListView.Contain);
                event.accepted = true;
            }

            onContentYChanged: root.checkPaging()
            onCountChanged: pagingCheck.restart()
            onHeightChanged: root.checkPaging()
            // Rows laid out (they are after the count changes).
            onContentHeightChanged: pagingCheck.restart()
            // Pulled down past the top and let go: the newest page again.
            onDragEnded: {
                if (contentY < originY - 60)
                    root.reload();
            }

            delegate: CallableRow {
                id: row
                menuFont: Theme.body

                required property string callId
                required property string remote
                required property string title
                required property string subtitle
                required property bool missed
                required property bool incoming
                required property bool voicemail
                required property date date
                required property bool hasDate
                required property var picture

                required property int index

                objectName: "call-" + callId
                width: list.width
                // The list is the Tab stop; its current row holds the focus within it.
                activeFocusOnTab: false
                focus: ListView.isCurrentItem
                callEnabled: Format.dialable(remote) !== ""
                calling: root.startingCall && root.callingId === callId
                onCall: {
                    list.currentIndex = index;
                    root.callBack(callId, remote);
                }
                // Each row made checks whether the end has come into view.
                Component.onCompleted: pagingCheck.restart()

                RecentRow {
                    // Under the row's call button: the row paints its card background.
                    z: -1
                    name: row.title
                    statusLine: row.subtitle
                    missed: row.missed
                    incoming: row.incoming
                    voicemail: row.voicemail
                    date: row.date
                    hasDate: row.hasDate
                    picture: row.picture
                }
            }
        }

        // A page is being fetched: the row after the list's end.
        Item {
            id: progressRow
            objectName: "progressRow"
            anchors.bottom: parent.bottom
            width: parent.width
            height: 44
            visible: root.content === "list" && root.loading

            Spinner {
                anchors.centerIn: parent
                running: progressRow.visible
            }
        }
    }
}
