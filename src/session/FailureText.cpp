#include "session/FailureText.h"

#include "data/API.h"
#include "data/JsonReader.h"

namespace kq {

namespace {
QString failureLogPrefix(const QString& text)
{
    // An error page can be long: its start says what went wrong.
    constexpr qsizetype shown = 300;
    return text.size() <= shown
               ? text
               : text.left(shown) +
                     QStringLiteral("… (%1 more characters)").arg(text.size() - shown);
}
} // namespace

QString failureText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const API::Error*>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString failureLogText(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const API::Failure*>(&error)) {
        switch (failure->kind()) {
        case API::Failure::Kind::Http:
            return QStringLiteral("http(status: %1, text: %2)")
                .arg(failure->status())
                .arg(failureLogPrefix(failure->text()));
        case API::Failure::Kind::OAuth:
            return QStringLiteral("oauth(%1)").arg(failure->text());
        case API::Failure::Kind::SignedOut:
            return QStringLiteral("signedOut");
        }
    }
    if (const auto* transport = dynamic_cast<const API::TransportError*>(&error))
        return QStringLiteral("transport(%1: %2)")
            .arg(int(transport->code()))
            .arg(transport->description());
    if (dynamic_cast<const JsonReader::Error*>(&error))
        return QStringLiteral("decoding(%1)").arg(QString::fromUtf8(error.what()));
    return QString::fromUtf8(error.what());
}

} // namespace kq
