// Conversion runs: one engine process per request, its output forwarded to
// the page line by line while it works, then its exit status.
#include <algorithm>
#include <semaphore>

#include "app/app_delegate.h"
#include "bridge/json.h"
#include "engine/error_tail.h"
#include "engine/line_reader.h"
#include "engine/text.h"
#include "platform/queue.h"

namespace tarsel::app {
namespace {

// What the two background readers of a run share.
struct RunState {
  int64_t id = 0;
  std::string kind;
  std::shared_ptr<platform::Process> process;
  std::unique_ptr<platform::PipeReader> out;
  std::unique_ptr<platform::PipeReader> err;
  // Only the end of standard error matters, and only that much is kept.
  engine::ErrorTail errors;
  std::binary_semaphore errorDone{0};
  std::weak_ptr<AppDelegate> app;
  std::shared_ptr<bridge::Page> page;

  // The state may be gone by now; then nothing goes to the page.
  bool appAlive() const { return !app.expired(); }
};

std::string eventCall(int64_t id, std::string_view line) {
  std::string s;
  s.reserve(line.size() + 48);
  s += "window.app.onEngineEvent(";
  s += std::to_string(id);
  s += ", ";
  s += line;
  s += ')';
  return s;
}

std::string exitCall(int64_t id, int64_t status, std::string_view message) {
  return bridge::Page::call("onEngineExit",
                            {std::to_string(id), std::to_string(status), bridge::json(message)});
}

bool isEvent(std::string_view line) {
  return !line.empty() && engine::isJsonContainer(line);  // also checks that it is UTF-8
}

void sendEvent(const bridge::Page& page, int64_t id, std::string_view line) {
  if (isEvent(line)) page.js(eventCall(id, line));
}

void collectErrors(const std::shared_ptr<RunState>& run) {
  std::string chunk;
  for (;;) {
    chunk.clear();
    if (run->err->readAvailable(chunk) == 0) break;
    run->errors.append(chunk);
  }
  run->errorDone.release();
}

void readOutput(const std::shared_ptr<RunState>& run) {
  engine::LineReader lines;
  std::string chunk;
  // While the page holds as many calls as it may, this waits, and so does
  // the reading: the engine waits on its full pipe until the page catches
  // up.
  auto forward = [&](std::string_view line) {
    if (run->appAlive() && isEvent(line)) run->page->forward(eventCall(run->id, line));
  };
  for (;;) {
    chunk.clear();
    if (run->out->readAvailable(chunk) == 0) break;
    lines.feed(chunk, forward);
  }
  lines.finish(forward);
  run->out.reset();
  run->process->waitUntilExit();
  run->errorDone.acquire();
  // The error reader is done with its pipe too; both are closed before the
  // page hears of the exit.
  run->err.reset();
  if (!run->appAlive()) return;
  int64_t status = run->process->terminationStatus();
  std::string tail = run->errors.tail();
  run->page->js(exitCall(run->id, status, tail));
  platform::postToMain([app = run->app, id = run->id, kind = run->kind, status, tail = std::move(tail)] {
    auto self = app.lock();
    if (!self) return;
    self->noteRunEnded(id, status, tail);
    self->runEnded(kind, status);
  });
}

}  // namespace

void AppDelegate::emit(int64_t id, std::string_view line) const {
  sendEvent(*page_, id, line);
}

void AppDelegate::run(int64_t id, const std::vector<std::string>& args,
                      const std::vector<std::string>& paths) {
  // The engine would get the text only up to the NUL, and so work on other
  // files than the page named.
  auto holdsNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (std::any_of(args.begin(), args.end(), holdsNul) || std::any_of(paths.begin(), paths.end(), holdsNul)) {
    noteRefusal("Run refused", {{"id", id}, {"reason", "an argument or path holds a NUL character"}});
    js(exitCall(id, -1, "Not started: an argument or path holds a NUL character."));
    return;
  }
  if (engine && engine->isRunning()) {
    platform::logInfo("Run refused", {{"id", id}, {"reason", "another run is active"}});
    js(exitCall(id, -2, "engine busy"));
    return;
  }

  std::vector<std::string> argv = {"--flux", "--lang", lang};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--");
  argv.insert(argv.end(), paths.begin(), paths.end());

  auto process = engineProcess(argv);
  process->setStandardOutput(platform::StreamMode::Pipe);
  process->setStandardError(platform::StreamMode::Pipe);
  engineKind = std::find(args.begin(), args.end(), "--dry-run") != args.end() ? "analyse" : "convert";
  engine = process;

  std::string error;
  if (!process->launch(&error)) {
    noteRunNotStarted(id, error);
    js(exitCall(id, -1, error));
    return;
  }

  auto state = std::make_shared<RunState>();
  state->id = id;
  state->kind = engineKind;
  state->process = process;
  state->out = process->takeStandardOutput();
  state->err = process->takeStandardError();
  state->app = weak_from_this();
  state->page = page_;
  runStarted(engineKind);
  noteRunStarted(id, args.size(), paths.size());
  platform::runInBackground([state] { collectErrors(state); });
  platform::runInBackground([state] { readOutput(state); });
}

}  // namespace tarsel::app
