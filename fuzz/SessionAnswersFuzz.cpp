// What the session's parts make of a server's answers: the refusal text a recording change
// shows, the log line of a failed request, and every list and record a part loads, fed the
// same bytes.
#include "data/API.h"
#include "data/CallLogPage.h"
#include "data/Directory.h"
#include "data/JsonReader.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "data/VoicemailMessage.h"
#include "session/Calls.h"
#include "session/FailureText.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kq;

template <class T> void answer(const QByteArray& bytes)
{
    try {
        (void)API::decodeAnswer<T>(bytes, 200, QStringLiteral("api/fuzz"));
    } catch (const API::Failure&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_session_answers";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QString refusal = Calls::refusalText(text);
    // A refusal is always something to show, and never longer than the view allows.
    if (refusal.isEmpty() || refusal.size() > Calls::refusalTextLength)
        std::abort();
    (void)failureLogText(API::Failure::http(500, text));
    answer<Me>(bytes);
    answer<Directory>(bytes);
    answer<CallLogPage>(bytes);
    answer<QList<VoicemailMessage>>(bytes);
    answer<QList<QueueMembership>>(bytes);
    return 0;
}
