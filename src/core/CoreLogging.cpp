#include "core/CoreLogging.h"

#include <mutex>

namespace kq::core {

namespace {
std::mutex filterMutex;
std::optional<QString> currentFilter;
} // namespace

void initLogging(const QString& filter)
{
    std::lock_guard lock(filterMutex);
    currentFilter = filter;
}

std::optional<QString> loggingFilter()
{
    std::lock_guard lock(filterMutex);
    return currentFilter;
}

} // namespace kq::core
