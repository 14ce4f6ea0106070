import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// A row collapsed (unread, read) and expanded (with and without a caller).
Rectangle {
    width: 480
    height: column.implicitHeight + 32
    color: Theme.background

    VoicemailPlayer {
        id: player
    }

    Column {
        id: column
        y: 16
        width: parent.width
        spacing: 12

        VoicemailRow {
            width: parent.width
            messageId: "m-1"
            caller: "+4930555123"
            durationS: 65.4
            createdAt: "2026-12-14T08:12:40.000Z"
            unread: true
            title: "Ada Lovelace"
            expanded: false
            player: player
        }
        VoicemailRow {
            width: parent.width
            messageId: "m-4"
            caller: "+4917099887766"
            durationS: 3600
            createdAt: "2026-11-30T18:45:12Z"
            unread: false
            title: "+4917099887766"
            expanded: false
            player: player
        }
        VoicemailRow {
            width: parent.width
            messageId: "m-2"
            caller: "202"
            durationS: 12
            createdAt: "2026-12-13T16:01:05Z"
            unread: true
            title: "Ben Okafor"
            expanded: true
            player: player
        }
        VoicemailRow {
            width: parent.width
            messageId: "m-3"
            caller: undefined
            durationS: undefined
            createdAt: "2026-12-10T09:30:00"
            unread: false
            title: qsTr("Unknown caller")
            expanded: true
            player: player
        }
    }
}
