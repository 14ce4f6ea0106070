#include "session/SessionScope.h"

namespace kq {

SessionScope::~SessionScope() = default;

} // namespace kq
