import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account

// One forwarding rule: its title, where calls go, and a menu to change it: off, the user's
// voicemail, a colleague or group from the picker, a typed number, or hang up. The choice goes
// into the editor's draft; nothing is saved here.
AbstractButton {
    id: root

    required property string title
    required property ForwardingDraft draft
    required property int rule
    required property forwardingRule value
    property bool separatorVisible: true

    readonly property bool voicemailOffered: Session.profile.voicemailBoxId !== ""

    function openNumber() {
        numberField.text = root.value.number;
        numberDialog.open();
        numberField.forceActiveFocus();
    }

    function commitNumber() {
        if (root.draft.chooseNumber(root.rule, numberField.text))
            numberDialog.close();
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: title + ", " + value.label
    onClicked: menu.popup(root, root.width - menu.width - 8, root.height)
    Keys.onReturnPressed: root.clicked()
    Accessible.onPressAction: root.clicked()
    Keys.onSpacePressed: root.clicked()

    background: Rectangle {
        radius: Theme.radiusLarge
        color: root.down ? Theme.alpha(Theme.muted, 0.14) : "transparent"
        border.width: root.visualFocus ? Theme.focusRing : 0
        border.color: Theme.accent
    }

    SettingsRow {
        id: row
        title: root.title
        separatorVisible: root.separatorVisible
        value: Text {
            objectName: "targetLabel"
            text: root.value.label
            font: Theme.body
            color: root.value.on ? Theme.accent : Theme.textSecondary
            elide: Text.ElideRight
            width: Math.min(implicitWidth, root.width * 0.5)
        }
    }

    Menu {
        id: menu
        objectName: "targetMenu"

        MenuChoice {
            objectName: "chooseOff"
            text: qsTr("Off")
            onTriggered: root.draft.choose(root.rule, ForwardingDraft.Off)
        }
        MenuChoice {
            objectName: "chooseVoicemail"
            icon.source: "qrc:/kq/icons/voicemail.svg"
            icon.color: Theme.accent
            icon.width: 16
            icon.height: 16
            text: qsTr("My voicemail")
            // The menu's own visibility hides its items while it is closed: ask the source.
            visible: root.voicemailOffered
            height: root.voicemailOffered ? implicitHeight : 0
            onTriggered: root.draft.choose(root.rule, ForwardingDraft.Voicemail)
        }
        MenuChoice {
            objectName: "chooseColleague"
            icon.source: "qrc:/kq/icons/conference.svg"
            icon.color: Theme.accent
            icon.width: 16
            icon.height: 16
            text: qsTr("Colleague or group…")
            onTriggered: picker.open()
        }
        MenuChoice {
            objectName: "chooseNumber"
            icon.source: "qrc:/kq/icons/phone.svg"
            icon.color: Theme.accent
            icon.width: 16
            icon.height: 16
            text: qsTr("Phone number…")
            onTriggered: root.openNumber()
        }
        MenuChoice {
            objectName: "chooseHangup"
            icon.source: "qrc:/kq/icons/phone-end.svg"
            icon.color: Theme.accent
            icon.width: 16
            icon.height: 16
            text: qsTr("Hang up")
            onTriggered: root.draft.choose(root.rule, ForwardingDraft.Hangup)
        }
    }

    Popup {
        id: picker
        objectName: "pickerSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(parent.width - 40, 420) : 420
        height: parent ? parent.height - 60 : 480
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape

        background: Rectangle {
            radius: Theme.radiusCard
            color: Theme.background
            border.color: Theme.separator
        }

        Loader {
            id: pickerContent
            anchors.fill: parent
            // Built anew each time, so the search starts empty.
            active: picker.visible
            sourceComponent: Component {
                ColleaguePicker {}
            }
        }

        Connections {
            target: pickerContent.item
            ignoreUnknownSignals: true
            function onPicked(entryId, isGroup) {
                root.draft.choose(root.rule,
                                  isGroup ? ForwardingDraft.Group : ForwardingDraft.Colleague,
                                  entryId);
                picker.close();
            }
            function onCancelled() {
                picker.close();
            }
        }
    }

    Dialog {
        id: numberDialog
        objectName: "numberDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(parent.width - 40, 360) : 360
        modal: true
        focus: true
        title: qsTr("Phone number")
        padding: 18

        background: Rectangle {
            radius: Theme.radiusCard
            color: Theme.card
            border.color: Theme.separator
        }

        // The title is part of the content; no header or button bar of the style's own.
        header: Item {}
        footer: Item {}
        height: numberColumn.implicitHeight + topPadding + bottomPadding

        Column {
            id: numberColumn
            width: parent.width
            spacing: Theme.spacing

            Text {
                width: parent.width
                text: numberDialog.title
                font: Theme.headline
                color: Theme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            TextField {
                id: numberField
                objectName: "numberField"
                width: parent.width
                placeholderText: qsTr("+49 30 1234567")
                Accessible.name: qsTr("Phone number")
                font: Theme.body
                color: Theme.textPrimary
                placeholderTextColor: Theme.muted
                inputMethodHints: Qt.ImhDialableCharactersOnly
                onAccepted: root.commitNumber()
                background: FieldFrame {
                    focused: numberField.activeFocus
                }
            }

            Text {
                width: parent.width
                text: qsTr("International format, e.g. +49 30 1234567.")
                font: Theme.footnote
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Row {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: Theme.spacing

                SoftButton {
                    objectName: "numberOk"
                    text: qsTr("OK")
                    // Only a text that holds a number can be taken.
                    enabled: root.draft.typedNumber(numberField.text) !== ""
                    opacity: enabled ? 1 : 0.45
                    onClicked: root.commitNumber()
                }

                SoftButton {
                    objectName: "numberCancel"
                    text: qsTr("Cancel")
                    tint: Theme.textSecondary
                    onClicked: numberDialog.close()
                }
            }
        }

    }
}
