pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// One colleague, group or call flow as the directory lists it, the list's delegate itself: the
// avatar with the live presence dot, the name over the presence (when it says more than
// "available") or the e-mail address, and the extension, on the card colour; a row that calls
// the entry's extension (`call`). The entry's roles are its own required properties, read by the
// row's parts where they are shown: a reused row is handed each new entry once, not passed on
// from property to property.
Rectangle {
    id: root

    required property string entryId
    required property string name
    required property string email
    required property string extension
    // The live presence of the entry's id; empty while unknown (no dot, no status).
    required property string presence
    // The entry's picture reference (url and version) as one value; none: initials. A reused
    // row asks for the picture of its new entry only, never for its url with the version of the
    // entry before.
    required property var avatar
    readonly property string statusText: {
        switch (presence) {
        case "ringing": return qsTr("Ringing");
        case "dnd": return qsTr("Do not disturb");
        case "busy": return qsTr("On a call");
        default: return "";
        }
    }
    // What activating the row does; empty without an extension. The words are looked up once
    // per row, not for each entry a reused row is given.
    readonly property string callsPattern: qsTr("Calls %1")
    readonly property bool hasExtension: extension !== ""
    readonly property string hint: hasExtension ? callsPattern.arg(name) : ""

    // Activated (see CallableRow); only while the entry has an extension.
    signal call()

    implicitHeight: callable.implicitHeight
    color: Theme.card
    // A row the list keeps aside for reuse (the search left fewer rows) is hidden, where it
    // stays out of what a screen reader reads until the list shows it again.
    ListView.onPooled: visible = false
    ListView.onReused: visible = true
    // What takes the focus the list gives its row (the list, not each row, is the Tab stop).
    readonly property Item focusItem: callable
    onActiveFocusChanged: {
        if (activeFocus)
            callable.forceActiveFocus(Qt.TabFocusReason);
    }

    CallableRow {
        id: callable
        objectName: "entry-" + root.entryId
        menuFont: Theme.body
        backdrop: root.color
        anchors.fill: parent
        activeFocusOnTab: false
        callEnabled: root.hasExtension
        Accessible.description: root.hint
        onCall: root.call()

        ListRow {
            title: root.name
            subtitle: root.statusText !== "" ? root.statusText : root.email
            Accessible.description: root.hint

            // The avatar carries the dot itself: one item fewer in each row of a long list.
            leading: Avatar {
                id: avatar
                objectName: "avatar"
                name: root.name
                remote: root.avatar
                size: 40
                // Over a picture the picture draws the dot as the software renderer would: one
                // thing fewer for it to draw per row (a GPU draws the dot itself).
                readonly property bool drawsDot: GraphicsInfo.api === GraphicsInfo.Software
                badge: drawsDot && root.presence !== "" ? dot.shade : "transparent"
                badgeRing: Theme.card
                badgeRingWidth: dot.ring
                badgeRect: Qt.rect(dot.x, dot.y, dot.width, dot.height)

                PresenceDot {
                    id: dot
                    objectName: "presenceDot"
                    visible: root.presence !== ""
                    carried: avatar.drawsDot && avatar.showsPicture
                    presence: root.presence
                    // The dot's 11-point circle at the bottom-trailing corner of the avatar,
                    // moved 3 points right and down; the ring reaches a point further.
                    x: parent.width - width + 4
                    y: parent.height - height + 4
                }
            }

            // Without an extension the pill is hidden and takes no room.
            trailing: ExtensionPill {
                objectName: "extensionPill"
                visible: root.hasExtension
                text: root.extension
            }
        }
    }
}
