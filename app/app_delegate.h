// The application state: one object for the whole life of the process. It
// owns the window, the web view, the latest conversion run's engine process
// and the self-test options, and it is at once the application's, the web
// view's and the window's delegate and the page's message handler.
//
// Lives on the main thread. Objects that the platform keeps and calls later
// refer to it weakly and do nothing once it is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bundle.h"
#include "app/debug_info.h"
#include "app/desktop_notices.h"
#include "app/log_throttle.h"
#include "app/page_recovery.h"
#include "app/recent_documents.h"
#include "bridge/page.h"
#include "dropview/drop_web_view.h"
#include "engine/launcher.h"
#include "engine/query_slot.h"
#include "engine/run_record.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "selftest/options.h"

namespace tarsel::app {

inline constexpr char kAppName[] = "Tarsel Session Converter";

class AppDelegate : public platform::ApplicationHost,
                    public platform::WebViewHost,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // A quit request from outside that waits for a conversion goes ahead
  // anyway once the page has made no progress for this long: its calls are
  // in flight and none has completed, or its web process does not respond.
  static constexpr double kStalledPageSeconds = 10.0;

  // Timings that tests may shorten; the application uses the defaults.
  struct Timing {
    double watchdogSeconds = 180.0;
    double snapshotDelaySeconds = 0.6;
    // How long start-up waits for the engine's version before it goes on
    // with the bundle's own.
    double versionTimeoutSeconds = 3.0;
    // How long a quit from outside waits for a page that makes no progress.
    double stalledPageSeconds = kStalledPageSeconds;

    // How long a Pro Tools or install query may take before its engine is
    // ended and nothing is sent.
    double queryTimeoutSeconds = 15.0;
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
  std::string enginePath() const { return engine::enginePath(bundle_.root); }
  engine::Launcher launcher() const { return engine::Launcher{bundle_.root, test.plugins}; }

  // ---- platform roles
  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  bool decidePolicyForNavigation(const std::optional<std::string>& url) override;
  bool applicationShouldTerminateAfterLastWindowClosed() override;
  bool applicationShouldTerminate() override;
  bool windowShouldClose() override;
  void didReceiveScriptMessage(platform::ScriptMessage message) override;
  void webProcessTerminated() override;
  void pageRestrictionFailed(const std::string& reason) override;
  void webProcessResponsivenessChanged(bool responsive) override;

  void sandboxUnavailable(const std::string& reason) override;
  void applicationDidBecomeActive() override;
  void choose() override;
  // Loads the page again, with a fresh allowance of crash reloads.
  void reloadPage() override;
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
  // The exit call's text for a run asked for while a quit waits.
  static constexpr const char* kQuittingReason = "Not started: the application is quitting.";
  // A run request that does not start: its one exit call, with status -1.
  void refuseRun(int64_t id, std::string_view reason) const;
  void emit(int64_t id, std::string_view line) const;
  // A page that has just said "ready" hears of the latest run: one
  // resumeRun call, the run's kept event lines and, once it has ended, its
  // exit call. With no run so far, a page that `asked` hears resumeRun(null)
  // and any other nothing.
  void resumeRunForPage(bool asked) const;
  std::string engineVersion();
  void ptStatus() const;
  void installStatus() const;
  void reveal(const std::string& path);
  void saveReport(const std::string& name, std::string content);
  void confirmAnyway(const std::string& app, int64_t count);
  void selfTestReady();
  void selfTestIdle();
  void snapshotAndQuit();
  // The watchdog fired: the self-test ends now, whatever still runs.
  void selfTestTimedOut();
  // Names for the page, all text: one paths call. Once the page has them
  // they are recently used files.
  void addPaths(const std::vector<std::string>& paths);
  // Sessions of a launch for the page: one paths call, held until the page
  // is ready.
  void openSessions(std::vector<std::string> paths);
  void sendHeldSessions();
  // Sessions from the chooser or a drop: one paths call now.
  void addSessions(std::vector<std::string> paths);
  // One alert that lists names that could not be handed to the page.
  void tellRefusedNames(std::vector<std::string> names);
  // A run's engine was launched, the page reports the batch's progress,
  // and, on the main thread, the run has ended.
  void runStarted(const std::string& kind);
  void runProgress(int64_t done, int64_t total, double partial);
  void runEnded(int64_t id, const std::string& kind, int64_t status);
  // The page's counts of a run's sessions by how they ended.
  void runCounts(int64_t id, RunCounts counts) { notices_.runCounts(id, counts); }

