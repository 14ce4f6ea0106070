import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// A row collapsed (unread, read) and expanded (with and without a caller), with the texts
// the rows model gives.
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
            hasCaller: true
            unread: true
            title: "Ada Lovelace"
            subtitle: "+4930555123 · 1:05"
            length: "1:05"
            date: new Date("2026-12-14T08:12:40.000Z")
            hasDate: true
            picture: undefined
            spoken: title + ", " + subtitle
            expanded: false
            player: player
        }
        VoicemailRow {
            width: parent.width
            messageId: "m-4"
            caller: "+4917099887766"
            hasCaller: true
            unread: false
            title: "+4917099887766"
            subtitle: "60:00"
            length: "60:00"
            date: new Date("2026-11-30T18:45:12Z")
            hasDate: true
            picture: undefined
            spoken: title + ", " + subtitle
            expanded: false
            player: player
        }
        VoicemailRow {
            width: parent.width
            messageId: "m-2"
            caller: "202"
            hasCaller: true
            unread: true
            title: "Ben Okafor"
            subtitle: "202 · 0:12"
            length: "0:12"
            date: new Date("2026-12-13T16:01:05Z")
            hasDate: true
            picture: undefined
            spoken: title + ", " + subtitle
            expanded: true
            player: player
        }
        VoicemailRow {
            width: parent.width
            messageId: "m-3"
            caller: undefined
            hasCaller: false
            unread: false
            title: qsTr("Unknown caller")
            subtitle: "0:00"
            length: "0:00"
            date: new Date("2026-12-10T09:30:00Z")
            hasDate: true
            picture: undefined
            spoken: title + ", " + subtitle
            expanded: true
            player: player
        }
    }
}
