// Stand-ins for operations that are not written yet, so that every
// library links while its pieces are built. Whoever implements an
// operation deletes its stand-in here; the file goes when it is empty.
#include "door/door.h"

#include <type_traits>

namespace door {

// ---- text_device.cpp
void Write(std::string_view /*text*/) {}
Text ReadLn() { return {}; }
void InstallDoorText() {}
void RestoreConsoleText() {}
void SetStopKeys(std::string_view /*keys*/) {}
bool StopKeyHit() { return false; }
uint8_t WaitStopKey() { return {}; }

// ---- screen_ops.cpp
void DoorTextColor(uint8_t /*colour*/) {}
void DoorTextBackground(uint8_t /*colour*/) {}
void DoorLowVideo() {}
void DoorHighVideo() {}
void SendAttribute() {}
void DoorGotoXY(int /*x*/, int /*y*/) {}
void DoorClrScr() {}
void DoorClrEol() {}
void DoorRepeatChar(uint8_t /*ch*/, int /*count*/) {}
int DoorWhereX() { return {}; }
int DoorWhereY() { return {}; }
ScreenRect SaveScreenRect(int /*left*/, int /*top*/, int /*width*/, int /*height*/) { return {}; }
void RestoreScreenRect(const ScreenRect& /*rect*/) {}
void ShowNodeMessages() {}

// ---- avatar_filter.cpp / ansi_local.cpp
Text AvatarFilter(uint8_t /*b*/) { return {}; }
void AnsiLocal(uint8_t /*b*/) {}
void ResetEmulation() {}

// ---- serial_line.cpp
void SetComPort(uint8_t /*port*/) {}
bool FossilInit() { return false; }
void FossilDeinit() {}
uint16_t FossilStatus() { return {}; }
void FossilSendChar(uint8_t /*ch*/) {}
void FossilSendString(std::string_view /*s*/) {}
uint8_t FossilReadChar() { return {}; }
bool FossilCharReady() { return false; }
bool CarrierDetected() { return false; }
void FossilWaitDrained() {}
void FossilPurgeOutput() {}
void FossilSetDTR(bool /*on*/) {}

// ---- codes.cpp
Text Expand(uint8_t /*ch*/) { return {}; }
void ResetCodes() {}

// ---- key_input.cpp
bool DoorKeyPressed() { return false; }
uint8_t DoorReadKey() { return {}; }
uint8_t DoorWaitKeyIn(std::string_view /*keys*/) { return {}; }
void DefaultTimeWarningHook(int /*minutes*/) {}
bool DefaultInactivityHook(int /*minutes*/) { return false; }

// ---- startup.cpp
void DoorUnitInit() {}
void DoorStart() {}
void DoorExitProc() {}
void ReadDorInfo() {}
void OpenComPort() {}
void WriteUserOn() {}
int WriteLog(std::string_view /*message*/) { return {}; }
void SetUserDoes(std::string_view /*text*/) {}
void ClearUserDoes() {}

// ---- exit_info.cpp
void ReadExitInfo() {}
void WriteExitInfo() {}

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
