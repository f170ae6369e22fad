// Runs the built application for end-to-end tests: in a private copy of the
// bundle (with a fixture page or engine swapped in where a test wants one),
// with private state folders, standard output and error captured, and a hard
// timeout so that a hang fails the test instead of stalling the suite.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tarsel::test {

// A copy of the built bundle in a temporary folder.
class TestBundle {
 public:
  TestBundle();
  // The bundle at `folder`, a path relative to the temporary folder (which may
  // hold several levels, spaces and any other characters).
  explicit TestBundle(const std::string& folder);
  const std::string& root() const { return root_; }
  std::string executable() const;     // Contents/bin/tarsel-session-converter
  std::string resourcesDir() const;   // Contents/Resources
  std::string uiDir() const;          // Contents/Resources/ui
  std::string enginePath() const;     // Contents/Helpers/tarsel-convert
  std::string infoPlistPath() const;  // Contents/Info.plist

  // Replaces the page folder with a copy of tests/fixtures/pages/<name>;
  // tests/fixtures/pages/common comes along as ui/common unless the page
  // has a folder of that name itself.
  void usePage(const std::string& fixtureName);
  // Replaces the engine with a shell script (a "#!/bin/sh" line is added).
  void useEngineScript(const std::string& body);
  // Replaces the engine with the fixture engine binary.
  void useFixtureEngine();
  void removeEngine();
  void removeInfoPlistVersion();
  // Sets the bundle's CFBundleShortVersionString.
  void setInfoPlistVersion(const std::string& version);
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
  // Starts the application; DISPLAY or WAYLAND_DISPLAY must be set. HOME and the XDG state,
  // cache, config, data and runtime folders point into a private folder
  // (under TARSEL_TEST_STATE_ROOT when that is set); the working directory
  // is an empty folder there. Of the test's own environment only PATH,
  // DISPLAY, XAUTHORITY and a few toolkit and sanitizer variables are kept;
  // `extraEnv` comes last and wins (an empty value takes the variable away,
  // as DISPLAY for a Wayland run). The application gets a session bus of
  // its own (support/session_bus.h) unless `extraEnv` names one in
  // DBUS_SESSION_BUS_ADDRESS, as tests do that share a bus between several
  // runs or with a stand-in desktop service. The
  // application runs in a process group of its own, which is killed as a
  // whole on timeout and at the end. With a `launcher`, that command starts
  // the application: it gets the application's path and `args` after its
  // own arguments.
  AppRun(const TestBundle& bundle, std::vector<std::string> args,
         std::map<std::string, std::string> extraEnv = {}, std::vector<std::string> launcher = {});
  ~AppRun();  // kills the application if it still runs

  pid_t pid() const;
  bool running() const;
  // The application's working directory (empty at the start).
  std::string workingDirectory() const;
  // Waits for the exit; kills the application after `timeoutSeconds`. The
  // result is kept: a second call gives the same.
  AppResult wait(double timeoutSeconds);
  // The standard output seen so far.
  std::string outputSoFar() const;
  // The standard error seen so far.
  std::string errorSoFar() const;
  // Waits until standard output holds `text`; false on timeout or exit.
  bool waitForOutput(const std::string& text, double timeoutSeconds);
  // The same for standard error.
  bool waitForError(const std::string& text, double timeoutSeconds);

  // X windows of the application (xdotool search --onlyvisible --pid).
  std::vector<std::string> visibleWindows() const;
  // Waits until the application shows at least `count` windows.
  bool waitForWindows(size_t count, double timeoutSeconds);

 private:
  static std::string workingDirectoryOf(const std::string& privateDir);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A text as one word for /bin/sh, whatever characters it holds.
std::string shellQuote(const std::string& text);

// Runs a command line through /bin/sh and gives its standard output;
// throws when it exits non-zero.
std::string shell(const std::string& command);

// The self-test state line: the last line of `out` that parses as a JSON
// object; a discarded value when there is none.
nlohmann::json stateLine(const std::string& out);

// Reads the IHDR size of a PNG file; nothing when it is not a PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& path);

}  // namespace tarsel::test
