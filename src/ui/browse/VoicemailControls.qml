pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The strip under an expanded voicemail row: play/pause, the progress with elapsed and total
// time, and call back when the message has a caller. Only the player's current message reads
// the samples; other rows read `current` alone, which does not change while a message plays.
Item {
    id: root

    required property string messageId
    // The message's length as text.
    required property string total
    required property bool hasCaller
    required property VoicemailPlayer player

    signal play()
    signal call()

    readonly property bool isCurrent: player.current === messageId
    readonly property bool playingThis: isCurrent && player.playing

    implicitHeight: strip.implicitHeight + 8
    implicitWidth: 52 + strip.implicitWidth + 16

    // Clicks between and beside the buttons are taken here, so they neither play nor collapse.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
    }

    Row {
        id: strip
        x: 52
        width: root.width - 52 - 16
        spacing: 14

        IconButton {
            id: playButton
            objectName: "playButton"
            anchors.verticalCenter: parent.verticalCenter
            iconName: root.playingThis ? "pause" : "play"
            size: 44
            glyphSize: 18
            tint: Theme.accent
            hoverTint: Qt.lighter(Theme.accent, 1.08)
            ink: Theme.onTint
            text: root.playingThis ? qsTr("Pause") : qsTr("Play")
            onClicked: root.play()
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: strip.width - playButton.width - strip.spacing
                   - (callButton.visible ? callButton.width + strip.spacing : 0)
            spacing: Theme.spacingTight

            // How much of the message has played: a track with the played part over it, read
            // by a screen reader as a progress bar with its value.
            Rectangle {
                id: bar
                objectName: "progress"

                readonly property real from: 0
                readonly property real to: 1
                readonly property real value: root.isCurrent
                    ? Math.max(from, Math.min(to, root.player.progress)) : 0

                width: parent.width
                implicitHeight: 4
                radius: 2
                color: Theme.separator
                Accessible.role: Accessible.ProgressBar
                Accessible.name: qsTr("Played")

                Rectangle {
                    width: bar.value * parent.width
                    height: parent.height
                    radius: 2
                    color: Theme.accent
                }
            }

            Item {
                width: parent.width
                implicitHeight: elapsedText.implicitHeight

                Text {
                    id: elapsedText
                    objectName: "elapsed"
                    text: Format.duration(root.isCurrent ? root.player.elapsed : 0)
                    font: Theme.footnote
                    color: Theme.textSecondary
                }

                Text {
                    objectName: "total"
                    anchors.right: parent.right
                    text: root.total
                    font: Theme.footnote
                    color: Theme.textSecondary
                }
            }
        }

        IconButton {
            id: callButton
            objectName: "callBackButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasCaller
            iconName: "phone"
            size: 44
            glyphSize: 16
            tint: Theme.green
            hoverTint: Qt.lighter(Theme.green, 1.08)
            ink: Theme.onTint
            text: qsTr("Call back")
            onClicked: root.call()
        }
    }
}
