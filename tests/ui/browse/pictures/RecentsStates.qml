import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The recents screen's states side by side: the first load, the failure with nothing saved,
// no calls at all, and saved rows under the banner after a failed refresh.
Rectangle {
    width: 1600
    height: 520
    color: Theme.separator

    ListModel {
        id: saved
        Component.onCompleted: {
            append({ callId: "1", remote: "+4930555123", title: "Ada Lovelace",
                     subtitle: "+4930555123 · 2:34", missed: false, incoming: true,
                     voicemail: false, date: new Date(Date.now() - 3 * 86400000), hasDate: true,
                     picture: "" });
            append({ callId: "2", remote: "202", title: "Ben Okafor", subtitle: "202 · Missed",
                     missed: true, incoming: true, voicemail: false,
                     date: new Date(Date.now() - 4 * 86400000), hasDate: true, picture: "" });
        }
    }

    ListModel {
        id: none
    }

    Row {
        anchors.fill: parent
        spacing: 1

        RecentsView {
            width: 399
            height: parent.height
            model: none
            loading: true
            hasLoaded: false
            lastError: ""
        }

        RecentsView {
            width: 399
            height: parent.height
            model: none
            loading: false
            hasLoaded: false
            lastError: "The server did not answer in time."
        }

        RecentsView {
            width: 399
            height: parent.height
            model: none
            loading: false
            hasLoaded: true
            lastError: ""
        }

        RecentsView {
            width: 400
            height: parent.height
            model: saved
            loading: false
            hasLoaded: false
            lastError: "The server did not answer in time."
        }
    }
}
