// The sysop's hot keys on the local keyboard and the running of external
// programs.
//
// SysopKeyTable holds one optional handler per scan code (0..150); the key
// input runs the handler of a local extended key, guarded by
// SysopKeysEnabled. The defaults: ALT-Q quit, ALT-O paging options, ALT-S
// security level, ALT-G line noise, ALT-H hang up, ALT-J DOS shell, ALT-L
// lock out, ALT-N sysop next, Up and Down one minute more or less, ALT-F1..F10
// the command keys of CONFIG.RA.
//
// RunExternal splits a command line into words at blanks, expands the star
// macros inside each word and runs the program directly, never through a
// shell: a macro's value (a caller's name, say) is only ever data, and
// always exactly one argument however many blanks it holds. Around the
// program the call is handed over as the BBS would see it: EXITINFO.BBS
// written, the line released, the minutes stopped, and everything taken
// back afterwards.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

namespace {

// The handler of each scan code (none: the key goes to the program), whether
// the keys are dispatched (not while a handler runs), the hook that runs an
// external program in place of the door, and the line noise's generator,
// seeded from the clock at its first use after a reset.
struct SysopKeysRoom {
  std::array<SysopKeyHandler, kSysopKeyCount> table{};
  bool enabled = true;
  SwapHookFn swap_hook = nullptr;
  std::minstd_rand noise;
  bool noise_seeded = false;
};
SysopKeysRoom room;

namespace ei = exitinfo;
namespace cr = configra;
using textutil::Fit;
using textutil::GetText;
using textutil::GetWord;
using textutil::IntToText;
using textutil::UpCaseChar;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kCr = 0x0D;
constexpr size_t kMacroMax = 40;
constexpr int kNoiseLength = 51;
constexpr int kAltFText = 473;
constexpr int kLockOutText = 37;

// Reads a key from the local keyboard only; the scan code of an extended
// key is taken along and reported as 0, so that it cannot pass for a letter
// (the scan code of Up is the code of "H").
uint8_t local_key() {
  uint8_t key = platform::ReadKey();
  if (key == 0) {
    platform::ReadKey();
    return 0;
  }
  return key;
}

void quit_to_bbs() {
  SetHurriedEnd(true);  // the line gets a moment for its last bytes, no more
  platform::Halt(0);
}

void hang_up() {
  if (state.LocalMode) platform::Halt(0);
  FossilSetDTR(false);
}

void lock_out() {
  textutil::SetWord(state.ExitInfo, ei::kSecurity, 0);
  if (!state.LocalMode) FossilPurgeOutput();
  SetStopKeys("");
  Write("`a255:`a7:");
  DoorClrScr();
  if (ShowDisplayFile("LockOut", "", false).end == DisplayEnd::kNotFound)
    WriteLn(GetLangText(kLockOutText));
  WriteLog("User disconnected after lockout message.");
  FossilWaitDrained();
  // The minutes stop first: a minute that ran out while the text drained
  // would otherwise be counted between the steps and take the time left
  // below zero, to 65535 minutes.
  FreezeTime(true);
  AdjustTime(-static_cast<int>(GetWord(state.ExitInfo, ei::kTimeLeft)));
  FossilSetDTR(false);
  platform::Halt(0);
}

void sysop_next() {
  uint8_t& flag = state.ExitInfo[ei::kSysopNext];
  flag = flag ? 0 : 1;
  if (!StatusKeysLocked()) RedrawStatusPage(1);
}

void paging_options() {
  if (StatusKeysLocked()) return;
  platform::NoSound();
  WriteStatusRow(24, "Paging options: Paging Hours/Off/oN. (H/O/N)");
  WriteStatusRow(25, "");
  static constexpr char kChoices[] = "HON";
  for (;;) {
    uint8_t key = UpCaseChar(local_key());
    if (key == kEsc) break;
    const char* at = key ? std::strchr(kChoices, key) : nullptr;
    if (at) {
      SetPageState(static_cast<uint8_t>(at - kChoices + 1));
      break;
    }
  }
  RedrawStatusPage(state.ExitInfo[ei::kStatusPage]);
}

void change_security() {
  if (StatusKeysLocked()) return;
  uint8_t attr = CurrentAttr();
  WriteStatusRow(25, "");
  uint32_t value = GetWord(state.ExitInfo, ei::kSecurity);
  bool first = true;
  uint8_t key;
  do {
    WriteStatusRow(24, "Enter new security: " + IntToText(static_cast<int32_t>(value)) + "_");
    do key = local_key();
    while (key != kBs && key != kCr && key != kEsc && !(key >= '0' && key <= '9'));
    if (first && key != kBs && key != kCr) value = 0;  // typing starts a new number
    if (key == kBs) {
      value /= 10;
    } else if (key >= '0' && key <= '9') {
      uint32_t more = value * 10 + (key - '0');
      if (more <= 0xFFFF) value = more;
    }
    first = false;
  } while (key != kCr && key != kEsc);
  if (key == kCr) SetSecurity(static_cast<uint16_t>(value));
  RedrawStatusPage(state.ExitInfo[ei::kStatusPage]);
  CurrentAttr() = attr;
}

void line_noise() {
  if (!room.noise_seeded) {
    room.noise.seed(static_cast<unsigned>(platform::ClockNow()));
    room.noise_seeded = true;
  }
  std::minstd_rand& noise = room.noise;
  std::uniform_int_distribution<int> draw(0, 254);
  for (int i = 0; i < kNoiseLength;) {
    int c = draw(noise);
    for (int again = 0; again < 2 && c > 32; ++again) c = draw(noise);
    switch (c) {
      // The door's own codes, the terminal emulations' and XON/XOFF.
      case 0x01:
      case 0x06:
      case 0x0B:
      case 0x0C:
      case 0x11:
      case 0x13:
      case 0x16:
      case 0x17:
      case 0x19:
      case 0x1A:
      case 0x60: continue;
      default: Write(Text(1, static_cast<char>(c))); ++i;
    }
  }
}

void dos_shell() {
  Write(state.ShellEnterText);
  ScreenRect screen = SaveScreenRect(1, 1, 80, 25);
  uint8_t page = state.ExitInfo[ei::kStatusPage];
  ShowStatusPage(kStatusPageOff);
  platform::ClrScr();
  RunExternal(state.ConfigRa[cr::kSwapShell] ? "*C*M" : "*C");
  RestoreScreenRect(screen);
  // The restored screen shows the status line as it was; bring the page
  // (and the text window that goes with it) back as well.
  RedrawStatusPage(page);
  Write(state.ShellLeaveText);
}

void one_minute_more() {
  AdjustTime(1);
  if (!StatusKeysLocked()) ShowStatusPage(1);
}

void one_minute_less() {
  SetMinuteTicks(kTicksPerMinute);
  if (!StatusKeysLocked()) ShowStatusPage(1);
  DoorTick();
}

template <int K>
void alt_f_key() {
  RunAltFKey(K);
}

constexpr SysopKeyHandler kAltFHandlers[10] = {
    alt_f_key<1>, alt_f_key<2>, alt_f_key<3>, alt_f_key<4>, alt_f_key<5>,
    alt_f_key<6>, alt_f_key<7>, alt_f_key<8>, alt_f_key<9>, alt_f_key<10>,
};

// What the star macros of a command line asked for besides their values.
struct MacroEffects {
  bool clear_chat = false;  // *#
  bool keep_port = false;   // *H
  bool swap = false;        // *M
};

Text macro_value(uint8_t m, MacroEffects& fx) {
  auto rec = std::span<const uint8_t>(state.ExitInfo);
  Text name = GetText(rec, ei::kUserName, ei::kUserNameMax);
  size_t space = name.find(' ');
  switch (m) {
    case '#': fx.clear_chat = true; return {};
    case 'H': fx.keep_port = true; return {};
    case 'M': fx.swap = true; return {};
    case 'B': return IntToText(GetWord(rec, ei::kLineSpeed));
    case 'C': return platform::CommandProcessor();
    case 'F': return space == Text::npos ? name : name.substr(0, space);
    case 'L': return space == Text::npos ? name : name.substr(space + 1);
    case 'G': return AnsiMode() ? "1" : "0";
    case 'N': return IntToText(state.NodeNumber);
    case 'P': return IntToText(DorInfoPort());
    case 'R': return std::to_string(textutil::GetInt(rec, ei::kUserRecNum));
    case 'T': return IntToText(GetWord(rec, ei::kTimeLeft));
    default: return {};  // *! *0 *1 *A *D
  }
}

// The macros that stand for a value; the others (*! *# *0 *1 *A *D *H *M)
// are always empty and only ask for something.
bool has_value(uint8_t m) {
  return std::string_view("BCFGLNPRT").find(static_cast<char>(m)) != std::string_view::npos;
}

// Expands the star macros inside one word of the command line. A value is
// inserted as it is and never looked at again: blanks and stars in it are
// data. *keep is set when the word stands for an argument even if it comes
// out empty: it holds text of its own or a macro with a value (an empty
// first name is still the first name), unlike a word made of macros that
// only ask for something.
Text expand_word(std::string_view word, MacroEffects& fx, bool* keep) {
  static constexpr std::string_view kMacros = "!#01ABCDFGHLMNPRT";
  Text out;
  *keep = false;
  for (size_t i = 0; i < word.size(); ++i) {
    uint8_t next = i + 1 < word.size() ? UpCaseChar(static_cast<uint8_t>(word[i + 1])) : 0;
    bool macro = next != 0 && kMacros.find(static_cast<char>(next)) != std::string_view::npos;
    if (word[i] == '*' && macro) {
      // Values are kept to 40 characters, except the command processor's
      // path: cut, it would name no program at all.
      Text value = macro_value(next, fx);
      out += next == 'C' ? value : Fit(value, kMacroMax);
      if (has_value(next)) *keep = true;
      ++i;
    } else {
      out.push_back(word[i]);
      *keep = true;
    }
  }
  return out;
}

// The command line is split into words at blanks first, and the macros are
// expanded inside each word afterwards, so that every word is one argument
// whatever its macros' values hold: the last name of a caller named
// "Eve -rf --all" is the one argument "-rf --all", never two options. The
// first word is the program.
void parse_command(std::string_view line, MacroEffects& fx, Text& program,
                   std::vector<std::string>& params) {
  bool have_program = false;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t from = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i == from) break;
    bool keep = false;
    Text word = expand_word(line.substr(from, i - from), fx, &keep);
    if (!keep) continue;
    if (!have_program) {
      program = std::move(word);
      have_program = true;
    } else {
      params.push_back(std::move(word));
    }
  }
}

}  // namespace

