// A keychain helper that misbehaves as told by KQ_FAKE_KEYCHAIN, for the app's side of the
// helper: "slow:D1,D2,..." answers from the real keyring, request n after Dn milliseconds (the
// last delay holds for the rest); "exit" and "crash" end on reading a request; "garbage",
// "oversized" and "wrong-call" answer what is not the answer; "silent" never
// answers; "exit-second" answers the first request and exits on the second; "other-version"
// ends as a helper of another version of the app does.
#include "platform/KeychainWire.h"
#include "platform/SecretServiceKeychain.h"

#include <QByteArrayList>

#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace kq;

namespace {

class SlowKeychain final : public KeychainBackend {
public:
    explicit SlowKeychain(QList<int> delays) : m_delays(std::move(delays)) {}

    std::optional<QString> get(const QString& service, const QString& account) override
    {
        wait();
        return m_keyring.get(service, account);
    }
    KeychainStatus set(const QString& service, const QString& account,
                       const QString& value) override
    {
        wait();
        return m_keyring.set(service, account, value);
    }
    KeychainStatus remove(const QString& service, const QString& account) override
    {
        wait();
        return m_keyring.remove(service, account);
    }

private:
    void wait()
    {
        const int ms = m_delays.size() > 1 ? m_delays.takeFirst() : m_delays.value(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    QList<int> m_delays;
    SecretServiceKeychain m_keyring;
};

} // namespace

int main(int argc, char* argv[])
{
    int status = 0;
    const std::optional<int> started = helperFrames::startHelper(argc, argv, status);
    if (!started)
        return status;
    const int answers = *started;
    const QByteArray mode = qgetenv("KQ_FAKE_KEYCHAIN");
    if (mode == "other-version")
        return helperFrames::VersionExit;
    if (mode.startsWith("slow:")) {
        QList<int> delays;
        for (const QByteArray& ms : mode.mid(5).split(','))
            delays.append(ms.toInt());
        SlowKeychain keychain(delays);
        return helperFrames::serve(answers, "PALVOX_KQ_KEYCHAIN_IDLE_MS",
                                   [&keychain](const QByteArray& request) {
                                       return keychainWire::answer(keychain, request);
                                   });
    }
    for (int request = 1;; ++request) {
        const std::optional<QByteArray> frame = helperFrames::readFrame(STDIN_FILENO, std::nullopt);
        if (!frame)
            return 0;
        const QByteArray someAnswer =
            keychainWire::set(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("v"));
        if (mode == "exit" || (mode == "exit-second" && request == 2))
            return 1;
        if (mode == "crash")
            std::abort();
        if (mode == "garbage") {
            helperFrames::writeFrame(answers, QByteArray("\x07not an answer", 14));
        } else if (mode == "oversized") {
            // A length past any frame, and then nothing.
            const char header[4] = {'\x7f', '\x00', '\x00', '\x00'};
            [[maybe_unused]] const ssize_t n = ::write(answers, header, sizeof header);
        } else if (mode == "wrong-call") {
            // The answer to a request of another kind (a Get is answered as a Remove and the
            // rest as a Get).
            const quint8 asked = frame->isEmpty() ? 0 : quint8(frame->at(0));
            const quint8 other = asked == quint8(keychainWire::Call::Get)
                                     ? quint8(keychainWire::Call::Remove)
                                     : quint8(keychainWire::Call::Get);
            QByteArray wrong = someAnswer;
            wrong[0] = char(other);
            helperFrames::writeFrame(answers, wrong);
        } else if (mode == "silent") {
            pause();
        } else if (mode == "exit-second") {
            SecretServiceKeychain keyring;
            helperFrames::writeFrame(answers, keychainWire::answer(keyring, *frame).value_or(""));
        }
    }
}
