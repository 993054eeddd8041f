// The platform's own clock for measuring waits, shared by its sources.
// Nothing outside platform/ includes this header.
#pragma once

#include <cstdint>

namespace platform::internal {

// Nanoseconds on the system's monotonic clock: never set back, unaffected
// by the replaceable wall clock and the test clock.
int64_t monotonic_ns();

}  // namespace platform::internal
