// The application object on GTK 3: the event loop, the one quit path, the
// menu's actions and activation.
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/gtk/gtk_about.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_facts.h"
#include "platform/gtk/gtk_inhibit.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_page_confinement.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_recent.h"
#include "platform/gtk/gtk_session.h"
#include "platform/gtk/gtk_shortcuts.h"
#include "platform/gtk/gtk_theme.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/gtk_workspace.h"
#include "platform/gtk/gtk_zoom.h"
#include "platform/standard_output.h"

namespace tarsel::platform::gtk {
namespace {

class GtkApp : public Application, public WindowOwner {
 public:
  GtkApp(int argc, char** argv, std::string name, bool unique, std::unique_ptr<WebSandbox> sandbox)
      : name_(std::move(name)),
        arguments_(argv, argv + argc),
        sandbox_(std::move(sandbox)),
        dialogs_(portal_),
        workspace_(portal_),
        session_(unique, sessionCallbacks()) {
    actions_ = Ref<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    accels_ = Ref<GtkAccelGroup>::adopt(gtk_accel_group_new());
  }

  void setHost(ApplicationHost* host) override { host_ = host; }

  int run() override {
    std::vector<char*> argv;
    for (auto& a : arguments_)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    return session_.run(static_cast<int>(arguments_.size()), argv.data());
  }

  void terminate() override {
    if (quitting_ || !host_) return;
    if (!host_->applicationShouldTerminate()) return;
    quitting_ = true;
    // A dialog still open would wait for an answer nobody gives, and a
    // modal one's nested loop would keep the main loop from ending.
    dialogs_.endAll();
    if (window_) window_->saveFrame();
    session_.quit();
  }

  void setMainMenu(const MainMenu& menu) override {
    menu_ = menu;
    addMenuActions(G_ACTION_MAP(actions_.get()), accels_.get(), menu,
                   [this](MenuAction action) { perform(action); });
  }

  void orderFrontStandardAboutPanel() override { about_.present(window_ ? window_->window() : nullptr); }
  void setAboutPanel(const AboutPanel& panel) override { about_.setPanel(panel); }

  void setShortcuts(const Shortcuts& shortcuts) override {
    shortcuts_.setShortcuts(shortcuts);
    addAction(G_ACTION_MAP(actions_.get()), accels_.get(), "shortcuts", shortcuts.openKey,
              [this] { shortcuts_.present(window_ ? window_->window() : nullptr); });
  }

  void setPageZoomKeys(std::function<void(ZoomStep)> zoom) override { connectZoomKeys(accels_.get(), zoom); }

  DesktopFacts desktopFacts() const override { return currentDesktopFacts(); }

  // The desktop has no hiding of whole applications; the window is
  // minimised instead.
  void hide() override {
    if (window_) window_->miniaturize();
  }

  std::unique_ptr<WebView> createWebView(const WebViewConfig& config, std::shared_ptr<WebViewHost> host,
                                         DragDestination& drop) override {
    auto view = createGtkWebView(config, std::move(host), drop, *sandbox_);
    webView_ = view.get();
    return view;
  }

  std::unique_ptr<Window> createWindow(const WindowConfig& config, WebView& content) override {
    // The web view has started its web process by now.
    loadDesktopTheme();
    GtkWidget* menubar = menu_ ? buildMenuBar(*menu_, name_, G_ACTION_MAP(actions_.get()),
                                              [this] {
                                                if (window_) gtk_window_present(window_->window());
                                              })
                               : nullptr;
    auto w = std::make_unique<GtkWindowImpl>(*this, config, content, menubar);
    gtk_window_add_accel_group(w->window(), accels_.get());
    gtk_widget_insert_action_group(GTK_WIDGET(w->window()), "app", G_ACTION_GROUP(actions_.get()));
    session_.addWindow(w->window());
    window_ = w.get();
    dialogs_.mainWindow = w->window();
    workspace_.parentWindow = w->window();
    return w;
  }

  Dialogs& dialogs() override { return dialogs_; }
  Workspace& workspace() override { return workspace_; }

  bool isActive() const override {
    bool active = false;
    Owned<GList, g_list_free> windows(gtk_window_list_toplevels());
    for (GList* l = windows.get(); l; l = l->next)
      active = active || gtk_window_is_active(GTK_WINDOW(l->data));
    return active;
  }

  void postNotification(const std::string& id, const std::string& title, const std::string& body) override {
    session_.notify(id, title, body);
  }
  void withdrawNotification(const std::string& id) override { session_.withdraw(id); }

  uint32_t inhibitLogoutAndSuspend(const std::string& reason) override {
    return inhibitor_.inhibit(window_ ? window_->window() : nullptr, reason);
  }
  void uninhibit(uint32_t cookie) override { inhibitor_.uninhibit(cookie); }

  void setLauncherEntry(const LauncherEntry& entry) override { session_.setLauncherEntry(entry); }

  // The urgency hint: the desktop marks the window in its task bar or dock.
  void requestUserAttention() override {
    if (window_) gtk_window_set_urgency_hint(window_->window(), TRUE);
  }
  void cancelUserAttentionRequest() override {
    if (window_) gtk_window_set_urgency_hint(window_->window(), FALSE);
  }

