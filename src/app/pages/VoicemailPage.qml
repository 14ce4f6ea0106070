import QtQuick
import Palvox.Ui.Browse

// The voicemail screen, in a focus scope of its own within the section's loader: its list
// takes the focus as it did when the screen stood there alone.
FocusScope {
    focus: true

    VoicemailView {
        anchors.fill: parent
    }
}
