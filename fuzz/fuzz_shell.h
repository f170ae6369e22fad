// The application state on the in-memory desktop, made once per fuzzing
// process: a bundle of its own in a temporary folder (removed at exit), with
// no engine in it, so a run or a status query fails to start at once.
#pragma once

#include <memory>
#include <string>

#include "app/app_delegate.h"
#include "platform/fake/fake_log.h"
#include "platform/fake/fake_platform.h"

namespace tarsel::fuzz {

struct Shell {
  // The log's records of the current input.
  platform::fake::FakeLog log;
  std::string folder;
  app::Bundle bundle;
  platform::fake::FakeApplication app;
  std::shared_ptr<app::AppDelegate> delegate;

  platform::fake::FakeWebView& view() { return *app.webView; }

  // Forgets what earlier inputs left on the desktop and in the state.
  void reset();
  // Runs every task posted to the main queue so far.
  void drainMainQueue();
};

// The one shell of this process, launched on first use.
Shell& shell();

}  // namespace tarsel::fuzz
