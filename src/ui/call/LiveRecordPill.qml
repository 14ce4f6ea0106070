import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The recording pill on the followed call: the live feed's flag, the session's request.
RecordPill {
    offered: Session.calls.offersRecording
    recording: Session.calls.recording
    busy: Session.calls.changingRecording
    onRecordingRequested: recording => Session.calls.requestRecording(recording)
}
