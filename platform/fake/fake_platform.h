// An in-memory desktop for unit tests: it records what the core asks of it
// and lets a test answer dialogs, post page messages and drive drags.
// Completions arrive through the real main queue, as they would from the
// toolkit, so tests pump the main loop to see them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarsel::platform::fake {

class FakeWebView : public WebView {
 public:
  FakeWebView(WebViewConfig config, std::shared_ptr<WebViewHost> host, DragDestination& drop)
      : config(std::move(config)), host(std::move(host)), drop(&drop) {}

  void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
  void evaluateJavaScript(const std::string& script,
                          std::function<void(const ScriptValue&)> completion) override;
  std::optional<std::string> url() const override { return currentUrl; }
  void loadFileURL(const std::string& fileUrl) override;
  void takeSnapshot(std::function<void(std::optional<std::string> png)> completion) override;
  void performEditingCommand(EditCommand command) override { editingCommands.push_back(command); }
  void setDocumentGoneHandler(std::function<void()> handler) override {
    documentGoneHandler = std::move(handler);
  }
  void setZoomLevel(double level) override { zoomLevel = level; }
  void showNotice(const std::string& text) override { notice = text; }
  // As a crash, without telling the host.
  void terminateWebProcess() override {
    ++terminations;
    currentUrl.reset();
    responsive = true;
    documentGone();
  }

  // Posts a page message as the page would.
  void postMessage(const std::string& bodyJson);
  // Completes the first `count` held evaluations (all with none), in the
  // order they were made, through the main queue; gives how many it released.
  size_t releaseCompletions(size_t count = SIZE_MAX);
  // The document goes away, as on a crash or a reload; held completions
  // stay held.
  void documentGone() {
    if (documentGoneHandler) documentGoneHandler();
  }
  // Asks the navigation policy, as a navigation of the page would.
  bool navigate(const std::optional<std::string>& target) { return host->decidePolicyForNavigation(target); }
  // The web process crashes: the page is gone until the next load.
  void crash() {
    currentUrl.reset();
    host->webProcessTerminated();
  }
  // The web process stops answering, or answers again.
  void setResponsive(bool answers) {
    responsive = answers;
    host->webProcessResponsivenessChanged(answers);
  }

  WebViewConfig config;
  std::shared_ptr<WebViewHost> host;
  DragDestination* drop;
  std::optional<std::string> currentUrl;
  // Every location the view was asked to load, in order.
  std::vector<std::string> loads;
  // What the view shows in place of the page; a load takes it away.
  std::string notice;
  // When set, the page's reads cannot be restricted: loads are refused with
  // this reason.
  std::optional<std::string> restrictionFailure;
  // When set, the sandbox cannot start: loads of a sandboxed view are
  // refused with this reason.
  std::optional<std::string> sandboxFailure;
  // Every script evaluated, in order, with or without a completion.
  std::vector<std::string> scripts;
  std::vector<EditCommand> editingCommands;
  double zoomLevel = 1;
  // The result of an evaluation that has a completion; none by default.
  std::function<ScriptValue(const std::string& script)> evaluator;
  // While true, the completions of evaluations wait in heldCompletions until
  // the test releases them, as for a page that falls behind.
  bool holdCompletions = false;
  std::deque<std::function<void()>> heldCompletions;
  std::function<void()> documentGoneHandler;
  std::optional<std::string> snapshotPng = std::string("\x89PNG\r\n\x1a\n", 8);
  bool responsive = true;
  int terminations = 0;
  int snapshots = 0;
};

class FakeWindow : public Window {
 public:
  explicit FakeWindow(WindowConfig config) : config(std::move(config)) {}
  void center() override { calls.push_back("center"); }
  void setFrameAutosaveName(const std::string& name) override {
    autosaveName = name;
    calls.push_back("autosave");
  }
  void makeKeyAndOrderFront() override { calls.push_back("makeKeyAndOrderFront"); }
  void orderFrontRegardless() override { calls.push_back("orderFrontRegardless"); }
  void performClose() override { calls.push_back("performClose"); }
  void miniaturize() override { calls.push_back("miniaturize"); }
  void announce(const std::string& text) override { announcements.push_back(text); }

