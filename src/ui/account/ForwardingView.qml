pragma ComponentBehavior: Bound
import QtQuick
import Palvox.Services
import Palvox.Ui
import Palvox.Ui.Account

// The forwarding editor: a draft of the four rules, edited here and saved as a whole. It
// starts from the rules the server last gave every time it is opened.
Item {
    id: root

    // The editor should close: back, or the draft was saved.
    signal done()

    readonly property alias draft: forwarding

    ForwardingDraft {
        id: forwarding
        profile: Session.profile
        directory: Session.directory
        onSaved: root.done()
    }

    Shortcut {
        sequence: "Ctrl+S"
        enabled: forwarding.edited && !forwarding.saving
        onActivated: forwarding.save()
    }

    PageBar {
        id: bar
        title: qsTr("Forwarding")
        onBack: root.done()
        action: SoftButton {
            id: saveButton
            objectName: "save"
            text: qsTr("Save")
            enabled: forwarding.edited && !forwarding.saving
            opacity: enabled ? 1 : 0.45
            onClicked: forwarding.save()
        }
    }

    Flickable {
        id: flick
        objectName: "rules"
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: sections.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: sections
            x: 20
            width: flick.width - 40
            spacing: 22

            SettingsSection {
                objectName: "alwaysSection"
                width: parent.width
                // Said only while all calls are forwarded.
                footer: forwarding.always.on ? qsTr("Your phones do not ring at all.") : ""

                TargetField {
                    objectName: "always"
                    title: qsTr("Forward all calls")
                    draft: forwarding
                    rule: ForwardingDraft.Always
                    value: forwarding.always
                    separatorVisible: false
                }
            }

            SettingsSection {
                objectName: "conditionalRules"
                width: parent.width
                footer: qsTr("Offline means none of your phones is signed in.")
                // Dimmed, not cleared: the rules stay in the draft and are saved with it.
                enabled: !forwarding.always.on
                opacity: enabled ? 1 : 0.4

                TargetField {
                    objectName: "busy"
                    title: qsTr("When busy")
                    draft: forwarding
                    rule: ForwardingDraft.Busy
                    value: forwarding.busy
                }

                TargetField {
                    objectName: "noAnswer"
                    title: qsTr("When not answered")
                    draft: forwarding
                    rule: ForwardingDraft.NoAnswer
                    value: forwarding.noAnswer
                }

                SettingsRow {
                    objectName: "ringFor"
                    visible: forwarding.noAnswer.on
                    height: visible ? implicitHeight : 0
                    title: qsTr("Ring for")
                    value: Row {
                        spacing: Theme.spacing

                        SettingsValue {
                            objectName: "ringSeconds"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("%1 s").arg(forwarding.ringSeconds)
                            font: Theme.body
                            color: Theme.textPrimary
                        }

                        StepButton {
                            objectName: "ringShorter"
                            iconName: "remove"
                            Accessible.name: qsTr("Ring 5 seconds shorter")
                            enabled: forwarding.canRingShorter
                            onClicked: forwarding.stepRingTime(-1)
                        }

                        StepButton {
                            objectName: "ringLonger"
                            iconName: "add"
                            Accessible.name: qsTr("Ring 5 seconds longer")
                            enabled: forwarding.canRingLonger
                            onClicked: forwarding.stepRingTime(1)
                        }
                    }
                }

                TargetField {
                    objectName: "offline"
                    title: qsTr("When offline")
                    draft: forwarding
                    rule: ForwardingDraft.Offline
                    value: forwarding.offline
                    separatorVisible: false
                }
            }
        }
    }

    // The scroll bar of the settings form, named for a screen reader.
    ListScrollBar {
        flickable: flick
    }

    // Tab through the rules shows each one it reaches.
    FocusInView {
        flickable: flick
    }
}
