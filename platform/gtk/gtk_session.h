// The application's place in the desktop session: the GtkApplication that
// keeps it to one instance on the session bus and hands it later launches,
// and through which it posts notifications and shows progress on its
// launcher icon.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// The session bus the running application is registered on, for the
// backend's own calls: connected before the event loop runs, so that no
// call waits for it. Null when there is none (no session bus, or the
// application does not run yet).
GDBusConnection* sessionBus();

class DesktopSession {
 public:
  struct Callbacks {
    // In the instance that runs the application, before GTK opens the
    // display.
    std::function<void()> beforeStartup;
    // There, once GTK is ready; the event loop follows.
    std::function<void()> startup;
    // A launch's arguments (program path first) and working folder (empty
    // when unknown): this launch's own first, then each later launch.
    std::function<void(const std::vector<std::string>&, const std::string&)> commandLine;
    // The desktop asks to bring the application forward.
    std::function<void()> activate;
    // The user clicked one of its notifications.
    std::function<void()> notificationClicked;
  };

  // `unique`: one instance on the session bus, to which later launches go.
  DesktopSession(bool unique, Callbacks callbacks);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Runs until quit() in the instance that runs the application; a later
  // launch hands its command line over and returns its status at once.
  int run(int argc, char** argv);
  void quit();

  void addWindow(GtkWindow* window);
  void notify(const std::string& id, const std::string& title, const std::string& body);
  void withdraw(const std::string& id);
  // Docks and task bars hear of it through the LauncherEntry signal.
  void setLauncherEntry(const LauncherEntry& entry);

 private:
  void create(GApplicationFlags flags);
  GApplication* application() const { return G_APPLICATION(app_.get()); }
  // The application's signals.
  int commandLine(GApplicationCommandLine* line);
  void activate();
  // The action's activation.
  void presentWindow(GVariant* parameter);

  Callbacks callbacks_;
  bool unique_;
  Ref<GtkApplication> app_;
};

}  // namespace tarsel::platform::gtk
