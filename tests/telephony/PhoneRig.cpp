/*
 * Builds a Phone on the fake core and the simulated audio engine, and gives tests the steps they
 * share: register, ring in, dial and report call states. Steps that make the core emit events end
 * in settle(). settle() drains the core, delivers the Qt events that were posted and then waits
 * for the audio, so a test can check Phone straight after. ring() and dialed() register first when
 * Phone has no client. The rig keeps a raw pointer to the CallAudio that Phone owns.
 */
#include "telephony/PhoneRig.h"
#include "platform/PrivateFiles.h"

#include "data/Settings.h"

#include <QTest>

namespace kq::fakes {

PhoneRig::PhoneRig(const Account& account)
{
    PrivateFiles::remove(Recents::defaultFile()); // each test starts with an empty list
    // The raw pointer is taken before the unique_ptr is moved into Phone, which leaves callAudio
    // empty.
    auto callAudio = std::make_unique<CallAudio>(sound.factory(), 0.01);
    audio = callAudio.get();
    phone = std::make_unique<Phone>(core.factory(), account, std::move(callAudio));
    // phone is declared after these sources, so it is destroyed before them.
    phone->callerNames().setColleagues(&colleagues);
    phone->callerNames().setContacts(&contacts);
    phone->callerNames().setDirectoryCopy(&directoryCopy);
}

void PhoneRig::onCallFinished(std::function<void()> run)
{
    // phone is the context object, so the connection ends when phone is destroyed. Each call to
    // this method adds one more connection.
    QObject::connect(phone.get(), &Phone::callFinished, phone.get(), std::move(run));
}

Account PhoneRig::completeAccount()
{
    Account account;
    account.server = QStringLiteral("127.0.0.1:5060");
    account.username = QStringLiteral("1001");
    account.password = QStringLiteral("secret");
    return account;
}

void PhoneRig::settle()
{
    // The core's callbacks run first, then the events they posted, and only then does the audio
    // get waited for. Phone may have asked for an attach or stop while handling those events.
    core.drain();
    QCoreApplication::sendPostedEvents();
    // Attach and stop report back later; Phone finishes a call's end only then.
    waitForAudio();
}

std::shared_ptr<FakeClientRecord> PhoneRig::registered()
{
    phone->start();
    auto client = core.client();
    if (client) {
        core.sendRegistration(*client, core::RegistrationState::registered());
        settle();
    }
    return client;
}

std::shared_ptr<FakeCall> PhoneRig::ring(const QString& remote, std::optional<QString> displayName)
{
    if (!phone->client())
        registered();
    auto call = core.newCall(remote, std::move(displayName));
    core.sendIncoming(*core.client(), call);
    settle();
    return call;
}

std::shared_ptr<FakeCall> PhoneRig::dialed(const QString& number)
{
    if (!phone->client())
        registered();
    const auto client = core.client();
    // A longer call list means dial placed a call; otherwise the result is null, never an older
    // call. There is no settle() here.
    const std::size_t before = client->calls.size();
    phone->dial(number);
    return client->calls.size() > before ? client->calls.back() : nullptr;
}

void PhoneRig::report(const std::shared_ptr<FakeCall>& call, const core::CallState& state)
{
    core.sendCallState(*core.client(), call->callId(), state);
    settle();
}

void PhoneRig::answerAndConnect(const std::shared_ptr<FakeCall>& call)
{
    phone->primaryAction();
    report(call, core::CallState::connected());
    audioSettled();
}

bool PhoneRig::audioSettled()
{
    return QTest::qWaitFor([this] { return !phone->startingCall(); });
}

void PhoneRig::waitForAudio() const
{
    if (!QTest::qWaitFor([this] { return !audio->busy(); }))
        qWarning("the audio did not report back in time");
}

bool PhoneRig::micMuted() const
{
    waitForAudio();
    return audio->muted();
}

std::shared_ptr<core::Call> PhoneRig::audioCall() const
{
    waitForAudio();
    return audio->withState([](CallAudio::State& state) { return state.call; });
}

std::optional<Recents::Entry> PhoneRig::entry(const QUuid& id) const
{
    for (const auto& e : phone->recents().entries()) {
        if (e.id == id)
            return e;
    }
    return std::nullopt;
}

} // namespace kq::fakes
