/*
 * Builds process entries from the text files under /proc and filters them. processTable lists the
 * numeric folders and has processEntry read each one; the two live filters take a new table on
 * each call, so their answers are snapshots. eventually repeats a condition, which lets a caller
 * wait for such a snapshot to change.
 */
#include "support/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarsel::test {
namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool processEntry(pid_t pid, ProcessEntry& entry) {
  std::string dir = "/proc/" + std::to_string(pid);
  std::string stat = readWhole(dir + "/stat");
  // pid (comm) state ppid pgrp session ...; the name may hold anything.
  size_t close = stat.rfind(')');
  // The last parenthesis ends the name even when the name holds some itself. No parenthesis at all
  // means that the file could not be read, as when the process is gone.
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  ProcessEntry e;
  e.pid = pid;
  if (!(fields >> e.state >> e.parent >> e.group >> e.session)) return false;
  std::string status = readWhole(dir + "/status");
  // The leading newline ties the match to the start of a line, and the first number after the
  // label is the real user ID.
  size_t uid = status.find("\nUid:");
  if (uid != std::string::npos)
    e.uid = static_cast<uid_t>(std::strtoul(status.c_str() + uid + 5, nullptr, 10));
  e.command = readWhole(dir + "/cmdline");
  // The arguments are separated by null bytes in cmdline; as spaces they let a search text span
  // several arguments.
  for (char& c : e.command) {
    if (c == '\0') c = ' ';
  }
  char exe[4096];
  ssize_t n = ::readlink((dir + "/exe").c_str(), exe, sizeof exe);
  if (n > 0) e.exe.assign(exe, static_cast<size_t>(n));
  // The caller's entry is assigned only here, so a failed read leaves it untouched.
  entry = std::move(e);
  return true;
}

std::vector<ProcessEntry> processTable() {
  std::vector<ProcessEntry> table;
  DIR* d = ::opendir("/proc");
  if (!d) return table;
  while (dirent* ent = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(ent->d_name, &end, 10);
    // Skips names that are not wholly a positive number, such as "self" or "meminfo".
    if (pid <= 0 || *end != '\0') continue;
    ProcessEntry e;
    if (processEntry(static_cast<pid_t>(pid), e)) table.push_back(std::move(e));
  }
  ::closedir(d);
  return table;
}

std::vector<ProcessEntry> liveGroupMembers(pid_t group) {
  std::vector<ProcessEntry> out;
  for (auto& e : processTable()) {
    if (e.group == group && e.state != 'Z' && e.state != 'X') out.push_back(std::move(e));
  }
  return out;
}

std::vector<ProcessEntry> liveProcessesMentioning(const std::string& text) {
  std::vector<ProcessEntry> out;
  for (auto& e : processTable()) {
    if (e.state != 'Z' && e.state != 'X' && e.command.find(text) != std::string::npos)
      out.push_back(std::move(e));
  }
  return out;
}

bool eventually(double seconds, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    // One last check at the deadline catches a condition that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarsel::test
