// Runs the built application for end-to-end tests: in a private copy of the
// bundle (with a fixture page or engine swapped in where a test wants one),
// with private state folders, standard output and error captured, and a hard
// timeout so that a hang fails the test instead of stalling the suite.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tarsel::test {

// A copy of the built bundle in a temporary folder.
class TestBundle {
 public:
  TestBundle();
  const std::string& root() const { return root_; }
  std::string executable() const;  // Contents/bin/tarsel-session-converter
  std::string uiDir() const;       // Contents/Resources/ui
  std::string enginePath() const;  // Contents/Helpers/tarsel-convert

  // Replaces the page folder with a copy of tests/fixtures/pages/<name>.
  void usePage(const std::string& fixtureName);
  // Replaces the engine with a shell script (a "#!/bin/sh" line is added).
  void useEngineScript(const std::string& body);
  // Replaces the engine with the fixture engine binary.
  void useFixtureEngine();
  void removeEngine();
  void removeInfoPlistVersion();
  // A scratch folder inside the test's temporary folder.
  std::string scratch(const std::string& name) const;

 private:
  TempDir dir_;
  std::string root_;
};

struct AppResult {
  bool timedOut = false;
  int exitStatus = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

class AppRun {
 public:
  // Starts the application; DISPLAY must be set. HOME and the XDG state,
  // cache, config and data folders point into a private folder.
  AppRun(const TestBundle& bundle, std::vector<std::string> args,
         std::map<std::string, std::string> extraEnv = {});
  ~AppRun();  // kills the application if it still runs

  pid_t pid() const;
  bool running() const;
  // Waits for the exit; kills the application after `timeoutSeconds`.
  AppResult wait(double timeoutSeconds);
  // The standard output seen so far.
  std::string outputSoFar() const;
  // Waits until standard output holds `text`; false on timeout or exit.
  bool waitForOutput(const std::string& text, double timeoutSeconds);

  // X windows of the application (xdotool search --onlyvisible --pid).
  std::vector<std::string> visibleWindows() const;
  // Waits until the application shows at least `count` windows.
  bool waitForWindows(size_t count, double timeoutSeconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs a command line through /bin/sh and gives its standard output;
// throws when it exits non-zero.
std::string shell(const std::string& command);

// Reads the IHDR size of a PNG file; nothing when it is not a PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& path);

}  // namespace tarsel::test
