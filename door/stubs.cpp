// Stand-ins for operations that are not written yet, so that every
// library links while its pieces are built. Whoever implements an
// operation deletes its stand-in here; the file goes when it is empty.
#include "door/door.h"

#include <type_traits>

namespace door {


// ---- sysop_keys.cpp
void InstallDefaultSysopKeys() {}
void RunAltFKey(int /*k*/) {}
void RunExternal(std::string_view /*command_line*/) {}
void FlushTypeAhead() {}

// ---- language.cpp
void LoadLanguage() {}
void CloseLanguage() {}
Text GetLangText(int /*n*/) { return {}; }
uint8_t ShowDisplayFile(std::string_view /*name*/, std::string_view /*stop_keys*/, bool /*more_prompt*/) { return {}; }
Text FormatDate(std::string_view /*date*/, uint8_t /*style*/) { return {}; }

}  // namespace door
