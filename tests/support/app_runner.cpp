/*
 * Runs a copy of the application bundle as a child process and lets a test watch it from outside.
 * A TestBundle is a private copy whose page, engine or version can be swapped before launch. An
 * AppRun then spawns its executable with a private folder tree, a chosen environment and two
 * pipes. One thread per pipe appends to text guarded by a mutex, and a condition variable wakes
 * the calls that wait for output. Ending a run goes in a fixed order: reap the process, let the
 * pipes drain, kill its group, join the threads.
 */
#include "support/app_runner.h"

#include "support/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef TARSEL_TEST_BUNDLE_DIR
#error "TARSEL_TEST_BUNDLE_DIR must name the built bundle"
#endif

namespace tarsel::test {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

const std::regex& versionEntry() {
  // The trailing \s* takes the line break and indent after the entry too, so removing a match
  // leaves no blank line, and a replacement has to bring its own.
  static const std::regex re(R"(<key>CFBundleShortVersionString</key>\s*<string>[^<]*</string>\s*)");
  return re;
}

// Variables of the test's own environment that the application keeps.
constexpr std::array kKeptVariables = {
    "PATH",         "DISPLAY",       "XAUTHORITY",   "WEBKIT_DISABLE_COMPOSITING_MODE", "LD_LIBRARY_PATH",
    "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
};

// A fresh private folder for one run: under TARSEL_TEST_STATE_ROOT when the
// suite names one, otherwise under /tmp.
std::string makePrivateFolder() {
  std::string base = "/tmp";
  // A variable that is set but empty counts as unset.
  if (const char* root = std::getenv("TARSEL_TEST_STATE_ROOT"); root && *root) {
    base = root;
    fs::create_directories(base);
  }
  std::string tmpl = base + "/app-run-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable,
  // terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  return buf.data();
}

}  // namespace

// ---------------------------------------------------------------- TestBundle

TestBundle::TestBundle() : TestBundle("TarselSessionConverter") {}

// Only the parent of the bundle folder is created. If root_ itself existed, cp -a would put the
// copy inside it instead of making it the copy.
TestBundle::TestBundle(const std::string& folder) : root_(dir_.file(folder)) {
  fs::create_directories(fs::path(root_).parent_path());
  shell("cp -a " + shellQuote(TARSEL_TEST_BUNDLE_DIR) + " " + shellQuote(root_));
}

std::string TestBundle::executable() const {
  return root_ + "/Contents/bin/tarsel-session-converter";
}
std::string TestBundle::resourcesDir() const {
  return root_ + "/Contents/Resources";
}
std::string TestBundle::uiDir() const {
  return resourcesDir() + "/ui";
}
std::string TestBundle::enginePath() const {
  return root_ + "/Contents/Helpers/tarsel-convert";
}
std::string TestBundle::infoPlistPath() const {
  return root_ + "/Contents/Info.plist";
}

void TestBundle::usePage(const std::string& fixtureName) {
  std::string source = std::string(TARSEL_TEST_FIXTURES_DIR) + "/pages/" + fixtureName;
  if (!fs::is_directory(source)) throw std::runtime_error("no fixture page " + source);
  // The old folder must go first: cp -a onto an existing folder would nest the page one level too
  // deep.
  fs::remove_all(uiDir());
  shell("cp -a " + shellQuote(source) + " " + shellQuote(uiDir()));
  // The shared page script travels with every page that has none of its own.
  std::string common = std::string(TARSEL_TEST_FIXTURES_DIR) + "/pages/common";
  if (fs::is_directory(common) && !fs::exists(uiDir() + "/common"))
    shell("cp -a " + shellQuote(common) + " " + shellQuote(uiDir() + "/common"));
}

void TestBundle::useEngineScript(const std::string& body) {
  // Removing the entry first makes the script a new file. Were the copied entry a symbolic link,
  // which cp -a preserves, writing to it would change the link's target.
  fs::remove(enginePath());
  writeExecutable(enginePath(), "#!/bin/sh\n" + body);
}

void TestBundle::useFixtureEngine() {
  // copy_file without an overwrite option fails when the target exists, so the old engine is
  // removed first.
  fs::remove(enginePath());
  fs::copy_file(TARSEL_TEST_FIXTURE_ENGINE, enginePath());
  if (::chmod(enginePath().c_str(), 0755) != 0)
    throw std::system_error(errno, std::generic_category(), "chmod");
}

