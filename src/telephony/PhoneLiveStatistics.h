#pragma once

#include <QMetaType>
#include <QString>

namespace kq {

// What the call-statistics panel shows of the active call: the core's receive figures and
// RTCP reports, the packet counters, and the audio bridge's own counters and last error.
// `valid` is false while there is no active call; a has… flag is false for a figure not known.
struct PhoneLiveStatistics {
    Q_GADGET
    Q_PROPERTY(bool valid MEMBER valid)
    Q_PROPERTY(quint64 packetsReceived MEMBER packetsReceived)
    Q_PROPERTY(quint64 packetsLost MEMBER packetsLost)
    Q_PROPERTY(double jitterMs MEMBER jitterMs)
    Q_PROPERTY(bool hasFarEndLoss MEMBER hasFarEndLoss)
    Q_PROPERTY(double farEndLoss MEMBER farEndLoss)
    Q_PROPERTY(bool hasFarEndJitter MEMBER hasFarEndJitter)
    Q_PROPERTY(double farEndJitterMs MEMBER farEndJitterMs)
    Q_PROPERTY(bool hasRoundTrip MEMBER hasRoundTrip)
    Q_PROPERTY(double roundTripMs MEMBER roundTripMs)
    Q_PROPERTY(quint64 packetsIn MEMBER packetsIn)
    Q_PROPERTY(quint64 packetsOut MEMBER packetsOut)
    Q_PROPERTY(qint64 micFrames MEMBER micFrames)
    Q_PROPERTY(qint64 restarts MEMBER restarts)
    Q_PROPERTY(bool hasAudioError MEMBER hasAudioError)
    Q_PROPERTY(QString audioError MEMBER audioError)

public:
    bool valid = false;
    quint64 packetsReceived = 0;
    quint64 packetsLost = 0;
    double jitterMs = 0;
    bool hasFarEndLoss = false;
    double farEndLoss = 0; // fraction 0..1
    bool hasFarEndJitter = false;
    double farEndJitterMs = 0;
    bool hasRoundTrip = false;
    double roundTripMs = 0;
    quint64 packetsIn = 0;
    quint64 packetsOut = 0;
    qint64 micFrames = 0;
    qint64 restarts = 0;
    bool hasAudioError = false;
    QString audioError;

    bool operator==(const PhoneLiveStatistics&) const = default;
};

} // namespace kq
