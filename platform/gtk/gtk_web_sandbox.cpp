#include "platform/gtk/gtk_web_sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/gtk/gtk_private_folder.h"

namespace tarsel::platform::gtk {
namespace {

// WebKit starts its two helpers by these paths, fixed when it was built.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDBusProxy = "/usr/bin/xdg-dbus-proxy";

// A probe that has not ended by then never will.
constexpr guint kProbeTimeoutMs = 10000;

// The last line a helper wrote on its standard error, as text for the user;
// empty when it wrote none.
std::string lastLine(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string_view text(data ? data : "", size);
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

// Makes GLib settle on its own default for the folder `variable` names,
// when that folder could never be one, and puts the variable back.
void settleFolder(const char* variable, const gchar* (*folder)()) {
  const char* value = g_getenv(variable);
  if (!value || !*value || canBeFolder(value)) return;
  std::string kept = value;
  g_unsetenv(variable);
  (void)folder();
  g_setenv(variable, kept.c_str(), TRUE);
}

struct ProbeAnswer {
  bool done = false;
  bool timedOut = false;
  Owned<GBytes, g_bytes_unref> errors;
};

}  // namespace

WebSandbox::~WebSandbox() {
  // A probe nobody waited for is not needed any more.
  if (probe_ && g_subprocess_get_identifier(probe_.get())) g_subprocess_force_exit(probe_.get());
  if (!runtimeFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(runtimeFolder_, ec);
  }
}

// WebKit mounts folders below the user's cache, configuration and data
// folders into the sandbox (fonts, themes, caches) as GLib reports them,
// passing over those that are missing; a path through a plain file stops
// bubblewrap, and with it the whole application. GLib settles on its
// default for such a folder, where the application could keep nothing
// anyway. The D-Bus proxy's socket goes into the runtime folder, whose name
// WebKit takes as UTF-8: where it is not, or cannot be a folder, GLib
// settles on a private one made for the purpose.
void WebSandbox::settleFolders() {
  settleFolder("XDG_CACHE_HOME", g_get_user_cache_dir);
  settleFolder("XDG_CONFIG_HOME", g_get_user_config_dir);
  settleFolder("XDG_DATA_HOME", g_get_user_data_dir);
  // Without the variable GLib takes the cache folder.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  bool set = runtime && *runtime;
  const char* folder = set ? runtime : g_get_user_cache_dir();
  if (g_utf8_validate(folder, -1, nullptr) && canBeFolder(folder)) return;
  std::string reason;
  runtimeFolder_ = makePrivateFolder(reason);
  if (runtimeFolder_.empty()) return;
  std::string kept = set ? runtime : "";
  g_setenv("XDG_RUNTIME_DIR", runtimeFolder_.c_str(), TRUE);
  (void)g_get_user_runtime_dir();
  if (set)
    g_setenv("XDG_RUNTIME_DIR", kept.c_str(), TRUE);
  else
    g_unsetenv("XDG_RUNTIME_DIR");
}

void WebSandbox::startProbe() {
  if (probe_ || spawnFailure_) return;
  // The namespaces WebKit asks bubblewrap for, around the D-Bus proxy that
  // WebKit runs beside every sandboxed web process.
  const char* const argv[] = {kBubblewrap,
                              "--die-with-parent",
                              "--unshare-pid",
                              "--unshare-uts",
                              "--unshare-net",
                              "--unshare-ipc",
                              "--ro-bind",
                              "/",
                              "/",
                              "--dev",
                              "/dev",
                              "--proc",
                              "/proc",
                              "--",
                              kDBusProxy,
                              "--version",
                              nullptr};
  OwnedError error;
  probe_ = Ref<GSubprocess>::adopt(g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      error.out()));
  if (!probe_) {
    std::string detail =
        error && g_utf8_validate(error->message, -1, nullptr) ? error->message : "unknown error";
    spawnFailure_ =
        std::string("The sandbox helper ") + kBubblewrap + " could not be started (" + detail + ").";
  }
}

std::optional<std::string> WebSandbox::probeResult() {
  startProbe();
  if (spawnFailure_) return spawnFailure_;

  // The wait has a main context of its own, so that nothing else of the
  // application runs meanwhile.
  Owned<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  ProbeAnswer answer;
  auto cancel = Ref<GCancellable>::adopt(g_cancellable_new());
  g_subprocess_communicate_async(
      probe_.get(), nullptr, cancel.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<ProbeAnswer*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(source), result, nullptr, answer->errors.out(), nullptr);
        answer->done = true;
      },
      &answer);
  Owned<GSource, g_source_unref> timer(g_timeout_source_new(kProbeTimeoutMs));
  g_source_set_callback(
      timer.get(),
      [](gpointer data) -> gboolean {
        static_cast<ProbeAnswer*>(data)->timedOut = true;
        return G_SOURCE_REMOVE;
      },
      &answer, nullptr);
  g_source_attach(timer.get(), context.get());
  while (!answer.done && !answer.timedOut)
    g_main_context_iteration(context.get(), TRUE);
  if (!answer.done) {
    g_subprocess_force_exit(probe_.get());
    g_cancellable_cancel(cancel.get());
    while (!answer.done)
      g_main_context_iteration(context.get(), TRUE);
  }
  g_source_destroy(timer.get());
  g_main_context_pop_thread_default(context.get());

  if (answer.timedOut)
    return "The sandbox helper " + std::string(kBubblewrap) + " did not finish within " +
           std::to_string(kProbeTimeoutMs / 1000) + " seconds.";
  if (g_subprocess_get_successful(probe_.get())) return std::nullopt;
  std::string detail = lastLine(answer.errors.get());
  if (detail.empty()) {
    if (g_subprocess_get_if_signaled(probe_.get()))
      detail = "it was ended by signal " + std::to_string(g_subprocess_get_term_sig(probe_.get()));
    else
      detail = "exit status " + std::to_string(g_subprocess_get_exit_status(probe_.get()));
  }
  return "The sandbox could not be started (" + detail + ").";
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
