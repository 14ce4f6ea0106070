/*
 * Runs the development PBX, its SIP edge and, on request, a far end that answers and places calls,
 * all inside the benchmark's process, and leaves a sign-in behind so the app started next begins
 * signed in. start() works in a fixed order. It picks the numbers from the directory, gives each
 * account a password and builds the edge from those accounts. It starts the edge, then the
 * dashboard, and writes the edge's address into the company's SIP settings. Only then does it
 * start the far end and store the server URL and refresh token. The static helpers only change
 * Settings or company data that the app or server reads later.
 */
#include "BenchPbx.h"

#include "data/API.h"
#include "data/Settings.h"
#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"
#include "session/DeviceRegistration.h"

#include <QJsonArray>
#include <QUuid>

namespace kq::bench {

namespace {

QString secret()
{
    // Takes 16 of the 32 hex digits of a random UUID, so each call yields a new password.
    return QUuid::createUuid().toString(QUuid::Id128).left(16);
}

} // namespace

BenchPbx::BenchPbx() = default;

BenchPbx::~BenchPbx() = default;

bool BenchPbx::start(Options options)
{
    m_pbx = std::make_unique<devpbx::DevPbx>();
    // Empty company data leaves DevPbx's own company in place.
    if (!options.company.data().isEmpty())
        m_pbx->setCompany(options.company);
    devpbx::Company& company = m_pbx->company();
    // The app is the signed-in user's extension; the colleague the first other user with one.
    const QString key = QStringLiteral("extension");
    m_appNumber = company.me().value(key).toString();
    for (const QJsonValue& value : company.list(QStringLiteral("users"))) {
        const QJsonObject user = value.toObject();
        const QString number = user.value(key).toString();
        // The first user with an extension, other than the app's and not marked dnd, is kept; the
        // isEmpty test skips later matches. With no such user the colleague number stays empty.
        if (m_colleagueNumber.isEmpty() && !number.isEmpty() && number != m_appNumber &&
            !user.value(QStringLiteral("dnd")).toBool()) {
            m_colleagueNumber = number;
            m_colleagueName = user.value(QStringLiteral("name")).toString();
        }
    }
    const QString appPassword = secret();
    const QString colleaguePassword = secret();
    const QString outsiderPassword = secret();
    // The edge authenticates only these accounts: the app alone unless a colleague is asked for.
    QList<devpbx::SipEdge::User> users{{m_appNumber, appPassword}};
    if (options.colleague) {
        users.append({m_colleagueNumber, colleaguePassword});
        users.append({outsiderNumber(), outsiderPassword});
    }
    m_edge = std::make_unique<devpbx::SipEdge>(users);
    if (options.colleague) {
        // The edge learns the rules of the two parties of the benchmark's calls only: Kamailio
        // takes each entry into its configuration, and a large company's would not fit.
        m_pbx->switchboard().attach(
            {[this](const QString& key, const QString& value) {
                 // Keys are matched by their "::number" ending, e.g. a key ending "::30001" is
                 // passed on only when 30001 is the app's, the colleague's or the outsider's
                 // number.
                 if (key.endsWith(QStringLiteral("::") + m_appNumber) ||
                     key.endsWith(QStringLiteral("::") + m_colleagueNumber) ||
                     key.endsWith(QStringLiteral("::") + outsiderNumber()))
                     m_edge->setRoute(key, value);
             },
             [this](const QString& callId, const QString& fromTag, const QString& toTag) {
                 m_edge->endDialog(callId, fromTag, toTag);
             }});
        m_edge->setEventHandler(
            [this](const QStringList& fields) { m_pbx->switchboard().report(fields); });
    }
    // The edge must run before its host and ports are written into the company's SIP settings and
    // handed to the far end below.
    if (!m_edge->start()) {
        m_error = QStringLiteral("SIP edge: ") + m_edge->error();
        return false;
    }
    if (!m_pbx->start(QStringLiteral("/dash"))) {
        m_error = QStringLiteral("the development dashboard did not start");
        return false;
    }
    QJsonObject sip = company.data().value(QStringLiteral("sip")).toObject();
    sip.insert(QStringLiteral("username"), m_appNumber);
    sip.insert(QStringLiteral("password"), appPassword);
    // The edge answers digest challenges in its own domain: without it the phone never registers.
    sip.insert(QStringLiteral("realm"), m_edge->host());
    sip.insert(QStringLiteral("edge"),
               QJsonArray{QJsonObject{{"host", m_edge->host()},
                                      {"port", m_edge->port(devpbx::SipEdge::Transport::Tcp)},
                                      {"transport", "tcp"}}});
    // The edited copy is written back; the read above took the SIP object out of the company's
    // data.
    company.data().insert(QStringLiteral("sip"), sip);
    if (options.colleague) {
        // The far end registers both answering accounts on the edge's UDP port, while the app is
        // given TCP.
        m_colleague = std::make_unique<devpbx::FarEnd>(
            QList<devpbx::FarEnd::Account>{{m_colleagueNumber, colleaguePassword},
                                           {outsiderNumber(), outsiderPassword}},
            m_edge->port(devpbx::SipEdge::Transport::Udp));
        if (!m_colleague->start()) {
            m_error = QStringLiteral("colleague: ") + m_colleague->error();
            return false;
        }
    }
    // The server URL and keyring entry are written only after every service started, so an app
    // launched after a true return finds a working server.
    Settings().setValue(QStringLiteral("kq.server"), m_pbx->serverUrl().toString());
    // The keyring itself, not the app's helper program, which is not beside this one.
    Keychain::setBackend(std::make_shared<SecretServiceKeychain>());
    if (!Keychain::set(API::keychainService, m_pbx->serverUrl().toString(),
                       m_pbx->oauth().grantRefreshToken())) {
        m_error = QStringLiteral("no keyring: run under scripts/with-services --dbus --keyring "
                                 "--x11");
        return false;
    }
    return true;
}

bool BenchPbx::ringApp()
{
    if (!m_colleague)
        return false;
    // A true result means only that the dial was issued; the call's arrival shows up in the app's
    // event lines.
    m_colleague->command(QStringLiteral("dial"),
                         QStringLiteral("sip:%1@%2").arg(m_appNumber, m_edge->host()));
    return true;
}

void BenchPbx::forgetDevice()
{
    // Removing both keys makes the next launch register the computer anew.
    Settings().remove(DeviceRegistration::deviceIdKey);
    Settings().remove(DeviceRegistration::deviceServerKey);
}

void BenchPbx::showSection(const QString& section)
{
    Settings().setValue(QStringLiteral("section"), section);
}

void BenchPbx::addColleagues(devpbx::Company& company, int count)
{
    // Names cycle through both lists with the index appended, e.g. i = 9 gives "Ben Müller 9" with
    // extension 30009, so every name stays distinct.
    static const QStringList first{"Änna", "Ben", "Chloé", "Jürgen",
                                   "Zoë",  "Åsa", "José",  "Łukasz"};
    static const QStringList last{"Lindqvist", "Okafor",   "Dubois",
                                  "Müller",    "Nakamura", "Sigurðsson"};
    QJsonArray users = company.list(QStringLiteral("users"));
    for (int i = 0; i < count; ++i)
        users.append(
            QJsonObject{{"id", QStringLiteral("u-bench-%1").arg(i)},
                        {"name", QStringLiteral("%1 %2 %3")
                                     .arg(first.at(i % first.size()), last.at(i % last.size()))
                                     .arg(i)},
                        {"email", QStringLiteral("bench%1@example.test").arg(i)},
                        {"extension", QString::number(30000 + i)}});
    // The grown list replaces the company's users as a whole.
    company.data().insert(QStringLiteral("users"), users);
}

} // namespace kq::bench
