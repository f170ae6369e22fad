// What every child of the shell is spawned with: posix_spawn's file actions
// and attributes owned, the signal state and session a child starts with,
// and the process descriptor that tells of its exit.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace tarsel::platform {

// One of posix_spawn's objects, initialised and destroyed with it; ok() is
// false when it could not be initialised.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool ok() const { return ok_; }
  T* get() { return &object_; }

 private:
  T object_{};
  bool ok_ = false;
};

using SpawnFileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                     ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// Pointers to the texts, then a null pointer: an argument or environment
// vector for posix_spawn. The texts must outlive it.
inline std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts)
    out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The attributes every child gets: no blocked signals and the default
// action for every signal, whatever this process or whoever started it has
// set; with `ownSession`, a session of its own. Gives 0 or an errno value.
int childAttributes(SpawnAttributes& attrs, bool ownSession);

// A descriptor that becomes readable once the child has exited; empty when
// the kernel has no process descriptors.
UniqueFd openPidfd(pid_t pid);

}  // namespace tarsel::platform
