pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Palvox.Ui

// The in-call keypad: twelve keys that send DTMF tones, clicked or typed while the keypad has
// focus (auto-repeat included). The call window owns the digits line: it appends a digit only
// once the tone was sent, so the line never shows a digit the far end did not get.
FocusScope {
    id: root

    // The digits sent during this call; only the last 18 show.
    property string dialed
    // Why the last tone could not be sent; empty while all went out.
    property string error

    // A key was clicked or typed: its digit(s), for the call window to send.
    signal pressed(string digits)

    readonly property var keys: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Keypad")

    // Each typed character must be a tone key; "+" or letters are not for the far end.
    function isTones(text: string): bool {
        if (text.length === 0)
            return false
        for (let i = 0; i < text.length; ++i) {
            if ("0123456789*#".indexOf(text[i]) < 0)
                return false
        }
        return true
    }

    Keys.onPressed: event => {
        if (root.isTones(event.text)) {
            root.pressed(event.text)
            event.accepted = true
        }
    }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        Text {
            objectName: "digitsLine"
            anchors.horizontalCenter: parent.horizontalCenter
            // A space keeps the line's height while nothing was sent.
            text: root.dialed.length > 0 ? root.dialed.slice(-18) : " "
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.weight: Font.Medium
            font.pixelSize: Theme.fontSizeLargeTitle
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: root.dialed.length > 0 ? qsTr("Sent: %1").arg(root.dialed)
                                                    : qsTr("No tones sent")
        }

        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            columnSpacing: 10
            rowSpacing: Theme.spacing

            Repeater {
                model: root.keys

                AbstractButton {
                    id: key
                    required property string modelData
                    objectName: "key" + modelData
                    implicitWidth: 52
                    implicitHeight: 36
                    hoverEnabled: true
                    // The keypad as a whole takes the focus; the keys are for the pointer.
                    focusPolicy: Qt.NoFocus
                    Accessible.name: modelData === "*" ? qsTr("Star")
                                                      : modelData === "#" ? qsTr("Pound") : modelData
                    Accessible.onPressAction: key.clicked()
                    onClicked: {
                        root.forceActiveFocus()
                        root.pressed(modelData)
                    }

                    background: Rectangle {
                        radius: height / 2
                        color: key.down ? Theme.alpha(Theme.accent, 0.22)
                                        : key.hovered ? Theme.alpha(Theme.textPrimary, 0.10) : Theme.fill
                    }
                    contentItem: Text {
                        text: key.modelData
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeTitle
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        Text {
            objectName: "error"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 300)
            visible: root.error.length > 0
            text: root.error
            color: Theme.red
            font: Theme.footnote
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
