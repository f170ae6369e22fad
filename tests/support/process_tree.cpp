/*
 * Finds processes below a given one by name and reads their namespace links. descendantsNamed
 * takes one snapshot of /proc, turns its parent links into a list of children and walks down from
 * the root, so the whole search works on the same state.
 */
#include "support/process_tree.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace tarsel::test {
namespace {

struct ProcessEntry {
  pid_t parent = 0;
  char state = '?';
  std::string name;
};

std::map<pid_t, ProcessEntry> allProcesses() {
  std::map<pid_t, ProcessEntry> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (name) state parent ...; the name may hold spaces and parentheses.
    auto open = stat.find('('), close = stat.rfind(')');
    // For "42 (a b) S 1" the closing parenthesis is at 7, the state at 9 and the parent from 11.
    // The length check keeps those fixed offsets inside the text.
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    ProcessEntry entry;
    entry.name = stat.substr(open + 1, close - open - 1);
    entry.state = stat[close + 2];
    entry.parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    found[static_cast<pid_t>(pid)] = entry;
  }
  ::closedir(proc);
  return found;
}

}  // namespace

std::set<pid_t> descendantsNamed(pid_t root, const std::string& prefix) {
  std::map<pid_t, ProcessEntry> all = allProcesses();
  // Each stat file names only the parent, so the links are reversed here to allow walking
  // downwards.
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, entry] : all)
    children.emplace(entry.parent, pid);
  std::set<pid_t> found;
  std::vector<pid_t> pending = {root};
  while (!pending.empty()) {
    pid_t parent = pending.back();
    pending.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      const ProcessEntry& entry = all[it->second];
      if (entry.state != 'Z' && entry.name.rfind(prefix, 0) == 0) found.insert(it->second);
      // Queued whether or not it matched, since a wanted process may sit below one with another
      // name. The root itself is never tested.
      pending.push_back(it->second);
    }
  }
  return found;
}

std::string namespaceOf(pid_t pid, const std::string& kind) {
  std::string link = "/proc/" + std::to_string(pid) + "/ns/" + kind;
  char target[256];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  // readlink cuts a long target without reporting it, so a completely filled buffer counts as a
  // failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(n));
}

}  // namespace tarsel::test
