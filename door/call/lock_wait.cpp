// The door's poll while it waits for a file lock that another node holds.
// The platform's lock waits call LockWaitPoll between their tries; it runs
// the door's usual key poll, so a wait for another node (the Quit merge may
// wait half a minute) still ends the door when the caller hangs up, a
// termination signal comes, the sysop presses a key that ends the call, or
// the time runs out. Ending the door unwinds through the waiting open,
// which closes its file, and the exit procedure hands the call back.
#include "door/door.h"
#include "platform/platform.h"

namespace door {

void LockWaitPoll() {
  // Not before the door is open nor once its exit procedure runs, and not
  // inside itself: the poll's own log lines wait for the log's lock.
  if (!state.DoorActive || state.InLockWaitPoll) return;
  struct Guard {
    Guard() { state.InLockWaitPoll = true; }
    ~Guard() { state.InLockWaitPoll = false; }
  } guard;
  DoorKeyPressed();
}

}  // namespace door
