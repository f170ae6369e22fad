// The system's processes as /proc shows them, for tests that look for what
// an engine, a keeper or an application left running.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarsel::test {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  char state = '?';  // 'Z' for a zombie
  uid_t uid = 0;
  std::string command;  // the argument vector, joined by spaces
  std::string exe;      // the executable's path, when it can be read
};

// Every process there is now (those that vanish while being read are left
// out).
std::vector<ProcessEntry> processTable();
// The process `pid`, when it exists (also as a zombie).
bool processEntry(pid_t pid, ProcessEntry& entry);
// The processes of the group that have not exited.
std::vector<ProcessEntry> liveGroupMembers(pid_t group);
// The processes that have not exited and whose argument vector mentions
// `text`.
std::vector<ProcessEntry> liveProcessesMentioning(const std::string& text);

// Checks `done` now and then until it holds or `seconds` have passed; gives
// its last answer.
bool eventually(double seconds, const std::function<bool()>& done);

}  // namespace tarsel::test
