pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui

// A coloured dot and one word for the SIP registration. The failure's own text is not shown:
// the error alert and the settings say more.
Item {
    id: root

    // Phone.registration.
    required property phoneRegistration registration

    readonly property int kind: registration.kind
    readonly property color dotColor: kind === PhoneRegistration.Registered ? Theme.green
                                    : kind === PhoneRegistration.Registering ? Theme.orange
                                    : kind === PhoneRegistration.Failed ? Theme.red : Theme.muted
    readonly property string label: kind === PhoneRegistration.Registered ? qsTr("Online")
                                  : kind === PhoneRegistration.Registering ? qsTr("Connecting…")
                                  : kind === PhoneRegistration.Failed ? qsTr("Offline")
                                  : qsTr("Not set up")

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 12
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
