// Conversion runs: one engine process per request, its output forwarded to
// the page line by line while it works, then its exit status.
#include <algorithm>
#include <semaphore>

#include "app/app_delegate.h"
#include "app/run_kind.h"
#include "bridge/json.h"
#include "engine/engine_output.h"
#include "engine/error_tail.h"
#include "engine/line_reader.h"
#include "engine/run_record.h"
#include "engine/text.h"
#include "platform/files.h"
#include "platform/queue.h"

namespace tarsel::app {
namespace {

// What the two background readers of a run share. They start once the
// engine runs, and wait until the run has taken over the engine's pipes;
// when one of them cannot start, the one that did is let go without them.
struct RunState {
  int64_t id = 0;
  std::string kind;
  std::shared_ptr<platform::Process> process;
  std::unique_ptr<platform::PipeReader> out;
  std::unique_ptr<platform::PipeReader> err;
  // Both pipes end a grace after the engine's exit at the latest, so that a
  // process the engine left behind holding them, or writing into them,
  // does not keep the run open.
  engine::EngineOutput output;
  // Only the end of standard error matters, and only that much is kept.
  engine::ErrorTail errors;
  std::counting_semaphore<2> go{0};
  bool launched = false;  // written before `go` is released
  std::binary_semaphore errorDone{0};
  std::weak_ptr<AppDelegate> app;
  std::shared_ptr<bridge::Page> page;
  // What the page was told, for a page that loads while the run goes on.
  std::shared_ptr<engine::RunRecord> record;
  uint64_t recordKey = 0;

  explicit RunState(std::shared_ptr<platform::Process> p) : process(p), output(std::move(p)) {}

