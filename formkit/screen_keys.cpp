// Screen and keyboard services under the toolkit and the configuration
// program: coloured text written straight into video memory, saved and
// restored cells, the cursor's place and shape, a one-line prompt, and the
// key reader that folds extended keys into one-byte codes.
//
// Video memory is the console's: cell (column k, row r), both from 1, is
// cell number (r - 1) * 80 + (k - 1); a column past 80 goes on in memory
// order into the next row.
// The machine is a VGA (no retrace waits) and has no mouse driver.
#include "formkit/formkit.h"

#include "platform/platform.h"

namespace formkit {

Toolkit toolkit;

namespace {

constexpr uint8_t kMonoMode = 7;
// SetCursorShape(0, 0) sends CX = 2000h: bit 5 of the start line hides it.
constexpr uint8_t kHiddenStart = 0x20;

// The number of cell (x, y), or -1 when it lies outside video memory.
int cell_number(int x, int y) {
  int cell = platform::CellNumber(x - 1, y - 1);
  if (x < 1 || y < 1 || cell < 0 || cell >= platform::kScreenCells) return -1;
  return cell;
}

constexpr uint8_t kLastHighScanCode = 140;

// The extended-key code of a scan code, or -1 when the key is dropped.
int fold_scan_code(uint8_t s) {
  if ((s >= 15 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||
      (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 || s == 77 || (s >= 79 && s <= 127))
    return static_cast<uint8_t>(s + kExtendedKeyBase);
  if (s >= kExtendedKeyBase && s <= kLastHighScanCode) return s + kHighScanShift;
  return -1;
}

}  // namespace

CharSet NoChars() {
  CharSet set;
  set.set(0);
  return set;
}

CharSet Chars(std::string_view members) {
  CharSet set;
  for (char c : members) set.set(static_cast<uint8_t>(c));
  return set;
}

bool SetGiven(const CharSet& set) { return set != NoChars(); }

void ResetToolkit() {
  toolkit = Toolkit{};
  toolkit.IdleHook = DefaultIdle;
  toolkit.KeyTranslateHook = DefaultKeyTranslate;
}

uint8_t MakeAttr(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(fg + 16 * bg); }

void VideoSetup() {
  if (platform::console.mode == kMonoMode) {
    toolkit.VideoBase = platform::kMonoVideoSegment;
    toolkit.ColorAdapter = false;
  } else {
    toolkit.VideoBase = platform::kColourVideoSegment;
    toolkit.ColorAdapter = true;
  }
  // Every adapter here is a VGA, so no access waits for the retrace.
  toolkit.SnowCheck = false;
}

void ScreenSetup() { toolkit.ScreenRows = static_cast<uint8_t>(platform::console.win_bottom); }

void MouseSetup() {
  // No mouse driver answers its install check on this machine.
  toolkit.MousePresent = false;
  toolkit.MouseSensV = 0;
  toolkit.MouseSensH = 0;
  toolkit.IdleHook = DefaultIdle;
  toolkit.KeyTranslateHook = DefaultKeyTranslate;
}

void DefaultIdle() {}
void DefaultKeyTranslate(uint8_t& /*key*/) {}

void PutText(int x, int y, uint8_t fg, uint8_t bg, std::string_view text) {
  if (text.size() > 80) text = text.substr(0, 80);
  uint8_t attr = MakeAttr(fg, bg);
  int start = cell_number(x, y);
  if (start < 0) return;
  platform::PutCells(start, text, attr);  // never past the last row
}

void SaveCells(int x1, int y1, int x2, int y2, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (y2 < y1) return;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      int at = cell_number(x, y);
      platform::Cell cell = at < 0 ? platform::Cell{0, 0} : platform::CellAt(at);
      buffer.push_back(cell.ch);
      buffer.push_back(cell.attr);
    }
}

void RestoreCells(int x1, int y1, int x2, int y2, const std::vector<uint8_t>& buffer) {
  if (y2 < y1) return;
  size_t from = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x, from += 2) {
      if (from + 1 >= buffer.size()) return;
      int at = cell_number(x, y);
      if (at < 0) continue;
      platform::PutCell(at, {buffer[from], buffer[from + 1]});
    }
}

void PlaceCursor(int x, int y) { platform::GotoXY(x, y); }

void SetCursorShape(uint8_t start, uint8_t end) {
  if (start == 0 && end == 0) start = kHiddenStart;
  platform::SetCursorShape(start, end);
}

void NormalCursor() {
  if (toolkit.ColorAdapter)
    SetCursorShape(6, 7);
  else
    SetCursorShape(12, 13);
}

void BlockCursor() { SetCursorShape(0, toolkit.ColorAdapter ? 7 : 13); }

void HideCursor() { SetCursorShape(0, 0); }

uint8_t PromptLine(int x, int y, uint8_t fg, uint8_t bg, std::string_view text) {
  if (text.size() > 80) text = text.substr(0, 80);
  std::vector<uint8_t> under;
  int last = x + static_cast<int>(text.size()) - 1;
  SaveCells(x, y, last, y, under);
  PutText(x, y, fg, bg, text);
  uint8_t key = GetKey();
  RestoreCells(x, y, last, y, under);
  return key;
}

uint8_t GetKey() {
  // Without a mouse the wait only runs the idle hook and sleeps until a key
  // or the next timer tick.
  for (;;) {
    if (toolkit.IdleHook) toolkit.IdleHook();
    if (platform::KeyPressed()) break;
    platform::ReleaseTimeSlice();
  }
  uint8_t result;
  for (;;) {
    uint8_t ch = platform::ReadKey();
    if (ch != 0) {
      toolkit.ExtendedKey = false;
      result = ch;
      break;
    }
    int folded = fold_scan_code(platform::ReadKey());
    if (folded >= 0) {
      toolkit.ExtendedKey = true;
      result = static_cast<uint8_t>(folded);
      break;
    }
  }
  if (toolkit.KeyTranslateHook) toolkit.KeyTranslateHook(result);
  return result;
}

}  // namespace formkit
