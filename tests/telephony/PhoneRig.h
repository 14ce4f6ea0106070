#pragma once

#include "data/Account.h"
#include "data/Recents.h"
#include "fakes/FakeCore.h"
#include "fakes/SimulatedAudioEngine.h"
#include "telephony/CallAudio.h"
#include "telephony/CallerNames.h"
#include "telephony/Phone.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

namespace kq::fakes {

// A source of caller names answering through a function the test scripts; none when unset.
class ScriptedNames final : public CallerNames {
public:
    std::function<std::optional<QString>(const QString& number)> lookup;
    std::optional<QString> name(const QString& number) const override
    {
        return lookup ? lookup(number) : std::nullopt;
    }
};

// A Phone on the fake core and a simulated audio engine, with the steps most tests share.
class PhoneRig {
public:
    explicit PhoneRig(const Account& account = completeAccount(), Phone::Settings settings = {});
    explicit PhoneRig(Phone::Settings settings);

    static Account completeAccount();

    // Runs every core callback queued so far through to Phone.
    void settle();
    // Starts the client and has the core report it registered.
    std::shared_ptr<FakeClientRecord> registered();
    // A call rings in through the core; it is the active call afterwards unless busy.
    std::shared_ptr<FakeCall> ring(const QString& remote,
                                   std::optional<QString> displayName = QStringLiteral("Caller"));
    // Dials and returns the core call the placement made.
    std::shared_ptr<FakeCall> dialed(const QString& number);
    void report(const std::shared_ptr<FakeCall>& call, const core::CallState& state);
    // Answers the ringing active call and waits for its audio to have started.
    void answerAndConnect(const std::shared_ptr<FakeCall>& call);
    // Waits until no audio start is pending.
    bool audioSettled();

    // Runs `run` each time Phone reports a call finished.
    void onCallFinished(std::function<void()> run);

    // Waits until the audio has reported back every attach and stop asked for.
    void waitForAudio() const;
    // Both first wait for the audio to have followed the last change (attach or stop).
    bool micMuted() const;
    std::shared_ptr<core::Call> audioCall() const;
    std::optional<Recents::Entry> entry(const QUuid& id) const;

    // Phone's naming sources in their order; the directory copy stands in for the file on disk.
    ScriptedNames colleagues;
    ScriptedNames contacts;
    ScriptedNames directoryCopy;
    FakeCore core;
    SimulatedAudio sound;
    std::unique_ptr<Phone> phone;
    CallAudio* audio = nullptr;
};

} // namespace kq::fakes
