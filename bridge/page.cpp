#include "bridge/page.h"

#include "platform/queue.h"

namespace tarsel::bridge {

void Page::attach(platform::WebView* view) {
  // The view detached may be gone already: it is not called again.
  view_ = view;
  forgetInFlight();
  if (!view_) return;
  std::weak_ptr<const Page> weak = weak_from_this();
  view_->setDocumentGoneHandler([weak, view] {
    auto self = weak.lock();
    if (!self || self->view_ != view) return;
    ++self->documents_;
    self->forgetInFlight();
  });
}

void Page::js(std::string script) const {
  js(std::move(script), nullptr);
}

void Page::js(std::string script, std::function<void()> done) const {
  uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (inFlight_.calls++ == 0) lastProgress_ = Clock::now();
    inFlight_.bytes += script.size();
    generation = generation_;
  }
  platform::postToMain(
      [self = shared_from_this(), generation, script = std::move(script), done = std::move(done)]() mutable {
        self->evaluate(generation, script, std::move(done));
      });
}

void Page::forward(std::string script) const {
  waitForRoom();
  js(std::move(script));
}

void Page::waitForRoom() const {
  std::unique_lock lock(mutex_);
  if (inFlight_.calls >= maxCalls_ || inFlight_.bytes >= maxBytes_) {
    // Once held back, the reader goes on when the page has taken a
    // quarter of the bound, not at each single completion: the page then
    // gets its calls in runs, and neither thread wakes for every call.
    ++waiting_;
    room_.wait(lock, [&] { return hasRoom(); });
    --waiting_;
  }
}

bool Page::hasRoom() const {
  return inFlight_.calls <= maxCalls_ - maxCalls_ / 4 && inFlight_.bytes <= maxBytes_ - maxBytes_ / 4;
}

void Page::evaluate(uint64_t generation, const std::string& script, std::function<void()> then) const {
  if (!view_) {
    done(generation, script.size());
    if (then) then();
    return;
  }
  uint64_t key = 0;
  if (then) {
    key = ++lastWhenDone_;
    whenDone_.emplace(key, std::move(then));
  }
  std::weak_ptr<const Page> weak = weak_from_this();
  view_->evaluateJavaScript(script,
                            [weak, generation, bytes = script.size(), key](const platform::ScriptValue&) {
                              auto self = weak.lock();
                              if (!self) return;
                              self->done(generation, bytes);
                              if (key) self->runWhenDone(key);
                            });
}

void Page::runWhenDone(uint64_t key) const {
  auto it = whenDone_.find(key);
  if (it == whenDone_.end()) return;
  auto then = std::move(it->second);
  whenDone_.erase(it);
  then();
}

void Page::done(uint64_t generation, size_t bytes) const {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    --inFlight_.calls;
    inFlight_.bytes -= bytes;
    lastProgress_ = Clock::now();
    if (waiting_ == 0 || !hasRoom()) return;
  }
  room_.notify_all();
}

void Page::forgetInFlight() const {
  {
    std::lock_guard lock(mutex_);
    // Scripts still in the main queue are given up too: they count as
    // done, and their completions no longer count.
    ++generation_;
    inFlight_ = {};
  }
  room_.notify_all();
  // Evaluations the document had in hand may never complete now.
  auto waiting = std::move(whenDone_);
  whenDone_.clear();
  for (auto& [key, then] : waiting)
    then();
}

void Page::setBound(size_t calls, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    maxCalls_ = calls;
    maxBytes_ = bytes;
  }
  room_.notify_all();
}

Page::InFlight Page::inFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

std::optional<Page::Clock::time_point> Page::stalledSince() const {
  std::lock_guard lock(mutex_);
  if (inFlight_.calls == 0) return std::nullopt;
  return lastProgress_;
}

bool Page::forwardWaiting() const {
  std::lock_guard lock(mutex_);
  return waiting_ > 0;
}

std::string Page::call(std::string_view function, std::initializer_list<std::string_view> arguments) {
  std::string s = "window.app.";
  s += function;
  s += '(';
  bool first = true;
  for (auto a : arguments) {
    if (!first) s += ", ";
    first = false;
    s += a;
  }
  s += ')';
  return s;
}

}  // namespace tarsel::bridge
