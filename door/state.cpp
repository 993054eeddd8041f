// The door's shared record of the call, and its reset, which puts every
// room's own record of door/io and door/call back to its start state too.
#include "door/call/call_internal.h"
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
  ResetDropFiles();
  ResetRaFiles();
  ResetCallerLine();
  ResetTimeKeeping();
  ResetStatusPages();
  ResetSysopKeys();
  ResetLanguage();
  ResetDisplayFile();
  ResetInPlaceSaves();
  ResetLockWait();
}

uint8_t& CurrentAttr() { return platform::console.attr; }

}  // namespace door