  // The state may be gone by now; then nothing goes to the page.
  bool appAlive() const { return !app.expired(); }
  // Once the pipes are taken over, or given up: lets both readers go.
  void release(bool engineLaunched) {
    launched = engineLaunched;
    go.release(2);
  }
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

// A pipe whose end did not come: what may still come is read elsewhere, so
// that whoever holds it open never blocks on it.
void letGo(std::unique_ptr<platform::PipeReader>& pipe, engine::EngineOutput::End end) {
  if (end == engine::EngineOutput::End::Quiet) platform::PipeReader::drainElsewhere(std::move(pipe));
  pipe.reset();
}

void collectErrors(const std::shared_ptr<RunState>& run) {
  run->go.acquire();
  if (run->launched) {
    std::string chunk;
    std::optional<engine::EngineOutput::End> end;
    while (!(end = run->output.next(*run->err, chunk, platform::kReadChunk))) {
      run->errors.append(chunk);
      chunk.clear();
    }
    letGo(run->err, *end);
  }
  run->errorDone.release();
}

void readOutput(const std::shared_ptr<RunState>& run) {
  run->go.acquire();
  if (!run->launched) return;
  engine::LineReader lines;
  std::string chunk;
  // While the page holds as many calls as it may, this waits, and so does
  // the reading: the engine waits on its full pipe until the page catches
  // up.
  auto forward = [&](std::string_view line) {
    if (!run->appAlive() || !isEvent(line)) return;
    run->page->waitForRoom();
    run->record->event(run->recordKey, line, [&] { run->page->js(eventCall(run->id, line)); });
  };
  std::optional<engine::EngineOutput::End> end;
  while (!(end = run->output.next(*run->out, chunk, platform::kReadChunk))) {
    lines.feed(chunk, forward);
    chunk.clear();
  }
  lines.finish(forward);
  letGo(run->out, *end);
  run->process->waitUntilExit();
  // The error reader is done with its pipe too: both are closed or handed
  // over before the page hears of the exit.
  run->errorDone.acquire();
  if (!run->appAlive()) return;
  int64_t status = run->process->terminationStatus();
  std::string tail = run->errors.tail();
  // The application hears of the end once the page has.
  run->record->end(run->recordKey, {status, tail}, [&] {
    // Heard when it completes in the document it was sent to; otherwise a
    // document that comes next is told again.
    uint64_t document = run->page->documents();
    run->page->js(exitCall(run->id, status, tail),
                  [app = run->app, page = run->page, record = run->record, key = run->recordKey, document,
                   id = run->id, kind = run->kind, status, tail] {
                    if (page->documents() == document) record->heard(key);
                    auto self = app.lock();
                    if (!self) return;
                    self->noteRunEnded(id, status, tail);
                    self->runEnded(id, kind, status);
                  });
  });
}

}  // namespace

void AppDelegate::resumeRunForPage(bool asked) const {
  runRecord_->replay([this, asked](const engine::RunRecord::Kept* kept) {
    // A page that has had every call of the run, its end included, needs
    // nothing again.
    bool missed = kept && !kept->heard && page_->documents() != kept->document;
    if (!missed && !asked) return;
    if (!kept) {
      js(bridge::Page::call("resumeRun", {"null"}));
      return;
    }
    nlohmann::ordered_json info;
    info["id"] = kept->run.id;
    info["kind"] = kept->run.kind;
    info["args"] = kept->run.args;
    info["paths"] = kept->run.paths;
    info["first"] = kept->first;
    info["ended"] = kept->end.has_value();
    js(bridge::Page::call("resumeRun", {bridge::json(info)}));
    for (const auto& line : kept->lines)
      js(eventCall(kept->run.id, line));
    if (kept->end) js(exitCall(kept->run.id, kept->end->status, kept->end->message));
  });
}

void AppDelegate::emit(int64_t id, std::string_view line) const {
  sendEvent(*page_, id, line);
}

void AppDelegate::refuseRun(int64_t id, std::string_view reason) const {
  js(exitCall(id, -1, reason));
}

void AppDelegate::run(int64_t id, const std::vector<std::string>& args,
                      const std::vector<std::string>& paths) {
  // The engine would get the text only up to the NUL, and so work on other
  // files than the page named.
  auto holdsNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (std::any_of(args.begin(), args.end(), holdsNul) || std::any_of(paths.begin(), paths.end(), holdsNul)) {
    noteRefusal("Run refused", {{"id", id}, {"reason", "an argument or path holds a NUL character"}});
    refuseRun(id, "Not started: an argument or path holds a NUL character.");
    return;
  }
  // A quit that waits for the conversion under way waits for that one
  // only: a page that starts a run from each exit call would hold it for
  // ever.
  if (waitingToQuit_) {
    noteRefusal("Run refused", {{"id", id}, {"reason", "the application is quitting"}},
                platform::LogLevel::Info);
    refuseRun(id, kQuittingReason);
    return;
  }
  if (engine && engine->isRunning()) {
    noteRefusal("Run refused", {{"id", id}, {"reason", "another run is active"}}, platform::LogLevel::Info);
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
  // Runs go on when the shell has gone; their pipes are kept read.
  process->setAtShellExit(platform::AtShellExit::Kept);
  engineKind = runKind(args);
  engine = process;

  auto state = std::make_shared<RunState>(process);
  state->id = id;
  state->kind = engineKind;
  state->app = weak_from_this();
  state->page = page_;
  if (auto launched = process->launch(); !launched) {
    noteRunNotStarted(id, launched.reason());
    refuseRun(id, launched.reason());
    return;
  }

  // An engine that nobody could read must not go on: it is ended at once,
  // with whatever it started, before it gets far.
  int err = 0;
  if (!platform::runInBackground([state] { collectErrors(state); }, &err) ||
      !platform::runInBackground([state] { readOutput(state); }, &err)) {
    state->release(false);
    platform::endInBackground(process, engine::kEndGraceSeconds);
    std::string reason =
        "Not started: no thread could be started to read the engine: " + platform::errorText(err);
    noteRunNotStarted(id, reason);
    refuseRun(id, reason);
    return;
  }
  state->out = process->takeStandardOutput();
  state->err = process->takeStandardError();
  state->record = runRecord_;
  state->recordKey = runRecord_->begin({id, engineKind, args, paths}, page_->documents());
  state->release(true);
  runStarted(engineKind);
  noteRunStarted(id, args.size(), paths);
}

}  // namespace tarsel::app
