// The three short questions to the engine: its version, the state of
// Pro Tools and the state of the plug-in installation.
#include <algorithm>
#include <chrono>

#include "app/app_delegate.h"
#include "bridge/json.h"
#include "engine/text.h"
#include "platform/queue.h"

namespace tarsel::app {
namespace {

// The most of an answer that is kept. An engine that goes on writing past it
// has its answer cut there; the rest is read and thrown away.
constexpr size_t kAnswerLimit = 1024 * 1024;

// The log's name of a query: its first argument without the dashes.
std::string queryName(const std::vector<std::string>& args) {
  std::string name = args.empty() ? "" : args.front();
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

std::nullopt_t queryNotStarted(const std::vector<std::string>& args, const std::string& reason) {
  platform::logWarning("Query not started", {{"query", queryName(args)}, {"reason", reason}});
  return std::nullopt;
}

// Logs a query's answer: chatter when it came whole, a warning when it
// reached the limit and was cut there.
void queryAnswered(const std::vector<std::string>& args, std::chrono::steady_clock::time_point started,
                   size_t bytes, bool whole) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::vector<platform::LogField> fields = {
      {"query", queryName(args)}, {"bytes", bytes}, {"seconds", seconds}};
  if (whole)
    platform::logDebug("Query answered", std::move(fields));
  else
    platform::logWarning("Query answer cut at its limit", std::move(fields));
}

// Launches with standard output piped and standard error discarded; reads
// the output to its end, then waits for the exit. An answer that reaches the
// limit is taken as it is at once, and the rest of the output is drained in
// the background, so the engine never blocks on a full pipe. Nothing when
// the launch fails.
std::optional<std::string> ask(const engine::Launcher& launcher, const std::vector<std::string>& args) {
  auto process = launcher.engineProcess(args);
  process->setStandardOutput(platform::StreamMode::Pipe);
  process->setStandardError(platform::StreamMode::Null);
  auto started = std::chrono::steady_clock::now();
  std::string error;
  if (!process->launch(&error)) return queryNotStarted(args, error);
  auto reader = process->takeStandardOutput();
  bool atEnd = false;
  std::string out = reader->readUpTo(kAnswerLimit, &atEnd);
  if (!atEnd) {
    platform::PipeReader::drainInBackground(std::move(reader), process);
    queryAnswered(args, started, out.size(), atEnd);
    return out;
  }
  reader.reset();
  process->waitUntilExit();
  queryAnswered(args, started, out.size(), atEnd);
  return out;
}

std::string decodeAndTrim(const std::string& bytes) {
  if (!engine::isValidUtf8(bytes)) return {};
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

std::string AppDelegate::engineVersion() const {
  const std::vector<std::string> args = {"--version"};
  auto process = engineProcess(args);
  process->setStandardOutput(platform::StreamMode::Pipe);
  process->setStandardError(platform::StreamMode::Null);
  auto started = std::chrono::steady_clock::now();
  std::string error;
  if (!process->launch(&error)) {
    queryNotStarted(args, error);
    return version();
  }
  // An engine that never finishes must not keep the window from opening:
  // after a while the bundle's own version stands in. Start-up does not wait
  // for the exit either; the process is left alone, its output drained, and
  // reaped whenever it ends. An answer that reaches the limit is taken as
  // it is.
  auto reader = process->takeStandardOutput();
  bool atEnd = false;
  auto out = reader->readToEnd(timing_.versionTimeoutSeconds, kAnswerLimit, &atEnd);
  if (!atEnd) platform::PipeReader::drainInBackground(std::move(reader), process);
  if (!out) {
    platform::logWarning("Query timed out",
                         {{"query", "version"}, {"seconds", timing_.versionTimeoutSeconds}});
    return version();
  }
  queryAnswered(args, started, out->size(), atEnd);
  std::string text = decodeAndTrim(*out);
  return text.empty() ? version() : text;
}

void AppDelegate::ptStatus() const {
  platform::runInBackground([launcher = launcher(), page = page_] {
    auto out = ask(launcher, {"--pro-tools"});
    if (!out) return;
    page->js(bridge::Page::call("onPT", {bridge::json(decodeAndTrim(*out))}));
  });
}

void AppDelegate::installStatus() const {
  platform::runInBackground([launcher = launcher(), page = page_, lang = lang] {
    auto out = ask(launcher, {"--installed", "--stream", "--lang", lang});
    if (!out) return;
    std::string_view line = firstLine(*out);
    if (!engine::isJsonContainer(line))
      return platform::logWarning("Install status ignored: the answer is no JSON");
    page->js(bridge::Page::call("onInstall", {line}));
  });
}

}  // namespace tarsel::app
