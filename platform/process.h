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

namespace tarsel::platform {

// Where a standard stream of the child goes.
enum class StreamMode { Inherit, Pipe, Null };

// The status given for a child whose end could not be observed (somebody
// else reaped it): a failure, never success.
inline constexpr int kUnknownStatus = -1;

inline constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

// The read end of a pipe from the child.
class PipeReader {
 public:
  explicit PipeReader(int fd);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Blocks until some bytes are there and appends up to maxBytes of them to
  // out. Returns the number appended: 0 only at end of file (or on a read
  // error other than an interruption).
  size_t readAvailable(std::string& out, size_t maxBytes = 64 * 1024);
  // Reads everything up to end of file.
  std::string readToEnd() { return readUpTo(kUnlimited, nullptr); }
  // Reads up to end of file, or until `limit` bytes are kept; then it stops
  // and gives those. atEnd tells which of the two it was.
  std::string readUpTo(size_t limit, bool* atEnd);
  // Like readToEnd, but gives up after the timeout. Returns nothing when the
  // timeout passed before end of file or the limit.
  std::optional<std::string> readToEnd(double timeoutSeconds, size_t limit = kUnlimited,
                                       bool* atEnd = nullptr);
  // Reads and throws away whatever is left, up to end of file, on a thread
  // of its own, so that the child never blocks on a full pipe; the reader
  // (and `keep`, typically the process) go away at the end.
  static void drainInBackground(std::unique_ptr<PipeReader> reader, std::shared_ptr<void> keep = {});

 private:
  int fd_;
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

  // Starts the child. On failure gives false and a readable description.
  // The child gets the default action for every signal and no blocked
  // signal. A NUL character in the executable, an argument or the
  // environment is refused, since the child would get a shorter text.
  bool launch(std::string* error);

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
  // The exit status; a child ended by a signal gives 128 + the signal number,
  // one whose end could not be observed kUnknownStatus. Reaps a child that
  // has exited; gives 0 while the child still runs.
  int terminationStatus() const;
  pid_t pid() const { return pid_; }

 private:
  std::string executable_;
  std::vector<std::string> args_;
  std::optional<std::vector<std::string>> env_;
  StreamMode stdout_ = StreamMode::Inherit;
  StreamMode stderr_ = StreamMode::Inherit;
  std::unique_ptr<PipeReader> outReader_;
  std::unique_ptr<PipeReader> errReader_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  mutable std::mutex mutex_;
  std::atomic<bool> reaped_{false};
  int status_ = 0;
};

// The shell's pipes after the shell. A child must never be killed by a
// broken pipe because the shell went before it: in the application a keeper
// process (platform/keeper, started with the first pipe) holds a copy of
// every read end while its writer has it, and once the shell has gone, by a
// quit, a crash or SIGKILL, reads what is still open to its end and throws
// it away.
//
// Call first thing in main, before any other thread runs: resets the signal
// state the process inherited (see platform/signals.h) and allows the
// keeper.
void prepareProcess();

}  // namespace tarsel::platform
