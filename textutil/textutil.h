// Text, number, date and screen routines that both programs link, and the
// field accessors for the fixed-size binary records of the BBS's files.
//
// A text is a std::string of code page 437 bytes holding at most 255 of them
// (the length-prefixed strings of the files). Routines that build texts never
// return more than 255 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace textutil {

constexpr size_t kMaxText = 255;
using Text = std::string;

// The multitasker as the library found it at TextUtilsInit: whether it
// runs (time slices are given back only then), its version, and the video
// segment direct writes go to.
struct Multitasker {
  bool DesqviewPresent = false;
  uint16_t DesqviewVersion = 0;
  uint16_t VideoSegment = platform::kColourVideoSegment;
};
extern Multitasker multitasker;

void TextUtilsInit();
void ReleaseTimeSlice();
// The time slice given back until a clock reading (platform::ClockNow) at
// the latest, for a wait that knows the next moment that matters to it.
void ReleaseTimeSliceUntil(int64_t deadline_ns);

Text IntToText(int32_t value);
Text CharString(uint8_t ch, int count);
Text PadLeftWith(std::string_view s, int width, uint8_t ch);
Text PadLeft(std::string_view s, int width);
Text PadRightWith(std::string_view s, int width, uint8_t ch);
Text PadRight(std::string_view s, int width);
// Column x and row y from 0; writes into video memory in the current
// console attribute. A row above 24 is run-time error 255.
void DirectWrite(int x, int y, std::string_view s);
Text DateText();
Text TimeText(bool seconds, bool hundredths);
// A moment in seconds since 1970 as "YYYY-MM-DD HH:MM" in the machine's
// local time, and as "YYYY-MM-DDTHH:MM:SSZ" in UTC: the archive's texts.
std::string LocalMinuteText(int64_t seconds);
std::string UtcIsoText(int64_t seconds);
// Code page 437 text as a JSON string in UTF-8, quotes included. Besides
// what JSON must escape, <, >, & and ' are escaped too, so that a page can
// put the text into a script unchanged.
std::string JsonStringOfCp437(std::string_view cp437);
uint8_t LastChar(std::string_view s);
bool IsBlank(uint8_t ch);
// The printable characters of s (none below 20h, no DEL), at most max of
// them: a name or argument from outside made fit for a message.
Text PrintableText(std::string_view s, size_t max);
Text TrimLeft(std::string_view s);
Text TrimRight(std::string_view s);
Text Trim(std::string_view s);
Text AddBackslash(std::string_view s);
uint8_t UpCaseChar(uint8_t ch);
Text UpperText(std::string_view s);
// Lenient: blanks around, "$" hexadecimal, and 0 for anything else.
int32_t TextToInt(std::string_view s);
// Strict: the whole text is decimal digits, with a leading '+' or '-' only
// when min is below 0; no blanks, no hexadecimal. A number from min to max
// goes to *out and the answer is true. Otherwise *out is left alone and
// *error (when given) says why, as a phrase to follow the value's name:
// "is empty", "is not a whole number", "must be from 1 to 255".
bool ParseWholeNumber(std::string_view text, int64_t min, int64_t max, int64_t* out,
                      std::string* error);
// ASCII letters A-Z as a-z, every other byte as it is (the length is kept):
// names the program compares in any case.
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);
Text ByteToHex(uint8_t b);
uint8_t HexToByte(std::string_view s);

// Cuts a text to at most n bytes.
inline Text Fit(std::string_view s, size_t n = kMaxText) {
  return Text(s.substr(0, n < s.size() ? n : s.size()));
}

// ---------------------------------------------------------------------------
// Fields of fixed-size little-endian records, read and written in place.
// Texts are stored as a length byte followed by room for max characters
// (max + 1 bytes in all); a stored length beyond max reads as max.

inline uint8_t GetByte(std::span<const uint8_t> rec, size_t at) { return rec[at]; }
inline void SetByte(std::span<uint8_t> rec, size_t at, uint8_t v) { rec[at] = v; }
inline uint16_t GetWord(std::span<const uint8_t> rec, size_t at) {
  return static_cast<uint16_t>(rec[at] | (rec[at + 1] << 8));
}
inline void SetWord(std::span<uint8_t> rec, size_t at, uint16_t v) {
  rec[at] = static_cast<uint8_t>(v);
  rec[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline int16_t GetInt(std::span<const uint8_t> rec, size_t at) {
  return static_cast<int16_t>(GetWord(rec, at));
}
inline uint32_t GetLong(std::span<const uint8_t> rec, size_t at) {
  return static_cast<uint32_t>(rec[at]) | (static_cast<uint32_t>(rec[at + 1]) << 8) |
         (static_cast<uint32_t>(rec[at + 2]) << 16) | (static_cast<uint32_t>(rec[at + 3]) << 24);
}
inline void SetLong(std::span<uint8_t> rec, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) rec[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline Text GetText(std::span<const uint8_t> rec, size_t at, size_t max) {
  size_t n = rec[at] > max ? max : rec[at];
  return Text(reinterpret_cast<const char*>(rec.data() + at + 1), n);
}
// Writes the length byte and the characters; the bytes behind the text keep
// what they held, so a shorter text leaves the old tail in the record and
// files keep the bytes other programs wrote there.
inline void SetText(std::span<uint8_t> rec, size_t at, size_t max, std::string_view s) {
  size_t n = s.size() > max ? max : s.size();
  rec[at] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) rec[at + 1 + i] = static_cast<uint8_t>(s[i]);
}

}  // namespace textutil
