// The BBS's display files: finding the file that suits the caller's terminal
// and showing it through standard output, with the "more" prompt that pauses
// after a screenful.
//
// A base name is looked for with the extensions .VXT (the door's own, with
// backquote codes, for any terminal), .RIP, .AVT, .ANS and .ASC in the
// language's text directory, the program directory, the current directory
// and the BBS's text directory; a name with a path or an extension is opened
// as it is. A display may start another one from a code inside it: the inner
// one is nested and leaves the stop keys and the end of output to the outer.
#include <string>
#include <vector>

#include "door/call/call_internal.h"
#include "door/call/ra_records.h"
#include "door/door.h"
#include "platform/platform.h"
#include "textutil/textutil.h"

namespace door {

namespace {

// Whether a display file is being shown (one shown from inside another
// keeps the outer one's stop keys), and whether the more-prompt is on for it
// (the caller's "non-stop" answer turns it off).
struct DisplayRoom {
  bool in_progress = false;
  bool more_prompt_on = true;
};
DisplayRoom room;

using textutil::AddBackslash;
using textutil::GetText;
using textutil::UpCaseChar;

constexpr size_t kChunk = 128;
constexpr int kMorePromptText = 68;
constexpr int kScreenWidth = 80;

bool try_open(platform::DosFile& f, const Text& path) {
  return platform::DosOpen(f, path, platform::OpenMode::kRead) == 0;
}

bool has_rip() { return state.ExitInfo[exitinfo::kRipMode] != 0; }

// The extensions tried in the program, current and BBS text directories.
std::vector<const char*> common_types() {
  std::vector<const char*> types{".VXT"};
  if (AvatarMode()) types.push_back(".AVT");
  if (AnsiMode()) types.push_back(".ANS");
  types.push_back(".ASC");
  return types;
}

// In the language's own directory a RIP caller's .RIP file and a plain
// caller's .ASC file come before the .VXT file.
std::vector<const char*> language_types() {
  bool plain = !AnsiMode() && !AvatarMode();
  std::vector<const char*> types;
  if (has_rip()) types.push_back(".RIP");
  if (plain) types.push_back(".ASC");
  types.push_back(".VXT");
  if (AvatarMode()) types.push_back(".AVT");
  if (AnsiMode()) types.push_back(".ANS");
  if (!plain) types.push_back(".ASC");
  return types;
}

bool find_file(platform::DosFile& f, std::string_view name) {
  Text base(name);
  if (base.find_first_of("\\/.") != Text::npos) return try_open(f, base);
  Text dirs[] = {
      AddBackslash(BbsPath(GetText(LanguageRec(), languagera::kMenuPath, languagera::kPathMax))),
      state.ProgramDir,
      Text(),
      AddBackslash(BbsPath(GetText(state.ConfigRa, configra::kTextPath, configra::kReadMax))),
  };
  for (size_t i = 0; i < std::size(dirs); ++i) {
    // Each directory is read once for all the names tried in it.
    std::vector<std::string> names =
        platform::DosDirectoryNames(dirs[i].empty() ? Text(".") : dirs[i]);
    for (const char* type : i == 0 ? language_types() : common_types()) {
      Text found = platform::DosNameIn(names, base + type);
      if (!found.empty() && try_open(f, dirs[i] + found)) return true;
    }
  }
  return try_open(f, base);
}

// Keys of the more-prompt, compared in upper case.
struct MorePrompt {
  uint8_t go = 0, stop = 0, nonstop = 0;
  Text shown;  // from the fifth character on
};

MorePrompt load_prompt() {
  Text text = textutil::Fit(GetLangText(kMorePromptText), kScreenWidth);
  MorePrompt p;
  auto key = [&](size_t i) {
    return i < text.size() ? UpCaseChar(static_cast<uint8_t>(text[i])) : uint8_t{0};
  };
  p.go = key(0);
  p.stop = key(1);
  p.nonstop = key(2);
  if (text.size() > 4) p.shown = text.substr(4);
  return p;
}

enum class Answer { Go, Stop, NonStop };

// Shows the prompt, waits for one of its keys (Enter counts as continue)
// and takes the prompt off the caller's line again.
Answer ask_more(const MorePrompt& p) {
  uint8_t attr = CurrentAttr();
  Write("`A7:" + p.shown);
  Answer answer;
  for (;;) {
    uint8_t key = UpCaseChar(DoorReadKey());
    if (key == 0) {
      DoorReadKey();  // the scan code of an extended key
      continue;
    }
    if (key == p.go || key == '\r') {
      answer = Answer::Go;
      break;
    }
    if (key == p.stop) {
      answer = Answer::Stop;
      break;
    }
    if (key == p.nonstop) {
      answer = Answer::NonStop;
      break;
    }
  }
  Text erase = "`A" + textutil::IntToText(attr) + ":";
  for (size_t i = 0; i < p.shown.size(); ++i) erase += "\b \b";
  Write(erase);
  return answer;
}

}  // namespace

void ResetDisplayFile() { room = DisplayRoom{}; }
bool DisplayInProgress() { return room.in_progress; }
void SetDisplayInProgress(bool on) { room.in_progress = on; }
bool MorePromptOn() { return room.more_prompt_on; }

DisplayResult ShowDisplayFile(std::string_view name, std::string_view stop_keys, bool more_prompt) {
  bool nested = room.in_progress;
  room.in_progress = true;
  room.more_prompt_on = more_prompt;
  bool stoppable = !stop_keys.empty();
  auto finish = [&](DisplayResult result) {
    if (!nested) {
      SetStopKeys("");
      room.in_progress = false;
    }
    return result;
  };

  platform::DosFile file;
  if (!find_file(file, name)) return finish({DisplayEnd::kNotFound});

  MorePrompt prompt = load_prompt();
  if (!nested) SetStopKeys(stop_keys);

  // A screen length below 2 leaves no room for text between two prompts:
  // such a file is shown without stopping.
  int screen = textutil::GetWord(state.ExitInfo, exitinfo::kScreenLength);
  int line = 1, column = 1;
  Text buffer;
  bool at_end = false;
  for (;;) {
    if (at_end && buffer.empty()) break;
    if (stoppable && StopKeyHit()) break;
    if (buffer.empty()) {
      buffer.resize(kChunk);
      size_t got = 0;
      int err = platform::DosRead(file, buffer.data(), kChunk, &got);
      if (err != 0) platform::RunError(err, PLATFORM_SITE);
      buffer.resize(got);
      if (got < kChunk) at_end = true;
      if (buffer.empty()) continue;
    }
    if (!room.more_prompt_on || screen < 2) {
      Write(buffer);
      buffer.clear();
      continue;
    }
    size_t counted = 0;
    while (counted < buffer.size() && line < screen) {
      uint8_t c = static_cast<uint8_t>(buffer[counted++]);
      if (column == kScreenWidth) {
        // Past the last column the character only counts as the wrap.
        ++line;
        column = 0;
        continue;
      }
      switch (c) {
        case 0x07: break;  // BEL: no movement
        case 0x08:
          if (column > 1) --column;
          break;                   // BS
        case 0x0A: ++line; break;  // LF
        case 0x0C:
          line = 0;
          column = 0;
          break;                       // FF: a new screen
        case 0x0D: column = 1; break;  // CR
        default: ++column; break;
      }
    }
    Write(std::string_view(buffer).substr(0, counted));
    buffer.erase(0, counted);
    if (line >= screen) {
      Answer answer = ask_more(prompt);
      if (answer == Answer::Stop) return finish({DisplayEnd::kStopped});
      if (answer == Answer::NonStop) room.more_prompt_on = false;
      line = 1;
    }
  }
  platform::DosClose(file);

  DisplayResult result;
  if (stoppable && !nested && StopKeyHit()) result = {DisplayEnd::kKey, WaitStopKey()};
  if (!nested) {
    // The caller sees the whole file before a key that was waiting takes
    // effect (its purge only drops what the door still holds); a stop key
    // ends the wait.
    if (!state.LocalMode) FossilWaitDrainedOr(stoppable ? StopKeyHit : nullptr);
    if (StopKeyHit()) result = {DisplayEnd::kKey, WaitStopKey()};
    SetStopKeys("");
    FlushTypeAhead();
  }
  return finish(result);
}

}  // namespace door
