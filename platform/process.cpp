#include "platform/process.h"

#include "platform/files.h"
#include "platform/keeper/keeper.h"
#include "platform/queue.h"
#include "platform/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace tarsel::platform {

namespace {

void closeQuietly(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A descriptor that becomes readable once the child has exited, or -1 when
// the kernel has no process descriptors.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// The status as the caller sees it: the exit code, or 128 + the signal.
int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return kUnknownStatus;
}

// Blocks until `pid` has exited and reaps it. Gives the decoded status; a
// child that somebody else reaped (or that the system discarded because
// SIGCHLD was ignored) gives kUnknownStatus: its status is lost, and
// success must not be assumed.
int reapBlocking(pid_t pid) {
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &raw, 0);
    if (r == pid) return decodeStatus(raw);
    if (r < 0 && errno == EINTR) continue;
    return kUnknownStatus;
  }
}

bool holdsNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// The keeper of the application's pipes: a small process of its own
// (platform/keeper) that holds a copy of each read end for as long as its
// writer has it open, and reads them to their end once the shell is gone,
// however it went. So an engine never writes into a pipe nobody reads, also
// after the shell was killed or crashed.
struct OpenPipes {
  std::mutex mutex;
  // Where the keeper may be started from; empty: no keeper (tests, tools).
  std::string keeperExecutable;
  // The shell's end of the keeper's socket; -1 until it runs, or when it
  // could not be started or has gone.
  int keeper = -1;
  pid_t keeperPid = -1;
  bool keeperTried = false;
};

OpenPipes& openPipes() {
  // Never destroyed: reader threads may still open pipes while the process
  // exits.
  static OpenPipes* const pipes = new OpenPipes;
  return *pipes;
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

}  // namespace

// ---------------------------------------------------------------- keeper

namespace {

// Starts the keeper (platform/keeper); with the list's lock held. Its socket
// is descriptor 3 there, and it has nothing else of the shell's.
void startKeeper(OpenPipes& pipes) {
  pipes.keeperTried = true;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
  SpawnFileActions actions;
  SpawnAttributes attrs;
  bool ready = actions.ok() && attrs.ok() && setDefaultSignals(attrs.get()) == 0;
  for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ready = ready && ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                        target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  ready = ready && ::posix_spawn_file_actions_adddup2(actions.get(), sv[1], keeper::kSocket) == 0;
  std::string exe = pipes.keeperExecutable;
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  if (ready && ::posix_spawn(&pid, exe.c_str(), actions.get(), attrs.get(), argv, environ) == 0) {
    pipes.keeper = sv[0];
    pipes.keeperPid = pid;
    ::close(sv[1]);
    return;
  }
  ::close(sv[0]);
  ::close(sv[1]);
}

// Hands the keeper its copy of a read end; with the list's lock held.
void sendToKeeper(OpenPipes& pipes, int fd) {
  if (pipes.keeperExecutable.empty()) return;
  if (pipes.keeper < 0 && !pipes.keeperTried) startKeeper(pipes);
  if (pipes.keeper < 0) return;
  keeper::DescriptorMessage message;
  message.carry(fd);
  ssize_t n;
  do {
    n = ::sendmsg(pipes.keeper, message.header(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // The keeper has gone; later pipes go without.
    ::close(pipes.keeper);
    pipes.keeper = -1;
    int raw = 0;
    ::waitpid(pipes.keeperPid, &raw, WNOHANG);
  }
}

}  // namespace

// ---------------------------------------------------------------- PipeReader

PipeReader::PipeReader(int fd) : fd_(fd) {
  if (fd_ < 0) return;
  auto& pipes = openPipes();
  std::lock_guard lock(pipes.mutex);
  sendToKeeper(pipes, fd_);
}

PipeReader::~PipeReader() {
  closeQuietly(fd_);
}

size_t PipeReader::readAvailable(std::string& out, size_t maxBytes) {
  if (fd_ < 0 || maxBytes == 0) return 0;
  size_t old = out.size();
  out.resize(old + maxBytes);
  for (;;) {
    ssize_t n = ::read(fd_, out.data() + old, maxBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.resize(old);
      return 0;
    }
    out.resize(old + static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
}

std::string PipeReader::readUpTo(size_t limit, bool* atEnd) {
  std::string out;
  for (;;) {
    if (out.size() >= limit) {
      if (atEnd) *atEnd = false;
      return out;
    }
    if (readAvailable(out, std::min<size_t>(64 * 1024, limit - out.size())) == 0) break;
  }
  if (atEnd) *atEnd = true;
  return out;
}

std::optional<std::string> PipeReader::readToEnd(double timeoutSeconds, size_t limit, bool* atEnd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
  std::string out;
  if (atEnd) *atEnd = false;
  if (fd_ < 0) {
    if (atEnd) *atEnd = true;
    return out;
  }
  for (;;) {
    if (out.size() >= limit) return out;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return out;
    }
    if (r == 0) {
      if (Clock::now() >= deadline) return std::nullopt;
      continue;
    }
    // Readable, hung up or in error: a read does not block now.
    if (readAvailable(out, std::min<size_t>(64 * 1024, limit - out.size())) == 0) {
      if (atEnd) *atEnd = true;
      return out;
    }
  }
}

void PipeReader::drainInBackground(std::unique_ptr<PipeReader> reader, std::shared_ptr<void> keep) {
  if (!reader) return;
  runInBackground([reader = std::shared_ptr<PipeReader>(std::move(reader)), keep = std::move(keep)] {
    std::string scratch;
    for (;;) {
      scratch.clear();
      if (reader->readAvailable(scratch) == 0) break;
    }
  });
}

// ---------------------------------------------------------------- Process

Process::Process(std::string executable, std::vector<std::string> args)
    : executable_(std::move(executable)), args_(std::move(args)) {}

Process::~Process() {
  if (pid_ > 0 && !reaped_) {
    pid_t pid = pid_;
    int pidfd = std::exchange(pidfd_, -1);
    // A child that has already exited is reaped here; one that still runs is
    // waited for in the background, so that it never stays a zombie.
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (pidfd >= 0) ::close(pidfd);
    if (r == 0) {
      try {
        std::thread([pid] { reapBlocking(pid); }).detach();
      } catch (const std::system_error&) {
        reapBlocking(pid);
      }
    }
  }
  closeQuietly(pidfd_);
}

bool Process::launch(std::string* error) {
  auto fail = [&](int err) {
    if (error) *error = "Failed to execute “" + executable_ + "”: " + errorText(err);
    return false;
  };
  if (pid_ > 0) return fail(EBUSY);
  if (holdsNul(executable_) || std::any_of(args_.begin(), args_.end(), holdsNul) ||
      (env_ && std::any_of(env_->begin(), env_->end(), holdsNul)))
    return fail(EINVAL);

  struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
      closeQuietly(fds[0]);
      closeQuietly(fds[1]);
    }
  } outPipe, errPipe;
  if (stdout_ == StreamMode::Pipe && ::pipe2(outPipe.fds, O_CLOEXEC) != 0) return fail(errno);
  if (stderr_ == StreamMode::Pipe && ::pipe2(errPipe.fds, O_CLOEXEC) != 0) return fail(errno);

  SpawnFileActions actions;
  if (!actions.ok()) return fail(ENOMEM);
  auto route = [&](StreamMode mode, int target, int writeEnd) -> int {
    switch (mode) {
      case StreamMode::Inherit:
        return 0;
      case StreamMode::Pipe:
        // dup2 onto the standard descriptor clears its close-on-exec flag.
        return ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd, target);
      case StreamMode::Null:
        return ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    }
    return 0;
  };
  if (int rc = route(stdout_, STDOUT_FILENO, outPipe.fds[1])) return fail(rc);
  if (int rc = route(stderr_, STDERR_FILENO, errPipe.fds[1])) return fail(rc);
  // The child keeps its three standard streams and nothing else of ours.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) return fail(rc);

