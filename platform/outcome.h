// What an operation that can fail came to: success, or why it failed, as a
// sentence for a person.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tarsel::platform {

class [[nodiscard]] Outcome {
 public:
  // Success.
  Outcome() = default;
  static Outcome failure(std::string reason) {
    Outcome o;
    o.reason_ = std::move(reason);
    return o;
  }

  explicit operator bool() const { return !reason_; }
  // Why it failed; empty on success.
  const std::string& reason() const {
    static const std::string kNone;
    return reason_ ? *reason_ : kNone;
  }

 private:
  std::optional<std::string> reason_;
};

}  // namespace tarsel::platform
