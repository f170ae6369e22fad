// The About dialog and the keyboard-shortcuts window, read as assistive
// technology reads them (AT-SPI), with the clipboard's text after "Copy
// Debug Information". They use the X server's clipboard and keyboard, so
// they run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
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
  // and the fixture engine, whose version is "tarsel-convert 9.9" and an
  // escape sequence.
  void start(const json& requests) {
    bundle.setInfoPlistVersion("4.5.6-beta");
    bundle.usePage("requests");
    bundle.useFixtureEngine();
    writeRequests(bundle, requests);
    auto env = a11y.applicationEnvironment();
    // With a terminal's escape sequence, which must not reach the clipboard.
    env["TARSEL_FIXTURE_VERSION"] = "out:tarsel-convert 9.9\\x1b[31m\\n";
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
                      {"args", {"--fixture=err:cannot read /secret/Session One.ptx\\n;exit:4"}},
                      {"paths", {"/secret/Session One.ptx"}}}}));
  ASSERT_FALSE(mainWindow.empty());
  ASSERT_TRUE(a11y.act(app->pid(), "menu item", kAboutItem)) << "no About item in the menu";
  json about;
  ASSERT_TRUE(pollFor(10, [&] { return !(about = dialog()).is_null(); })) << a11y.tree(app->pid()).dump(1);

  auto names = namesBelow(about);
  for (const char* text :
       {"Tarsel Session Converter", "4.5.6-beta", "Converts Pro Tools sessions.", "\u00a9 2026 Tarsel"})
    EXPECT_TRUE(holds(names, text)) << text << " missing from " << joined(names);
  json website = findNode(about, "label", "Website");
  EXPECT_EQ(website.value("links", json::array()), json::array({"https://tarsel.invalid/session-converter"}))
      << about.dump(1);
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
  EXPECT_EQ(copied.rfind("Tarsel Session Converter 4.5.6-beta\nEngine: tarsel-convert 9.9\uFFFD[31m\n", 0),
            0U)
      << copied;
  for (const char* fact : {"\nDisplay server: X11\n", "\nWeb content sandbox: ", "\nLibraries: GTK 3.",
                           ", WebKitGTK 2.", "\nLast error output (run 1):\ncannot read <session 1>\n"})
    EXPECT_NE(copied.find(fact), std::string::npos) << fact << " missing from:\n" << copied;
  EXPECT_EQ(copied.find("/secret"), std::string::npos) << copied;
}

// The node with this role that holds a node named `name`; null when none.
json holderOf(const json& tree, const std::string& role, const std::string& name) {
  for (const auto& node : nodesWithRole(tree, role)) {
    if (holds(namesBelow(node), name)) return node;
  }
  return nullptr;
}

TEST_F(InputAbout, ThePanesHaveRoomAndCopyingSaysSo) {
  start(json::array());
  ASSERT_FALSE(mainWindow.empty());
  ASSERT_TRUE(a11y.act(app->pid(), "menu item", kAboutItem));
  ASSERT_TRUE(pollFor(10, [&] { return !dialog().is_null(); }));

  // The credits show whole: the pane's viewport is as tall as what it holds.
  ASSERT_TRUE(a11y.act(app->pid(), "toggle button", "Credits"));
  json credits;
  ASSERT_TRUE(pollFor(10, [&] { return !(credits = holderOf(dialog(), "viewport", "Libraries")).is_null(); }))
      << dialog().dump(1);
  ASSERT_TRUE(credits.contains("children")) << credits.dump(1);
  int content = credits["children"][0].value("height", 0);
  EXPECT_GT(content, 0) << credits.dump(1);
  EXPECT_GE(credits.value("height", 0), content) << "the credits scroll";
  // The licence is not cramped: some twenty lines show at once.
  ASSERT_TRUE(a11y.act(app->pid(), "toggle button", "License"));
  json licence;
  ASSERT_TRUE(pollFor(10, [&] {
    for (const auto& text : nodesWithRole(dialog(), "text")) {
      if (text.value("text", "").find("All rights reserved.") != std::string::npos) licence = text;
    }
    return !licence.is_null();
  }));
  EXPECT_GE(licence.value("height", 0), 300) << "the licence pane is cramped";

  // "Copy Debug Information" says it copied, for a moment.
  ASSERT_TRUE(a11y.act(app->pid(), "push button", kCopyButton));
  EXPECT_FALSE(findNode(dialog(), "push button", "Copied").is_null()) << joined(namesBelow(dialog()));
  EXPECT_TRUE(pollFor(10, [&] { return !findNode(dialog(), "push button", kCopyButton).is_null(); }))
      << "the button kept saying it copied";
}

