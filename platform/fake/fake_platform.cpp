#include "platform/fake/fake_platform.h"

#include "platform/queue.h"

namespace tarsel::platform::fake {

void FakeWebView::evaluateJavaScript(const std::string& script,
                                     std::function<void(const ScriptValue&)> completion) {
  scripts.push_back(script);
  ScriptValue result = evaluator ? evaluator(script) : ScriptValue::none();
  if (holdCompletions) {
    heldCompletions.emplace_back([completion = std::move(completion), result] { completion(result); });
    return;
  }
  postToMain([completion = std::move(completion), result] { completion(result); });
}

size_t FakeWebView::releaseCompletions(size_t count) {
  size_t released = 0;
  while (released < count && !heldCompletions.empty()) {
    postToMain(std::move(heldCompletions.front()));
    heldCompletions.pop_front();
    ++released;
  }
  return released;
}

void FakeWebView::loadFileURL(const std::string& fileUrl) {
  loads.push_back(fileUrl);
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
  host->didReceiveScriptMessage(message);
}

std::unique_ptr<WebView> FakeApplication::createWebView(const WebViewConfig& config,
                                                        std::shared_ptr<WebViewHost> h,
                                                        DragDestination& drop) {
  auto view = std::make_unique<FakeWebView>(config, std::move(h), drop);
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

void FakeApplication::closeWindow() {
  if (!host->windowShouldClose()) return;
  windowClosed = true;
  if (host->applicationShouldTerminateAfterLastWindowClosed()) terminate();
}

}  // namespace tarsel::platform::fake
