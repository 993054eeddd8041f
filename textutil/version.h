// The version of the system, one text for both programs: what `liner` and
// `linercfg` print for -V / --version.
#pragma once

namespace textutil {

inline constexpr char kVersion[] = "1.1.0";

}  // namespace textutil
