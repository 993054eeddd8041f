// The door's shared state record, and the reset of it and of every room's
// own record.
#include "door/call/call_internal.h"
#include "door/door.h"

#include "platform/platform.h"

namespace door {

State state;

void ResetDoorState() {
  state = State{};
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
  ResetEmulation();
  ResetCodes();
}

uint8_t& CurrentAttr() { return platform::console.attr; }

}  // namespace door
