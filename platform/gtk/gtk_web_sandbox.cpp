#include "platform/gtk/gtk_web_sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string_view>

#include "platform/deadline.h"
#include "platform/gtk/gtk_private_folder.h"
#include "platform/gtk/gtk_scoped_variable.h"
#include "platform/toolkit_environment.h"

namespace tarsel::platform::gtk {
namespace {

// WebKit starts its two helpers by these paths, fixed when it was built.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDBusProxy = "/usr/bin/xdg-dbus-proxy";

// A probe that has not ended by then, counted from its start, is taken as
// failed. The main thread may wait for it: WebKit starts a web process as
// soon as a view is made, and the sandbox must be settled before. Here the
// probe ends in a few milliseconds, long before the view is made, so
// start-up never waits; a helper that hangs holds it up by this much at
// most, about what a whole start-up takes on a loaded machine.
constexpr double kProbeTimeoutSeconds = 2;

// What is kept of what a helper writes on its standard error.
constexpr size_t kProbeErrorsKept = 64 * 1024;

// The last line a helper wrote on its standard error, as text for the user;
// empty when it wrote none.
std::string lastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  size_t start = text.find_last_of('\n');
  if (start != std::string_view::npos) text.remove_prefix(start + 1);
  if (text.size() > 300) text = text.substr(0, 300);
  OwnedText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// Whether WebKit takes `folder` into the sandbox: a folder that is there,
// neither all of "/" nor the home folder itself, and nothing in /sys, /proc
// and /dev, which bubblewrap makes afresh. WebKit refuses any other.
bool mountable(const std::string& folder) {
  if (folder.size() < 2 || folder[0] != '/') return false;
  std::string_view first(folder);
  first.remove_prefix(1);
  first = first.substr(0, first.find('/'));
  if (first == "sys" || first == "proc" || first == "dev") return false;
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && folder != g_get_home_dir();
}

// WebKit crashes when it is given a folder while the home folder is not
// there; the sandbox then gets none of its own.
bool homeThere() {
  struct stat st;
  return ::lstat(g_get_home_dir(), &st) == 0;
}

// Whether bubblewrap can mount what lies below `path`, or pass over it when
// it is missing: true unless a part of the path that is there is no folder,
// or cannot be looked into.
bool canBeFolder(const char* path) {
  struct stat st;
  if (path[0] != '/') return false;
  if (::stat(path, &st) == 0) return S_ISDIR(st.st_mode);
  return errno == ENOENT;
}

// Whether bubblewrap can bind `path` or pass over it: it is there, or
// missing altogether. One it cannot look through stops it.
bool canBeBound(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || errno == ENOENT;
}

// WebKit binds the X authority file into the sandbox: the one XAUTHORITY
// names, or the home folder's. Where the user can't reach it (another
// user's, after su), the X library can't read it either and connects
// without one; the toolkit is given the empty name, which both take as no
// file at all.
void settleAuthority() {
  const char* named = g_getenv("XAUTHORITY");
  std::string file = named ? named : std::string(g_get_home_dir()) + "/.Xauthority";
  if (file.empty() || canBeBound(file)) return;
  if (named)
    replaceToolkitVariable("XAUTHORITY", "");
  else
    setToolkitVariable("XAUTHORITY", "");
}

}  // namespace

WebSandbox::~WebSandbox() {
  // A probe nobody waited for is not needed any more.
  if (probe_ && probe_->signalGroup(SIGKILL)) probe_->waitUntilExit();
  if (!privateFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(privateFolder_, ec);
  }
}

// WebKit mounts folders below the user's cache, configuration and data
// folders into the sandbox (fonts, themes, caches, its website data) as
// GLib reports them, passing over those that are missing; a path through a
// plain file, or one the user can't look through (a home folder left from
// another user after su), stops bubblewrap, and with it the whole
// application. GLib settles on its default for such a folder, or on a
// private one where the default is no better: the application could keep
// nothing there anyway. The D-Bus proxy's socket goes into the runtime
// folder, whose name WebKit takes as UTF-8: where it is not, or cannot be a
// folder, GLib settles on a private one made for the purpose.
void WebSandbox::settleFolders() {
  // WebKit binds files right below the home folder as well (sound, fonts,
  // the X authority): a home the user can't look through settles on a
  // private one, where they are all missing. (GLib takes the variable
  // first, and keeps what it reports first.)
  const char* home = g_getenv("HOME");
  if (home && *home && !canBeFolder(home)) {
    std::string made = privateFolder("home");
    if (!made.empty()) settleOn("HOME", made, g_get_home_dir);
  }
  settleFolder("XDG_CACHE_HOME", ".cache", g_get_user_cache_dir);
  settleFolder("XDG_CONFIG_HOME", ".config", g_get_user_config_dir);
  settleFolder("XDG_DATA_HOME", ".local/share", g_get_user_data_dir);
  settleAuthority();
  // Without the variable GLib takes the cache folder.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  const char* folder = runtime && *runtime ? runtime : g_get_user_cache_dir();
  std::string chosen = folder;
  if (!g_utf8_validate(folder, -1, nullptr) || !canBeFolder(folder)) chosen = privateFolder("runtime");
  if (!chosen.empty()) settleOn("XDG_RUNTIME_DIR", chosen, g_get_user_runtime_dir);
}

void WebSandbox::settleFolder(const char* variable, const char* underHome, const gchar* (*folder)()) {
  const char* value = g_getenv(variable);
  if (value && *value && canBeFolder(value)) return;
  std::string home = std::string(g_get_home_dir()) + "/" + underHome;
  // GLib builds its default from HOME, not from the home folder it
  // settled on.
  if (canBeFolder(home.c_str())) {
    settleOn(variable, home, folder);
    return;
  }
  std::string made = privateFolder(variable);
  if (!made.empty()) settleOn(variable, made, folder);
}

// GLib keeps the folder it first reports; the variable is put back at once.
void WebSandbox::settleOn(const char* variable, const std::string& chosen, const gchar* (*folder)()) {
  ScopedVariable settled(variable, chosen.c_str());
  (void)folder();
}

std::string WebSandbox::privateFolder(const std::string& name) {
  if (privateFolder_.empty()) {
    std::string reason;
    privateFolder_ = makePrivateFolder(reason);
    if (privateFolder_.empty()) return {};
  }
  std::string folder = privateFolder_ + "/" + name;
  return g_mkdir_with_parents(folder.c_str(), 0700) == 0 ? folder : std::string();
}

void WebSandbox::startProbe() {
  if (probe_ || spawnFailure_) return;
  // The namespaces WebKit asks bubblewrap for, around the D-Bus proxy that
  // WebKit runs beside every sandboxed web process. The probe is spawned,
  // not forked: copying this process, with WebKit loaded, would cost the
  // start-up several milliseconds.
  probe_ = std::make_unique<Process>(
      kBubblewrap, std::vector<std::string>{"--die-with-parent", "--unshare-pid", "--unshare-uts",
                                            "--unshare-net", "--unshare-ipc", "--ro-bind", "/", "/", "--dev",
                                            "/dev", "--proc", "/proc", "--", kDBusProxy, "--version"});
  probe_->setStandardOutput(StreamMode::Null);
  probe_->setStandardError(StreamMode::Pipe);
  if (auto launched = probe_->launch(); !launched) {
    probe_.reset();
    const std::string& error = launched.reason();
    spawnFailure_ = std::string("The sandbox helper ") + kBubblewrap + " could not be started (" +
                    (g_utf8_validate(error.c_str(), -1, nullptr) ? error : "unknown error") + ").";
    return;
  }
  probeErrors_ = probe_->takeStandardError();
  probeDeadline_ = deadlineAfter(kProbeTimeoutSeconds);
}

std::optional<std::string> WebSandbox::probeResult() {
  startProbe();
  if (spawnFailure_) return spawnFailure_;
  if (!probeErrors_) return probeFailure_;

  const auto deadline = probeDeadline_;
  bool atEnd = false;
  std::optional<std::string> errors =
      probeErrors_->readToEnd(secondsLeft(deadline), kProbeErrorsKept, &atEnd);
  // Whatever more it writes is read and thrown away, so that it never
  // waits on the pipe.
  if (errors && !atEnd) PipeReader::drainElsewhere(std::move(probeErrors_));
  probeErrors_.reset();
  if (!errors || !probe_->waitForExit(secondsLeft(deadline))) {
    probe_->signalGroup(SIGKILL);
    probe_->waitUntilExit();
    probeFailure_ = "The sandbox helper " + std::string(kBubblewrap) + " did not finish within " +
                    std::to_string(static_cast<int>(kProbeTimeoutSeconds)) + " seconds.";
    return probeFailure_;
  }
  int status = probe_->terminationStatus();
  if (status == 0) return std::nullopt;
  // The tool's own words, when it had any.
  std::string said = lastLine(*errors);
  if (said.empty()) {
    said = "The sandbox helper " + std::string(kBubblewrap) +
           (status > 128 ? " was ended by signal " + std::to_string(status - 128)
                         : " ended with exit status " + std::to_string(status)) +
           ".";
  }
  probeFailure_ = said;
  return probeFailure_;
}

std::optional<std::string> WebSandbox::enable(WebKitWebContext* context,
                                              const std::vector<std::string>& folders) {
  if (enabled_) return std::nullopt;
  if (auto failure = probeResult()) return failure;
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  for (const auto& folder : folders) {
    if (homeThere() && mountable(folder))
      webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  }
  enabled_ = true;
  return std::nullopt;
}

}  // namespace tarsel::platform::gtk
