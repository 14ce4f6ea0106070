#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace kq {

// Lets go of a large value (a decoded snapshot, the state it replaced) on the thread pool, so
// freeing its many small allocations costs the main thread nothing. Qt's implicitly shared
// containers count their references atomically: a copy still held elsewhere stays whole.
// The task holds the only reference: one kept here until the task had run would leave the
// freeing to this thread after all.
template <class T> void disposeApart(T&& value)
{
    QThreadPool::globalInstance()->start([held = std::make_shared<std::decay_t<T>>(
                                              std::forward<T>(value))]() mutable { held.reset(); });
}

} // namespace kq
