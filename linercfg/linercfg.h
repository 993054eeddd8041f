// The configuration program: a fixed screen with a form of 23 fields over
// the liner's 44-byte configuration record TESKORN.CFG, loaded, edited and
// written back.
//
//   command_line.cpp  the help and version options, the directory argument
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

// TESKORN.CFG, the record both programs share (its offsets are in
// linerconfig; config_form.cpp names them).
using linerconfig::kConfigSize;

constexpr int kFormFields = 23;
constexpr int kCenterTextField = 22;

// The form being edited: the working record the byte fields are bound to,
// the answer the Center Text field edits, the directory of the file (empty:
// the current directory) and the last key the edit took.
struct Form {
  std::array<uint8_t, kConfigSize> record{};
  std::string CenterTextAnswer;
  std::string file_name;
  std::string directory;
  uint8_t last_key = 0;
};
extern Form form;
void ResetForm();

// The screen image, character and attribute per cell, and its copy into
// video memory.
std::span<const uint8_t> ConfigScreen();
void PaintConfigScreen();

// The command line, read before anything is shown: -h / --help prints the
// usage and -V / --version the version, each ending the program with exit
// code 0; any other argument beginning with "-" (but "--", which ends the
// options) is a line on standard error, the usage line and exit code 2. The
// first other argument, trimmed, is the directory of TESKORN.CFG; one that
// does not exist or is not a directory is a line on standard error and exit
// code 2. Further arguments are ignored.
void ReadCommandLine();
// "TESKORN.CFG" in the directory argument, else in the current directory.
std::string ConfigFileName();
// Declares the 23 fields over the working record.
void BuildForm();
// Clears the record, then reads the file over it. Only a file that is not
// there leaves the zero record; one that cannot be opened or read, is not a
// regular file (found without opening it) or is shorter than the record is
// a run-time error with a line on standard error naming it. Called before
// the console is opened.
void LoadConfig();
// Sets CenterText from the answer and replaces the file with the record; a
// file that cannot be written is a run-time error.
void SaveConfig();
// The run on the console, from the start-up of the services to the credits,
// over the record LoadConfig read. The file is saved only when the accept
// key (F10) ended the edit; Esc writes nothing.
void RunConfig();

}  // namespace linercfg
