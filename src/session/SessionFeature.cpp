/*
 * Gives the abstract SessionFeature interface its out-of-line virtual destructor.
 */
#include "session/SessionFeature.h"

namespace kq {

SessionFeature::~SessionFeature() = default;

} // namespace kq
