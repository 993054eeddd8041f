// The presenter: shows video memory on a terminal and reads its keys.
// (Headless for now: video memory and cursor only, no keys.)
#include "platform/console_internal.h"
#include "platform/platform.h"

#include <climits>

namespace platform {

void OpenConsole() {}
bool ConsolePresented() { return false; }
void PresentConsole() {}
void SuspendConsole() {}
void ResumeConsole() {}
void CloseConsole() {}

int internal::console_input_fd() { return -1; }
void internal::read_console_input() {}
int64_t internal::console_deadline() { return INT64_MAX; }
void internal::present_if_due() {}
void internal::ring_bell() {}
void internal::emergency_restore() {}

}  // namespace platform
