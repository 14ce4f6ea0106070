#pragma once

// The development PBX in the benchmark's own process, as the app under bench meets it: the
// dashboard (REST and live feed) and the SIP edge, the sign-in kept in the keyring so that the
// app starts signed in, and on request the switchboard with a colleague (baresip) who answers
// the app's calls and calls it.

#include "FarEnd.h"
#include "SipEdge.h"
#include "devpbx/Company.h"
#include "devpbx/DevPbx.h"

#include <QString>

#include <memory>

namespace kq::bench {

class BenchPbx {
public:
    struct Options {
        // The company served; the built-in fixture when empty.
        devpbx::Company company{QJsonObject()};
        // The switchboard, a colleague who answers and places calls, and a number outside the
        // directory that answers.
        bool colleague = false;
    };

    BenchPbx();
    ~BenchPbx();

    // Starts everything and keeps a sign-in for the app; false with error() otherwise.
    bool start(Options options);
    QString error() const { return m_error; }

    devpbx::DevPbx& pbx() { return *m_pbx; }
    // The SIP numbers of the app's user and of the answering colleague (the directory's
    // extensions).
    QString appNumber() const { return m_appNumber; }
    QString colleagueNumber() const { return m_colleagueNumber; }
    QString colleagueName() const { return m_colleagueName; }
    // A number outside the directory that answers too, beside the colleague (for a second call
    // to merge with the first).
    static QString outsiderNumber() { return QStringLiteral("1002"); }
    // Has the colleague call the app; false when there is no colleague.
    bool ringApp();

    // The app's next launch registers this computer anew instead of resuming its device.
    static void forgetDevice();
    // The section the app shows once signed in.
    static void showSection(const QString& section);

    // `count` colleagues more (users "u-bench-N" with extensions from 30000 on), as a large
    // company has.
    static void addColleagues(devpbx::Company& company, int count);

private:
    std::unique_ptr<devpbx::SipEdge> m_edge;
    std::unique_ptr<devpbx::DevPbx> m_pbx;
    std::unique_ptr<devpbx::FarEnd> m_colleague;
    QString m_appNumber;
    QString m_colleagueNumber;
    QString m_colleagueName;
    QString m_error;
};

} // namespace kq::bench
