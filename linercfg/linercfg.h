// The configuration program: a fixed screen with a form of 23 fields over
// the liner's 44-byte configuration record TESKORN.CFG, loaded, edited and
// written back.
//
//   screen_image.cpp  the 4000-byte screen image and its painting
//   config_form.cpp   the record, the form, load and save, the whole run
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace linercfg {

// TESKORN.CFG: one record of 44 unsigned bytes.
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
constexpr size_t kSpare17 = 17;  // 2 bytes, carried unchanged
constexpr size_t kColorBarX = 19;
constexpr size_t kColorBarY = 20;
constexpr size_t kCenterText = 21;
constexpr size_t kEditFg = 22;
constexpr size_t kEditBg = 23;
constexpr size_t kEditChar = 24;
constexpr size_t kReserved = 25;  // 19 bytes, carried unchanged

constexpr char kConfigFileName[] = "TESKORN.CFG";
constexpr int kFormFields = 23;
constexpr int kCenterTextField = 22;

// The program's state: the working record the byte fields are bound to and
// the answer the Center Text field edits.
struct State {
  std::array<uint8_t, kConfigSize> record{};
  std::string CenterTextAnswer;
  std::string file_name;
};
extern State state;
void ResetState();

// The screen image, character and attribute per cell, and its copy into
// video memory.
std::span<const uint8_t> ConfigScreen();
void PaintConfigScreen();

// "TESKORN.CFG" in the directory given as the first argument, else in the
// current directory.
std::string ConfigFileName();
// Declares the 23 fields over the working record.
void BuildForm();
// Clears the record, then reads the file over it when it opens; a file
// shorter than the record, or a read error, is a run-time error.
void LoadConfig();
// Sets CenterText from the answer and replaces the file with the record; a
// file that cannot be written is a run-time error.
void SaveConfig();
// The whole run, from the start-up of the services to the credits.
void RunConfig();

}  // namespace linercfg