void TestBundle::removeEngine() {
  fs::remove(enginePath());
}

void TestBundle::removeInfoPlistVersion() {
  std::string plist = readFile(infoPlistPath());
  // regex_replace returns the text unchanged when nothing matches, so without this check a test
  // would go on with the version still in place.
  if (!std::regex_search(plist, versionEntry()))
    throw std::runtime_error("Info.plist has no CFBundleShortVersionString");
  writeFile(infoPlistPath(), std::regex_replace(plist, versionEntry(), ""));
}

void TestBundle::setInfoPlistVersion(const std::string& version) {
  std::string plist = readFile(infoPlistPath());
  std::smatch m;
  if (!std::regex_search(plist, m, versionEntry()))
    throw std::runtime_error("Info.plist has no CFBundleShortVersionString");
  // The entry is joined on by hand, not passed to regex_replace, where a "$" in the version would
  // be read as a format reference. Escaping turns a version such as 1<2 into 1&lt;2. The closing
  // line break and tab replace those the pattern consumed.
  std::string entry =
      "<key>CFBundleShortVersionString</key>\n\t<string>" + xmlEscape(version) + "</string>\n\t";
  writeFile(infoPlistPath(), m.prefix().str() + entry + m.suffix().str());
}

// Asking twice for the same name gives the same folder, with whatever the first user left in it.
std::string TestBundle::scratch(const std::string& name) const {
  std::string path = dir_.file("scratch/" + name);
  fs::create_directories(path);
  return path;
}

// ---------------------------------------------------------------- AppRun

struct AppRun::Impl {
  std::unique_ptr<SessionBus> bus;  // the run's own, unless the test gave one
  std::string privateDir;
  pid_t pid = -1;
  bool reaped = false;
  // The exit code, or 128 plus the signal number; stays -1 until the process is reaped.
  int status = -1;
  std::optional<AppResult> result;

  // Guards out, err, outOpen and errOpen, which the reader threads write while the test's thread
  // reads them.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string out, err;
  bool outOpen = true, errOpen = true;
  std::atomic<bool> stopReading{false};
  std::thread outThread, errThread;
  bool finished = false;

  ~Impl() {
    // The error_code form keeps a failed removal from throwing out of the destructor. It also runs
    // when the AppRun constructor throws after creating the folder.
    std::error_code ec;
    if (!privateDir.empty()) fs::remove_all(privateDir, ec);
  }

  // Copies one pipe into `text` until end of file or until told to stop.
  void readPipe(int fd, std::string& text, bool& open) {
    char buf[65536];
    for (;;) {
      if (stopReading) break;
      pollfd p{fd, POLLIN, 0};
      // The 100 ms limit lets the loop look at stopReading again even when a silent process keeps
      // the pipe open.
      int r = ::poll(&p, 1, 100);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      // The lock is taken only after the read, so a slow pipe does not hold up callers that want
      // the text so far.
      std::lock_guard lock(mutex);
      text.append(buf, static_cast<size_t>(n));
      changed.notify_all();
    }
    ::close(fd);
    // Closing is announced as well, so that a caller waiting for text that can no longer come
    // wakes up before its timeout.
    std::lock_guard lock(mutex);
    open = false;
    changed.notify_all();
  }

  // Reaps the application if it has ended; true once it has.
  bool poll() {
    // A reaped pid may be given to another process, and a second waitpid could not return the
    // status again, so the first result is kept.
    if (reaped) return true;
    int raw = 0;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == pid) {
      reaped = true;
      // An exit with code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }
    return reaped;
  }

  // Ends the application and everything it started in its process group.
  void killGroup() {
    // With pid still -1 the call below would address process 1, and with 0 the test's own process
    // group.
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    if (!reaped) ::kill(pid, SIGKILL);
  }

  // Has no time limit of its own; both callers send SIGKILL first.
  void reapBlocking() {
    while (!poll())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  bool waitPipesClosed(double seconds) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return !outOpen && !errOpen; });
  }

  void finishReading() {
    // Both wait() and the destructor come here; the second call has nothing left to do.
    if (finished) return;
    finished = true;
    // Helpers of the application (its web process) may hold the pipes a
    // little longer; whatever is left of its group is ended after a grace.
    if (!waitPipesClosed(5)) {
      killGroup();
      waitPipesClosed(5);
    }
    // Closed pipes do not prove the group is gone: a helper may have redirected its output and
    // still be running.
    killGroup();
    // A process that left the group can still hold a pipe after the kill. The flag ends the reader
    // anyway, so the joins do not depend on end of file. They must happen before Impl goes, as the
    // threads use its members.
    stopReading = true;
    if (outThread.joinable()) outThread.join();
    if (errThread.joinable()) errThread.join();
  }
};

