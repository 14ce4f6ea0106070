#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>

namespace kq::test {

namespace detail {
inline QString messageOf(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("(not a std::exception)");
}
} // namespace detail

// The end of a coroutine a test started: whether it ended and the exception it threw.
struct OutcomeBase {
    bool done = false;
    std::exception_ptr error;

    // The what() of the error, or an empty text.
    QString message() const { return detail::messageOf(error); }
    // The error as E, or nothing when there was none or it has another type.
    template <class E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};
// ... and its value.
template <class T> struct Outcome : OutcomeBase {
    std::optional<T> value;
};
template <> struct Outcome<void> : OutcomeBase {
    bool value = false;
};

namespace detail {
template <class T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Starts a task and returns its shared outcome, filled in when it ends. QCoro::waitFor would
// hang on a task that throws.
template <class T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    detail::capture(std::move(task), outcome);
    return outcome;
}

// Runs a task to its end, spinning the event loop, for at most `timeoutMs`.
template <class T> Outcome<T> await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto outcome = start(std::move(task));
    (void)QTest::qWaitFor([&] { return outcome->done; }, timeoutMs);
    return *outcome;
}

} // namespace kq::test
