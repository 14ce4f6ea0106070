#pragma once

#include "telephony/NotificationHandler.h"
#include "telephony/Phone.h"
#include "telephony/Ringer.h"
#include "telephony/WindowActions.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kq {

// Makes calls visible outside the main window: opens the "call" window for every call that
// becomes active, asks for attention for a received call, and while the active call rings in
// shows a notification and rings. A call that did not go through keeps its window open (or has
// it opened) while Phone keeps its reason, and the window says it; only when the user closed or
// minimised that window is the reason posted as a notification instead. Main thread.
class CallWindows : public QObject {
    Q_OBJECT

public:
    // `ringer` and `notifications` default to the real sound and the session bus's server.
    explicit CallWindows(Phone& phone, std::unique_ptr<Ringer> ringer = nullptr,
                         std::unique_ptr<NotificationHandler> notifications = nullptr,
                         QObject* parent = nullptr);
    ~CallWindows() override;

    // The application's windows; until they are given, no window opens. Not owned.
    void setWindowActions(WindowActions* windows) { m_windows = windows; }

    // Begins observing Phone. Later calls only look again at the active call, so a call whose
    // window could not open before the windows were given gets it now.
    void start();
    bool isStarted() const { return m_started; }

    std::optional<QUuid> shownCall() const { return m_shownCall; }
    bool isRinging() const { return m_ringer->isRinging(); }
    NotificationHandler& notifications() { return *m_notifications; }

private:
    void scheduleUpdate();
    void update();
    void ring(const Phone::ActiveCall& call);
    // Posts why `ended` did not go through where its window does not show it.
    void tellRefusal(const Phone::ActiveCall& ended);

    Phone& m_phone;
    WindowActions* m_windows = nullptr;
    std::unique_ptr<Ringer> m_ringer;
    std::unique_ptr<NotificationHandler> m_notifications;
    bool m_started = false;
    bool m_updateScheduled = false;
    std::optional<QUuid> m_shownCall;
    std::optional<QUuid> m_lastActive;  // the active call at the previous update
    std::optional<QUuid> m_toldRefusal; // the ended call whose reason was posted
};

} // namespace kq