AppRun::AppRun(const TestBundle& bundle, std::vector<std::string> args,
               std::map<std::string, std::string> extraEnv, std::vector<std::string> launcher)
    : impl_(std::make_unique<Impl>()) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    throw std::runtime_error(
        "neither DISPLAY nor WAYLAND_DISPLAY is set: run the suite under a display server");
  Impl& d = *impl_;
  d.privateDir = makePrivateFolder();
  std::map<std::string, std::string> env;
  for (const char* name : kKeptVariables) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  if (!env.count("PATH")) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  env["HOME"] = d.privateDir + "/home";
  env["XDG_STATE_HOME"] = d.privateDir + "/state";
  env["XDG_CACHE_HOME"] = d.privateDir + "/cache";
  env["XDG_CONFIG_HOME"] = d.privateDir + "/config";
  env["XDG_DATA_HOME"] = d.privateDir + "/data";
  env["XDG_RUNTIME_DIR"] = d.privateDir + "/runtime";
  // Keep desktop services out of the way: no accessibility bus, no dconf.
  env["NO_AT_BRIDGE"] = "1";
  env["GSETTINGS_BACKEND"] = "memory";
  for (const char* sub : {"home", "state", "cache", "config", "data", "cwd"})
    fs::create_directories(d.privateDir + "/" + sub);
  fs::create_directories(d.privateDir + "/runtime");
  ::chmod((d.privateDir + "/runtime").c_str(), 0700);
  // Applied last, so the test's values win over the defaults above. An empty value removes the
  // variable: {"LANG", ""} starts the application without LANG.
  for (auto& [k, v] : extraEnv) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  // A bus of its own: an application that is unique on its bus would
  // otherwise take the launches of a parallel test.
  if (!extraEnv.count("DBUS_SESSION_BUS_ADDRESS")) {
    // Not reached when the test names the variable at all, so an empty address means a run with no
    // bus address and no bus started here.
    d.bus = std::make_unique<SessionBus>();
    env["DBUS_SESSION_BUS_ADDRESS"] = d.bus->address();
  }

  std::vector<std::string> envStrings;
  for (auto& [k, v] : env)
    envStrings.push_back(k + "=" + v);
  // The pointers refer into envStrings, which must be complete by now: growing it could move the
  // strings. The same holds for argvStrings below.
  std::vector<char*> envp;
  for (auto& s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string exe = bundle.executable();
  // With launcher {"/usr/bin/env", "-i"} the arguments become /usr/bin/env, -i, the executable,
  // then args, and the launcher is what gets spawned. posix_spawn does not search PATH, so its
  // first element must be a path.
  std::vector<std::string> argvStrings = launcher;
  argvStrings.push_back(exe);
  if (!launcher.empty()) exe = launcher.front();
  for (auto& a : args)
    argvStrings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argvStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original ends out of spawned programs; the copies that dup2 makes as
  // descriptors 1 and 2 do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::string cwd = workingDirectoryOf(d.privateDir);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a kill reaches whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked mask and ignored signals would both pass through exec, so the child starts with
  // nothing blocked and default handling, whatever the test process has set.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = ::posix_spawn(&d.pid, exe.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends are closed by now; while they were open, the readers could not see end
  // of file. posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + exe);
  }
  // The reader takes over the descriptor and closes it when it ends.
  d.outThread = std::thread([&d, fd = outPipe[0]] { d.readPipe(fd, d.out, d.outOpen); });
  d.errThread = std::thread([&d, fd = errPipe[0]] { d.readPipe(fd, d.err, d.errOpen); });
}

AppRun::~AppRun() {
  if (!impl_) return;
  // No result means wait() has not completed, so the process may still be running and is killed
  // rather than waited for.
  if (!impl_->result) {
    impl_->killGroup();
    impl_->reapBlocking();
  }
  impl_->finishReading();
}

