#include "data/Settings.h"
#include "fakes/AwaitTask.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/SignedInDevPbx.h"
#include "live/Live.h"
#include "session/Calls.h"
#include "session/ServerChoice.h"
#include "session/Session.h"
#include "telephony/CallWindows.h"
#include "telephony/PhoneContacts.h"
#include "telephony/PhoneRig.h"
#include "telephony/Ringer.h"
#include "ui/ThemedServices.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)

using namespace kq;

namespace {

constexpr int kTimeout = 10000;

// The two calls a conference is merged from, put on the line from QML: the phone's calls on the
// fake core, the server's calls on the development dashboard's live feed, tied by their legs.
class ConferenceRig : public QObject {
    Q_OBJECT
public:
    ConferenceRig(fakes::PhoneRig& rig, devpbx::DevPbx& pbx, Session& session)
        : m_rig(rig), m_pbx(pbx), m_session(session)
    {}

    // A call in from outside answered and put on hold, then a call out to Ben connected; the
    // live feed lists both and follows the one in the foreground. True once Merge is offered.
    Q_INVOKABLE bool twoCallsOnTheLine()
    {
        auto first = m_rig.ring(QStringLiteral("+4930555123"));
        m_rig.answerAndConnect(first);
        auto second = m_rig.dialed(QStringLiteral("202"));
        m_rig.report(first, core::CallState::held());
        m_rig.report(second, core::CallState::connected());
        m_rig.settle();
        m_calls = {first, second};

        auto& feed = m_pbx.live();
        QJsonObject out = feed.calls().value(QStringLiteral("call-1")).toObject();
        out.insert(QStringLiteral("myLegs"), legs(second->callId()));
        QJsonObject in = feed.calls().value(QStringLiteral("call-2")).toObject();
        in.insert(QStringLiteral("myLegs"), legs(first->callId()));
        feed.upsertCall(out);
        feed.upsertCall(in);
        m_session.live().follow(second->callId());
        return QTest::qWaitFor([this] { return m_session.calls().canMerge(); }, kTimeout);
    }

    // How many requests the dashboard had for a route ("api/calls/call-1/merge").
    Q_INVOKABLE int requestCount(const QString& method, const QString& route) const
    {
        return int(m_pbx.requests(method.toLatin1(), route).size());
    }

    Q_INVOKABLE void hangUpAll()
    {
        for (const auto& call : m_calls)
            m_rig.report(call, core::CallState::ended(QStringLiteral("remote")));
        m_calls.clear();
        m_rig.settle();
    }

private:
    static QJsonArray legs(const QString& sipCallId)
    {
        return QJsonArray{QJsonObject{{QStringLiteral("sipCallId"), sipCallId}}};
    }

    fakes::PhoneRig& m_rig;
    devpbx::DevPbx& m_pbx;
    Session& m_session;
    std::vector<std::shared_ptr<fakes::FakeCall>> m_calls;
};

// The app's objects as the application entry builds them, with the session signed in to the
// development dashboard (its refresh token kept, as after an earlier sign-in) and its live feed
// connected; Phone on the fake core.
class ConferenceSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        m_services = std::make_unique<fakes::ThemedServices>();
        QGuiApplication::setFont(m_services->theme().body());
        Settings::setFilePath(m_settingsDir.filePath(QStringLiteral("kq.ini")));
        m_pbx = std::make_unique<fakes::SignedInDevPbx>();
        if (!m_pbx->start())
            qFatal("the development dashboard did not start");
        Settings().setValue(ServerChoice::serverKey, m_pbx->pbx->serverUrl().toString());
        m_rig = std::make_unique<fakes::PhoneRig>();
        m_contacts = std::make_unique<PhoneContacts>(std::make_shared<fakes::MemoryContactStore>());
        m_windows = std::make_unique<CallWindows>(*m_rig->phone, std::make_unique<Ringer>([] {}));
        m_session = std::make_unique<Session>(*m_rig->phone, [](const QUrl&) {});
        test::await(m_session->restore());
        if (m_session->state() != Session::State::SignedIn)
            qFatal("the session did not sign in");
        if (!QTest::qWaitFor([this] { return m_session->live().connected(); }, kTimeout))
            qFatal("the live feed did not connect");
        m_services->install({.phone = m_rig->phone.get(),
                             .phoneContacts = m_contacts.get(),
                             .callWindows = m_windows.get(),
                             .live = &m_session->live(),
                             .session = m_session.get()});
        m_conference = std::make_unique<ConferenceRig>(*m_rig, *m_pbx->pbx, *m_session);
        qmlRegisterSingletonInstance("Palvox.Test", 1, 0, "ConferenceRig", m_conference.get());
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanupTestCase()
    {
        m_conference->hangUpAll();
        m_services.reset();
        m_conference.reset();
        m_session.reset();
        m_windows.reset();
        m_contacts.reset();
        m_rig.reset();
        m_pbx.reset();
    }

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<fakes::ThemedServices> m_services;
    std::unique_ptr<fakes::SignedInDevPbx> m_pbx;
    std::unique_ptr<fakes::PhoneRig> m_rig;
    std::unique_ptr<PhoneContacts> m_contacts;
    std::unique_ptr<CallWindows> m_windows;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<ConferenceRig> m_conference;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(conference, ConferenceSetup)
#include "ConferenceSetup.moc"
