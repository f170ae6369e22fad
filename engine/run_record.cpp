/*
 * Stores the latest run's lines and end and posts the matching page calls under one mutex, using a
 * counter key to ignore changes from earlier runs' readers.
 */
#include "engine/run_record.h"

namespace tarsel::engine {

uint64_t RunRecord::begin(Run run, uint64_t document) {
  std::lock_guard lock(mutex_);
  kept_.emplace();
  kept_->run = std::move(run);
  kept_->document = document;
  bytes_ = 0;
  return ++key_;
}

void RunRecord::event(uint64_t key, std::string_view line, const std::function<void()>& send) {
  std::lock_guard lock(mutex_);
  if (key == key_ && kept_) {
    kept_->lines.emplace_back(line);
    bytes_ += line.size();
    // A single line over kMaxBytes empties the deque, itself included; first then counts past it,
    // though send still posts it.
    while (!kept_->lines.empty() && (kept_->lines.size() > kMaxLines || bytes_ > kMaxBytes)) {
      bytes_ -= kept_->lines.front().size();
      kept_->lines.pop_front();
      ++kept_->first;
    }
  }
  send();
}

void RunRecord::end(uint64_t key, End end, const std::function<void()>& send) {
  std::lock_guard lock(mutex_);
  if (key == key_ && kept_) kept_->end = std::move(end);
  // Runs with mutex_ held, which is not recursive, so send must not call back into this record.
  send();
}

void RunRecord::heard(uint64_t key) {
  std::lock_guard lock(mutex_);
  if (key == key_ && kept_) kept_->heard = true;
}

void RunRecord::replay(const std::function<void(const Kept*)>& replay) const {
  std::lock_guard lock(mutex_);
  replay(kept_ ? &*kept_ : nullptr);
}

}  // namespace tarsel::engine
