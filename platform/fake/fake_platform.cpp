/*
 * Plays the toolkit's side of the desktop: a request is recorded in a public list, then answered
 * from a preset value, by the test, or by a refusal sent to the host. Evaluations and snapshots
 * complete through postToMain, while a dialog's completion runs directly inside the call that ends
 * it. The create methods hand ownership to the caller and keep only raw pointers, so webView and
 * window are valid only as long as the caller keeps those objects. Quitting runs from closeWindow
 * through terminate, which asks the host and then ends the open dialogs.
 */
#include "platform/fake/fake_platform.h"

#include "platform/queue.h"

namespace tarsel::platform::fake {

void FakeWebView::evaluateJavaScript(const std::string& script,
                                     std::function<void(const ScriptValue&)> completion) {
  scripts.push_back(script);
  // The result is computed now even when the completion is held, so changing evaluator later does
  // not affect evaluations already waiting.
  ScriptValue result = evaluator ? evaluator(script) : ScriptValue::none();
  if (holdCompletions) {
    heldCompletions.emplace_back([completion = std::move(completion), result] { completion(result); });
    return;
  }
  postToMain([completion = std::move(completion), result] { completion(result); });
}

size_t FakeWebView::releaseCompletions(size_t count) {
  size_t released = 0;
  // With three held and a count of 2, two are posted, one stays and 2 is returned.
  while (released < count && !heldCompletions.empty()) {
    postToMain(std::move(heldCompletions.front()));
    heldCompletions.pop_front();
    ++released;
  }
  return released;
}

void FakeWebView::loadFileURL(const std::string& fileUrl) {
  loads.push_back(fileUrl);
  // Cleared before the host is told anything, so a notice it shows in response to a refusal
  // survives. A refused load leaves currentUrl as it was.
  notice.clear();
  if (config.sandboxed && sandboxFailure) {
    host->sandboxUnavailable(*sandboxFailure);
    return;
  }
  if (restrictionFailure) {
    host->pageRestrictionFailed(*restrictionFailure);
    return;
  }
  if (host->decidePolicyForNavigation(fileUrl)) currentUrl = fileUrl;
}

void FakeWebView::takeSnapshot(std::function<void(std::optional<std::string> png)> completion) {
  ++snapshots;
  postToMain([completion = std::move(completion), png = snapshotPng] { completion(png); });
}

void FakeWebView::postMessage(const std::string& bodyJson) {
  ScriptMessage message;
  message.bodyJson = bodyJson;
  host->didReceiveScriptMessage(std::move(message));
}

std::unique_ptr<WebView> FakeApplication::createWebView(const WebViewConfig& config,
                                                        std::shared_ptr<WebViewHost> h,
                                                        DragDestination& drop) {
  auto view = std::make_unique<FakeWebView>(config, std::move(h), drop);
  // Copied once: setting the application's fields later does not change a view that already
  // exists.
  view->restrictionFailure = restrictionFailure;
  view->sandboxFailure = sandboxFailure;
  webView = view.get();
  return view;
}

std::unique_ptr<Window> FakeApplication::createWindow(const WindowConfig& config, WebView&) {
  auto w = std::make_unique<FakeWindow>(config);
  window = w.get();
  return w;
}

namespace {

// The completion as a test calls it: it runs once, and marks the dialog
// ended first.
template <typename... Args>
std::function<void(Args...)> endingOnce(std::function<void(Args...)> completion,
                                        const std::shared_ptr<bool>& ended) {
  // The flag is shared by the dialog's entry and every copy of this function, so a call through
  // one copy disarms them all.
  return [completion = std::move(completion), ended](Args... args) {
    if (*ended) return;
    *ended = true;
    if (completion) completion(std::move(args)...);
  };
}

}  // namespace

void FakeDialogs::beginOpenPanel(Window&, const OpenPanelOptions& options,
                                 std::function<void(std::optional<std::vector<std::string>>)> completion) {
  OpenPanel& panel = openPanels.emplace_back();
  panel.options = options;
  panel.ended = std::make_shared<bool>(false);
  panel.completion = endingOnce(std::move(completion), panel.ended);
}

void FakeDialogs::beginSavePanel(Window&, const std::string& suggestedName,
                                 std::function<void(std::optional<std::string>)> completion) {
  SavePanel& panel = savePanels.emplace_back();
  panel.suggestedName = suggestedName;
  panel.ended = std::make_shared<bool>(false);
  panel.completion = endingOnce(std::move(completion), panel.ended);
}

AlertSheet FakeDialogs::beginAlertSheet(Window&, const AlertSpec& alert,
                                        std::function<void(int)> completion) {
  Alert& sheet = alerts.emplace_back();
  sheet.spec = alert;
  sheet.ended = std::make_shared<bool>(false);
  sheet.completion = endingOnce(std::move(completion), sheet.ended);
  // The size after appending is the handle: the first sheet gets 1, stored at index 0, which
  // leaves 0 to name none. Handles stay right only while no earlier entry is removed.
  return alerts.size();
}

void FakeDialogs::endAlertSheet(AlertSheet sheet) {
  if (sheet == 0 || sheet > alerts.size()) return;
  if (auto done = alerts[sheet - 1].completion; alerts[sheet - 1].open()) done(kAlertDismissed);
}

int FakeDialogs::runModalAlert(const AlertSpec& alert) {
  modalAlerts.push_back(alert);
  // An answer left from the previous alert would end the loop below at once.
  modalEnded.reset();
  if (!modalRunsLoop) {
    modalEnded = modalResponse;
    return modalResponse;
  }
  modalRunning = true;
  if (!runMainLoopUntil([this] { return modalEnded.has_value(); }, 30)) {
    modalTimedOut = true;
    modalEnded = kAlertDismissed;
  }
  modalRunning = false;
  return *modalEnded;
}

void FakeDialogs::endModal(int response) {
  if (modalRunning && !modalEnded) modalEnded = response;
}

void FakeDialogs::endAll() {
  // This only records the answer; runModalAlert returns once its loop checks the condition again.
  endModal(kAlertDismissed);
  // A completion may open another dialog, which may move the lists: each
  // runs from a copy. Dialogs opened meanwhile are left to their openers.
  for (size_t i = 0, n = openPanels.size(); i < n; ++i) {
    if (auto done = openPanels[i].completion; openPanels[i].open()) done(std::nullopt);
  }
  for (size_t i = 0, n = savePanels.size(); i < n; ++i) {
    if (auto done = savePanels[i].completion; savePanels[i].open()) done(std::nullopt);
  }
  for (size_t i = 0, n = alerts.size(); i < n; ++i) {
    if (auto done = alerts[i].completion; alerts[i].open()) done(kAlertDismissed);
  }
}

size_t FakeDialogs::openCount() const {
  // A modal alert already answered counts as closed, even if its loop has not returned yet.
  size_t n = modalRunning && !modalEnded ? 1 : 0;
  for (const auto& p : openPanels)
    n += p.open() ? 1 : 0;
  for (const auto& p : savePanels)
    n += p.open() ? 1 : 0;
  for (const auto& a : alerts)
    n += a.open() ? 1 : 0;
  return n;
}

void FakeApplication::terminate() {
  ++terminateRequests;
  if (terminated || !host) return;
  if (!host->applicationShouldTerminate()) return;
  // Set before the dialogs end, so a completion that asks to terminate again is counted but does
  // not ask the host twice.
  terminated = true;
  dialogs_.endAll();
}

void FakeApplication::closeWindow() {
  if (!host->windowShouldClose()) return;
  // Stays true even if the host then declines to terminate.
  windowClosed = true;
  if (host->applicationShouldTerminateAfterLastWindowClosed()) terminate();
}

}  // namespace tarsel::platform::fake