void ResetSysopKeys() { room = SysopKeysRoom{}; }
SysopKeyHandler SysopKey(uint8_t scan) {
  return scan < kSysopKeyCount ? room.table[scan] : nullptr;
}
void SetSysopKey(uint8_t scan, SysopKeyHandler handler) {
  if (scan < kSysopKeyCount) room.table[scan] = handler;
}
bool SysopKeysEnabled() { return room.enabled; }
void EnableSysopKeys(bool on) { room.enabled = on; }
void SetSwapHook(SwapHookFn hook) { room.swap_hook = hook; }

void InstallDefaultSysopKeys() {
  auto& table = room.table;
  table.fill(nullptr);
  table[platform::kScanAltQ] = quit_to_bbs;
  table[platform::kScanAltO] = paging_options;
  table[platform::kScanAltS] = change_security;
  table[platform::kScanAltG] = line_noise;
  table[platform::kScanAltH] = hang_up;
  table[platform::kScanAltJ] = dos_shell;
  table[platform::kScanAltL] = lock_out;
  table[platform::kScanAltN] = sysop_next;
  table[platform::kScanUp] = one_minute_more;
  table[platform::kScanDown] = one_minute_less;
  for (size_t k = 0; k < 10; ++k) table[platform::kScanAltF1 + k] = kAltFHandlers[k];
  room.enabled = true;
}

