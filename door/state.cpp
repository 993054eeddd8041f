// The door's one state record and its reset.
#include "door/door.h"

#include "platform/platform.h"

namespace door {

State state;

void ResetDoorState() {
  state = State{};
  ResetEmulation();
  ResetCodes();
}

uint8_t& CurrentAttr() { return platform::console.attr; }

}  // namespace door
