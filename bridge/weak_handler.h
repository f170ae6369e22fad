// What the web view keeps of its owner: a weak reference that forwards page
// messages, navigation questions and the view's own troubles while the
// target lives. Once the target is gone, messages and troubles are dropped
// and every navigation is cancelled.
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
  void didReceiveScriptMessage(platform::ScriptMessage message) override {
    if (auto t = target.lock()) t->didReceiveScriptMessage(std::move(message));
  }
  void webProcessTerminated() override {
    if (auto t = target.lock()) t->webProcessTerminated();
  }
  void pageRestrictionFailed(const std::string& reason) override {
    if (auto t = target.lock()) t->pageRestrictionFailed(reason);
  }
  void webProcessResponsivenessChanged(bool responsive) override {
    if (auto t = target.lock()) t->webProcessResponsivenessChanged(responsive);
  }
  void sandboxUnavailable(const std::string& reason) override {
    if (auto t = target.lock()) t->sandboxUnavailable(reason);
  }

  std::weak_ptr<platform::WebViewHost> target;
};

}  // namespace tarsel::bridge
