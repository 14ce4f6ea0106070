#pragma once

#include <QObject>

#include <optional>

class QThread;

namespace kq {

// Whether the default audio output is the computer's own speaker or headphone jack (where the
// microphone hears it), as opposed to a USB or Bluetooth headset. False when it cannot be told.
// Blocks for at most about two seconds; any thread but the UI's (see BuiltInOutputProbe).
bool isBuiltInOutput();
// The same, with none when the output cannot be told (no sound server, no default sink).
std::optional<bool> outputIsBuiltIn();

// Asks isBuiltInOutput() on a thread of its own, so the UI never waits on the sound server; the
// UI reads the last answer. One question at a time: a refresh while one runs asks again after it.
class BuiltInOutputProbe final : public QObject {
    Q_OBJECT

public:
    explicit BuiltInOutputProbe(QObject* parent = nullptr);
    ~BuiltInOutputProbe() override;

    // Returns at once; answered() follows on this object's thread.
    void refresh();
    // The last answer; none before the first and while the output cannot be told.
    std::optional<bool> builtIn() const { return m_builtIn; }
    bool probing() const { return m_thread != nullptr; }

signals:
    void answered(bool builtIn);

private:
    QThread* m_thread = nullptr;
    bool m_again = false;
    std::optional<bool> m_builtIn;
};

} // namespace kq
