// The command line of a launch: what the user asked for, and the sessions to
// open. Self-test mode has its own options (selftest/options.h); outside it,
// every argument that is not an option is a session.
#pragma once

#include <string>
#include <vector>

namespace tarsel::app {

// The command that starts the application, as installed.
inline constexpr const char* kCommandName = "tarsel-session-converter";

// The switch that shows the page without its sandbox.
inline constexpr const char* kNoSandbox = "--no-sandbox";

struct CommandLine {
  enum class Action {
    Run,      // the application itself
    Help,     // print the usage and exit
    Version,  // print the name and version and exit
  };
  Action action = Action::Run;
  // The self-test options switch self-test mode on; then every other
  // argument is ignored, and there are no sessions to open.
  bool selfTest = false;
  // --verbose: the application's debug and informational log records go
  // to standard error too. Honoured in self-test mode as well.
  bool verbose = false;
  // Outside self-test mode: the sessions to open, absolute, in the order
  // given.
  std::vector<std::string> paths;
  // The page runs in its sandbox unless --no-sandbox is given, in any mode.
  bool sandboxed = true;

  // Reads a launch's whole argument list (the program path first). Relative
  // paths are taken from `workingDirectory`; with none known, they are
  // dropped. Never fails: unknown options are ignored.
  static CommandLine parse(const std::vector<std::string>& args, const std::string& workingDirectory);
};

// `path` made absolute against `workingDirectory`, without repeated slashes,
// "." components and ".." components, each of which takes away the one
// before it, as a file manager shows the path: by the names alone, symbolic
// links left as they are. Empty when `path` is relative and
// `workingDirectory` is not absolute.
std::string absolutePath(const std::string& path, const std::string& workingDirectory);

// What --help and --version print.
std::string usageText();
std::string versionText(const std::string& appName, const std::string& version);

}  // namespace tarsel::app
