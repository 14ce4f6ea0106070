#pragma once

#include "data/API.h"
#include "session/FailureText.h"
#include "session/SessionScope.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace kq {

// The answer to a request a part of the session made, as the part finds it when it resumes.
template <class T> struct ScopedAnswer {
    // The part was destroyed meanwhile: it must touch nothing of its own.
    bool partGone = false;
    // The session moved on since the request (a sign-out, a reset, another server): the answer
    // belongs to nobody now and is dropped.
    bool stale = false;
    std::optional<T> value;
    // What failed, when there is no value.
    std::exception_ptr failure;

    // The sentence the user is shown for the failure.
    QString failureText() const { return kq::failureText(failure); }
    // The server no longer knows the sign-in.
    bool signedOut() const { return refusal(API::Failure::Kind::SignedOut).has_value(); }
    // The HTTP status the server refused the request with; 0 for any other failure.
    qint64 httpStatus() const { return refusal(API::Failure::Kind::Http).value_or(0); }

private:
    // The status of an API failure of that kind.
    std::optional<qint64> refusal(API::Failure::Kind kind) const
    {
        if (!failure)
            return std::nullopt;
        try {
            std::rethrow_exception(failure);
        } catch (const API::Failure& error) {
            if (error.kind() == kind)
                return error.status();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Awaits `request`, which `part` has just sent for `scope`, and says whether its answer still
// matters: every part loads this way, so none shows or caches anything of a previous user.
template <class T>
QCoro::Task<ScopedAnswer<T>> scopedAnswer(const SessionScope& scope, QObject* part,
                                          QCoro::Task<T> request)
{
    const quint64 generation = scope.generation();
    const QPointer<QObject> alive(part);
    ScopedAnswer<T> answer;
    try {
        answer.value = co_await std::move(request);
    } catch (...) {
        answer.failure = std::current_exception();
    }
    // The scope is not touched once the part is gone: the session that owned it may be too.
    answer.partGone = !alive;
    answer.stale = !answer.partGone && !scope.isCurrent(generation);
    co_return answer;
}

} // namespace kq
