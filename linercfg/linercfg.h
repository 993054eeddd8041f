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

#include "textutil/liner_config.h"

namespace linercfg {

// TESKORN.CFG, the record both programs share.
using namespace linerconfig;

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
