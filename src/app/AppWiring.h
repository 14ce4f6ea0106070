#pragma once

#include "SessionPictures.h"
#include "session/SessionColleagues.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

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
// address book after the session's colleagues, the desktop search's "call" dialling, the
// avatar tiles' picture source on the session's pictures and the colleagues exported again when
// the directory changes (the
// session's colleagues are also what the export's own switch syncs). What follows the calls
// (the live feed, the history) is the session's own. None of them depends on a window being
// open. Main thread.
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

    explicit AppWiring(const Objects& objects, QObject* parent = nullptr);

    // The start-up's own work, run once per process: the address book and the kept sign-in,
    // side by side. Reopening a window does not run it again.
    QCoro::Task<> startUp();

    // What every avatar tile asks for server pictures, for Services.
    PictureSource& pictures() { return m_pictures; }

private:
    void directoryChanged();

    Objects m_objects;
    SessionColleagues m_colleagues;
    ui::SessionPictures m_pictures;
    // The user list last exported; a reload that yields an equal list exports nothing.
    std::optional<QList<Directory::Entry>> m_users;
    bool m_startedUp = false;
};

} // namespace kq
