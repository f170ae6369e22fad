/*
 * Inspects the calling process through /proc/self/fd and waitid, leaving exited children in place
 * so that their owner can still collect them.
 */
#include "support/process_probe.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tarsel::test {

size_t openDescriptorCount() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 0;
  size_t count = 0;
  while (dirent* ent = ::readdir(d)) {
    if (ent->d_name[0] != '.') ++count;
  }
  ::closedir(d);
  return count - 1;  // the listing's own descriptor
}

bool hasZombieChild() {
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;  // no children at all
  // With WNOHANG, success and a zero si_pid mean that children exist but none has exited.
  return info.si_pid != 0;
}

bool allChildrenReapedWithin(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  siginfo_t info{};
  // A running child or a zombie keeps this call succeeding; it fails once no child is left.
  while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tarsel::test
