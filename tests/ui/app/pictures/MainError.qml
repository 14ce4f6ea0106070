import QtQuick
import Palvox.Ui.App
import Palvox.Services

RootView {
    width: 920
    height: 640
    sessionState: SessionState.SignedIn
    section: "keypad"
    unreadVoicemailCount: 0
    waitingCallerCount: 0
    hasQueues: false
    phoneError: "Audio: the microphone could not be opened."
    sessionError: "The server refused the change."
}
