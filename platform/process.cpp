#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/deadline.h"
#include "platform/files.h"
#include "platform/keeper_client.h"
#include "platform/queue.h"
#include "platform/reaping.h"
#include "platform/signals.h"
#include "platform/spawning.h"

extern char** environ;

namespace tarsel::platform {

namespace {

// How long the shell's exit waits for the children it ends before it sends
// SIGKILL.
constexpr double kExitGraceSeconds = 0.5;

bool holdsNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

std::string runningExecutable() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // This very program, by its name where that still names it (it reads
  // better in a process list); once the file has been removed or replaced,
  // the name ends in " (deleted)" and /proc/self/exe still starts it.
  std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : "/proc/self/exe";
  if (::access(exe.c_str(), X_OK) != 0) exe = "/proc/self/exe";
  return exe;
}

// ---------------------------------------------------------------- ended at exit

// The children that are ended when the shell exits (AtShellExit::Ended),
// from their launch until their handle goes. Such a child is spawned and
// listed under the lock, so the exit handler sees every one; once it has
// run, none is started any more.
struct EndedAtExit {
  std::mutex mutex;
  std::unordered_set<Process*> live;
  bool exiting = false;
};

EndedAtExit& endedAtExit() {
  // Never destroyed: the exit handler runs while other threads may still
  // launch children.
  static EndedAtExit* const list = new EndedAtExit;
  return *list;
}

extern "C" void endChildrenAtExit() {
  auto& list = endedAtExit();
  std::lock_guard lock(list.mutex);
  list.exiting = true;
  for (Process* p : list.live)
    p->signalGroup(SIGTERM);
  auto deadline = deadlineAfter(kExitGraceSeconds);
  for (Process* p : list.live)
    p->waitForExit(secondsLeft(deadline));
  for (Process* p : list.live)
    p->signalGroup(SIGKILL);
}

// Held while a child that is ended at exit is spawned and listed; empty
// for other children. Refused (false) once the shell is exiting.
bool holdExitWhileLaunching(std::unique_lock<std::mutex>& hold) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(endChildrenAtExit); });
  auto& list = endedAtExit();
  hold = std::unique_lock(list.mutex);
  return !list.exiting;
}

void noLongerEndedAtExit(Process* process) {
  auto& list = endedAtExit();
  std::lock_guard lock(list.mutex);
  list.live.erase(process);
}

}  // namespace

// ---------------------------------------------------------------- Process

// The pipes of a launch: the shell's read ends and the child's write ends.
struct Process::Pipes {
  PipeEnds out;
  PipeEnds err;
};

Process::Process(std::string executable, std::vector<std::string> args)
    : executable_(std::move(executable)), args_(std::move(args)) {}

Process::~Process() {
  if (atShellExit_ == AtShellExit::Ended && pid_ > 0) noLongerEndedAtExit(this);
  // A child that has already exited is reaped here; one that still runs is
  // waited for elsewhere, so that it never stays a zombie.
  if (pid_ > 0 && !reaped_) reapLater(pid_);
}

int Process::openPipes(Pipes& pipes) const {
  if (stdout_ == StreamMode::Pipe && !openPipe(pipes.out)) return errno;
  if (stderr_ == StreamMode::Pipe && !openPipe(pipes.err)) return errno;
  return 0;
}

int Process::spawn(const Pipes& pipes) {
  SpawnFileActions actions;
  if (!actions.ok()) return ENOMEM;
  auto route = [&](StreamMode mode, int target, const UniqueFd& writeEnd) -> int {
    switch (mode) {
      case StreamMode::Inherit:
        return 0;
      case StreamMode::Pipe:
        // dup2 onto the standard descriptor clears its close-on-exec flag.
        return ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), target);
      case StreamMode::Null:
        return ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    }
    return 0;
  };
  if (int rc = route(stdout_, STDOUT_FILENO, pipes.out.write)) return rc;
  if (int rc = route(stderr_, STDERR_FILENO, pipes.err.write)) return rc;
  // The child keeps its three standard streams and nothing else of ours.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) return rc;

  SpawnAttributes attrs;
  if (int rc = childAttributes(attrs, ownSession_)) return rc;

  std::vector<char*> argv = nullTerminated(args_);
  argv.insert(argv.begin(), executable_.data());
  std::vector<char*> envp = env_ ? nullTerminated(*env_) : std::vector<char*>{};

  return ::posix_spawn(&pid_, executable_.c_str(), actions.get(), attrs.get(), argv.data(),
                       env_ ? envp.data() : environ);
}

