pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Call

// The call window's one-row form: who, the call's state, the buttons that fit it and the switch
// back to the full controls. The call window hands it the call and runs its requests.
Item {
    id: root

    required property phoneActiveCall call
    // The call is over: it says why (`reason`) and its buttons are out of use but Close.
    property bool ending: false
    property string reason: ""
    required property bool hasHeldCall
    // The caller's picture reference in the directory; undefined: initials.
    property var avatar

    // What the row asks of the call window.
    signal hangUpRequested
    // Close on a call that is over.
    signal dismissRequested
    signal answerRequested
    signal muteRequested
    signal swapRequested
    signal fullControlsRequested

    // The live feed's level of the call, for the bars.
    property bool hasCallQuality: false
    property int callQuality: 0


    readonly property string displayName: call.hasRemoteName ? call.remoteName : call.remote
    readonly property bool incoming: call.status === PhoneActiveCall.Incoming

    implicitWidth: 380
    implicitHeight: row.implicitHeight + 20

    Row {
        id: row
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 10

        Avatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            name: root.displayName
            remote: root.avatar
            size: 32
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - avatar.width - buttons.width - toggle.width - 3 * row.spacing
            spacing: 1

            Text {
                objectName: "name"
                width: parent.width
                text: root.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontSizeBody
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Row {
                spacing: Theme.spacingTight

                StatusLine {
                    objectName: "miniStatusLine"
                    anchors.verticalCenter: parent.verticalCenter
                    call: root.call
                    reason: root.reason
                    color: Theme.textSecondary
                    font: Theme.footnote
                }
                LiveQualityBars {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.call.status === PhoneActiveCall.Connected
                    statistics: Phone.liveStatistics
                    hasCallQuality: root.hasCallQuality
                    callQuality: root.callQuality
                }
            }
        }

        Row {
            id: buttons
            objectName: "miniButtons"
            anchors.verticalCenter: parent.verticalCenter
            // Answer first in the Tab order, drawn after Decline (see the full controls).
            layoutDirection: root.incoming ? Qt.RightToLeft : Qt.LeftToRight
            spacing: Theme.spacing

            IconButton {
                objectName: "miniAnswer"
                visible: root.incoming
                text: qsTr("Answer")
                iconName: "phone"
                tint: Theme.green
                size: 32
                onClicked: root.answerRequested()
                glyphSize: 12
                ink: Theme.onTint
            }
            IconButton {
                objectName: "miniDecline"
                visible: root.incoming
                text: qsTr("Decline")
                iconName: "phone-end"
                tint: Theme.red
                size: 32
                onClicked: root.hangUpRequested()
                glyphSize: 12
                ink: Theme.onTint
            }
            IconButton {
                objectName: "miniSwap"
                visible: !root.incoming && root.hasHeldCall
                enabled: !root.ending
                text: qsTr("Swap calls")
                iconName: "swap"
                size: 32
                onClicked: root.swapRequested()
                glyphSize: 12
                tint: Theme.fill
            }
            IconButton {
                objectName: "miniMute"
                visible: !root.incoming
                enabled: !root.ending
                text: qsTr("Mute")
                Accessible.checkable: true
                Accessible.checked: root.call.muted
                iconName: root.call.muted ? "mic-off" : "microphone"
                checked: root.call.muted
                size: 32
                onClicked: root.muteRequested()
                glyphSize: 12
                tint: Theme.fill
            }
            IconButton {
                objectName: "miniEnd"
                visible: !root.incoming
                text: root.ending ? qsTr("Close") : qsTr("End")
                iconName: root.ending ? "close" : "phone-end"
                tint: root.ending ? Theme.fill : Theme.red
                size: 32
                onClicked: root.ending ? root.dismissRequested() : root.hangUpRequested()
                glyphSize: 12
                ink: root.ending ? Theme.textPrimary : Theme.onTint
            }
        }

        IconButton {
            id: toggle
            objectName: "fullControlsToggle"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "full-controls"
            text: qsTr("Full controls")
            onClicked: root.fullControlsRequested()
            size: 24
            glyphSize: 14
            cornerRadius: Theme.radiusSmall
            ink: Theme.textSecondary
        }
    }
}
