pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// One voicemail message: picture with the unread dot, name, number and length, date; when
// expanded, the playback strip below. It keeps no state and composes no text: the names, texts
// and picture are the row's roles (VoicemailRowsModel), the screen decides everything it acts
// on, and a click anywhere but the strip asks to expand or collapse it.
FocusScope {
    id: root

    required property string messageId
    // Undefined when the message has no caller.
    required property var caller
    required property bool hasCaller
    required property bool unread
    // The name for the caller: a colleague's or contact's, the number, or "Unknown caller".
    required property string title
    // The number and length, or the length alone.
    required property string subtitle
    // The message's length as text.
    required property string length
    required property date date
    required property bool hasDate
    // Picture bytes (the colleague's server picture or the contact's photo); undefined: none.
    required property var picture
    // The row as a screen reader says it.
    required property string spoken
    required property bool expanded
    required property VoicemailPlayer player

    signal toggleExpanded()
    signal play()
    signal call()
    // A context menu was asked for at this point of the row.
    signal menuRequested(point at)

    implicitWidth: 360
    implicitHeight: row.implicitHeight + (root.expanded ? controls.implicitHeight : 0)
    clip: true

    Accessible.role: Accessible.ListItem
    Accessible.name: spoken
    // The list's current row has the focus within it; a screen reader's Press does what a
    // click does: it opens or closes the playback strip.
    Accessible.focusable: true
    Accessible.onPressAction: root.toggleExpanded()

    Rectangle {
        anchors.fill: parent
        color: Theme.card
        border.width: root.activeFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }

    // A right-click anywhere on the row, the playback strip of an expanded one included (its
    // buttons take the left button only), opens the message's menu.
    MouseArea {
        objectName: "menuArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => {
            root.forceActiveFocus();
            root.menuRequested(Qt.point(mouse.x, mouse.y));
        }
    }

    ListRow {
        id: row
        objectName: "listRow"
        width: parent.width
        title: root.title
        emphasized: root.unread
        subtitle: root.subtitle
        separatorVisible: !root.expanded
        leading: Item {
            implicitWidth: 40
            implicitHeight: 40

            Avatar {
                name: root.title
                image: root.picture
                size: 40
            }

            Rectangle {
                objectName: "unreadDot"
                visible: root.unread
                x: 40 - 7 + 3
                y: -3
                width: 14
                height: 14
                radius: 7
                color: Theme.accent
                border.width: 2
                border.color: Theme.card
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Unread")
            }
        }
        trailing: RowDate {
            objectName: "date"
            visible: root.hasDate
            date: root.date
        }

        MouseArea {
            anchors.fill: parent
            onClicked: {
                root.forceActiveFocus();
                root.toggleExpanded();
            }
        }
    }

    // Made with the row and shown when expanded: its bindings read only `player.current` until
    // this message is the current one, so a hidden strip is not redrawn by samples.
    VoicemailControls {
        id: controls
        objectName: "controls"
        anchors.top: row.bottom
        width: parent.width
        visible: opacity > 0
        opacity: root.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        messageId: root.messageId
        total: root.length
        hasCaller: root.hasCaller
        player: root.player
        onPlay: root.play()
        onCall: root.call()
    }

    Rectangle {
        visible: root.expanded
        x: 68
        width: root.width - x
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.separator
    }
}
