// WebKit's sandbox for web processes: bubblewrap gives each one mount, PID,
// network and IPC namespaces of its own, with only the folders granted here
// and WebKit's own set, and its D-Bus traffic goes through xdg-dbus-proxy.
//
// WebKit aborts the whole application when a sandboxed web process cannot
// start, so the sandbox is tried out first: a probe starts bubblewrap as
// WebKit does, as early as possible, and the web context is sandboxed only
// when the probe has shown that it works here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/deadline.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/process.h"

namespace tarsel::platform::gtk {

class WebSandbox {
 public:
  WebSandbox() = default;
  ~WebSandbox();
  WebSandbox(const WebSandbox&) = delete;
  WebSandbox& operator=(const WebSandbox&) = delete;

  // Before any other thread runs, and before GLib is asked for the user's
  // folders: makes GLib settle on folders the sandbox can start with (see
  // the .cpp file). The environment stays as it was.
  void settleFolders();

  // Starts the probe in the background, once; it needs no display.
  void startProbe();

  // Sandboxes every web process of `context` from now on, with `folders`
  // mounted read-only, once the probe has succeeded. Must come before the
  // context has started any web process. Nothing when the sandbox is on;
  // otherwise why it cannot be (what its helper said, or a sentence for the
  // user), and the context is left as it was.
  std::optional<std::string> enable(WebKitWebContext* context, const std::vector<std::string>& folders);

 private:
  // Waits for the probe's end, the first time; its failure, if any.
  std::optional<std::string> probeResult();

  // GLib's folder for `variable`, settled on one the sandbox can start with.
  void settleFolder(const char* variable, const char* underHome, const gchar* (*folder)());
  static void settleOn(const char* variable, const std::string& chosen, const gchar* (*folder)());
  // A folder of its own below privateFolder_, made on first use; empty when
  // none can be made.
  std::string privateFolder(const std::string& name);

  // The folder made for WebKit's folders, if one had to be.
  std::string privateFolder_;
  std::unique_ptr<Process> probe_;
  // Until the probe has been waited for.
  std::unique_ptr<PipeReader> probeErrors_;
  Clock::time_point probeDeadline_;
  std::optional<std::string> probeFailure_;
  std::optional<std::string> spawnFailure_;
  bool enabled_ = false;
};

}  // namespace tarsel::platform::gtk
