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
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <utility>

extern char** environ;

namespace tarsel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the shell's exit waits for the children it ends before it sends
// SIGKILL.
constexpr double kExitGraceSeconds = 0.5;

Clock::time_point deadlineAfter(double seconds) {
  if (seconds < 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds for poll() until the deadline: -1 for none, 0 once passed.
int pollTimeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// A descriptor that becomes readable once the child has exited; empty when
// the kernel has no process descriptors.
UniqueFd openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#else
  (void)pid;
#endif
  return {};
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

// Reaps `pid` if it has exited; true once it is no longer there to reap.
bool reapIfEnded(pid_t pid) {
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r != 0;
}

// Children that nobody waits for any more and that no thread could be
// started to wait for: looked at again whenever a child is started.
struct Unreaped {
  std::mutex mutex;
  std::vector<pid_t> pids;
};

Unreaped& unreaped() {
  // Never destroyed: reader threads may still start children while the
  // process exits.
  static Unreaped* const list = new Unreaped;
  return *list;
}

void reapWhatHasEnded() {
  auto& list = unreaped();
  std::lock_guard lock(list.mutex);
  std::erase_if(list.pids, reapIfEnded);
}

// Makes sure that `pid` never stays a zombie, without waiting for it here:
// reaped now when it has exited, otherwise by a thread of its own, or, when
// none can be started, at a later launch.
void reapLater(pid_t pid) {
  if (reapIfEnded(pid)) return;
  if (runInBackground([pid] { reapBlocking(pid); })) return;
  auto& list = unreaped();
  std::lock_guard lock(list.mutex);
  list.pids.push_back(pid);
}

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
int childAttributes(SpawnAttributes& attrs, bool ownSession) {
  if (!attrs.ok()) return ENOMEM;
  if (int rc = setDefaultSignals(attrs.get())) return rc;
  if (!ownSession) return 0;
  short flags = 0;
  if (int rc = ::posix_spawnattr_getflags(attrs.get(), &flags)) return rc;
  return ::posix_spawnattr_setflags(attrs.get(), static_cast<short>(flags | POSIX_SPAWN_SETSID));
}

}  // namespace

// ---------------------------------------------------------------- keeper

namespace {

// The keeper of the application's pipes: a small process of its own
// (platform/keeper). Sends to it never wait: a keeper that does not take a
// message at once (stopped, or stuck) or has died counts as gone. Our end of
// its socket is then closed, which it sees once it runs again: it reads
// what it holds to the end and exits. The next pipe starts a new keeper.
struct Keeper {
  std::mutex mutex;
  // Where the keeper may be started from; empty: no keeper (tests, tools).
  std::string executable;
  // Our end of the socket of the keeper that runs now, and its process.
  UniqueFd socket;
  pid_t pid = -1;
};

Keeper& theKeeper() {
  // Never destroyed: reader threads may still hand over pipes while the
  // process exits.
  static Keeper* const k = new Keeper;
  return *k;
}

// Starts a keeper; with its lock held. Its socket is descriptor 3 there, and
// it has nothing else of the shell's. It runs in a session of its own, so
// that a terminal's Ctrl+C, which ends the shell, leaves it alone.
bool startKeeper(Keeper& k) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  UniqueFd ours(sv[0]), theirs(sv[1]);
  SpawnFileActions actions;
  SpawnAttributes attrs;
  bool ready = actions.ok() && childAttributes(attrs, true) == 0;
  for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ready = ready && ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                        target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  ready = ready && ::posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), keeper::kSocket) == 0;
  std::string exe = k.executable;
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  if (!ready || ::posix_spawn(&pid, exe.c_str(), actions.get(), attrs.get(), argv, environ) != 0)
    return false;
  k.socket = std::move(ours);
  k.pid = pid;
  return true;
}

// With the keeper's lock held.
void keeperGone(Keeper& k) {
  k.socket.reset();
  if (k.pid > 0) reapLater(std::exchange(k.pid, -1));
}

// Hands the keeper a copy of a read end; with its lock held. Starts a keeper
// when none runs, and a new one once when the one there takes nothing.
// Never waits. False when no keeper took it.
bool sendToKeeper(Keeper& k, int fd, keeper::Request request) {
  if (k.executable.empty()) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!k.socket && !startKeeper(k)) return false;
    keeper::DescriptorMessage message;
    message.carry(fd, request);
    ssize_t n;
    do {
      n = ::sendmsg(k.socket.get(), message.header(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return true;
    keeperGone(k);
  }
  return false;
}

}  // namespace

void setKeeperExecutable(const std::string& path) {
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  k.executable = path;
  keeperGone(k);
}

pid_t keeperPid() {
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  return k.pid;
}

// ---------------------------------------------------------------- ended at exit

namespace {

// The children that are ended when the shell exits (AtShellExit::Ended),
// from their launch until their handle goes.
struct EndedAtExit {
  std::mutex mutex;
  std::unordered_set<Process*> live;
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
  for (Process* p : list.live)
    p->signalGroup(SIGTERM);
  auto deadline = deadlineAfter(kExitGraceSeconds);
  for (Process* p : list.live)
    p->waitForExit(std::chrono::duration<double>(deadline - Clock::now()).count());
  for (Process* p : list.live)
    p->signalGroup(SIGKILL);
}

void endAtExit(Process* process) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(endChildrenAtExit); });
  auto& list = endedAtExit();
  std::lock_guard lock(list.mutex);
  list.live.insert(process);
}

