import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The conference view on the followed conference: the roster from the live feed, each action a
// request of the session's calls, each control waiting while its request runs.
ConferenceView {
    conference: Live.conference
    compact: true
    meId: Session.hasMe ? Session.me.id : ""
    isHost: Session.calls.isConferenceHost
    directory: Session.directory
    changingLock: Session.calls.changingLock
    endingConference: Session.calls.endingConference
    busyParticipants: Session.calls.busyParticipants
    onLockRequested: locked => Session.calls.requestConferenceLocked(locked)
    onEndRequested: Session.calls.requestConferenceEnd()
    onMuteRequested: (participantId, muted) => Session.calls.requestParticipantMuted(participantId, muted)
    onRemoveRequested: participantId => Session.calls.requestParticipantRemoval(participantId)
}
