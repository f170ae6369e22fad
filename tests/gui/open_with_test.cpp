// Opening a session from the desktop: after `cmake --install` into a
// prefix and the desktop's database updates there, `gio open` on a .ptx
// launches the installed application with that session.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "launch_record.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;

bool processGone(pid_t pid) {
  std::error_code ec;
  if (!fs::exists("/proc/" + std::to_string(pid), ec)) return true;
  // A zombie has ended too.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(OpenWith, GioOpenLaunchesTheInstalledApplicationWithTheSession) {
  TempDir root;
  std::string prefix = root.file("prefix");
  shell("cmake --install " + shellQuote(TARSEL_TEST_BINARY_DIR "/..") + " --prefix " + shellQuote(prefix) +
        " >/dev/null");
  // (It notes on standard error that the prefix is not searched by default.)
  shell("update-mime-database " + shellQuote(prefix + "/share/mime") + " 2>/dev/null");
  shell("update-desktop-database " + shellQuote(prefix + "/share/applications"));

  // The installed bundle shows the recording page, and its engine records.
  std::string bundle = prefix + "/lib/tarsel-session-converter/Contents";
  fs::remove_all(bundle + "/Resources/ui");
  shell("cp -a " + shellQuote(TARSEL_TEST_FIXTURES_DIR "/pages/launches") + " " +
        shellQuote(bundle + "/Resources/ui"));
  std::string record = root.file("record/calls.json");
  fs::create_directories(root.file("record"));
  fs::remove(bundle + "/Helpers/tarsel-convert");
  writeExecutable(bundle + "/Helpers/tarsel-convert", "#!/bin/sh\n" + recordingEngine(record));

  std::string session = root.file("Sessions/My Song.ptx");
  // Not empty: an empty file is of the type of empty files, whatever its name.
  writeFile(session, "a session\n");
  for (const char* sub : {"home", "data", "config", "cache", "state", "runtime"})
    fs::create_directories(root.file(sub));
  ::chmod(root.file("runtime").c_str(), 0700);

  // The desktop as gio sees it: the prefix's data first, nothing of the
  // user's own, and a session bus of the test's.
  SessionBus bus;
  std::string env = "env -i LANG=C.UTF-8 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory";
  auto set = [&](const std::string& name, const std::string& value) {
    env += ' ';
    env += shellQuote(name + "=" + value);
  };
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing sets it
  set("PATH", prefix + "/bin:" + (path ? path : "/usr/bin:/bin"));
  for (const char* kept : {"DISPLAY", "XAUTHORITY", "WEBKIT_DISABLE_COMPOSITING_MODE", "LD_LIBRARY_PATH"}) {
    if (const char* v = std::getenv(kept)) set(kept, v);  // NOLINT(concurrency-mt-unsafe)
  }
  set("XDG_DATA_DIRS", prefix + "/share:/usr/share");
  set("HOME", root.file("home"));
  set("XDG_DATA_HOME", root.file("data"));
  set("XDG_CONFIG_HOME", root.file("config"));
  set("XDG_CACHE_HOME", root.file("cache"));
  set("XDG_STATE_HOME", root.file("state"));
  set("XDG_RUNTIME_DIR", root.file("runtime"));
  set("DBUS_SESSION_BUS_ADDRESS", bus.address());

  EXPECT_EQ(shell(env + " gio mime application/x-pro-tools-ptx 2>&1 | head -n 1"),
            "Default application for “application/x-pro-tools-ptx”: org.tarsel.SessionConverter.desktop\n");
  shell(env + " gio open " + shellQuote(session) + " </dev/null >/dev/null 2>&1");

  nlohmann::json calls = waitForCalls(record, 1);
  pid_t app = fs::exists(record + ".pid") ? std::atoi(readFile(record + ".pid").c_str()) : 0;
  if (app > 0) ::kill(app, SIGKILL);
  EXPECT_EQ(calls, nlohmann::json::array({readyCall({session})}));
  // The bus and the folders go only after the application.
  for (int i = 0; app > 0 && i < 100 && !processGone(app); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace tarsel::test