void noLongerEndedAtExit(Process* process) {
  auto& list = endedAtExit();
  std::lock_guard lock(list.mutex);
  list.live.erase(process);
}

}  // namespace

// ---------------------------------------------------------------- PipeReader

PipeReader::PipeReader(UniqueFd fd) : fd_(std::move(fd)) {
  // Only this end: the writer's stays as the child expects it.
  if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
}

size_t PipeReader::readNow(std::string& out, size_t maxBytes, bool& atEnd) {
  atEnd = false;
  if (!fd_ || maxBytes == 0) {
    atEnd = !fd_;
    return 0;
  }
  size_t old = out.size();
  out.resize(old + maxBytes);
  ssize_t n;
  do {
    n = ::read(fd_.get(), out.data() + old, maxBytes);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    out.resize(old + static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
  atEnd = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  out.resize(old);
  return 0;
}

PipeReader::Ready PipeReader::wait(const Process* exiting, double seconds) {
  const auto deadline = deadlineAfter(seconds);
  if (exiting && exiting->pid_ <= 0) exiting = nullptr;
  for (;;) {
    pollfd p[2] = {{fd_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    int timeout = pollTimeout(deadline);
    if (exiting && exiting->pidfd_) {
      p[1].fd = exiting->pidfd_.get();
      count = 2;
    } else if (exiting) {
      // Without a process descriptor the exit is looked at now and then.
      if (!exiting->isRunning()) return Ready::Exited;
      timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    }
    int r = ::poll(p, count, timeout);
    if (r < 0 && errno == EINTR) continue;
    // A descriptor that cannot be polled fails the read that follows too.
    if (r < 0 || p[0].revents != 0) return Ready::Readable;
    if (r > 0) return Ready::Exited;
    if (Clock::now() >= deadline) return Ready::TimedOut;
  }
}

size_t PipeReader::readAvailable(std::string& out, size_t maxBytes) {
  for (;;) {
    bool atEnd = false;
    size_t n = readNow(out, maxBytes, atEnd);
    if (n > 0 || atEnd || maxBytes == 0) return n;
    wait(nullptr, -1);
  }
}

std::string PipeReader::readUpTo(size_t limit, bool* atEnd) {
  std::string out;
  for (;;) {
    if (out.size() >= limit) {
      if (atEnd) *atEnd = false;
      return out;
    }
    if (readAvailable(out, std::min(kReadChunk, limit - out.size())) == 0) break;
  }
  if (atEnd) *atEnd = true;
  return out;
}

std::optional<std::string> PipeReader::readToEnd(double timeoutSeconds, size_t limit, bool* atEnd) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  std::string out;
  if (atEnd) *atEnd = false;
  for (;;) {
    if (out.size() >= limit) return out;
    bool ended = false;
    if (readNow(out, std::min(kReadChunk, limit - out.size()), ended) > 0) continue;
    if (ended) {
      if (atEnd) *atEnd = true;
      return out;
    }
    if (wait(nullptr, std::chrono::duration<double>(deadline - Clock::now()).count()) == Ready::TimedOut)
      return std::nullopt;
  }
}

void PipeReader::drainElsewhere(std::unique_ptr<PipeReader> reader) {
  if (!reader || !reader->fd_) return;
  {
    auto& k = theKeeper();
    std::lock_guard lock(k.mutex);
    // The keeper has its own copy now; ours closes with the reader.
    if (sendToKeeper(k, reader->fd_.get(), keeper::Request::Drain)) return;
  }
  auto shared = std::shared_ptr<PipeReader>(std::move(reader));
  if (runInBackground([shared] {
        std::string scratch;
        for (;;) {
          scratch.clear();
          if (shared->readAvailable(scratch) == 0) break;
        }
      }))
    return;
  // Nobody can read it: it closes here, and whoever writes into it next gets
  // a broken pipe.
}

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
  if (atShellExit_ == AtShellExit::Ended && groupLeader_) endAtExit(this);
}

// A keeper that has to be started is started before the child, so that
// the child's pipes reach it a moment after the child starts, however soon
// the shell goes; a child that fails to start costs it nothing.
void Process::readyKeeper() const {
  if (atShellExit_ != AtShellExit::Kept) return;
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  if (!k.socket && !k.executable.empty()) startKeeper(k);
}

void Process::keepPipes() const {
  if (atShellExit_ != AtShellExit::Kept) return;
  auto& k = theKeeper();
  std::lock_guard lock(k.mutex);
  for (const auto* reader : {outReader_.get(), errReader_.get()}) {
    if (reader) sendToKeeper(k, reader->fd_.get(), keeper::Request::Hold);
  }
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
  reapWhatHasEnded();

  Pipes pipes;
  if (int rc = openPipes(pipes)) return fail(rc);
  readyKeeper();
  if (int rc = spawn(pipes)) {
    pid_ = -1;
    return fail(rc);
  }
  started(pipes);
  keepPipes();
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