pid_t AppRun::pid() const {
  return impl_->pid;
}

bool AppRun::running() const {
  // Asking also reaps an ended process and records its status for a later wait().
  return !impl_->poll();
}

std::string AppRun::workingDirectory() const {
  return workingDirectoryOf(impl_->privateDir);
}

std::string AppRun::workingDirectoryOf(const std::string& privateDir) {
  return privateDir + "/cwd";
}

AppResult AppRun::wait(double timeoutSeconds) {
  Impl& d = *impl_;
  // Later calls return the first result, whatever timeout they pass.
  if (d.result) return *d.result;
  AppResult r;
  auto deadline = Clock::now() +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  while (!d.poll()) {
    if (Clock::now() >= deadline) {
      r.timedOut = true;
      d.killGroup();
      d.reapBlocking();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Must come before the text is copied, or output still in the pipes would be missing. The time
  // it takes is on top of timeoutSeconds.
  d.finishReading();
  r.exitStatus = d.status;
  {
    std::lock_guard lock(d.mutex);
    r.out = d.out;
    r.err = d.err;
  }
  d.result = r;
  return r;
}

std::string AppRun::outputSoFar() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->out;
}

std::string AppRun::errorSoFar() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->err;
}

namespace {

// The caller holds the lock, which wait_for releases while it sleeps. The search covers the whole
// stream, so text that arrived earlier counts at once. The wait also ends when the stream closes,
// hence the second search to tell the two apart.
template <typename Lock, typename Condition>
bool waitForText(Lock& lock, Condition& changed, const std::string& stream, const bool& open,
                 const std::string& text, double timeoutSeconds) {
  return changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    return stream.find(text) != std::string::npos || !open;
  }) && stream.find(text) != std::string::npos;
}

}  // namespace

bool AppRun::waitForOutput(const std::string& text, double timeoutSeconds) {
  Impl& d = *impl_;
  std::unique_lock lock(d.mutex);
  return waitForText(lock, d.changed, d.out, d.outOpen, text, timeoutSeconds);
}

bool AppRun::waitForError(const std::string& text, double timeoutSeconds) {
  Impl& d = *impl_;
  std::unique_lock lock(d.mutex);
  return waitForText(lock, d.changed, d.err, d.errOpen, text, timeoutSeconds);
}

std::vector<std::string> AppRun::visibleWindows() const {
  // The final "true" is there because xdotool reports failure when it finds no window, and shell()
  // would throw on that.
  std::string ids =
      shell("xdotool search --onlyvisible --pid " + std::to_string(impl_->pid) + " 2>/dev/null; true");
  std::vector<std::string> out;
  std::istringstream lines(ids);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool AppRun::waitForWindows(size_t count, double timeoutSeconds) {
  auto deadline = Clock::now() +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    // Looked at before the process state and the deadline, so at least one search is made even
    // with a timeout of zero. More windows than count also satisfy it.
    if (visibleWindows().size() >= count) return true;
    if (!running() || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// ---------------------------------------------------------------- helpers

std::string shellQuote(const std::string& text) {
  // A single quote cannot appear inside single quotes, so it closes them, adds an escaped quote
  // and reopens them: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string shell(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::system_error(errno, std::generic_category(), "popen");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int status = ::pclose(p);
  // The number in the message is the raw wait status, so a command that exits with 1 shows as 256.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command);
  return out;
}

nlohmann::json stateLine(const std::string& out) {
  // The last line that parses as a JSON object wins; other lines, even valid arrays or numbers,
  // are skipped. With no such line the result stays discarded, which callers can test for.
  nlohmann::json found(nlohmann::json::value_t::discarded);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object()) found = std::move(j);
  }
  return found;
}

std::optional<std::pair<int, int>> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24];
  // 24 bytes reach just past the size: signature at 0, chunk length at 8, "IHDR" at 12, width at
  // 16, height at 20. A shorter file gives nullopt.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return std::nullopt;
  auto be32 = [&](int at) {
    // Most significant byte first: 00 00 02 80 gives 2 * 256 + 128 = 640. Widening to uint32_t
    // before the shift keeps a high first byte from overflowing a signed int.
    return static_cast<int>((uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) |
                            (uint32_t{head[at + 2]} << 8) | uint32_t{head[at + 3]});
  };
  return std::make_pair(be32(16), be32(20));
}

}  // namespace tarsel::test
