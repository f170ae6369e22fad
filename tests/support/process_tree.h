// The processes below a given one, as /proc shows them: the application's
// WebKit processes run below it, in their sandbox a few levels down.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace tarsel::test {

// The running processes (zombies left out) anywhere below `root` whose name
// (/proc/<pid>/comm, at most 15 bytes) starts with `prefix`.
std::set<pid_t> descendantsNamed(pid_t root, const std::string& prefix);

// The namespace of `kind` ("mnt", "pid", ...) that process `pid` is in, as
// its /proc/<pid>/ns link reads; empty when it cannot be read.
std::string namespaceOf(pid_t pid, const std::string& kind);

}  // namespace tarsel::test
