// What the web view keeps of its owner: a weak reference that forwards page
// messages and navigation questions while the target lives. Once the target
// is gone, messages are dropped and every navigation is cancelled.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace tarsel::bridge {

class WeakHandler : public platform::WebViewHost {
 public:
  explicit WeakHandler(std::weak_ptr<platform::WebViewHost> target) : target(std::move(target)) {}

  bool decidePolicyForNavigation(const std::optional<std::string>& url) override {
    if (auto t = target.lock()) return t->decidePolicyForNavigation(url);
    return false;
  }
  void didReceiveScriptMessage(const platform::ScriptMessage& message) override {
    if (auto t = target.lock()) t->didReceiveScriptMessage(message);
  }

  std::weak_ptr<platform::WebViewHost> target;
};

}  // namespace tarsel::bridge
