// The configuration program's screen: a 4000-byte text-mode image (80 x 25
// cells, character then attribute) painted once before the form is laid
// over it. The image is built at compile time from the two maps below, the
// characters as they look (decoded to code page 437) and each cell's
// foreground colour as a hex digit; every background is black.
//
// Characters used: the box lines 179, 184, 190, 205, 212, 213, the shading
// 177, the field places 250, and 255 (U+00A0 here) between TOP and TEN and
// between COLOR and BAR.
#include <array>

#include "linercfg/linercfg.h"
#include "platform/platform.h"

namespace linercfg {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

constexpr const char8_t* kText[kRows] = {
    u8"══[Dravnik Liner Configuration]═════════════════════════════════════════════════",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒╒═[POSITIONS]═══════════════╕▒▒▒▒▒╒═[COLORS]══════════════════════════════╕▒▒▒",
    u8"▒▒│                           │▒▒▒▒▒│                                       │▒▒▒",
    u8"▒▒│ [MENU]      - X: ·· Y: ·· │▒▒▒▒▒│ [TEXT] - [NORMAL]     - FG: ·· BG: ·· │▒▒▒",
    u8"▒▒│ [LINES]     - X: ·· Y: ·· │▒▒▒▒▒│          [DISABLED]   - FG: ·· BG: ·· │▒▒▒",
    u8"▒▒│ [TOP\u00A0TEN]   - X: ·· Y: ·· │▒▒▒▒▒│                                       │▒▒▒",
    u8"▒▒│ [COLOR\u00A0BAR] - X: ·· Y: ·· │▒▒▒▒▒│ [MENU] - [NORMAL]     - FG: ·· BG: ·· │▒▒▒",
    u8"▒▒│                           │▒▒▒▒▒│          [DISABLED]   - FG: ·· BG: ·· │▒▒▒",
    u8"▒▒╘═══════════════════════════╛▒▒▒▒▒│                                       │▒▒▒",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒│ [EDIT] - [CHARACTERS] - FG: ·· BG: ·· │▒▒▒",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒│                                       │▒▒▒",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒╘═══════════════════════════════════════╛▒▒▒",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒╒═[MISCELLANEOUS]═════════════════════════════════════════════════╕▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒│                                                                 │▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒│ [LINES] - Maximum Lines: ··  Line Length: ··  Default Color: ·· │▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒│           Center Text  : ·                                      │▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒│ [EDIT]  - Character (ASCII number): ·· ╒════════════════════════╛▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒│                                        │▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒╘════════════════════════════════════════╛▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    u8"▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    u8"════════════════════════════════════════════════════════════════════════════════",
    u8" Press [F10] to save & quit, [ESC] to discard changes and quit                  ",
};
constexpr const char* kColours[kRows] = {
    "117FFFFFFFFFFFFFFFFFFFFFFFFFFF71111111111111111111111111111111111111111111111111",
    "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
    "77BB37777777773BBBBBBBBBBBBBBBB77777BB37777773BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB777",
    "77BFFFFFFFFFFFFFFFFFFFFFFFFFFFB87777BFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB877",
    "77BB7FFFF7FFFFFF77777333777333B87777BB7FFFF77777FFFFFF7FFFFF7777773337777333B877",
    "77BB7FFFFF7FFFFF77777333777333B87777BFFFFFFFFFF7FFFFFFFF77777777773337777333B877",
    "77BB7FFFFFFF777777777333777333B87777BFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB877",
    "77BB7FFFFFFFFF7777777333777333B87777BB7FFFF77777FFFFFF7FFFFF7777773337777333B877",
    "77BFFFFFFFFFFFFFFFFFFFFFFFFFFFB87777BFFFFFFFFFF7FFFFFFFF77777777773337777333B877",
    "77BBBBBBBBBBBBBBBBBBBBBBBBBBBBB87777BFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB877",
    "777888888888888888888888888888887777BB7FFFF77777FFFFFFFFFF777777773337777333B877",
    "777777777777777777777777777777777777BFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB877",
    "777777777777777777777777777777777777BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB877",
    "77777777777777777777777777777777777778888888888888888888888888888888888888888877",
    "77777777777777777777777777777777777777777777777777777777777777777777777777777777",
    "77BB377777777777773BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB77777777777",
    "77BFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB87777777777",
    "77BB7FFFFF7777777777777777777333377777777777773333777777777777777333B87777777777",
    "77BFFFFFFFFFFF7777777777777773FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB87777777777",
    "77BB7FFFF7777777777777777FFFFFF777777777333BBBBBBBBBBBBBBBBBBBBBBBBBB87777777777",
    "77BFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB888888888888888888888888887777777777",
    "77BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB877777777777777777777777777777777777",
    "77788888888888888888888888888888888888888888877777777777777777777777777777777777",
    "11111111111111111111111111111111111111111111111111111111111111111111111111111111",
    "17777777FFF7777777777777777777FFF77777777777777777777777777777FFFFFFFFFFFFFFFFFF",
};

// Code page 437 byte of one of the glyphs the maps use.
consteval uint8_t cp437(char32_t c) {
  switch (c) {
    case U'\u2502': return 179;  // │
    case U'\u2555': return 184;  // ╕
    case U'\u255B': return 190;  // ╛
    case U'\u2550': return 205;  // ═
    case U'\u2558': return 212;  // ╘
    case U'\u2552': return 213;  // ╒
    case U'\u2592': return 177;  // ▒
    case U'\u00B7': return 250;  // ·
    case U'\u00A0': return 255;
    default:
      if (c < 0x80) return static_cast<uint8_t>(c);
      throw "a glyph outside the screen's character set";
  }
}

consteval uint8_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  throw "not a colour digit";
}

consteval std::array<uint8_t, platform::kVideoBytes> build_image() {
  std::array<uint8_t, platform::kVideoBytes> image{};
  for (int row = 0; row < kRows; ++row) {
    const char8_t* p = kText[row];
    int col = 0;
    while (*p) {
      // Decode one UTF-8 sequence.
      char32_t c = *p++;
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (more) c &= static_cast<char32_t>(0x3F >> more);
      for (; more > 0; --more) c = (c << 6) | (*p++ & 0x3F);
      if (col >= kCols) throw "a text row longer than 80 cells";
      image[static_cast<size_t>(row * kCols + col) * 2] = cp437(c);
      ++col;
    }
    if (col != kCols) throw "a text row shorter than 80 cells";
    for (int k = 0; k < kCols; ++k) {
      if (kColours[row][k] == 0) throw "a colour row shorter than 80 cells";
      image[static_cast<size_t>(row * kCols + k) * 2 + 1] = hex_digit(kColours[row][k]);
    }
    if (kColours[row][kCols] != 0) throw "a colour row longer than 80 cells";
  }
  return image;
}

constexpr std::array<uint8_t, platform::kVideoBytes> kConfigScreen = build_image();

}  // namespace

std::span<const uint8_t> ConfigScreen() { return kConfigScreen; }

void PaintConfigScreen() {
  // Both video segments (B800h, and B000h in text mode 7) are the one
  // video memory of the console.
  platform::LoadVideo(kConfigScreen);
}

}  // namespace linercfg
