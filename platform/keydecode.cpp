// Terminal key sequences to PC keys.
//
// The local terminal sends ordinary characters as UTF-8 and special keys as
// escape sequences (CSI "ESC [ ... final", SS3 "ESC O x", the Linux console's
// "ESC [ [ x", Alt as ESC before the key or as the meta bit). DecodeKeys
// turns them into the bytes a PC keyboard gives: a character as its CP437
// byte, an extended key as 0 followed by its scan code. Bytes that end in
// the middle of a sequence wait in the decoder; a lone ESC only counts as
// the Esc key when KeyDecoderTimeout finds ~50 ms passed without more.
//
// Modifiers follow xterm: "ESC [ 1 ; m X" and "ESC [ n ; m ~" with
// m - 1 = shift 1 + alt 2 + ctrl 4.
#include "platform/console_internal.h"
#include "platform/platform.h"

#include <cstring>

namespace platform {

namespace {

constexpr size_t kMaxSequence = 32;  // longer "sequences" are garbage
constexpr uint8_t kEsc = 0x1B;

// The keys with modifier variants: scan codes plain, shifted, with Ctrl,
// with Alt (0 where the PC has none and the plain code is used).
struct KeyCodes {
  uint8_t plain, shift, ctrl, alt;
};
enum Key {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kCenter,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kNone
};
constexpr KeyCodes kCodes[] = {
    {kScanUp, kScanUp, 0x8D, 0x98},
    {kScanDown, kScanDown, 0x91, 0xA0},
    {kScanRight, kScanRight, kScanCtrlRight, 0x9D},
    {kScanLeft, kScanLeft, kScanCtrlLeft, 0x9B},
    {kScanHome, kScanHome, 0x77, 0x97},
    {kScanEnd, kScanEnd, 0x75, 0x9F},
    {kScanPgUp, kScanPgUp, kScanCtrlPgUp, 0x99},
    {kScanPgDn, kScanPgDn, kScanCtrlPgDn, 0xA1},
    {kScanIns, kScanIns, 0x92, 0xA2},
    {kScanDel, kScanDel, 0x93, 0xA3},
    {kScanCenter, kScanCenter, 0x8F, 0x00},
    {kScanF1, 0x54, 0x5E, kScanAltF1},
    {kScanF2, 0x55, 0x5F, 0x69},
    {kScanF3, 0x56, 0x60, 0x6A},
    {kScanF4, 0x57, 0x61, 0x6B},
    {kScanF5, 0x58, 0x62, 0x6C},
    {kScanF6, 0x59, 0x63, 0x6D},
    {kScanF7, 0x5A, 0x64, 0x6E},
    {kScanF8, 0x5B, 0x65, 0x6F},
    {kScanF9, 0x5C, 0x66, 0x70},
    {kScanF10, 0x5D, 0x67, 0x71},
    {kScanF11, 0x87, 0x89, 0x8B},
    {kScanF12, 0x88, 0x8A, 0x8C},
};
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

std::string extended(uint8_t scan) {
  return std::string(1, static_cast<char>(kExtendedKey)) + static_cast<char>(scan);
}

std::string key_with(Key k, int mods) {
  if (k == kNone) return {};
  const KeyCodes& c = kCodes[k];
  uint8_t scan = c.plain;
  if ((mods & kAlt) && c.alt)
    scan = c.alt;
  else if (mods & kCtrl)
    scan = c.ctrl;
  else if (mods & kShift)
    scan = c.shift;
  return extended(scan);
}

// Alt plus a letter, digit, '-' or '=': the scan code of that key.
uint8_t alt_scan(uint8_t ch) {
  static constexpr char kRows[] =
      "qwertyuiop"
      "asdfghjkl"
      "zxcvbnm";
  static constexpr uint8_t kStart[] = {0x10, 0x1E, 0x2C};
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
  if (ch >= 'a' && ch <= 'z') {
    int i = static_cast<int>(std::strchr(kRows, ch) - kRows);
    if (i < 10) return static_cast<uint8_t>(kStart[0] + i);
    if (i < 19) return static_cast<uint8_t>(kStart[1] + i - 10);
    return static_cast<uint8_t>(kStart[2] + i - 19);
  }
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + ch - '1');
  if (ch == '0') return 0x81;
  if (ch == '-') return 0x82;
  if (ch == '=') return 0x83;
  return 0;
}

// The key a "ESC [ n ~" sequence names.
Key tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4:
    case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<Key>(kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<Key>(kF6 + n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return kNone;
  }
}

// The key a final letter names in "ESC [ ... X" and "ESC O X".
Key letter_key(uint8_t f) {
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'E':
    case 'G': return kCenter;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return kNone;
  }
}

