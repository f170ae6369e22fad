// Child processes with pipes, for the engine.
//
// A Process is configured, then launched once. The child gets exactly the
// argument vector given (no shell), the given environment or the shell's own,
// the shell's standard input and working directory, and no other descriptor
// of the shell than its three standard streams.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/outcome.h"
#include "platform/unique_fd.h"

namespace tarsel::platform {

// Where a standard stream of the child goes.
enum class StreamMode { Inherit, Pipe, Null };

// What becomes of a child that still runs when the shell exits.
enum class AtShellExit {
  // Nothing is done for it: its pipes close with the shell.
  Left,
  // The keeper (see prepareProcess) holds a copy of each of its pipes' read
  // ends while the child writes, and reads them to their end once the shell
  // has gone, however it went: the child never writes into a pipe that
  // nobody reads.
  Kept,
  // Its process group is ended as the shell exits: SIGTERM, and SIGKILL
  // half a second later at the most. Only for a child in a session of its
  // own.
  Ended,
};

// The status given for a child whose end could not be observed (somebody
// else reaped it): a failure, never success.
inline constexpr int kUnknownStatus = -1;

inline constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

// How much one read takes at the most.
inline constexpr size_t kReadChunk = 64 * 1024;

class Process;

// The read end of a pipe from the child. Reads never block on the
// descriptor itself (it is made non-blocking); the calls that wait, wait in
// poll().
class PipeReader {
 public:
  explicit PipeReader(UniqueFd fd);
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Blocks until some bytes are there and appends up to maxBytes of them to
  // out. Returns the number appended: 0 only at end of file (or on a read
  // error other than an interruption).
  size_t readAvailable(std::string& out, size_t maxBytes = kReadChunk);
  // Appends what can be read right now, up to maxBytes, without waiting.
  // Returns the number appended; 0 when nothing is there yet, or at the end
  // (end of file or a read error), which sets atEnd.
  size_t readNow(std::string& out, size_t maxBytes, bool& atEnd);
  // How many bytes a read would find there now; 0 also when that cannot be
  // told.
  size_t buffered() const;

  enum class Ready { Readable, Exited, TimedOut };
  // Waits until a read would not block (bytes there, end of file or an
  // error: Readable), until `exiting` has exited, when one is given
  // (Exited), or for `seconds` (TimedOut; negative: no limit).
  Ready wait(const Process* exiting, double seconds);

  // Reads everything up to end of file.
  std::string readToEnd() { return readUpTo(kUnlimited, nullptr); }
  // Reads up to end of file, or until `limit` bytes are kept; then it stops
  // and gives those. atEnd tells which of the two it was.
  std::string readUpTo(size_t limit, bool* atEnd);
  // Like readToEnd, but gives up after the timeout. Returns nothing when the
  // timeout passed before end of file or the limit.
  std::optional<std::string> readToEnd(double timeoutSeconds, size_t limit = kUnlimited,
                                       bool* atEnd = nullptr);

  // Hands the read end over to be read to its end and thrown away while the
  // shell runs, so that whoever still writes into the pipe never blocks on
  // it: to the keeper when there is one, otherwise to a thread of its own.
  // When neither can take it, it is closed.
  static void drainElsewhere(std::unique_ptr<PipeReader> reader);

 private:
  friend class Process;
  UniqueFd fd_;
};

class Process {
 public:
  Process(std::string executable, std::vector<std::string> args);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  const std::string& executable() const { return executable_; }
  const std::vector<std::string>& arguments() const { return args_; }
  // A full environment for the child ("NAME=value" entries). Without one the
  // child inherits the shell's environment as it is at launch.
  void setEnvironment(std::vector<std::string> env) { env_ = std::move(env); }
  const std::optional<std::vector<std::string>>& environment() const { return env_; }
  void setStandardOutput(StreamMode mode) { stdout_ = mode; }
  void setStandardError(StreamMode mode) { stderr_ = mode; }
  // The child starts a session of its own, and with it a process group of
  // its own and no controlling terminal: what a terminal sends to its
  // foreground group (Ctrl+C, Ctrl+\, a hang-up) never reaches it, a signal
  // to the shell's group neither, and reading or writing the terminal can
  // never stop it.
  void setOwnSession(bool on) { ownSession_ = on; }
  bool ownSession() const { return ownSession_; }
  void setAtShellExit(AtShellExit what) { atShellExit_ = what; }
  AtShellExit atShellExit() const { return atShellExit_; }

