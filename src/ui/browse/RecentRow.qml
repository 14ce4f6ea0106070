pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// One call of the history: the other party's picture or initials, the best name known for the
// number (red when the call was missed), the direction and what became of the call, the
// voicemail mark and the day.
ListRow {
    id: root

    // The best name for the number (the number itself when none is known).
    required property string name
    // The number, then " · ", then the status; the status alone when the name is the number.
    required property string statusLine
    required property bool missed
    required property bool incoming
    required property bool voicemail
    required property date date
    // False when the server's time did not parse: no date is shown rather than a wrong one.
    required property bool hasDate
    // Picture bytes (the colleague's server picture or the contact's photo); undefined: none.
    property var picture

    title: name
    titleColor: missed ? Theme.red : Theme.textPrimary
    subtitle: statusLine
    subtitleIcon: incoming ? "phone-incoming" : "phone-outgoing"
    subtitleIconLabel: incoming ? qsTr("Incoming") : qsTr("Outgoing")

    Rectangle {
        anchors.fill: parent
        z: -1
        color: Theme.card
    }

    leading: Avatar {
        name: root.name
        image: root.picture
        size: 40
    }

    trailing: Row {
        spacing: Theme.spacing

        Icon {
            objectName: "voicemailBadge"
            visible: root.voicemail
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: "voicemail"
            color: Theme.accent
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Voicemail")
        }

        RowDate {
            objectName: "date"
            visible: root.hasDate
            anchors.verticalCenter: parent.verticalCenter
            date: root.date
        }
    }
}
