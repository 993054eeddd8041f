// The door text device: the application's write and write-line statements
// and its line input, carried to both terminals.
//
// Before InstallDoorText (and after RestoreConsoleText) a write goes straight
// to the local console output. While the device is installed, a write
// statement puts its bytes into standard output's 128-byte buffer
// (device.buffer); a full buffer is processed at once (the transfer),
// and the end of the statement processes what is left (the flush). Each
// transfer and flush ends in one poll of keys, carrier and timers, after
// handing its text to a line that had been quiet at once (PushLine).
//
// Processing a buffer runs every byte through the AVATAR filter and the code
// interpreter, sends the result to the caller and runs it through the local
// ANSI interpreter. Sysop keys, code expansions and display files write to
// standard output from inside that work, so the buffer is taken over and
// emptied before anything else happens: a nested write fills a new buffer
// and is processed by a nested call while the outer one keeps its copy.
//
// Stop keys: while not empty, keys typed during output are
// looked at byte by byte; a stop key puts the character 0 in front of the
// string, which drops all output until WaitStopKey takes the key.
//
// Prepared texts (WritePrepared): a text written again and again, an
// animation's frame, goes through the pipeline once while its work is
// recorded: the bytes handed to the caller's line (before their
// translation, which keeps its own state) and each byte given to the local
// ANSI interpreter with the console attribute it was drawn in. While what
// shapes that work is as it was (both attributes, the terminal's kind, the
// AVATAR insert mode, an active door; the code interpreter and the AVATAR
// filter between codes, no stop keys), a later write replays the record:
// the same bytes to the same stages behind the pipeline, and the attributes
// and insert mode it left. Only texts the pipeline treats alike every time
// are prepared: no control codes, no bytes below 1Ch, and no backquote codes
// but colours (A, B, F, H, L) and doubled backquotes.
//
// Text that callers wrote takes the literal path (LiteralText): its bytes
// below 32 are dropped and its backquotes doubled, so it reaches the code
// interpreter as plain text and the terminals without controls.
#include <algorithm>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

