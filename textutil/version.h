// The version both programs report for --version.
#pragma once

namespace textutil {

inline constexpr char kVersion[] = "1.1.0";

}  // namespace textutil
