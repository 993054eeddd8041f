// The door's poll while it waits for a file lock that another node holds.
// The platform's lock waits call LockWaitPoll between their tries; it runs
// the door's usual key poll, so a wait for another node (the Quit merge may
// wait half a minute) still ends the door when the caller hangs up, a
// termination signal comes, the sysop presses a key that ends the call, or
// the time runs out. Ending the door unwinds through the waiting open,
// which closes its file, and the exit procedure hands the call back.
#include "door/call/call_internal.h"
#include "door/door.h"
#include "platform/platform.h"

namespace door {

namespace {

// Set while the poll runs, so that a lock wait inside it (its own log
// lines) does not poll again.
bool in_poll = false;

}  // namespace

void ResetLockWait() { in_poll = false; }

void LockWaitPoll() {
  // Not before the door is open nor once its exit procedure runs, and not
  // inside itself: the poll's own log lines wait for the log's lock.
  if (!state.DoorActive || in_poll) return;
  struct Guard {
    Guard() { in_poll = true; }
    ~Guard() { in_poll = false; }
  } guard;
  DoorKeyPressed();
}

}  // namespace door
