#pragma once

#include "SessionPictures.h"
#include "session/SessionColleagues.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace kq {

class CallContactIntent;
class ColleagueContacts;
class Phone;
class PhoneContacts;
class Session;

namespace ui {
class ColleagueExport;
}

// The hooks that join the app-wide objects, set once at start-up: callers named from the
// colleagues and the address book, the desktop search's "call" dialling, the history reloaded
// after each call, the live feed following the call in progress and the colleagues exported
// again when the directory changes (the session's colleagues are also what the export's own
// switch syncs). None of them depends on a window being open: with the main window closed (the
// tray default) calls are still followed and the history still refreshed. Main thread.
class AppWiring : public QObject {
    Q_OBJECT
public:
    struct Objects {
        Phone& phone;
        Session& session;
        PhoneContacts& phoneContacts;
        ColleagueContacts& colleagueContacts;
        ui::ColleagueExport& colleagueExport;
        CallContactIntent& callIntent;
    };

    // How long after a call has ended the first page of the history is loaded again: the
    // server's call log needs a moment to have the call.
    static constexpr std::chrono::milliseconds historyRefreshDelay{1500};

    explicit AppWiring(const Objects& objects, QObject* parent = nullptr);

    // The start-up's own work, run once per process: the address book and the kept sign-in,
    // side by side. Reopening a window does not run it again.
    QCoro::Task<> startUp();

    void setHistoryRefreshDelay(std::chrono::milliseconds delay) { m_historyDelay = delay; }

private:
    void directoryChanged();

    Objects m_objects;
    SessionColleagues m_colleagues;
    // What every avatar tile asks for server pictures.
    ui::SessionPictures m_pictures;
    // The user list last exported; a reload that yields an equal list exports nothing.
    std::optional<QList<Directory::Entry>> m_users;
    std::chrono::milliseconds m_historyDelay = historyRefreshDelay;
    bool m_startedUp = false;
};

} // namespace kq