  WindowConfig config;
  std::string autosaveName;
  std::vector<std::string> calls;
  std::vector<std::string> announcements;
};

class FakeDialogs : public Dialogs {
 public:
  // Each dialog's completion as the test calls it: the first call ends the
  // dialog, as an answer from the user does; later calls do nothing.
  struct OpenPanel {
    OpenPanelOptions options;
    std::function<void(std::optional<std::vector<std::string>>)> completion;
    std::shared_ptr<bool> ended;
    bool open() const { return !*ended; }
  };
  struct SavePanel {
    std::string suggestedName;
    std::function<void(std::optional<std::string>)> completion;
    std::shared_ptr<bool> ended;
    bool open() const { return !*ended; }
  };
  struct Alert {
    AlertSpec spec;
    std::function<void(int)> completion;
    std::shared_ptr<bool> ended;
    bool open() const { return !*ended; }
  };

  void beginOpenPanel(Window&, const OpenPanelOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> completion) override;
  void beginSavePanel(Window&, const std::string& suggestedName,
                      std::function<void(std::optional<std::string>)> completion) override;
  // Sheets are named by their place in `alerts`, counted from 1.
  AlertSheet beginAlertSheet(Window&, const AlertSpec& alert, std::function<void(int)> completion) override;
  void endAlertSheet(AlertSheet sheet) override;
  // Answers with modalResponse at once; with modalRunsLoop, runs the main
  // loop instead until endModal() or endAll() ends the alert (or 30 s have
  // passed: then kAlertDismissed, and modalTimedOut is set).
  int runModalAlert(const AlertSpec& alert) override;

  // The user answers the modal alert that runs now.
  void endModal(int response);
  // Every dialog still open ends as when the application quits under it:
  // sheets and panels get a dismissal, a running modal alert returns.
  void endAll();
  size_t openCount() const;

  std::vector<OpenPanel> openPanels;
  std::vector<SavePanel> savePanels;
  std::vector<Alert> alerts;
  std::vector<AlertSpec> modalAlerts;
  int modalResponse = 0;
  bool modalRunsLoop = false;
  bool modalRunning = false;
  bool modalTimedOut = false;
  // How the last modal alert ended: its response.
  std::optional<int> modalEnded;
};

class FakeWorkspace : public Workspace {
 public:
  void activateFileViewerSelecting(const std::vector<std::string>& paths,
                                   std::function<void()> done) override {
    revealed.push_back(paths);
    if (answerReveals)
      done();
    else
      pendingReveals.push_back(std::move(done));
  }
  std::vector<std::vector<std::string>> revealed;
  // false: each reveal waits until the test runs its completion from
  // pendingReveals, as a file manager that is slow to answer.
  bool answerReveals = true;
  std::vector<std::function<void()>> pendingReveals;
};

class FakeApplication : public Application {
 public:
  void setHost(ApplicationHost* h) override { host = h; }
  // Begins launching, hands over the launch's own command line, when the
  // test gave one, then finishes launching at once and returns; the test
  // drives the rest.
  int run() override {
    host->applicationWillFinishLaunching();
    if (!launchArguments.empty()) host->applicationDidReceiveCommandLine(launchArguments, launchDirectory);
    host->applicationDidFinishLaunching();
    return 0;
  }
  // Once the host agrees, the application has quit: every dialog still
  // open ends, and later requests change nothing.
  void terminate() override;
  void setMainMenu(const MainMenu& menu) override { mainMenu = menu; }
  void orderFrontStandardAboutPanel() override { ++aboutPanels; }
  void setAboutPanel(const AboutPanel& panel) override { aboutPanel = panel; }
  void setShortcuts(const Shortcuts& s) override { shortcuts = s; }
  void setPageZoomKeys(std::function<void(ZoomStep)> zoom) override { pageZoomKeys = std::move(zoom); }
  DesktopFacts desktopFacts() const override { return facts; }
  void hide() override { ++hides; }