enum class Parse { kDone, kIncomplete };

struct Step {
  Parse parse;
  size_t used;       // bytes consumed
  std::string keys;  // keys produced
};

// A CSI sequence starting at s[0] = ESC, s[1] = '['.
Step csi(std::string_view s) {
  if (s.size() < 3) return {Parse::kIncomplete, 0, {}};
  if (s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (s.size() < 4) return {Parse::kIncomplete, 0, {}};
    uint8_t f = static_cast<uint8_t>(s[3]);
    return {Parse::kDone, 4,
            f >= 'A' && f <= 'E' ? key_with(static_cast<Key>(kF1 + f - 'A'), 0) : ""};
  }
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (i >= kMaxSequence) return {Parse::kDone, i, {}};
    if (b >= '0' && b <= '9') {
      if (count < 4 && params[count] < 1000) params[count] = params[count] * 10 + (b - '0');
      continue;
    }
    if (b == ';') {
      ++count;
      continue;
    }
    // rxvt ends a shifted editing key with '$', which is otherwise an
    // intermediate byte: after a number it is the final one.
    bool rxvt_shift = b == '$' && i > 2 && s[i - 1] >= '0' && s[i - 1] <= '9';
    if (!rxvt_shift && b >= 0x20 && b <= 0x3F) continue;  // other parameter / intermediate bytes
    if (!rxvt_shift && (b < 0x40 || b > 0x7E)) return {Parse::kDone, i, {}};  // broken: drop it
    size_t used = i + 1;
    int mods = count >= 1 ? params[1] - 1 : 0;
    if (mods < 0) mods = 0;
    switch (b) {
      case '~':  // ESC [ n ; m ~: editing and function keys
        return {Parse::kDone, used, key_with(tilde_key(params[0]), mods)};
      case '^':  // rxvt: the same with Ctrl
        return {Parse::kDone, used, key_with(tilde_key(params[0]), kCtrl)};
      case '$':  // rxvt: the same with Shift
      case '@':  // rxvt: the same with Ctrl and Shift
        return {Parse::kDone, used, key_with(tilde_key(params[0]), b == '@' ? kCtrl : kShift)};
      case 'Z':  // Shift-Tab
        return {Parse::kDone, used, extended(0x0F)};
      case 'a':
      case 'b':
      case 'c':
      case 'd':  // rxvt: shifted arrows
        return {Parse::kDone, used,
                key_with(letter_key(static_cast<uint8_t>(b - 'a' + 'A')), kShift)};
      default: return {Parse::kDone, used, key_with(letter_key(b), mods)};
    }
  }
  return {Parse::kIncomplete, 0, {}};
}

// An SS3 sequence starting at s[0] = ESC, s[1] = 'O'.
Step ss3(std::string_view s) {
  int mods = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b >= '0' && b <= '9') {  // old xterm: ESC O 5 P
      mods = b - '0' - 1;
      if (mods < 0) mods = 0;
      if (i >= 4) return {Parse::kDone, i + 1, {}};
      continue;
    }
    size_t used = i + 1;
    if (b >= 'a' && b <= 'd')  // rxvt: Ctrl with an arrow
      return {Parse::kDone, used, key_with(letter_key(static_cast<uint8_t>(b - 'a' + 'A')), kCtrl)};
    if (b == 'M') return {Parse::kDone, used, "\r"};  // keypad Enter
    if (b >= 'j' && b <= 'y')                         // keypad in application mode: * + , - . / 0-9
      return {Parse::kDone, used, std::string(1, static_cast<char>("*+,-./0123456789"[b - 'j']))};
    return {Parse::kDone, used, key_with(letter_key(b), mods)};
  }
  return {Parse::kIncomplete, 0, {}};
}

