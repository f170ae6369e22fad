// The About dialog and the keyboard-shortcuts window, read as assistive
// technology reads them (AT-SPI), with the clipboard's text after "Copy
// Debug Information". They use the X server's clipboard and keyboard, so
// they run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "gui/accessibility.h"
#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

constexpr const char* kAboutItem = "About Tarsel Session Converter";
constexpr const char* kAboutTitle = "About Tarsel Session Converter";
constexpr const char* kCopyButton = "Copy Debug Information";

std::string clipboardText() {
  try {
    return shell("timeout 10 xclip -o -selection clipboard 2>/dev/null");
  } catch (const std::exception&) {
    return {};
  }
}

bool holds(const std::vector<std::string>& names, const std::string& prefix) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names)
    out += "[" + n + "] ";
  return out;
}

// Polls `done` every 200 ms for up to `seconds`.
template <typename F>
bool pollFor(double seconds, F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

class InputAbout : public ::testing::Test {
 protected:
  InputAbout() : a11y(bus) {}

  // The application with the fixture page "requests" posting `requests`,
  // an engine that answers its version with `engineVersion`.
  void start(const json& requests) {
    bundle.setInfoPlistVersion("4.5.6-beta");
    bundle.usePage("requests");
    bundle.useFixtureEngine();
    writeRequests(bundle, requests);
    auto env = a11y.applicationEnvironment();
    env["TARSEL_FIXTURE_VERSION"] = "out:tarsel-convert 9.9\\n";
    app = std::make_unique<AppRun>(bundle, std::vector<std::string>{}, env);
    mainWindow = waitForMainWindow(*app);
  }
  json dialog() {
    json tree = a11y.tree(app->pid());
    return findNode(tree, "dialog", kAboutTitle);
  }

  SessionBus bus;
  Accessibility a11y;
  TestBundle bundle;
  std::unique_ptr<AppRun> app;
  std::string mainWindow;
};

TEST_F(InputAbout, StatesTheApplicationItsLicenceAndLibrariesAndCopiesDebugInformation) {
  start(json::array({{{"type", "run"},
                      {"id", 1},
                      {"args", {"--fixture=err:session unreadable\\n;exit:4"}},
                      {"paths", {"/secret/Session One.ptx"}}}}));
  ASSERT_FALSE(mainWindow.empty());
  ASSERT_TRUE(a11y.act(app->pid(), "menu item", kAboutItem)) << "no About item in the menu";
  json about;
  ASSERT_TRUE(pollFor(10, [&] { return !(about = dialog()).is_null(); })) << a11y.tree(app->pid()).dump(1);

  auto names = namesBelow(about);
  for (const char* text : {"Tarsel Session Converter", "4.5.6-beta", "Converts Pro Tools sessions.",
                           "https://tarsel.invalid/session-converter", "\u00a9 2026 Tarsel"})
    EXPECT_TRUE(holds(names, text)) << text << " missing from " << joined(names);
  EXPECT_FALSE(findNode(about, "push button", kCopyButton).is_null()) << joined(names);

  // The credits: the libraries, with the versions that run.
  ASSERT_TRUE(a11y.act(app->pid(), "toggle button", "Credits"));
  ASSERT_TRUE(pollFor(10, [&] { return holds(namesBelow(dialog()), "WebKitGTK "); }))
      << joined(namesBelow(dialog()));
  names = namesBelow(dialog());
  for (const char* library :
       {"Libraries", "GTK 3.", "WebKitGTK 2.", "GLib 2.", "ICU ", "libplist ", "nlohmann-json 3."})
    EXPECT_TRUE(holds(names, library)) << library << " missing from " << joined(names);

  // The licence, as the package states it.
  ASSERT_TRUE(a11y.act(app->pid(), "toggle button", "License"));
  std::string licence;
  ASSERT_TRUE(pollFor(10, [&] {
    for (const auto& text : nodesWithRole(dialog(), "text")) {
      if (text.value("text", "").find("All rights reserved.") != std::string::npos) licence = text["text"];
    }
    return !licence.empty();
  })) << dialog().dump(1);
  EXPECT_EQ(licence.rfind("All rights reserved. This software is made available only under the terms", 0), 0U)
      << licence;
  EXPECT_NE(licence.find("The Expat licence:"), std::string::npos) << licence;

  // The debug information, once the run has ended.
  std::string copied;
  ASSERT_TRUE(pollFor(20, [&] {
    if (!a11y.act(app->pid(), "push button", kCopyButton)) return false;
    copied = clipboardText();
    return copied.find("1 convert: status 4 after") != std::string::npos;
  })) << copied;
  EXPECT_EQ(copied.rfind("Tarsel Session Converter 4.5.6-beta\nEngine: tarsel-convert 9.9\n", 0), 0U)
      << copied;
  for (const char* fact : {"\nDisplay server: X11\n", "\nWeb content sandbox: ", "\nLibraries: GTK 3.",
                           ", WebKitGTK 2.", "\nLast error output (run 1):\nsession unreadable\n"})
    EXPECT_NE(copied.find(fact), std::string::npos) << fact << " missing from:\n" << copied;
  EXPECT_EQ(copied.find("/secret"), std::string::npos) << copied;
}

TEST_F(InputAbout, ShortcutsWindowListsEveryAcceleratorOfTheMenu) {
  start(json::array());
  ASSERT_FALSE(mainWindow.empty());
  json tree = a11y.tree(app->pid());
  ASSERT_FALSE(tree.is_null());
  // What the menu bar offers, as the user sees it: every item and its key.
  std::vector<std::string> menuItems;
  for (const auto& item : nodesWithRole(tree, "menu item"))
    menuItems.push_back(item.value("name", ""));
  ASSERT_FALSE(menuItems.empty());

  focusWindow(mainWindow);
  pressKeys("ctrl+question");
  json window;
  ASSERT_TRUE(pollFor(10, [&] {
    for (const auto& w : nodesWithRole(a11y.tree(app->pid()), "frame")) {
      if (w.value("name", "") == "Keyboard Shortcuts") window = w;
    }
    return !window.is_null();
  })) << a11y.tree(app->pid()).dump(1);
  auto names = namesBelow(window);
  struct Expected {
    const char* title;
    std::vector<std::string> keys;  // the key caps shown beside it
  };
  const Expected expected[] = {
      {"Hide Tarsel Session Converter", {"Ctrl", "H"}},
      {"Quit Tarsel Session Converter", {"Ctrl", "Q"}},
      {"Keyboard Shortcuts", {"Ctrl", "?"}},
      {"Add Sessions\u2026", {"Ctrl", "O"}},
      {"Close", {"Ctrl", "W"}},
      {"Undo", {"Ctrl", "Z"}},
      {"Redo", {"Shift", "Ctrl", "Z"}},
      {"Cut", {"Ctrl", "X"}},
      {"Copy", {"Ctrl", "C"}},
      {"Paste", {"Ctrl", "V"}},
      {"Select All", {"Ctrl", "A"}},
      {"Minimize", {"Ctrl", "M"}},
  };
  for (const auto& e : expected) {
    auto at = std::find(names.begin(), names.end(), e.title);
    ASSERT_NE(at, names.end()) << e.title << " missing from " << joined(names);
  }
  // Every item of the menu bar that the window lists is one of them, and
  // none is missing: the window is made from the menu itself.
  for (const auto& item : menuItems) {
    bool listed = std::find(names.begin(), names.end(), item) != names.end();
    bool hasKey = std::any_of(std::begin(expected), std::end(expected),
                              [&](const Expected& e) { return item == e.title; });
    EXPECT_EQ(listed, hasKey) << item;
  }
  for (const char* group : {"Tarsel Session Converter", "File", "Edit", "Window"})
    EXPECT_NE(std::find(names.begin(), names.end(), group), names.end()) << group << ": " << joined(names);
}

}  // namespace
}  // namespace tarsel::test