  void noteNewRecentDocument(const std::string& path, const std::string& mimeType) override {
    recent_.add(path, mimeType);
  }

  // ---- WindowOwner
  ApplicationHost* host() const override { return host_; }

  // Activation: the application is active while one of its windows is.
  void windowActivityChanged() override {
    if (activityCheck_) return;
    activityCheck_.reset(g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkApp*>(data);
          self->activityCheck_.release();
          bool active = self->isActive();
          if (active && !self->active_) {
            self->active_ = true;
            if (self->host_) self->host_->applicationDidBecomeActive();
          } else if (!active) {
            self->active_ = false;
          }
          return G_SOURCE_REMOVE;
        },
        this));
  }

 private:
  DesktopSession::Callbacks sessionCallbacks() {
    DesktopSession::Callbacks c;
    c.beforeStartup = [this] {
      if (host_) host_->applicationWillFinishLaunching();
      // GTK has read its own options already.
      int argc = 0;
      char* none[] = {nullptr};
      char** argv = none;
      if (!initGtkDark(argc, argv)) {
        // In place of GTK's own "cannot open display: ", which names no
        // display when there is none. Written straight to standard error:
        // with --verbose descriptor 2 is the escaper's pipe, whose thread
        // would not get to it before the _exit.
        std::string sentence = "tarsel-session-converter: " + noDisplaySentence() + "\n";
        writeAll(standardError(), sentence);
        // As GTK would end it, but without atexit handlers that other
        // threads may still need.
        ::_exit(1);
      }
    };
    c.startup = [this] {
      installDarkVariant();
      // Launching finishes once the event loop runs, after this launch's
      // own command line.
      launched_.reset(g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkApp*>(data);
            self->launched_.release();
            if (self->host_) self->host_->applicationDidFinishLaunching();
            return G_SOURCE_REMOVE;
          },
          this, nullptr));
    };
    c.commandLine = [this](const std::vector<std::string>& arguments, const std::string& cwd) {
      if (host_) host_->applicationDidReceiveCommandLine(arguments, cwd);
    };
    c.activate = [this] {
      if (window_) window_->makeKeyAndOrderFront();
    };
    c.notificationClicked = [this] {
      if (window_) window_->presentOrAskForAttention();
    };
    return c;
  }

  void perform(MenuAction action) {
    if (auto command = editCommandOf(action)) {
      if (webView_) webView_->performEditingCommand(*command);
      return;
    }
    switch (action) {
      case MenuAction::About:
        orderFrontStandardAboutPanel();
        break;
      case MenuAction::Hide:
        hide();
        break;
      case MenuAction::Quit:
        terminate();
        break;
      case MenuAction::Choose:
        if (host_) host_->choose();
        break;
      case MenuAction::Reload:
        if (host_) host_->reloadPage();
        break;
      case MenuAction::Close:
        if (window_) window_->performClose();
        break;
      case MenuAction::Minimize:
        if (window_) window_->miniaturize();
        break;
      default:  // the editing actions, above
        break;
    }
  }

  std::string name_;
  std::vector<std::string> arguments_;  // without GTK's own options
  std::unique_ptr<WebSandbox> sandbox_;
  ApplicationHost* host_ = nullptr;
  std::optional<MainMenu> menu_;
  Ref<GSimpleActionGroup> actions_;
  Ref<GtkAccelGroup> accels_;
  GtkWindowImpl* window_ = nullptr;
  WebView* webView_ = nullptr;
  GtkDialogs dialogs_;
  GtkWorkspace workspace_;
  AboutDialog about_;
  ShortcutsWindow shortcuts_;
  bool quitting_ = false;
  bool active_ = false;
  OwnedSource activityCheck_;
  OwnedSource launched_;
  // After the dialogs and the workspace, which hand it their requests: it
  // goes first, and with it every request still waiting, so that no late
  // answer reaches them.
  Portal portal_;
  LogoutInhibitor inhibitor_;
  RecentFiles recent_;
  // Last: its callbacks use the members above.
  DesktopSession session_;
};

}  // namespace

std::unique_ptr<Application> createApplication(int& argc, char**& argv, const std::string& appName,
                                               bool unique, bool sandboxed) {
  settleTemporaryFolder();
  // The sandbox's probe runs beside the whole start-up; it is done by the
  // time the web view needs its answer.
  auto sandbox = std::make_unique<WebSandbox>();
  if (sandboxed) {
    sandbox->settleFolders();
    sandbox->startProbe();
  }
  // WM_CLASS is made of these two, and the Wayland app_id of the first.
  // The name is set before GTK reads --name; GDK would make the class from
  // it with a capital letter, so the class is set after GTK has read its
  // options: a --class given there still wins.
  g_set_prgname(kApplicationId);
  g_set_application_name(appName.c_str());
  gtk_parse_args(&argc, &argv);
  gdk_set_program_class(kApplicationId);
  return std::make_unique<GtkApp>(argc, argv, appName, unique, std::move(sandbox));
}

}  // namespace tarsel::platform::gtk