// GTK's accelerator ("<Primary><Shift>z") as the key caps a shortcuts
// window shows for it ({"Ctrl", "Shift", "Z"}), sorted.
std::vector<std::string> keyCaps(const std::string& accelerator) {
  std::vector<std::string> caps;
  std::string rest = accelerator;
  while (!rest.empty() && rest[0] == '<') {
    auto end = rest.find('>');
    std::string modifier = rest.substr(1, end - 1);
    caps.push_back(modifier == "Primary" || modifier == "Control" ? "Ctrl" : modifier);
    rest = rest.substr(end + 1);
  }
  if (rest == "question") rest = "?";
  if (rest.size() == 1) rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  caps.push_back(rest);
  std::sort(caps.begin(), caps.end());
  return caps;
}

// The shortcuts a GTK shortcuts window shows: each is a box of an icon, the
// key caps (with "+" between them) and a box with its title.
std::map<std::string, std::vector<std::string>> shortcutsShown(const json& node) {
  std::map<std::string, std::vector<std::string>> out;
  if (!node.is_object() || !node.contains("children")) return out;
  const json& children = node["children"];
  if (children.size() == 3 && children[1].contains("children") && children[2].contains("children")) {
    std::vector<std::string> caps;
    for (const auto& cap : children[1]["children"]) {
      if (cap.value("role", "") == "label" && cap.value("name", "") != "+") caps.push_back(cap["name"]);
    }
    std::string title = children[2]["children"][0].value("name", "");
    if (!caps.empty() && !title.empty()) {
      std::sort(caps.begin(), caps.end());
      out[title] = caps;
      return out;
    }
  }
  for (const auto& child : children) {
    for (auto& [title, caps] : shortcutsShown(child))
      out[title] = caps;
  }
  return out;
}

TEST_F(InputAbout, ShortcutsWindowListsEveryAcceleratorOfTheMenu) {
  start(json::array());
  ASSERT_FALSE(mainWindow.empty());
  // What the menu bar offers, as the user sees it: each item and its key.
  json tree = a11y.tree(app->pid());
  std::map<std::string, std::vector<std::string>> expected;
  std::vector<std::string> menus;
  for (const auto& menu : nodesWithRole(tree, "menu")) {
    bool keyed = false;
    for (const auto& item : nodesWithRole(menu, "menu item")) {
      if (!item.contains("shortcut")) continue;
      expected[item["name"]] = keyCaps(item["shortcut"]);
      keyed = true;
    }
    if (keyed) menus.push_back(menu.value("name", ""));
  }
  ASSERT_GE(expected.size(), 10U) << tree.dump(1);
  expected["Keyboard Shortcuts"] = {"?", "Ctrl"};

  focusWindow(mainWindow);
  pressKeys("ctrl+question");
  json window;
  ASSERT_TRUE(pollFor(10, [&] {
    for (const auto& w : nodesWithRole(a11y.tree(app->pid()), "frame")) {
      if (w.value("name", "") == "Keyboard Shortcuts") window = w;
    }
    return !window.is_null();
  })) << "no shortcuts window after Ctrl+?";
  EXPECT_EQ(shortcutsShown(window), expected) << window.dump(1);
  // Grouped by menu: each group is named after its menu.
  std::vector<std::string> groups;
  for (const auto& box : nodesWithRole(window, "filler")) {
    std::string name = box.value("name", "");
    if (!name.empty()) groups.push_back(name);
  }
  EXPECT_EQ(groups, menus) << window.dump(1);
}

}  // namespace
}  // namespace tarsel::test
