// Stand-ins for operations that are not written yet, so that every
// library links while its pieces are built. Whoever implements an
// operation deletes its stand-in here; the file goes when it is empty.
#include "textutil/textutil.h"

#include <type_traits>

namespace textutil {

State state;

// ---- ?
void TextUtilsInit() {}
void ReleaseTimeSlice() {}
Text IntToText(int32_t /*value*/) { return {}; }
Text CharString(uint8_t /*ch*/, int /*count*/) { return {}; }
Text PadLeftWith(std::string_view /*s*/, int /*width*/, uint8_t /*ch*/) { return {}; }
Text PadLeft(std::string_view /*s*/, int /*width*/) { return {}; }
Text PadRightWith(std::string_view /*s*/, int /*width*/, uint8_t /*ch*/) { return {}; }
Text PadRight(std::string_view /*s*/, int /*width*/) { return {}; }
void DirectWrite(int /*x*/, int /*y*/, std::string_view /*s*/) {}
Text DateText() { return {}; }
Text TimeText(bool /*seconds*/, bool /*hundredths*/) { return {}; }
uint8_t LastChar(std::string_view /*s*/) { return {}; }
bool IsBlank(uint8_t /*ch*/) { return false; }
Text TrimLeft(std::string_view /*s*/) { return {}; }
Text TrimRight(std::string_view /*s*/) { return {}; }
Text Trim(std::string_view /*s*/) { return {}; }
Text AddBackslash(std::string_view /*s*/) { return {}; }
uint8_t UpCaseChar(uint8_t /*ch*/) { return {}; }
Text UpperText(std::string_view /*s*/) { return {}; }
int32_t TextToInt(std::string_view /*s*/) { return {}; }
Text ByteToHex(uint8_t /*b*/) { return {}; }
uint8_t HexToByte(std::string_view /*s*/) { return {}; }

}  // namespace textutil
