/*
 * Turns a failed server request into one translated sentence for the user and, separately, into a
 * log line that names the kind of failure and its detail. The user-facing functions first log that
 * detail under "api" and then pick a sentence by the error's dynamic type, tried in a fixed order.
 * The exception_ptr overloads rethrow the pointer to recover that type, and give a generic text
 * for anything that is not a std::exception. Server text reaches the user only for a status below
 * 400.
 */
#include "session/FailureText.h"

#include "data/API.h"
#include "data/JsonReader.h"
#include "data/Log.h"

#include <QCoreApplication>

namespace kq {

namespace {

QString tr(const char* text)
{
    // The "Failure" context groups these strings for translators; this is a free function, not
    // QObject::tr.
    return QCoreApplication::translate("Failure", text);
}

QString httpSentence(qint64 status)
{
    // Example: 403 gives the "did not allow" sentence, and 503 counts as "try again later" through
    // the >= 500 test. 418 matches none of the tests and gets the generic refusal.
    if (status == 401 || status == 403)
        return tr("The server did not allow this.");
    if (status == 404 || status == 410)
        return tr("The server no longer has this.");
    if (status == 408 || status == 429 || status >= 500)
        return tr("The server could not answer. Please try again later.");
    return tr("The server refused this request.");
}

QString failureLogPrefix(const QString& text)
{
    // An error page can be long: its start says what went wrong.
    constexpr qsizetype shown = 300;
    // Example: a 1000-character page is logged as its first 300 characters followed by "… (700
    // more characters)".
    return text.size() <= shown
               ? text
               : text.left(shown) +
                     QStringLiteral("… (%1 more characters)").arg(text.size() - shown);
}
} // namespace

QString failureText(const std::exception& error)
{
    // Every call logs, so each sentence the user sees has its detail in the log.
    log(QStringLiteral("api"), failureLogText(error), LogLevel::Error);
    // Each of the three kinds returns inside the switch; a kind not listed falls through to the
    // type checks below.
    if (const auto* failure = dynamic_cast<const API::Failure*>(&error)) {
        switch (failure->kind()) {
        case API::Failure::Kind::Http:
            // A successful status with an answer we could not use: the text is our own.
            if (failure->status() < 400)
                return failure->text();
            return httpSentence(failure->status());
        case API::Failure::Kind::OAuth:
            return tr("The sign-in did not complete. Please sign in again.");
        case API::Failure::Kind::SignedOut:
            return failure->description();
        }
    }
    // The server did answer: not the network's fault, and no use trying again at once.
    if (const auto* over = dynamic_cast<const API::OverBound*>(&error))
        return over->description();
    if (dynamic_cast<const API::TransportError*>(&error))
        return tr("The server could not be reached. Check the network connection.");
    if (dynamic_cast<const JsonReader::Error*>(&error))
        return tr("The server's answer could not be read.");
    // Our own errors (the keyring) already say it in words.
    if (const auto* own = dynamic_cast<const API::Error*>(&error))
        return own->description();
    // Any other std::exception, such as a plain std::runtime_error, ends here.
    return tr("Something went wrong. Please try again.");
}

QString failureText(const std::exception_ptr& failure)
{
    try {
        // Rethrowing is the only way to get at the type held by an exception_ptr.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return failureText(error);
    } catch (...) {
    }
    // This uses the "Session" translation context, not "Failure".
    return QCoreApplication::translate("Session", "Unknown error");
}

QString failureLogText(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const API::Failure*>(&error)) {
        switch (failure->kind()) {
        case API::Failure::Kind::Http:
            // Example: "http(status: 500, text: <at most 300 characters>…)".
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

QString failureLogText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return failureLogText(error);
    } catch (...) {
    }
    // Log lines stay untranslated, unlike the user's texts.
    return QStringLiteral("unknown error");
}

} // namespace kq