  // Starts the child; on failure, why, for a person.
  // The child gets the default action for every signal and no blocked
  // signal. A NUL character in the executable, an argument or the
  // environment is refused, since the child would get a shorter text.
  Outcome launch();

  // The read ends of the piped streams; empty unless launched with Pipe.
  // The caller takes them over.
  std::unique_ptr<PipeReader> takeStandardOutput();
  std::unique_ptr<PipeReader> takeStandardError();

  // Whether the child runs now: false before launch and as soon as it has
  // exited, whether or not anybody waited for it.
  bool isRunning() const;
  // Blocks until the child has exited and reaps it. Safe from any thread and
  // any number of times.
  void waitUntilExit();
  // Waits at most `seconds` for the child to exit, without reaping it. True
  // once it has exited, or when it never started.
  bool waitForExit(double seconds) const;
  // The exit status; a child ended by a signal gives 128 + the signal number,
  // one whose end could not be observed kUnknownStatus. Reaps a child that
  // has exited; gives 0 while the child still runs.
  int terminationStatus() const;
  pid_t pid() const { return pid_; }

  // Sends `signal` to the child's process group when it has a session of
  // its own, else to the child alone; only until the child has been reaped,
  // so that its number is surely still the child's. False when nothing was
  // sent.
  bool signalGroup(int signal);
  // Ends the child and its process group: SIGTERM; once the child has
  // exited, or after `graceSeconds`, SIGKILL to the group; then reaps the
  // child. Blocks for the grace at the most, and the reaping.
  void end(double graceSeconds);

 private:
  friend class PipeReader;
  struct Pipes;
  int openPipes(Pipes& pipes) const;
  void readyKeeper() const;
  void keepPipes() const;
  int spawn(const Pipes& pipes);
  void started(Pipes& pipes);

  std::string executable_;
  std::vector<std::string> args_;
  std::optional<std::vector<std::string>> env_;
  StreamMode stdout_ = StreamMode::Inherit;
  StreamMode stderr_ = StreamMode::Inherit;
  bool ownSession_ = false;
  AtShellExit atShellExit_ = AtShellExit::Left;
  std::unique_ptr<PipeReader> outReader_;
  std::unique_ptr<PipeReader> errReader_;
  pid_t pid_ = -1;
  bool groupLeader_ = false;
  UniqueFd pidfd_;
  mutable std::mutex mutex_;
  std::atomic<bool> reaped_{false};
  int status_ = 0;
};

// Ends the process as Process::end does, without waiting: the group gets
// SIGTERM now, and a thread of its own sends SIGKILL after the grace and
// reaps. Without a thread, SIGKILL goes at once.
void endInBackground(const std::shared_ptr<Process>& process, double graceSeconds);

// The shell's pipes after the shell. A child must never be killed by a
// broken pipe because the shell went before it: in the application a keeper
// process (platform/keeper, started by the first launch that needs it, and
// again whenever it has gone) holds a copy of the read end of every pipe of
// a child whose pipes are kept (AtShellExit::Kept), and once the shell has
// gone, by a quit, a crash or SIGKILL, reads what is still open to its end
// and throws it away. The keeper also reads, while the shell runs, the pipes
// handed to it by PipeReader::drainElsewhere.
//
// Call first thing in main, before any other thread runs: resets the signal
// state the process inherited (see platform/signals.h) and allows the
// keeper.
void prepareProcess();

// For tests: the keeper's executable (empty: no keeper), as prepareProcess
// sets it for the application, on the main thread (the keeper gets the
// environment of that moment); and the keeper that runs now, or -1.
void setKeeperExecutable(const std::string& path);
pid_t keeperPid();

}  // namespace tarsel::platform