void RunAltFKey(int k) {
  if (k < 1 || k > 10) return;
  size_t at = cr::kAltFKeys + cr::kAltFStride * static_cast<size_t>(k - 1);
  Text d = textutil::Trim(GetText(state.ConfigRa, at, cr::kAltFMax));
  if (d.empty() || d[0] == '?') return;
  if (d[0] == '#') {
    ShowDisplayFile(textutil::Trim(d.substr(1)), "sS", true);
    return;
  }
  DoorClrScr();
  WriteLn(GetLangText(kAltFText));
  RunExternal(d);
}

void RunExternal(std::string_view command_line) {
  MacroEffects fx;
  Text program;
  std::vector<std::string> params;
  parse_command(Fit(command_line), fx, program, params);

  bool frozen = TimeFrozen();
  FreezeTime(true);
  uint8_t page = state.ExitInfo[ei::kStatusPage];
  // A call from a text drop file has no EXITINFO.BBS to hand over.
  bool hand_over = !TextDropMode();
  if (hand_over) WriteExitInfo();
  ShowStatusPage(kStatusPageOff);

  std::string here = platform::GetCurrentDir();
  int err = platform::ChangeDir(state.StartDir);
  if (err != 0) platform::RunError(err, PLATFORM_SITE);

  WriteUserOn();

  bool release = !fx.keep_port && !state.LocalMode;
  if (release) FossilDeinit();
  if (fx.swap && room.swap_hook) {
    Text joined;
    for (const auto& p : params) joined += (joined.empty() ? "" : " ") + p;
    room.swap_hook(program, joined);
  } else if (!program.empty()) {
    int start_error = 0;
    int port = fx.keep_port && !state.LocalMode ? ComPort() : -1;
    platform::RunProgram(program, params, port, &start_error);
  }
  if (release) OpenComPort();

  // The ticks that passed while the program ran are taken in now, while the
  // time is still frozen, so they count neither as minutes of the call nor
  // as idle time.
  CountTicks();
  SetIdleTicks(0);
  ClearIdleMark();
  err = platform::ChangeDir(here);
  if (err != 0) platform::RunError(err, PLATFORM_SITE);

  if (hand_over) ReadExitInfo();
  if (fx.clear_chat) textutil::SetByte(state.ExitInfo, ei::kWantChat, 0);
  RedrawStatusPage(page);
  FreezeTime(frozen);
  WriteUserOn();
}

void FlushTypeAhead() {
  while (DoorKeyPressed()) DoorReadKey();
}

}  // namespace door
