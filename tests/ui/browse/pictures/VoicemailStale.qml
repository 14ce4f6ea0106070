import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

Rectangle {
    width: 520
    height: 520
    color: Theme.background

    VoicemailList {
        anchors.fill: parent
        hasMailbox: true
        loaded: true
        loadError: "The server could not answer. Please try again later."
        count: 5
        expandedId: "m-3"
        messages: VoicemailMessages {}
        player: VoicemailPlayer {}
        // Two callers named as the screen would name colleagues or contacts.
        titleFor: caller => caller === "" ? qsTr("Unknown caller")
                          : caller === "202" ? "Ben Okafor"
                          : caller === "+4930555123" ? "Ada Lovelace" : caller
    }
}
