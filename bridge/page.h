// The one way into the page: scripts evaluated in the web view, later, on
// the main thread, in the order they were sent.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarsel::bridge {

class Page : public std::enable_shared_from_this<Page> {
 public:
  static std::shared_ptr<Page> create() { return std::shared_ptr<Page>(new Page); }

  // Main thread: the view that evaluates from now on; nullptr detaches it, and
  // later scripts are dropped.
  void attach(platform::WebView* view) { view_ = view; }

  // Any thread. Always asynchronous, also on the main thread; nothing is
  // dropped while a view is attached.
  void js(std::string script) const;

  // "window.app." + function + "(" + arguments + ")".
  static std::string call(std::string_view function, std::initializer_list<std::string_view> arguments);

 private:
  Page() = default;
  platform::WebView* view_ = nullptr;
};

}  // namespace tarsel::bridge
