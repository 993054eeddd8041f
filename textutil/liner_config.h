// The liner's files in its program directory: the configuration record,
// TESKORN.CFG, the whole contract between liner, which reads it at start-up,
// and linercfg, which edits it (one record of 44 unsigned bytes; the offsets
// of its fields); and the name of the door's own log.
#pragma once

#include <cstddef>

namespace linerconfig {

constexpr char kFileName[] = "TESKORN.CFG";
// The log the door writes where no BBS configuration names one.
constexpr char kLogFileName[] = "LINER.LOG";
// The door's own settings beside TESKORN.CFG: the networks' sections and
// the wall's; each reader takes its own section.
constexpr char kIniFileName[] = "LINER.INI";
constexpr size_t kConfigSize = 44;
constexpr size_t kMaxLines = 0;
constexpr size_t kLineLength = 1;
constexpr size_t kDefaultColor = 2;
constexpr size_t kTextNormalFg = 3;
constexpr size_t kTextNormalBg = 4;
constexpr size_t kTextDisabledFg = 5;
constexpr size_t kTextDisabledBg = 6;
constexpr size_t kMenuNormalFg = 7;
constexpr size_t kMenuNormalBg = 8;
constexpr size_t kMenuDisabledFg = 9;
constexpr size_t kMenuDisabledBg = 10;
constexpr size_t kMenuX = 11;
constexpr size_t kMenuY = 12;
constexpr size_t kLinesX = 13;
constexpr size_t kLinesY = 14;
constexpr size_t kTopTenX = 15;
constexpr size_t kTopTenY = 16;
constexpr size_t kSpare17 = 17;  // 2 bytes, not read by liner, kept by linercfg
constexpr size_t kColorBarX = 19;
constexpr size_t kColorBarY = 20;
constexpr size_t kCenterText = 21;
constexpr size_t kEditFg = 22;
constexpr size_t kEditBg = 23;
constexpr size_t kEditChar = 24;
constexpr size_t kReserved = 25;  // 19 bytes, not read by liner, kept by linercfg

}  // namespace linerconfig
