/*
 * Turns a launch's arguments into switches, an action and a list of absolute session paths, and
 * holds the texts for help and version. Parsing is one pass from left to right, after self-test
 * mode has been settled from the whole list. Names that remain go through absolutePath, which
 * works on text alone and never touches the disk.
 */
#include "app/command_line.h"

#include <array>
#include <string_view>

#include "selftest/options.h"

namespace tarsel::app {
namespace {

// The self-test flags that take the very next argument as their value,
// whatever it looks like; outside self-test mode that value is no session
// either.
bool takesValue(std::string_view a) {
  static constexpr std::array<std::string_view, 4> kFlags = {"--selftest", "--selftest-open", "--snapshot",
                                                             "--selftest-plugins"};
  for (auto f : kFlags) {
    if (a == f) return true;
  }
  return false;
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& args, const std::string& workingDirectory) {
  CommandLine c;
  // Settled before the loop, because a self-test flag late in the list must also silence the names
  // ahead of it.
  c.selfTest = selftest::SelfTest::parse(args).active();
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded) {
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      // The value is skipped unread, even when it looks like an option: in "--snapshot --help" the
      // second word is a file name and no help is printed.
      if (takesValue(a)) {
        ++i;
        continue;
      }
      // An empty argument is harmless here: a[0] is then the string's terminating zero, and the
      // argument is dropped further down. After "--" this test is not reached, so "-- -take.ptx"
      // opens a session named "-take.ptx".
      if (a[0] == '-') {
        if (a == "--verbose") c.verbose = true;
        if (a == kNoSandbox) c.sandboxed = false;
        // Self-test mode keeps ignoring everything but its own flags.
        if (!c.selfTest && c.action == Action::Run) {
          // The first of the two wins: with "--help --version" the action has already left Run
          // when the second is read.
          if (a == "--help") c.action = Action::Help;
          if (a == "--version") c.action = Action::Version;
        }
        continue;
      }
    }
    if (c.selfTest || a.empty()) continue;
    std::string path = absolutePath(a, workingDirectory);
    if (!path.empty()) c.paths.push_back(std::move(path));
  }
  return c;
}

std::string absolutePath(const std::string& path, const std::string& workingDirectory) {
  std::string joined;
  if (!path.empty() && path[0] == '/') {
    joined = path;
  } else {
    if (workingDirectory.empty() || workingDirectory[0] != '/') return {};
    joined = workingDirectory + "/" + path;
  }
  // Built from the components one by one, each with its slash in front, so out is either empty or
  // starts with a slash and has none at its end. "/a/./b//../c/" grows to "/a", "/a/b", back to
  // "/a", then "/a/c"; the closing slash is put back last, giving "/a/c/".
  std::string out;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string_view part(joined.data() + start, end - start);
    if (part == "..") {
      // Up one level by the name alone; above the root is the root.
      out.resize(out.rfind('/') == std::string::npos ? 0 : out.rfind('/'));
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  // The root has no components and leaves out empty. Returning here also keeps "/../" from gaining
  // a second slash below.
  if (out.empty()) return "/";
  if (joined.back() == '/') out += '/';
  return out;
}

std::string usageText() {
  return "Usage: tarsel-session-converter [--verbose] [SESSION...]\n"
         "       tarsel-session-converter --selftest PATH [--selftest PATH ...] [--selftest-convert]\n"
         "           [--selftest-legacy] [--selftest-open N] [--snapshot FILE.png] [--selftest-plugins "
         "VALUE]\n"
         "\n"
         "Opens the sessions (.ptx, .ptf, .pts) in Tarsel Session Converter. When the\n"
         "application is already running, they go to its window.\n"
         "\n"
         "Self-test mode, unattended:\n"
         "  --selftest PATH            hand PATH to the page (repeat for more sessions)\n"
         "  --selftest-convert         convert the sessions once they are added\n"
         "  --selftest-legacy          switch the page to legacy mode first\n"
         "  --selftest-open N          open N session rows before the picture\n"
         "  --snapshot FILE.png        write a picture of the window to FILE.png\n"
         "  --selftest-plugins VALUE   hand VALUE to the engine as its plug-in setting\n"
         "It prints the page's state as one line of JSON and quits.\n"
         "\n"
         "  --verbose                  log what the application does on standard error\n"
         "  --no-sandbox               show the page without its sandbox, where the sandbox\n"
         "                             cannot start (less safe; a warning is logged)\n"
         "  --help                     print this help\n"
         "  --version                  print the version\n"
         "GTK's own options, such as --display DISPLAY, are understood too.\n";
}

std::string versionText(const std::string& appName, const std::string& version) {
  return appName + " " + version + "\n";
}

}  // namespace tarsel::app
