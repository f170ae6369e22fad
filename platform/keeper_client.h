// The shell's side of the keeper of its pipes (platform/keeper): a small
// process of its own, started when a pipe first needs it and again whenever
// it has gone, that is handed copies of read ends to hold or to drain.
#pragma once

#include "platform/keeper/keeper.h"

namespace tarsel::platform {

// Starts a keeper now if none runs and one may be started, so that the
// pipes of a child about to start reach it a moment after the child does.
void readyKeeper();

// Hands the keeper a copy of the read end `fd`, starting a keeper when none
// runs and a new one once when the one there takes nothing. Never waits.
// False when no keeper took it.
bool handToKeeper(int fd, keeper::Request request);

}  // namespace tarsel::platform
