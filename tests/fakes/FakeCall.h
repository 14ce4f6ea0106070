#pragma once

#include "core/Call.h"
#include "core/CoreError.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>

namespace kq::fakes {

// A scriptable core call: records every control operation in order, fails the operations a test
// asks to fail, and counts the microphone frames it is given.
class FakeCall : public core::Call {
public:
    FakeCall(QString callId, QString remote, std::optional<QString> displayName = {});

    // Makes an operation ("answer", "setHold", "transfer", "sendDtmf") or one exact record
    // ("dtmf:x", "setHold:false") throw this error until cleared with std::nullopt.
    void fail(const QString& operation, std::optional<core::CoreError> error);
    // "answer", "hangUp", "setHold:true", "transfer:1003", "dtmf:5", in call order.
    QStringList operations() const;
    int count(const QString& operation) const;
    void setStatistics(const core::CallStatistics& statistics);
    // How often the app read the statistics.
    int statisticsReads() const;
    void setCounters(std::vector<std::uint64_t> counters);
    // Microphone frames pushed so far, and how many of them carried any sound.
    int micFrames() const;
    int audibleMicFrames() const;

    void answer() override;
    void hangUp() override;
    void setHold(bool hold) override;
    void transfer(const QString& to) override;
    void sendDtmf(QChar digit) override;
    QString callId() const override;
    // Hides the Call-ID until place(), as the real core's outgoing call has none until its loop
    // placed it.
    void unplace();
    void place();
    QString remote() const override { return m_remote; }
    std::optional<QString> remoteDisplayName() const override { return m_displayName; }
    core::CallStatistics statistics() const override;
    std::vector<std::uint64_t> counters() const override;
    void pushMicFrame(std::span<const std::int16_t> frame) override;
    std::size_t pullSpeakerFrame(std::span<std::int16_t> out) override;

private:
    // Records the operation, then throws when it is scripted to fail.
    void perform(const QString& operation, const QString& record);

    const QString m_callId;
    bool m_placed = true; // under m_lock
    const QString m_remote;
    const std::optional<QString> m_displayName;
    mutable std::mutex m_lock;
    QStringList m_operations;
    std::map<QString, core::CoreError> m_failures;
    core::CallStatistics m_statistics;
    mutable int m_statisticsReads = 0;
    std::vector<std::uint64_t> m_counters{0, 0};
    int m_micFrames = 0;
    int m_audibleMicFrames = 0;
};

} // namespace kq::fakes
