// What an uncaught exception leaves behind: instead of the runtime's bare
// "terminate called", one line that names the exception, and the stack of
// the thread that threw, on standard error (the journal, in a desktop
// session), before the process aborts as it would have.
#pragma once

namespace tarsel::platform {

// Once, first thing in main.
void reportFatalErrors();

}  // namespace tarsel::platform