// A sequence that starts with ESC.
Step escape(std::string_view s) {
  if (s.size() < 2) return {Parse::kIncomplete, 0, {}};
  uint8_t b = static_cast<uint8_t>(s[1]);
  if (b == '[') return csi(s);
  if (b == 'O') return ss3(s);
  if (uint8_t scan = alt_scan(b)) return {Parse::kDone, 2, extended(scan)};
  // ESC before anything else is the Esc key; the next byte stands alone.
  return {Parse::kDone, 1, std::string(1, static_cast<char>(kEsc))};
}

// A byte with the meta bit that is not UTF-8: Alt plus the key, if the PC
// has such an Alt key.
std::string meta_key(uint8_t b) {
  uint8_t scan = alt_scan(static_cast<uint8_t>(b & 0x7F));
  return scan ? extended(scan) : std::string();
}

// A UTF-8 character starting at s[0] (>= 80h).
Step utf8(std::string_view s) {
  uint8_t lead = static_cast<uint8_t>(s[0]);
  size_t len = lead >= 0xF0 && lead <= 0xF4  ? 4
               : lead >= 0xE0 && lead < 0xF0 ? 3
               : lead >= 0xC2 && lead < 0xE0 ? 2
                                             : 0;
  if (len == 0) return {Parse::kDone, 1, meta_key(lead)};
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return {Parse::kIncomplete, 0, {}};
    uint8_t c = static_cast<uint8_t>(s[i]);
    if ((c & 0xC0) != 0x80) return {Parse::kDone, 1, meta_key(lead)};
    cp = (cp << 6) | (c & 0x3F);
  }
  int b = Cp437FromCodePoint(cp);
  return {Parse::kDone, len, b < 0 ? std::string() : std::string(1, static_cast<char>(b))};
}

Step one(std::string_view s) {
  uint8_t b = static_cast<uint8_t>(s[0]);
  if (b == kEsc) return escape(s);
  if (b >= 0x80) return utf8(s);
  if (b == 0x7F) return {Parse::kDone, 1, "\b"};  // the Backspace key of most terminals
  // Ctrl-@ (Ctrl-Space, Ctrl-2) sends NUL; a PC keyboard gives it as an
  // extended key, and a bare 0 would take the next key as its scan code.
  if (b == 0x00) return {Parse::kDone, 1, extended(0x03)};
  return {Parse::kDone, 1, std::string(1, static_cast<char>(b))};
}

}  // namespace

std::string DecodeKeys(KeyDecoder& decoder, std::string_view bytes, int64_t now_ns) {
  if (bytes.empty()) return {};
  decoder.pending.append(bytes);
  decoder.pending_since_ns = now_ns;
  std::string keys;
  std::string_view rest = decoder.pending;
  while (!rest.empty()) {
    Step st = one(rest);
    if (st.parse == Parse::kIncomplete) break;
    keys += st.keys;
    rest.remove_prefix(st.used);
  }
  decoder.pending = std::string(rest);
  return keys;
}

// Bytes that waited ~50 ms without the rest of their sequence: a lone ESC
// is the Esc key, ESC O is Alt-O, anything else is ESC and then its bytes as
// ordinary keys.
std::string KeyDecoderTimeout(KeyDecoder& decoder, int64_t now_ns) {
  if (decoder.pending.empty() || now_ns - decoder.pending_since_ns < internal::kEscTimeoutNs)
    return {};
  std::string stale;
  stale.swap(decoder.pending);
  std::string keys;
  std::string_view rest = stale;
  while (!rest.empty()) {
    uint8_t b = static_cast<uint8_t>(rest[0]);
    if (b == kEsc && rest.size() == 2 && rest[1] == 'O') {
      keys += extended(alt_scan('o'));
      break;
    }
    if (b >= 0x80) {
      Step st = utf8(rest);
      if (st.parse == Parse::kIncomplete) {
        // A lead byte alone is a key with the meta bit; part of a character
        // is nothing.
        if (rest.size() == 1) keys += meta_key(b);
        break;
      }
      keys += st.keys;
      rest.remove_prefix(st.used);
      continue;
    }
    if (b == kEsc) {
      keys += static_cast<char>(kEsc);
      rest.remove_prefix(1);
      continue;
    }
    Step st = one(rest);
    keys += st.keys;
    rest.remove_prefix(st.used ? st.used : 1);
  }
  return keys;
}

}  // namespace platform
