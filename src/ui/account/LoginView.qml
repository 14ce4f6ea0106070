pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Palvox.Ui
import Palvox.Services

// The sign-in screen: the sign-in button, while the browser is waited for "Continue in your
// browser." with Cancel, the last sign-in error, and "Other server" to point the app at
// another dashboard.
//
// It reads nothing global: the owner binds the session's state, error and server and answers
// the signals, so a test can drive every state.
Rectangle {
    id: root

    required property int sessionState
    // The last error meant for the user; empty when there is none.
    required property string error
    // The dashboard in use, and the one used unless another is chosen.
    required property url server
    property url defaultServer
    // The sign-in asks whether the server answers before it opens the browser.
    property bool checkingServer: false
    // Why the address last saved was refused; "" when it was taken. The owner sets it while it
    // handles serverSaveRequested (the app: the session's chooseServer).
    property string serverRefusal

    signal signInRequested()
    signal cancelRequested()
    // Save in the "Server" dialog, with the address as typed.
    signal serverSaveRequested(string text)
    // "Use the default server" in the "Server" dialog.
    signal defaultServerRequested()

    readonly property bool signingIn: sessionState === SessionState.SigningIn
    // The text of the "Server" dialog's address field.
    property alias serverText: serverField.text

    function openServerDialog() {
        // The address in use, whatever was typed and cancelled before.
        serverField.text = String(root.server);
        root.serverRefusal = "";
        serverDialog.open();
        serverField.forceActiveFocus();
        serverField.selectAll();
    }

    function saveServer() {
        root.serverRefusal = "";
        root.serverSaveRequested(serverField.text);
        if (root.serverRefusal === "")
            serverDialog.close();
    }

    function useDefaultServer() {
        root.defaultServerRequested();
        serverDialog.close();
    }

    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Sign in")

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item { Layout.fillHeight: true }

        Text {
            objectName: "logo"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 220
            text: "palvox"
            color: Theme.accent
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSizeBrand
            Accessible.role: Accessible.Graphic
            Accessible.name: "palvox"
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: qsTr("KQ · Phone system")
            color: Theme.textSecondary
            font: Theme.callout
        }

        Item { Layout.fillHeight: true }

        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: 16
            visible: root.error !== ""
            text: root.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.red
            font: Theme.footnote
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        AbstractButton {
            id: signInButton
            objectName: "signInButton"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.minimumHeight: 52
            text: qsTr("Sign in with palvox KQ")
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Accessible.onPressAction: signInButton.clicked()
            Keys.onEnterPressed: clicked()
            onClicked: root.signInRequested()

            background: Rectangle {
                radius: 26
                color: signInButton.down ? Qt.darker(Theme.accent, 1.15)
                                         : signInButton.hovered ? Qt.lighter(Theme.accent, 1.08)
                                                                : Theme.accent
                border.width: signInButton.visualFocus ? Theme.focusRing : 0
                border.color: Theme.textPrimary
            }

            contentItem: Text {
                text: signInButton.text
                color: Theme.onTint
                font: Theme.headline
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }

        Row {
            objectName: "waitingRow"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            visible: root.signingIn
            spacing: 6

            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                running: parent.visible
            }

            Text {
                objectName: "waitingText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.checkingServer ? qsTr("Checking the server…")
                                          : qsTr("Continue in your browser.")
                color: Theme.textSecondary
                font: Theme.footnote
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            AbstractButton {
                id: cancelButton
                objectName: "cancelSignIn"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Cancel")
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Accessible.onPressAction: cancelButton.clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.cancelRequested()
                contentItem: Text {
                    text: cancelButton.text
                    color: Theme.accent
                    font: Theme.footnote
                }
                background: Rectangle {
                    color: "transparent"
                    border.width: cancelButton.visualFocus ? 1 : 0
                    border.color: Theme.accent
                }
            }
        }

        AbstractButton {
            id: otherServer
            objectName: "otherServer"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 32
            text: qsTr("Other server")
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Accessible.onPressAction: otherServer.clicked()
            Keys.onEnterPressed: clicked()
            onClicked: root.openServerDialog()

            contentItem: Row {
                spacing: 3

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: otherServer.text
                    color: otherServer.hovered ? Theme.textPrimary : Theme.textSecondary
                    font: Theme.footnote
                }

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    name: "chevron-right"
                    color: otherServer.hovered ? Theme.textPrimary : Theme.textSecondary
                }
            }

            background: Rectangle {
                color: "transparent"
                radius: 4
                border.width: otherServer.visualFocus ? 1 : 0
                border.color: Theme.accent
            }
        }
    }

    Dialog {
        id: serverDialog
        objectName: "serverDialog"
        // A popup takes no font from the items around it: the main window's give it themselves.
        font: Theme.body
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 340)
        modal: true
        focus: true
        title: qsTr("Server")
        closePolicy: Popup.CloseOnEscape

        background: Rectangle {
            radius: Theme.radiusCard
            color: Theme.card
            border.width: 1
            border.color: Theme.separator
        }

        header: Text {
            text: serverDialog.title
            padding: 16
            bottomPadding: 4
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textPrimary
            font: Theme.headline
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacing

            Text {
                Layout.fillWidth: true
                text: qsTr("Address of your palvox KQ dashboard.")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.textSecondary
                font: Theme.footnote
            }

            TextField {
                id: serverField
                objectName: "serverField"
                Layout.fillWidth: true
                placeholderText: "https://pbx.example.com"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                selectByMouse: true
                color: Theme.textPrimary
                placeholderTextColor: Theme.muted
                font: Theme.body
                Accessible.name: qsTr("Server address")
                onAccepted: root.saveServer()
                background: FieldFrame {
                    focused: serverField.activeFocus
                }
            }

            Text {
                objectName: "serverRefusal"
                Layout.fillWidth: true
                text: root.serverRefusal
                visible: text !== ""
                wrapMode: Text.Wrap
                color: Theme.red
                font: Theme.footnote
            }

            // Back from another server without typing the default's address.
            AbstractButton {
                id: defaultButton
                objectName: "useDefaultServer"
                Layout.alignment: Qt.AlignHCenter
                visible: String(root.defaultServer) !== "" && String(root.defaultServer) !== String(root.server)
                text: qsTr("Use the default server")
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Accessible.description: String(root.defaultServer)
                Accessible.onPressAction: defaultButton.clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.useDefaultServer()
                contentItem: Text {
                    text: defaultButton.text
                    color: defaultButton.hovered ? Qt.darker(Theme.accent, 1.1) : Theme.accent
                    font: Theme.footnote
                }
                background: Rectangle {
                    color: "transparent"
                    radius: 4
                    border.width: defaultButton.visualFocus ? 1 : 0
                    border.color: Theme.accent
                }
            }
        }

        footer: RowLayout {
            spacing: Theme.spacing

            Item { Layout.fillWidth: true }

            SoftButton {
                objectName: "serverCancel"
                Layout.bottomMargin: 12
                text: qsTr("Cancel")
                onClicked: serverDialog.close()
            }

            SoftButton {
                objectName: "serverSave"
                Layout.bottomMargin: 12
                Layout.rightMargin: 12
                text: qsTr("Save")
                onClicked: root.saveServer()
            }
        }
    }
}