namespace {

constexpr size_t kBufferSize = 128;
// Characters a line read from standard input can hold: the buffer less the
// closing CR LF.
constexpr size_t kLineMax = kBufferSize - 2;

// Prepared texts kept per call; a text met in more shapes than fit is
// simply written.
constexpr size_t kPreparedMax = 16;

// What shapes the pipeline's work for a prepared text, before it and after.
struct Shape {
  uint8_t attr = 0, remote_attr = 0;
  bool ansi = false, avatar = false, insert = false, active = false;
  bool operator==(const Shape&) const = default;
};

// One prepared text: the text, the shape it was recorded in and left, and
// what the pipeline did. local_attrs holds the console attribute of each
// byte of local.
struct Prepared {
  Text text;
  Shape before, after;
  std::string line;
  std::string local;
  std::string local_attrs;
};

// The device's state, written here only: the stop keys (a 0 in front once
// one was hit), whether the device is installed, standard output's 128-byte
// buffer while it is, the prepared texts, and the one being recorded while
// its buffer is processed (spoiled when anything else runs the pipeline
// meanwhile; preparing keeps a nested prepared write from recording too).
struct TextDevice {
  Text stop_keys;
  bool installed = false;
  std::string buffer;
  std::vector<Prepared> prepared;
  Prepared* recording = nullptr;
  bool spoiled = false;
  bool preparing = false;
};

TextDevice device;

bool stopped() { return !device.stop_keys.empty() && device.stop_keys[0] == '\0'; }

bool is_stop_key(uint8_t key) {
  return device.stop_keys.find(static_cast<char>(key)) != std::string::npos;
}

void mark_stopped() {
  device.stop_keys.insert(device.stop_keys.begin(), '\0');
  if (device.stop_keys.size() > textutil::kMaxText) device.stop_keys.resize(textutil::kMaxText);
}

// A letter, digit or sign that can stand inside a backquote code.
bool code_char(uint8_t ch) {
  uint8_t u = textutil::UpCaseChar(ch);
  return u == '+' || u == ',' || u == '-' || (u >= '0' && u <= '9') || IsCodeLetter(u);
}

// Ctrl-K codes that act (hang up, clear, start a capture) rather than show a
// fact; measuring a line must not set them off, so they count as empty.
bool acting_ctrl_k(uint8_t ch) {
  return ch == 'X' || ch == 'x' || ch == '[' || ch == '\\' || ch == ']' || ch == '!';
}

// Replaces each two-byte control code lead + ch of the original text by its
// expansion, each expansion put in front of the text. Only the text's own
// codes are taken: an expansion that itself holds the lead byte (a caller's
// name, say) is not expanded again, so the loop always ends.
std::string expand_control_codes(std::string text, char lead) {
  std::string front;
  size_t at;
  while ((at = text.find(lead)) != std::string::npos) {
    if (at + 1 >= text.size()) {
      text.erase(at, 1);
      break;
    }
    uint8_t ch = static_cast<uint8_t>(text[at + 1]);
    std::string value;
    if (lead == '\x06' || !acting_ctrl_k(ch)) {
      Expand(static_cast<uint8_t>(lead));
      value = Expand(ch);
    }
    text.erase(at, 2);
    front.insert(0, value);
  }
  return front + text;
}

// Moves to the column at which the visible part of a text beginning with
// "`C:" stands centred on the current row.
void centre(std::string_view buffered) {
  std::string copy(buffered);
  size_t at;
  while ((at = copy.find('`')) != std::string::npos) {
    size_t end = at + 1;
    while (end < copy.size() && code_char(static_cast<uint8_t>(copy[end]))) ++end;
    if (end < copy.size() && copy[end] == ':') ++end;
    copy.erase(at, end - at);
  }
  copy = expand_control_codes(std::move(copy), '\x06');
  copy = expand_control_codes(std::move(copy), '\x0B');
  if ((at = copy.find('\n')) != std::string::npos) copy.resize(at);
  if ((at = copy.find('\r')) != std::string::npos) copy.resize(at);
  int length = static_cast<int>(copy.size());
  int column = length > 80 ? 1 : 41 - length / 2;
  DoorGotoXY(column, DoorWhereY());
}

// The stop-key check made before each byte of stoppable output.
void check_stop_key() {
  if (!DoorKeyPressed()) return;
  uint8_t key = DoorReadKey();
  if (key == 0) {
    DoorReadKey();
    return;
  }
  if (!is_stop_key(key)) return;
  mark_stopped();
  UnreadKey(key);
}

// Runs the buffered text through the pipeline. The buffer is taken over
// first, so that everything written while this runs starts a new one.
void process_output() {
  Prepared* rec = device.recording;
  device.recording = nullptr;
  if (rec == nullptr) device.spoiled = true;  // nested in a recording, if one runs
  if (rec != nullptr) RecordLineText(&rec->line);
  struct EndRecord {
    Prepared* rec;
    ~EndRecord() {
      if (rec != nullptr) RecordLineText(nullptr);
    }
  } end_record{rec};
  std::string text;
  text.swap(device.buffer);
  device.buffer.reserve(kBufferSize);
  if (text.size() >= 3 && text[0] == '`' && (text[1] == 'C' || text[1] == 'c') && text[2] == ':')
    centre(text);

  struct Batch {
    Batch() { BeginLineBatch(); }
    ~Batch() { EndLineBatch(); }
  } batch;
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (!device.stop_keys.empty()) {
      if (stopped()) continue;
      check_stop_key();
    }
    Text shown;
    for (char t : AvatarFilter(b)) shown += Expand(static_cast<uint8_t>(t));
    if (shown.empty()) continue;
    FossilSendString(shown);
    for (char s : shown) {
      if (rec != nullptr) {
        rec->local.push_back(s);
        rec->local_attrs.push_back(static_cast<char>(CurrentAttr()));
      }
      AnsiLocal(static_cast<uint8_t>(s));
    }
  }
}

// The transfer and flush handlers of standard output.
void flush_output() {
  process_output();
  PushLine();
  DoorKeyPressed();
}

// One write statement: text, then CR LF for a write-line.
void write_statement(std::string_view text, bool line_end) {
  if (!device.installed) {
    platform::ConsoleWrite(text);
    if (line_end) platform::ConsoleWrite("\r\n");
    return;
  }
  auto put = [](char c) {
    device.buffer.push_back(c);
    if (device.buffer.size() >= kBufferSize) flush_output();
  };
  for (char c : text) put(c);
  if (line_end) {
    put('\r');
    put('\n');
  }
  flush_output();
}

// Whether the pipeline treats text alike every time it runs in the same
// shape (see the top of the file).
bool preparable(std::string_view text) {
  if (text.empty() || text.size() >= kBufferSize) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b < 0x1C) return false;
    if (b != '`') continue;
    if (++i == text.size()) return false;
    if (text[i] == '`') continue;
    uint8_t letter = textutil::UpCaseChar(static_cast<uint8_t>(text[i]));
    if (letter != 'A' && letter != 'B' && letter != 'F' && letter != 'H' && letter != 'L')
      return false;
    ++i;
    while (i < text.size() && (text[i] == '+' || text[i] == '-' || text[i] == ',' ||
                               (text[i] >= '0' && text[i] <= '9')))
      ++i;
    if (i == text.size() || text[i] != ':') return false;
  }
  return true;
}

