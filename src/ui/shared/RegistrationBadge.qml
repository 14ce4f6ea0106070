pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui

// A coloured dot and one word for the SIP registration: the one wording of the main window's
// sidebar, the settings and the tray panel. The failure's own text is not shown: the error
// alert and the settings say more. Registered with do-not-disturb on, the phone takes no
// calls: it says so rather than "Online".
Item {
    id: root

    // The order of the phone's registration kinds (PhoneRegistration.kind).
    enum Kind {
        Failed,
        Off,
        Registering,
        Registered
    }

    // Phone.registration.kind.
    required property int kind
    // The user's do-not-disturb switch.
    property bool doNotDisturb: false
    // Room around the dot and the word (none where the badge sits in a row of its own).
    property real horizontalPadding: 10
    property real verticalPadding: 6

    readonly property bool quiet: kind === RegistrationBadge.Registered && doNotDisturb
    readonly property color dotColor: quiet ? Theme.doNotDisturb
                                    : kind === RegistrationBadge.Registered ? Theme.green
                                    : kind === RegistrationBadge.Registering ? Theme.orange
                                    : kind === RegistrationBadge.Failed ? Theme.red : Theme.muted
    readonly property string label: quiet ? qsTr("Do not disturb")
                                  : kind === RegistrationBadge.Registered ? qsTr("Online")
                                  : kind === RegistrationBadge.Registering ? qsTr("Connecting…")
                                  : kind === RegistrationBadge.Failed ? qsTr("Offline")
                                  : qsTr("Not set up")

    implicitWidth: row.implicitWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + 2 * verticalPadding
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            objectName: "dot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: root.dotColor
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            color: Theme.textSecondary
            font: Theme.footnote
        }
    }
}
