// The door's shared record of the call and its reset, which resets each
// room of door/io as well; and the facts of the call's records that door/io
// asks for, so that door/io needs no header of door/call.
#include "door/call/ra_records.h"
#include "door/door.h"
#include "door/door_internal.h"
#include "platform/platform.h"

namespace door {

static_assert(kExitInfoSize == exitinfo::kSize);
static_assert(kConfigRaSize == configra::kSize);
static_assert(kModemRaSize == modemra::kSize);
static_assert(kUserOnSize == useron::kSize);
static_assert(kLanguageRecSize == languagera::kSize);

State state;

void ResetDoorState() {
  state = State{};
  ResetSerialLine();
  ResetLineCharset();
  ResetTextDevice();
  ResetKeyInput();
  ResetScreenOps();
  ResetEmulation();
  ResetCodes();
}

uint8_t& CurrentAttr() { return platform::console.attr; }

uint8_t StatusPageShown() { return state.ExitInfo[exitinfo::kStatusPage]; }

bool ModemSendsBreak() { return state.ModemRa[modemra::kSendBreak] != 0; }

bool CtrlXShellAllowed() { return state.ConfigRa[configra::kCtrlXShell] != 0; }

void ClearIdleTicks() { state.IdleTicks = 0; }

void EnableSysopKeys(bool on) { state.SysopKeysEnabled = on; }

}  // namespace door