Shape shape_now() {
  return Shape{CurrentAttr(), RemoteAttr(),       AnsiMode(),
               AvatarMode(),  AvatarInsertMode(), state.DoorActive};
}

// The pipeline stands where a prepared text may start or be replayed.
bool pipeline_clear() {
  return device.installed && device.buffer.empty() && device.stop_keys.empty() &&
         !device.preparing && CodesIdle() && AvatarFilterIdle();
}

void replay(const Prepared& p) {
  {
    struct Batch {
      Batch() { BeginLineBatch(); }
      ~Batch() { EndLineBatch(); }
    } batch;
    FossilSendString(p.line);
    for (size_t i = 0; i < p.local.size(); ++i) {
      CurrentAttr() = static_cast<uint8_t>(p.local_attrs[i]);
      AnsiLocal(static_cast<uint8_t>(p.local[i]));
    }
    CurrentAttr() = p.after.attr;
    SetRemoteAttr(p.after.remote_attr);
    SetAvatarInsertMode(p.after.insert);
  }
  PushLine();
  DoorKeyPressed();
}

}  // namespace

void Write(std::string_view text) { write_statement(text, false); }

void WritePrepared(std::string_view text) {
  if (!pipeline_clear() || !preparable(text)) return write_statement(text, false);
  Shape now = shape_now();
  for (const Prepared& p : device.prepared)
    if (p.before == now && p.text == text) return replay(p);
  if (device.prepared.size() >= kPreparedMax) return write_statement(text, false);
  Prepared rec;
  rec.text = Text(text);
  rec.before = now;
  device.recording = &rec;
  device.spoiled = false;
  device.preparing = true;
  device.buffer.append(text);
  process_output();
  device.preparing = false;
  device.recording = nullptr;
  bool whole = !device.spoiled && CodesIdle() && AvatarFilterIdle();
  rec.after = shape_now();
  if (whole) device.prepared.push_back(std::move(rec));
  PushLine();
  DoorKeyPressed();
}

void WriteLn(std::string_view text) { write_statement(text, true); }

void InstallDoorText() {
  device.buffer.clear();
  device.buffer.reserve(kBufferSize);
  device.installed = true;
}

void RestoreConsoleText() {
  device.installed = false;
  device.buffer.clear();
  device.prepared.clear();
}

// Reads one line from the merged keys, echoing it on both screens. A line
// holds at most 126 characters (the buffer less CR LF); further characters
// are neither stored nor echoed, while BS and CR keep working. Like every
// transfer of the device, reading the line ends in one poll.
Text ReadLn() {
  std::string line;
  for (;;) {
    uint8_t key = DoorReadKey();
    if (key == 0) {
      DoorReadKey();
      continue;
    }
    if (key == '\r') {
      WriteLn();
      DoorKeyPressed();
      return line;
    }
    if (key == '\b') {
      if (!line.empty()) {
        line.pop_back();
        Write("\b \b");
      }
      continue;
    }
    if (key < 0x20) continue;
    if (line.size() >= kLineMax) continue;
    line.push_back(static_cast<char>(key));
    Write(key == '`' ? std::string_view("``") : std::string_view(&line.back(), 1));
  }
}

Text WithoutControls(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x20) out += c;
  return out;
}

Text LiteralText(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (char c : WithoutControls(text)) {
    out += c;
    if (c == '`') out += c;
  }
  return out;
}

const Text& StopKeys() { return device.stop_keys; }

Text ExchangeStopKeys(Text keys) {
  std::swap(device.stop_keys, keys);
  return keys;
}

void ResetTextDevice() { device = TextDevice{}; }

void SetStopKeys(std::string_view keys) {
  device.stop_keys = textutil::Fit(keys);
  if (!state.LocalMode) FossilWaitDrained();
}

bool StopKeyHit() {
  if (device.stop_keys.empty()) return DoorKeyPressed();
  if (stopped()) return true;
  if (!DoorKeyPressed()) return false;
  uint8_t key = DoorReadKey();
  if (key == 0) {
    DoorReadKey();
    return false;
  }
  if (!is_stop_key(key)) return false;
  UnreadKey(key);
  return true;
}

uint8_t WaitStopKey() {
  while (!StopKeyHit()) DoorIdle();
  uint8_t key = DoorReadKey();
  if (!state.LocalMode) FossilPurgeOutput();
  device.stop_keys.clear();
  return key;
}

}  // namespace door