  std::unique_ptr<WebView> createWebView(const WebViewConfig& config, std::shared_ptr<WebViewHost> h,
                                         DragDestination& drop) override;
  std::unique_ptr<Window> createWindow(const WindowConfig& config, WebView& content) override;
  Dialogs& dialogs() override { return dialogs_; }
  Workspace& workspace() override { return workspace_; }

  bool isActive() const override { return active; }
  void postNotification(const std::string& id, const std::string& title, const std::string& body) override {
    notifications.push_back({id, title, body});
  }
  void withdrawNotification(const std::string& id) override { withdrawnNotifications.push_back(id); }
  uint32_t inhibitLogoutAndSuspend(const std::string& reason) override {
    inhibitReasons.push_back(reason);
    return inhibitCookie;
  }
  void uninhibit(uint32_t cookie) override { uninhibitedCookies.push_back(cookie); }
  void setLauncherEntry(const LauncherEntry& entry) override { launcherEntries.push_back(entry); }
  void requestUserAttention() override {
    ++attentionRequests;
    wantsAttention = true;
  }
  void cancelUserAttentionRequest() override { wantsAttention = false; }
  void noteNewRecentDocument(const std::string& path, const std::string& mimeType) override {
    recentDocuments.push_back({path, mimeType});
  }

  // The user closes the window: the close guard decides, and a closed window
  // ends the application.
  void closeWindow();

  FakeDialogs& fakeDialogs() { return dialogs_; }
  FakeWorkspace& fakeWorkspace() { return workspace_; }

  ApplicationHost* host = nullptr;
  std::optional<MainMenu> mainMenu;
  FakeWebView* webView = nullptr;
  // Given to each web view made from now on (see FakeWebView).
  std::optional<std::string> restrictionFailure;
  std::optional<std::string> sandboxFailure;
  FakeWindow* window = nullptr;
  bool windowClosed = false;
  bool terminated = false;
  int terminateRequests = 0;
  int aboutPanels = 0;
  std::optional<AboutPanel> aboutPanel;
  std::optional<Shortcuts> shortcuts;
  // What the zoom keys call; a test presses them by calling it.
  std::function<void(ZoomStep)> pageZoomKeys;
  // What desktopFacts gives.
  DesktopFacts facts{{{"Toolkit", "1.2.3"}}, "Test OS 1", "X11", "Test Desktop", "off"};
  int hides = 0;
  // The command line run() hands over first; none when empty.
  std::vector<std::string> launchArguments;
  std::string launchDirectory;
  // Whether a window of the application is active; a test sets it.
  bool active = false;
  struct Notification {
    std::string id, title, body;
  };
  std::vector<Notification> notifications;
  std::vector<std::string> withdrawnNotifications;
  std::vector<std::string> inhibitReasons;
  // What the next inhibition gives; 0 plays a desktop without one.
  uint32_t inhibitCookie = 7;
  std::vector<uint32_t> uninhibitedCookies;
  // Every launcher entry set, in order.
  std::vector<LauncherEntry> launcherEntries;
  int attentionRequests = 0;
  bool wantsAttention = false;
  struct RecentDocument {
    std::string path, mimeType;
    bool operator==(const RecentDocument&) const = default;
  };
  std::vector<RecentDocument> recentDocuments;

 private:
  FakeDialogs dialogs_;
  FakeWorkspace workspace_;
};

// Drag data that a test makes up.
class FakeDraggingInfo : public DraggingInfo {
 public:
  explicit FakeDraggingInfo(std::optional<std::vector<std::string>> files) : files_(std::move(files)) {}
  std::optional<std::vector<std::string>> readFileURLs() const override {
    ++reads;
    return files_;
  }
  mutable int reads = 0;

 private:
  std::optional<std::vector<std::string>> files_;
};

}  // namespace tarsel::platform::fake
