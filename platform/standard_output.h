// Standard output belongs to the application's own answers: --help,
// --version and the self-test's state line. Whatever else would land there,
// a library's message or one of a child process (the web processes), goes
// to standard error instead.
#pragma once

namespace tarsel::platform {

// Keeps the process's standard output for standardOutput() and makes
// descriptor 1 a copy of standard error (or of /dev/null when there is no
// standard error), for this process and every child it starts from now on.
// Call first thing in main, before any other thread runs.
void reserveStandardOutput();

// The descriptor of the application's own standard output: the one the
// process was started with. -1 when that was closed.
int standardOutput();

}  // namespace tarsel::platform
