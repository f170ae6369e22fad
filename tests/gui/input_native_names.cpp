// The shell's own windows as assistive technology reads them (AT-SPI): each
// case opens one of them, by a page request, a menu item or keys, and names
// the object that must then be there, with the role and name a screen
// reader says. The confirmation alert is named by its question, not by its
// kind; the About dialog's website link and the shortcuts window's search
// toggle have names; Alt+F opens the File menu, whose title still reads
// "File".
#include <gtest/gtest.h>

#include "gui/accessibility.h"
#include "gui/input_desktop.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

struct Case {
  const char* name;
  json requests;           // posted by the page once it is ready
  const char* menuItem;    // acted on through AT-SPI; empty: none
  const char* keys;        // then pressed in the main window; empty: none
  const char* role;        // an object that must be there
  const char* objectName;  //   with this name
  bool focused;            //   and have the keyboard focus
};

const Case kCases[] = {
    {"ConfirmationAlert", json::array({{{"type", "confirmAnyway"}, {"app", "Pro Tools"}, {"count", 3}}}), "",
     "", "alert", "Pro Tools is open", false},
    {"AboutWebsiteLink", json::array(), "About Tarsel Session Converter", "", "link", "Website", false},
    {"ShortcutsSearch", json::array(), "", "ctrl+question", "toggle button", "Search Shortcuts", false},
    {"FileMenuByMnemonic", json::array(), "", "alt+f", "menu item", "Add Sessions\u2026", true},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class InputNativeNames : public ::testing::TestWithParam<Case> {};

TEST_P(InputNativeNames, ScreenReadersHearTheirNames) {
  const Case& c = GetParam();
  SessionBus bus;
  Accessibility a11y(bus);
  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useFixtureEngine();
  writeRequests(bundle, c.requests);
  AppRun app(bundle, {}, a11y.applicationEnvironment());
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  if (*c.menuItem) {
    ASSERT_TRUE(a11y.act(app.pid(), "menu item", c.menuItem)) << c.menuItem;
  }
  if (*c.keys) {
    focusWindow(main);
    pressKeys(c.keys);
  }
  json tree;
  EXPECT_TRUE(within(kWindowTimeoutSeconds,
                     [&] {
                       tree = a11y.tree(app.pid());
                       return !findNode(tree, c.role, c.objectName).is_null();
                     }))
      << "no " << c.role << " named \"" << c.objectName << "\" in " << tree.dump(1);
  if (c.focused) {
    json focus;
    EXPECT_TRUE(within(kWindowTimeoutSeconds / 4,
                       [&] {
                         focus = a11y.focused(app.pid());
                         return focus.is_object() && focus.value("role", "") == c.role &&
                                focus.value("name", "") == c.objectName;
                       }))
        << "the focus is on " << focus.dump();
  }
  // The menu titles read as they always did.
  std::vector<std::string> menus;
  for (const auto& menu : nodesWithRole(tree, "menu"))
    if (menu.value("name", "") != "") menus.push_back(menu["name"]);
  EXPECT_EQ(std::vector<std::string>(menus.begin(), menus.begin() + std::min<size_t>(menus.size(), 4)),
            (std::vector<std::string>{"Tarsel Session Converter", "File", "Edit", "Window"}));
}

INSTANTIATE_TEST_SUITE_P(InputNames, InputNativeNames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tarsel::test
