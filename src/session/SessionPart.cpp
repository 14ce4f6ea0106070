#include "session/SessionPart.h"

namespace kq {

SessionPart::~SessionPart() = default;

} // namespace kq
