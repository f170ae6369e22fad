// The three short questions to the engine: its version, the state of
// Pro Tools and the state of the plug-in installation.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "app/app_delegate.h"
#include "bridge/json.h"
#include "engine/engine_output.h"
#include "engine/text.h"
#include "platform/deadline.h"
#include "platform/queue.h"
#include "platform/utf8.h"

namespace tarsel::app {
namespace {

using engine::EngineOutput;

// The most of an answer that is kept. An engine that goes on writing past it
// has its answer cut there, and is ended.
constexpr size_t kAnswerLimit = 1024 * 1024;

// The log's name of a query: its first argument without the dashes.
std::string queryName(const std::vector<std::string>& args) {
  std::string name = args.empty() ? "" : args.front();
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// Logs a query's answer: chatter when it came whole, a warning when it
// reached the limit and was cut there.
void queryAnswered(const std::vector<std::string>& args, EngineOutput::Clock::time_point started,
                   size_t bytes, bool whole) {
  double seconds = std::chrono::duration<double>(EngineOutput::Clock::now() - started).count();
  std::vector<platform::LogField> fields = {
      {"query", queryName(args)}, {"bytes", bytes}, {"seconds", seconds}};
  if (whole)
    platform::logDebug("Query answered", std::move(fields));
  else
    platform::logWarning("Query answer cut at its limit", std::move(fields));
}

// How a query waits for its engine's end: on the query's own thread, which
// may wait, or in the background, for the main thread.
enum class Ending { Wait, InBackground };

// The engine goes: it is waited for until the deadline, and ended then.
// True when it exited in time (only known when waiting here).
bool settle(const std::shared_ptr<platform::Process>& process, EngineOutput::Clock::time_point deadline,
            Ending ending) {
  auto wait = [process, deadline] {
    if (process->waitForExit(platform::secondsLeft(deadline))) return true;
    process->end(engine::kEndGraceSeconds);
    return false;
  };
  if (ending == Ending::Wait) return wait();
  if (platform::runInBackground([wait] { wait(); })) return true;
  // Without a thread: an engine that must go is ended at once; one that may
  // still finish is reaped whenever it ends.
  if (deadline <= EngineOutput::Clock::now()) platform::endInBackground(process, engine::kEndGraceSeconds);
  return true;
}

// Launches with standard output piped and standard error discarded; reads
// the output to its end, then waits for the exit, all within the time
// limit (in the background: the answer does not wait for it). An answer
// that reaches the limit is taken as it is at once. A process the engine
// left behind holding the output does not hold the answer: a grace after
// the engine's exit, it is taken as it is, and the rest is read elsewhere. The engine's process group is
// ended when its answer was cut or time ran out, and when the shell exits while it still runs. Nothing when
// the launch fails or time ran out.
std::optional<std::string> ask(const engine::Launcher& launcher, const std::vector<std::string>& args,
                               double timeLimitSeconds, Ending ending) {
  using Clock = EngineOutput::Clock;
  auto started = Clock::now();
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeLimitSeconds));
  auto process = launcher.engineProcess(args);
  process->setStandardOutput(platform::StreamMode::Pipe);
  process->setStandardError(platform::StreamMode::Null);
  process->setAtShellExit(platform::AtShellExit::Ended);
  if (auto launched = process->launch(); !launched) {
    platform::logWarning("Query not started", {{"query", queryName(args)}, {"reason", launched.reason()}});
    return std::nullopt;
  }
  auto reader = process->takeStandardOutput();
  EngineOutput output(process);
  std::string out;
  std::optional<EngineOutput::End> end;
  while (out.size() < kAnswerLimit &&
         !(end = output.next(*reader, out, kAnswerLimit - out.size(), deadline))) {
  }
  bool cut = out.size() >= kAnswerLimit;
  if (cut || end == EngineOutput::End::TimedOut) {
    reader.reset();
    settle(process, Clock::now(), ending);
    if (cut) {
      queryAnswered(args, started, out.size(), false);
      return out;
    }
    platform::logWarning("Query timed out", {{"query", queryName(args)}, {"seconds", timeLimitSeconds}});
    return std::nullopt;
  }
  if (end == EngineOutput::End::Quiet) {
    platform::PipeReader::drainElsewhere(std::move(reader));
    queryAnswered(args, started, out.size(), true);
    return out;
  }
  reader.reset();
  if (!settle(process, deadline, ending)) {
    platform::logWarning("Query timed out", {{"query", queryName(args)}, {"seconds", timeLimitSeconds}});
    return std::nullopt;
  }
  queryAnswered(args, started, out.size(), true);
  return out;
}

std::string decodeAndTrim(const std::string& bytes) {
  if (!platform::isValidUtf8(bytes)) return {};
  return engine::trimWhitespace(bytes);
}

// The first line that is not empty; not trimmed.
std::string_view firstLine(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (end > start) return bytes.substr(start, end - start);
    start = end + 1;
  }
  return {};
}

}  // namespace

void AppDelegate::applicationWillFinishLaunching() {
  // The engine answers while the toolkit starts, instead of after it: start-up
  // takes the answer where it needs it (engineVersion), and waits there for
  // no longer than it would have waited for a query of its own.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  if (platform::runInBackground([answer, launcher = launcher(), limit = timing_.versionTimeoutSeconds] {
        answer->set_value(ask(launcher, {"--version"}, limit, Ending::InBackground));
      }))
    versionAnswer_ = std::move(future);
}

std::string AppDelegate::engineVersion() {
  // An engine that never finishes must not keep the window from opening:
  // after a while the bundle's own version stands in. Start-up does not wait
  // for the exit either; the engine is reaped whenever it ends. The answer
  // of the query that launching began is taken once; without one (no
  // thread for it), the engine is asked here.
  auto out = versionAnswer_.valid()
                 ? versionAnswer_.get()
                 : ask(launcher(), {"--version"}, timing_.versionTimeoutSeconds, Ending::InBackground);
  if (!out) return version();
  std::string text = decodeAndTrim(*out);
  return text.empty() ? version() : text;
}

void AppDelegate::ptStatus() const {
  // A query that takes too long is ended and sends nothing, so that a stuck
  // engine never holds its kind of query for good.
  proToolsQueries_->request([launcher = launcher(), page = page_, limit = timing_.queryTimeoutSeconds] {
    auto out = ask(launcher, {"--pro-tools"}, limit, Ending::Wait);
    if (!out) return;
    page->js(bridge::Page::call("onPT", {bridge::json(decodeAndTrim(*out))}));
  });
}

void AppDelegate::installStatus() const {
  installQueries_->request(
      [launcher = launcher(), page = page_, lang = lang, limit = timing_.queryTimeoutSeconds] {
        auto out = ask(launcher, {"--installed", "--stream", "--lang", lang}, limit, Ending::Wait);
        if (!out) return;
        std::string_view line = firstLine(*out);
        if (!engine::isJsonContainer(line))
          return platform::logWarning("Install status ignored: the answer is no JSON");
        page->js(bridge::Page::call("onInstall", {line}));
      });
}

}  // namespace tarsel::app
