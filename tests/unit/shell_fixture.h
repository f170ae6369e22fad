// The application state on the in-memory desktop, in a bundle of its own
// made for the test, with a real main loop and real engine processes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "platform/fake/fake_log.h"
#include "platform/fake/fake_platform.h"
#include "platform/queue.h"
#include "support/temp_dir.h"

namespace tarsel::test {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest();

  // Writes Contents/Info.plist with this short version (none: no such key).
  void writeInfoPlist(const std::optional<std::string>& shortVersion);
  // The engine is a /bin/sh script with this body.
  void useEngineScript(const std::string& body);
  // The engine is the fixture engine (see tests/fixtures/engine).
  void useFixtureEngine();
  void removeEngine();

  // Makes the application state from these arguments (program path first
  // is added) and finishes launching.
  void launch(std::vector<std::string> args = {});
  // Only constructs; no launching.
  void construct(std::vector<std::string> args = {});

  platform::fake::FakeWebView& view() { return *app.webView; }
  std::vector<std::string>& scripts() { return app.webView->scripts; }
  // Scripts evaluated in the page that start with this text.
  std::vector<std::string> scriptsStartingWith(const std::string& prefix);
  // Pumps the main loop until `count` scripts starting with `prefix` have
  // been evaluated; false on timeout.
  bool waitForScripts(const std::string& prefix, size_t count, double timeoutSeconds = 20);
  // Pumps the main loop for a while, for checks that nothing arrives.
  void settle(double seconds = 0.3);
  // Posts a page message while the page shows ui/index.html.
  void post(const std::string& bodyJson) { view().postMessage(bodyJson); }

  // The application's log records, from the test's start to its end.
  platform::fake::FakeLog log;
  TempDir dir;
  app::Bundle bundle;
  platform::fake::FakeApplication app;
  app::AppDelegate::Timing timing;
  std::shared_ptr<app::AppDelegate> delegate;
};

}  // namespace tarsel::test