  // The child starts with no blocked signals and the default action for
  // every signal, whatever this process or whoever started it has set.
  SpawnAttributes attrs;
  if (!attrs.ok()) return fail(ENOMEM);
  if (int rc = setDefaultSignals(attrs.get())) return fail(rc);

  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(executable_.data());
  for (auto& a : args_)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<char*> envp;
  if (env_) {
    envp.reserve(env_->size() + 1);
    for (auto& e : *env_)
      envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, executable_.c_str(), actions.get(), attrs.get(), argv.data(),
                         env_ ? envp.data() : environ);
  if (rc != 0) return fail(rc);

  pid_ = pid;
  pidfd_ = openPidfd(pid);
  if (stdout_ == StreamMode::Pipe) {
    outReader_ = std::make_unique<PipeReader>(outPipe.fds[0]);
    outPipe.fds[0] = -1;
  }
  if (stderr_ == StreamMode::Pipe) {
    errReader_ = std::make_unique<PipeReader>(errPipe.fds[0]);
    errPipe.fds[0] = -1;
  }
  // The write ends close with the Pipe holders: only the child writes now.
  return true;
}

std::unique_ptr<PipeReader> Process::takeStandardOutput() {
  return std::move(outReader_);
}

std::unique_ptr<PipeReader> Process::takeStandardError() {
  return std::move(errReader_);
}

bool Process::isRunning() const {
  if (pid_ <= 0 || reaped_) return false;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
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

void Process::waitUntilExit() {
  if (pid_ <= 0 || reaped_) return;
  // Wait for the exit without holding the lock, so that isRunning and
  // terminationStatus in other threads stay answerable meanwhile.
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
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

// ---------------------------------------------------------------- start-up

void prepareProcess() {
  resetSignalDispositions();
  auto& pipes = openPipes();
  std::lock_guard lock(pipes.mutex);
  // The keeper ships beside the engine.
  std::string exe = runningExecutable();
  std::string keeperPath = exe.substr(0, exe.rfind('/') + 1) + keeper::kRelativePath;
  if (::access(keeperPath.c_str(), X_OK) == 0) pipes.keeperExecutable = keeperPath;
}

}  // namespace tarsel::platform
