#include "app/app_delegate.h"

#include <unistd.h>

#include <filesystem>
#include <utility>

#include "app/command_line.h"
#include "app/page_folder.h"
#include "bridge/json.h"
#include "bridge/weak_handler.h"
#include "platform/files.h"
#include "platform/queue.h"
#include "platform/standard_output.h"

namespace tarsel::app {

namespace {
constexpr const char* kAutosaveName = "TarselSessionConverter";
constexpr const char* kTitle = kAppName;
// The window's colour, and the page's until it paints (the page's own style
// sheet uses the same).
constexpr platform::Color kBackground = {39.0 / 255.0, 39.0 / 255.0, 41.0 / 255.0, 1.0};
}  // namespace

AppDelegate::AppDelegate(platform::Application& application, Bundle bundle,
                         const std::vector<std::string>& arguments, Timing timing)
    : test(selftest::SelfTest::parse(arguments)),
      resources(bundle.resources()),
      app_(application),
      bundle_(std::move(bundle)),
      timing_(timing),
      page_(bridge::Page::create()),
      notices_(application),
      recent_(application, !test.active()),
      sandboxed_(CommandLine::parse(arguments, "").sandboxed),
      debugInfo_(platform::homeFolder()) {}

AppDelegate::~AppDelegate() {
  // Scripts still queued for the page go nowhere once the state is gone.
  page_->attach(nullptr);
}

std::string AppDelegate::version() const {
  return bundle_.infoString("CFBundleShortVersionString").value_or("dev");
}

void AppDelegate::applicationDidFinishLaunching() {
  buildMenu();
  installZoomKeys();

  // The handler the web view keeps refers to this object weakly.
  auto handler = std::make_shared<bridge::WeakHandler>(
      std::static_pointer_cast<platform::WebViewHost>(shared_from_this()));

  nlohmann::ordered_json info;
  info["lang"] = lang;
  info["version"] = engineVersion();
  platform::WebViewConfig config;
  config.documentStartScript = "window.APP_INFO = " + bridge::json(info) + ";";
  config.pageFolder = uiDir();
  config.pageFolderURL = fileURLForPath(uiDir()) + "/";
  config.sandboxed = sandboxed_;
  if (!sandboxed_) {
    static constexpr char kUnsandboxed[] =
        "tarsel-session-converter: warning: the page runs without its sandbox (--no-sandbox)\n";
    platform::writeAll(platform::standardError(), std::string_view(kUnsandboxed, sizeof kUnsandboxed - 1));
  }

  web = std::make_unique<dropview::DropWebView>();
  web->setView(app_.createWebView(config, handler, *web));
  page_->attach(web->viewPointer());
  installDropCallbacks();
  // Once the web view has settled whether its content runs sandboxed.
  describeLaunch(info["version"]);

  platform::WindowConfig wc;
  wc.title = kTitle;
  wc.contentWidth = 960;
  wc.contentHeight = 660;
  wc.minWidth = 760;
  wc.minHeight = 520;
  wc.background = kBackground;
  wc.iconFolder = resources + "/icons";
  window = app_.createWindow(wc, web->view());
  window->center();
  window->setFrameAutosaveName(kAutosaveName);

  if (test.active()) {
    window->orderFrontRegardless();
    std::weak_ptr<AppDelegate> weak = shared_from_this();
    platform::postToMainAfter(timing_.watchdogSeconds, [weak] {
      if (auto self = weak.lock()) self->selfTestTimedOut();
    });
  } else {
    window->makeKeyAndOrderFront();
  }
  // Names of the launch that could not be added, now that there is a window
  // to tell it on.
  tellRefusedNames(std::exchange(heldRefusedNames_, {}));

  loadPage();
}

void AppDelegate::loadPage() {
  pageGone_ = true;
  std::string index = uiDir() + "/index.html";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(index, ec) || ::access(index.c_str(), R_OK) != 0) {
    pageMissing(index);
    return;
  }
  web->view().loadFileURL(fileURLForPath(index));
}

void AppDelegate::installDropCallbacks() {
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  web->onPaths = [weak](const std::vector<std::string>& paths) {
    if (auto self = weak.lock()) self->addSessions(paths);
  };
  web->onDrag = [weak](bool over) {
    if (auto self = weak.lock()) self->js(bridge::Page::call("onDragOver", {over ? "true" : "false"}));
  };
}

void AppDelegate::addPaths(const std::vector<std::string>& paths) {
  std::string list = bridge::json(paths);
  js(bridge::Page::call("addPaths", {list}));
  // A list without a JSON form reaches the page as null: nothing was added.
  if (list != "null") recent_.sessionsAdded(paths);
}

bool AppDelegate::decidePolicyForNavigation(const std::optional<std::string>& url) {
  bool allowed = isInPageFolder(url, uiDir());
  if (!allowed) noteRefusal("Navigation refused: outside the page folder", {{"url", url.value_or("")}});
  return allowed;
}

}  // namespace tarsel::app
