#pragma once

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kq {

// What a call on the pool returned, or what it threw.
template <class T> struct PoolOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T, class F, class... Args> PoolOutcome<T> callCaught(F f, Args... args)
{
    PoolOutcome<T> outcome;
    try {
        outcome.value.emplace(std::invoke(f, args...));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Calls `f` with `args` (copied) on the global thread pool and gives the awaiting coroutine, back
// on its own thread, what it returned, or throws there what it threw: work that grows with the
// company's data (decoding a long answer, comparing and indexing it) is done away from the GUI
// thread. A function rather than a lambda: GCC warns of a lambda's type kept in a coroutine.
template <class F, class... Args>
QCoro::Task<std::invoke_result_t<F, Args&...>> onPool(F f, Args... args)
{
    using T = std::invoke_result_t<F, Args&...>;
    PoolOutcome<T> outcome =
        co_await QtConcurrent::run(&callCaught<T, F, Args...>, std::move(f), std::move(args)...);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace kq