// Takes the read ends over once the child runs; the write ends close with
// `pipes`, so that only the child writes now.
void Process::started(Pipes& pipes) {
  groupLeader_ = ownSession_;
  pidfd_ = openPidfd(pid_);
  if (pipes.out.read) outReader_ = std::make_unique<PipeReader>(std::move(pipes.out.read));
  if (pipes.err.read) errReader_ = std::make_unique<PipeReader>(std::move(pipes.err.read));
}

// A keeper that has to be started is started before the child, so that
// the child's pipes reach it a moment after the child starts, however soon
// the shell goes; a child that fails to start costs it nothing.
void Process::readyKeeper() const {
  if (atShellExit_ == AtShellExit::Kept) platform::readyKeeper();
}

void Process::keepPipes() const {
  if (atShellExit_ != AtShellExit::Kept) return;
  for (const auto* reader : {outReader_.get(), errReader_.get()}) {
    if (reader) handToKeeper(reader->fd_.get(), keeper::Request::Hold);
  }
}

Outcome Process::launch() {
  auto fail = [&](int err) {
    return Outcome::failure("Failed to execute “" + executable_ + "”: " + errorText(err));
  };
  if (pid_ > 0) return fail(EBUSY);
  if (holdsNul(executable_) || std::any_of(args_.begin(), args_.end(), holdsNul) ||
      (env_ && std::any_of(env_->begin(), env_->end(), holdsNul)))
    return fail(EINVAL);
  reapWhatHasEnded();

  Pipes pipes;
  if (int rc = openPipes(pipes)) return fail(rc);
  readyKeeper();
  std::unique_lock<std::mutex> exitHeld;
  const bool endedAtShellExit = atShellExit_ == AtShellExit::Ended && ownSession_;
  if (endedAtShellExit && !holdExitWhileLaunching(exitHeld)) return fail(ECANCELED);
  if (int rc = spawn(pipes)) {
    pid_ = -1;
    return fail(rc);
  }
  started(pipes);
  if (endedAtShellExit) endedAtExit().live.insert(this);
  if (exitHeld.owns_lock()) exitHeld.unlock();
  keepPipes();
  return {};
}

std::unique_ptr<PipeReader> Process::takeStandardOutput() {
  return std::move(outReader_);
}

std::unique_ptr<PipeReader> Process::takeStandardError() {
  return std::move(errReader_);
}

bool Process::isRunning() const {
  if (pid_ <= 0 || reaped_) return false;
  if (pidfd_) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r == 0;
  }
  // Without a process descriptor: look at the child without reaping it.
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return false;  // already reaped
  return info.si_pid == 0;
}

bool Process::waitForExit(double seconds) const {
  if (pid_ <= 0 || reaped_) return true;
  const auto deadline = deadlineAfter(seconds);
  while (isRunning()) {
    if (Clock::now() >= deadline) return false;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      ::poll(&p, 1, pollTimeout(deadline));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

void Process::waitUntilExit() {
  if (pid_ <= 0 || reaped_) return;
  // Wait for the exit without reaping and without holding the lock, so that
  // isRunning, terminationStatus and signalGroup in other threads stay
  // answerable meanwhile.
  if (pidfd_) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  } else {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  status_ = reapBlocking(pid_);
  reaped_ = true;
}

int Process::terminationStatus() const {
  if (pid_ <= 0) return 0;
  if (!reaped_ && !isRunning()) const_cast<Process*>(this)->waitUntilExit();
  std::lock_guard lock(mutex_);
  return status_;
}

bool Process::signalGroup(int signal) {
  std::lock_guard lock(mutex_);
  if (pid_ <= 0 || reaped_) return false;
  // A group of the child's own only: the shell's own group is never a target.
  return ::kill(groupLeader_ ? -pid_ : pid_, signal) == 0;
}

void Process::end(double graceSeconds) {
  if (!signalGroup(SIGTERM)) return;
  waitForExit(graceSeconds);
  signalGroup(SIGKILL);
  waitUntilExit();
}

void endInBackground(const std::shared_ptr<Process>& process, double graceSeconds) {
  if (!process || !process->signalGroup(SIGTERM)) return;
  if (runInBackground([process, graceSeconds] { process->end(graceSeconds); })) return;
  process->signalGroup(SIGKILL);
}

// ---------------------------------------------------------------- start-up

void prepareProcess() {
  resetSignalDispositions();
  // The keeper ships beside the engine.
  std::string exe = runningExecutable();
  std::string keeperPath = exe.substr(0, exe.rfind('/') + 1) + keeper::kRelativePath;
  if (::access(keeperPath.c_str(), X_OK) == 0) setKeeperExecutable(keeperPath);
}

}  // namespace tarsel::platform
