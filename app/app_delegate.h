// The application state: one object for the whole life of the process. It
// owns the window, the web view, the latest conversion run's engine process
// and the self-test options, and it is at once the application's, the web
// view's and the window's delegate and the page's message handler.
//
// Lives on the main thread. Objects that the platform keeps and calls later
// refer to it weakly and do nothing once it is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bundle.h"
#include "app/desktop_notices.h"
#include "app/page_recovery.h"
#include "bridge/page.h"
#include "dropview/drop_web_view.h"
#include "engine/launcher.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "selftest/options.h"

namespace tarsel::app {

class AppDelegate : public platform::ApplicationHost,
                    public platform::WebViewHost,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // Timings that tests may shorten; the application uses the defaults.
  struct Timing {
    double watchdogSeconds = 180.0;
    double snapshotDelaySeconds = 0.6;
    // How long start-up waits for the engine's version before it goes on
    // with the bundle's own.
    double versionTimeoutSeconds = 3.0;
  };

  AppDelegate(platform::Application& application, Bundle bundle, const std::vector<std::string>& arguments,
              Timing timing);
  AppDelegate(platform::Application& application, Bundle bundle, const std::vector<std::string>& arguments)
      : AppDelegate(application, std::move(bundle), arguments, Timing{}) {}
  ~AppDelegate() override;

  // ---- fields
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<dropview::DropWebView> web;
  std::shared_ptr<platform::Process> engine;
  std::string engineKind;
  selftest::SelfTest test;
  const std::string lang = "en";
  const std::string resources;
  bool pageReady = false;

  // ---- derived
  std::string uiDir() const { return resources + "/ui"; }
  std::string version() const;
  std::string enginePath() const { return launcher().enginePath(); }
  engine::Launcher launcher() const { return engine::Launcher{bundle_.root, test.plugins}; }

  // ---- platform roles
  void applicationDidFinishLaunching() override;
  bool decidePolicyForNavigation(const std::optional<std::string>& url) override;
  bool applicationShouldTerminateAfterLastWindowClosed() override;
  bool applicationShouldTerminate() override;
  bool windowShouldClose() override;
  void didReceiveScriptMessage(const platform::ScriptMessage& message) override;
  void webProcessTerminated() override;
  void pageRestrictionFailed(const std::string& reason) override;
  void sandboxUnavailable(const std::string& reason) override;
  void applicationDidBecomeActive() override;
  void choose() override;
  void applicationDidReceiveCommandLine(const std::vector<std::string>& arguments,
                                        const std::string& workingDirectory) override;

  // ---- operations
  void buildMenu();
  static platform::MainMenu mainMenu();
  void js(std::string script) const { page_->js(std::move(script)); }
  std::shared_ptr<platform::Process> engineProcess(const std::vector<std::string>& args) const {
    return launcher().engineProcess(args);
  }
  void run(int64_t id, const std::vector<std::string>& args, const std::vector<std::string>& paths);
  void emit(int64_t id, std::string_view line) const;
  std::string engineVersion() const;
  void ptStatus() const;
  void installStatus() const;
  void reveal(const std::string& path);
  void saveReport(const std::string& name, const std::string& content);
  void confirmAnyway(const std::string& app, int64_t count);
  void selfTestReady();
  void selfTestIdle();
  void snapshotAndQuit();
  // Sessions of a launch for the page: one paths call, held until the page
  // is ready.
  void openSessions(const std::vector<std::string>& paths);
  void sendHeldSessions();
  // A run's engine was launched, and, on the main thread, has ended.
  void runStarted(const std::string& kind);
  void runEnded(const std::string& kind, int64_t status);

  // The conversion guard: true when the application may quit now.
  bool conversionGuard();
  // Whether a conversion run's engine is still running.
  bool conversionRunning() const;
  // Takes SIGTERM, SIGINT and SIGHUP as quit requests from now on.
  void watchQuitSignals();
  // A quit request from outside the application: quits now, or once the
  // running conversion has ended, without an alert.
  void quitRequested();

  const std::shared_ptr<bridge::Page>& page() const { return page_; }

 private:
  void installDropCallbacks();
  // Loads ui/index.html, with reads kept to the page folder.
  void loadPage();
  void evaluateRowsThenSnapshot();
  void quitAfterConversion();

  platform::Application& app_;
  Bundle bundle_;
  Timing timing_;
  std::shared_ptr<bridge::Page> page_;
  PageRecovery recovery_;
  bool waitingToQuit_ = false;
  DesktopNotices notices_;
  bool launched_ = false;  // the launch's own command line has been seen
  // The page runs in its sandbox (no --no-sandbox on the command line).
  bool sandboxed_ = true;
  std::vector<std::vector<std::string>> heldSessions_;
};

}  // namespace tarsel::app
