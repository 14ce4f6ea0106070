#pragma once

#include "data/API.h"
#include "session/FailureText.h"
#include "session/SessionScope.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace kq {

// The answer to a request a feature of the session made, as the feature finds it when it resumes.
template <class T> struct ScopedAnswer {
    // The feature was destroyed meanwhile: it must touch nothing of its own.
    bool featureGone = false;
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

// What a request that answers nothing (a PATCH, a DELETE) leaves as its value: it succeeded.
template <class T> using AnswerValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Awaits `request`, which `feature` has just sent for `scope`, and says whether its answer still
// matters: every feature loads and changes this way, so none shows, caches or reports anything
// of a previous user.
template <class T>
QCoro::Task<ScopedAnswer<AnswerValue<T>>> scopedAnswer(const SessionScope& scope, QObject* feature,
                                                       QCoro::Task<T> request)
{
    const quint64 generation = scope.generation();
    const QPointer<QObject> alive(feature);
    ScopedAnswer<AnswerValue<T>> answer;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(request);
            answer.value.emplace();
        } else {
            answer.value = co_await std::move(request);
        }
    } catch (...) {
        answer.failure = std::current_exception();
    }
    // The scope is not touched once the feature is gone: the session that owned it may be too.
    answer.featureGone = !alive;
    answer.stale = !answer.featureGone && !scope.isCurrent(generation);
    co_return answer;
}

} // namespace kq
