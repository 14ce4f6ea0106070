#pragma once

#include "telephony/PhoneRig.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace kq {
class Live;
}

namespace kq::fakes {

// The fake core's calls, scripted from QML: the call window's tests and pictures put Phone into
// each state the window shows through the same core events a real call would bring.
class CallRig : public QObject {
    Q_OBJECT
public:
    // With `live`, the feed's conference too.
    explicit CallRig(PhoneRig& rig, Live* live = nullptr, QObject* parent = nullptr);

    // Ends every call and forgets them, the reason of one that did not go through, and the
    // conference.
    Q_INVOKABLE void reset();
    // A call rings in; an empty name: the core knows none.
    Q_INVOKABLE void ringIn(const QString& remote, const QString& name);
    Q_INVOKABLE void dialOut(const QString& number);
    // The core's reports about the active call.
    Q_INVOKABLE void reportRinging();
    Q_INVOKABLE void reportConnected();
    Q_INVOKABLE void reportHeld();
    Q_INVOKABLE void reportTransferring();
    Q_INVOKABLE void reportEnded();
    // The far end turns the active call away with this SIP status (486 Busy Here).
    Q_INVOKABLE void reportRefused(int status, const QString& reason);
    // Answers the ringing active call and waits until it is connected with its audio.
    Q_INVOKABLE void answer();
    // The connected active call goes on hold behind a new call to `number`, which connects.
    Q_INVOKABLE void holdAndCall(const QString& number, const QString& name);
    // The core refuses this tone on the active call.
    Q_INVOKABLE void refuseTone(const QString& tone);
    // The feed's conference, the signed-in user's own tile and `others` colleagues and callers
    // on it, some talking, some muted.
    Q_INVOKABLE void holdConference(int others);
    // What the window asked of the active call's core call ("dtmf:5", "hangUp", ...).
    Q_INVOKABLE QStringList operations() const;
    // Runs the core events queued so far through to Phone.
    Q_INVOKABLE void settle();
    // Where a picture named so goes: KQ_PICTURES_DIR/<name>-<KQ_COLOR_SCHEME>.png.
    Q_INVOKABLE QString picturePath(const QString& name) const;

private:
    std::shared_ptr<FakeCall> active() const;

    PhoneRig& m_rig;
    Live* m_live;
    std::vector<std::shared_ptr<FakeCall>> m_calls;
};

} // namespace kq::fakes
