// The keyboard-shortcuts window's list comes from the main menu itself.
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/shortcuts.h"

namespace tarsel::test {
namespace {

using platform::MenuAction;
using platform::MenuItem;

// An empty key makes an item without a shortcut. The action is Copy throughout because these tests
// compare titles and keys alone.
MenuItem item(std::string title, std::string key) {
  MenuItem m;
  m.title = std::move(title);
  m.action = MenuAction::Copy;
  m.keyEquivalent = std::move(key);
  return m;
}

// "Group: Title=key, Title=key | Group: ..."
std::string describe(const platform::Shortcuts& s) {
  // The whole list becomes one string, so a single comparison covers group order, entry order and
  // keys. A group without entries would show as its bare title and colon.
  std::string out;
  for (const auto& g : s.groups) {
    if (!out.empty()) out += " | ";
    out += g.title + ":";
    for (size_t i = 0; i < g.shortcuts.size(); ++i)
      out += (i ? ", " : " ") + g.shortcuts[i].title + "=" + g.shortcuts[i].keyEquivalent;
  }
  return out;
}

TEST(Shortcuts, EveryItemOfTheMenuThatHasAKeyInItsMenusGroup) {
  auto menu = app::AppDelegate::mainMenu();
  auto shortcuts = app::shortcutsOf(menu, app::kAppName);
  EXPECT_EQ(shortcuts.openKey, "?");
  // Whatever the menu holds, each item with a key is listed once, in its
  // own menu's group and in the menu's order.
  ASSERT_EQ(shortcuts.groups.size(), menu.menus.size());
  // Group i is matched to menu i by position, which works only because the sizes were asserted
  // equal above; a menu without keys would have no group and shift the rest.
  for (size_t i = 0; i < menu.menus.size(); ++i) {
    std::vector<platform::Shortcut> expected;
    for (const auto& m : menu.menus[i].items) {
      if (!m.separator && !m.keyEquivalent.empty()) expected.push_back({m.title, m.keyEquivalent});
    }
    // The window's own key is not among the menu's items, so it is added by hand, after the last
    // key of the first menu.
    if (i == 0) expected.push_back({"Keyboard Shortcuts", "?"});
    const auto& got = shortcuts.groups[i].shortcuts;
    // This has to stop the test on a mismatch: the loop below runs to got.size() and would read
    // past the end of a shorter expected.
    ASSERT_EQ(got.size(), expected.size()) << describe(shortcuts);
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].title, expected[k].title);
      EXPECT_EQ(got[k].keyEquivalent, expected[k].keyEquivalent);
    }
  }
  EXPECT_EQ(shortcuts.groups[0].title, "Tarsel Session Converter");
  EXPECT_EQ(shortcuts.groups[1].title, "File");
  // "About" has no key, so it is not listed.
  EXPECT_EQ(describe(shortcuts).find("About"), std::string::npos) << describe(shortcuts);
}

TEST(Shortcuts, MadeFromAnyMenu) {
  struct Case {
    const char* name;
    std::vector<platform::Menu> menus;
    std::string expected;
  };
  // The name "App" passed below titles a first menu whose own title is empty; a titled one such as
  // "File" keeps its title. With no menus at all, a group is still made to hold the window's key.
  const Case cases[] = {
      {"SeparatorsAndKeylessItemsLeftOut",
       {{"", {item("About", ""), MenuItem::separatorItem(), item("Quit", "q")}},
        {"Edit", {item("Undo", "z"), item("Redo", "Z"), MenuItem::separatorItem(), item("Find", "")}}},
       "App: Quit=q, Keyboard Shortcuts=? | Edit: Undo=z, Redo=Z"},
      {"MenusWithoutKeysHaveNoGroup",
       {{"", {item("Quit", "q")}}, {"Help", {item("Manual", "")}}, {"Window", {item("Minimize", "m")}}},
       "App: Quit=q, Keyboard Shortcuts=? | Window: Minimize=m"},
      {"TheApplicationMenuKeepsItsGroupForTheWindowsOwnKey",
       {{"", {item("About", "")}}, {"File", {item("Open", "o")}}},
       "App: Keyboard Shortcuts=? | File: Open=o"},
      {"ATitledFirstMenuKeepsItsTitle",
       {{"File", {item("Open", "o")}}},
       "File: Open=o, Keyboard Shortcuts=?"},
      {"NoMenuAtAll", {}, "App: Keyboard Shortcuts=?"},
  };
  for (const auto& c : cases) {
    platform::MainMenu menu;
    menu.menus = c.menus;
    EXPECT_EQ(describe(app::shortcutsOf(menu, "App")), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarsel::test
