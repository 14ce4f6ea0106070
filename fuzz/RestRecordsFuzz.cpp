// Every record the REST API decodes from a server's answer, and the token answer with the
// expiry API::store makes of it, fed the same bytes.
#include "data/API.h"
#include "data/AppDevice.h"
#include "data/AvatarResponse.h"
#include "data/CallLogPage.h"
#include "data/Directory.h"
#include "data/Forwarding.h"
#include "data/JsonReader.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "data/Target.h"
#include "data/VoicemailMessage.h"
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kq;

class NoKeychain : public KeychainBackend {
public:
    std::optional<QString> get(const QString&, const QString&) override { return {}; }
    KeychainStatus set(const QString&, const QString&, const QString&) override { return {}; }
    KeychainStatus remove(const QString&, const QString&) override { return {}; }
};

// One decoder: a JsonReader::Error is the expected refusal of bad input, anything else escapes.
template <class Decode> void attempt(Decode decode)
{
    try {
        decode();
    } catch (const JsonReader::Error&) {
    }
}

template <class T> void record(const QJsonValue& value)
{
    attempt([&] { (void)T::read(JsonReader(value)); });
    attempt([&] { (void)JsonReader::readList<T>(value); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_rest_records";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool keychain = [] {
        Keychain::setBackend(std::make_shared<NoKeychain>());
        return true;
    }();
    static API api(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    (void)keychain;

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QJsonValue value;
    try {
        value = JsonReader::parse(bytes);
    } catch (const JsonReader::Error&) {
        return 0;
    }
    record<AppDevice>(value);
    record<AvatarResponse>(value);
    record<CallLogPage>(value);
    record<Directory>(value);
    record<Forwarding>(value);
    record<Me>(value);
    record<QueueMembership>(value);
    record<Target>(value);
    record<VoicemailMessage>(value);
    attempt([&] {
        const API::Tokens tokens = API::Tokens::read(JsonReader(value));
        api.setClock([] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
        (void)api.store(tokens);
        // A stored answer always leaves a valid expiry no further than the longest lifetime.
        const auto expiry = api.accessExpiry();
        if (!expiry || !expiry->isValid() ||
            expiry->toSecsSinceEpoch() > 1700000000 + API::longestTokenLifetime.count())
            std::abort();
    });
    return 0;
}