  // What the log and the debug information hear of runs. No session path
  // is ever logged: only counts.
  void noteRunStarted(int64_t id, size_t arguments, const std::vector<std::string>& sessions);
  void noteRunNotStarted(int64_t id, const std::string& reason);
  void noteRunEnded(int64_t id, int64_t status, const std::string& errorTail);
  // Logs something the page asked for and did not get, within the
  // throttle's bounds.
  void noteRefusal(std::string message, std::vector<platform::LogField> fields,
                   platform::LogLevel level = platform::LogLevel::Warning);
  // A page message that is dropped, and why; returns nothing, so that a
  // check can end with it.
  void refuseMessage(const std::string& reason, std::vector<platform::LogField> fields = {});
  // The text of "Copy Debug Information".
  std::string debugInformation() const;

  // The conversion guard: true when the application may quit now.
  bool conversionGuard();
  // Whether a conversion run's engine is still running.
  bool conversionRunning() const;
  // Whether a conversion has not ended for the page yet: its engine runs,
  // or its exit call has not reached the page.
  bool conversionUnfinished() const;
  // Takes SIGTERM, SIGINT and SIGHUP as quit requests from now on.
  void watchQuitSignals();
  // A quit request from outside the application: quits now, or once the
  // running conversion has ended for the page, without an alert; or sooner,
  // once the page has stopped making progress.
  void quitRequested();

  const std::shared_ptr<bridge::Page>& page() const { return page_; }

 private:
  void installDropCallbacks();
  // Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page (app/page_zoom.cpp).
  void installZoomKeys();
  // Loads ui/index.html, with reads kept to the page folder.
  void loadPage();
  // Logs the start-up facts and gives them to the debug information and
  // the About dialog.
  void describeLaunch(const std::string& engineVersionText);
  void evaluateRowsThenSnapshot();
  void quitAfterConversion();
  // Whether the page has made no progress for the stalled-page time.
  bool pageStalled() const;
  void showUnresponsiveAlert();
  void endUnresponsiveAlert();
  // The page's file is not there, or can't be read (a folder removed under
  // the running application, a broken installation): said once, instead of
  // WebKit's error page.
  void pageMissing(const std::string& path);

  platform::Application& app_;
  Bundle bundle_;
  Timing timing_;
  std::shared_ptr<bridge::Page> page_;
  PageRecovery recovery_;
  bool waitingToQuit_ = false;
  // A quit from outside goes ahead past the conversion guard.
  bool quitForced_ = false;
  // The self-test's state line has been written (or is being made): it is
  // written once at most.
  bool stateLineTaken_ = false;
  // Conversions started whose end the page has not heard yet.
  int conversionsUnheard_ = 0;
  // Since when the web process does not respond; nothing while it does.
  std::optional<std::chrono::steady_clock::time_point> unresponsiveSince_;
  platform::AlertSheet unresponsiveAlert_ = 0;
  platform::AlertSheet pageMissingAlert_ = 0;
  // The page went away (a crash, or a new load) and has not said "ready"
  // since: sessions for it wait.
  bool pageGone_ = false;
  // The document (bridge::Page::documents()) that last said "ready".
  uint64_t readyDocument_ = UINT64_MAX;
  DesktopNotices notices_;
  RecentDocuments recent_;
  bool launched_ = false;  // the launch's own command line has been seen
  double zoom_ = 1.0;      // the page's zoom level
  // The page runs in its sandbox (no --no-sandbox on the command line).
  bool sandboxed_ = true;
  std::vector<std::vector<std::string>> heldSessions_;
  std::vector<std::string> heldRefusedNames_;
  // A chooser or save panel is open; while it is, no other opens.
  bool panelOpen_ = false;
  // The convert-anyway confirmation is open; while it is, no other opens.
  bool confirmationOpen_ = false;
  // A reveal is in flight; while it is, the page's other reveals do
  // nothing, as a second panel would not open.
  bool revealing_ = false;
  DebugInfo debugInfo_;
  LogThrottle refusals_;
  // At most one status query of each kind at a time (engine/queries.cpp).
  std::shared_ptr<engine::QuerySlot> proToolsQueries_ = engine::QuerySlot::create();
  std::shared_ptr<engine::QuerySlot> installQueries_ = engine::QuerySlot::create();
  // The answer to the version query that launching began; valid until
  // start-up takes it (engine/queries.cpp).
  std::future<std::optional<std::string>> versionAnswer_;
  // The latest run as the page was told of it (engine/run_record.h).
  std::shared_ptr<engine::RunRecord> runRecord_ = std::make_shared<engine::RunRecord>();
};

}  // namespace tarsel::app
