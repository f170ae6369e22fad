// What every child of the shell is spawned with: posix_spawn's file actions
// and attributes owned, the signal state and session a child starts with,
// and the process descriptor that tells of its exit.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include "platform/unique_fd.h"

namespace tarsel::platform {

class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~SpawnFileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// The attributes every child gets: no blocked signals and the default
// action for every signal, whatever this process or whoever started it has
// set; with `ownSession`, a session of its own. Gives 0 or an errno value.
int childAttributes(SpawnAttributes& attrs, bool ownSession);

// A descriptor that becomes readable once the child has exited; empty when
// the kernel has no process descriptors.
UniqueFd openPidfd(pid_t pid);

}  // namespace tarsel::platform
