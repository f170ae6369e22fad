// What the main menu guarantees, whatever its items are: every action of the
// shell is on it once, under a title; keys are unique, free of the shortcuts
// window's own, and the standard ones are where every GNOME application has
// them; separators only separate; the application menu comes first and the
// windows menu exists; only the shell's own items bypass the focus.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/app_delegate.h"
#include "app/shortcuts.h"

namespace tarsel::app {
namespace {

using platform::MenuAction;
using platform::MenuItem;

// Every action but None.
constexpr MenuAction kActions[] = {
    MenuAction::About, MenuAction::Reload,    MenuAction::Hide,     MenuAction::Quit, MenuAction::Choose,
    MenuAction::Close, MenuAction::Undo,      MenuAction::Redo,     MenuAction::Cut,  MenuAction::Copy,
    MenuAction::Paste, MenuAction::SelectAll, MenuAction::Minimize,
};

std::vector<const MenuItem*> items(const platform::MainMenu& menu) {
  std::vector<const MenuItem*> out;
  for (const auto& m : menu.menus) {
    for (const auto& item : m.items) {
      if (!item.separator) out.push_back(&item);
    }
  }
  return out;
}

TEST(MainMenu, EveryActionIsOnItOnceUnderATitle) {
  const auto menu = AppDelegate::mainMenu();
  std::map<MenuAction, int> seen;
  for (const MenuItem* item : items(menu)) {
    EXPECT_FALSE(item->title.empty())
        << "an item of action " << static_cast<int>(item->action) << " has no title";
    EXPECT_NE(item->action, MenuAction::None) << item->title << " does nothing";
    ++seen[item->action];
  }
  for (MenuAction action : kActions)
    EXPECT_EQ(seen[action], 1) << "action " << static_cast<int>(action);
}

TEST(MainMenu, KeysAreUniqueAndTheStandardOnesAreWhereGnomeHasThem) {
  const auto menu = AppDelegate::mainMenu();
  std::set<std::string> keys = {kShortcutsKey};
  std::map<MenuAction, std::string> keyOf;
  for (const MenuItem* item : items(menu)) {
    if (item->keyEquivalent.empty()) continue;
    EXPECT_EQ(item->keyEquivalent.size(), 1u) << item->title;
    EXPECT_TRUE(keys.insert(item->keyEquivalent).second)
        << item->title << ": Ctrl+" << item->keyEquivalent << " is taken already";
    keyOf[item->action] = item->keyEquivalent;
  }
  // An upper-case letter is the key with Shift.
  const std::pair<MenuAction, const char*> standard[] = {
      {MenuAction::Quit, "q"}, {MenuAction::Close, "w"}, {MenuAction::Choose, "o"},
      {MenuAction::Undo, "z"}, {MenuAction::Redo, "Z"},  {MenuAction::Cut, "x"},
      {MenuAction::Copy, "c"}, {MenuAction::Paste, "v"}, {MenuAction::SelectAll, "a"},
  };
  for (const auto& [action, key] : standard)
    EXPECT_EQ(keyOf[action], key) << "action " << static_cast<int>(action);
}

TEST(MainMenu, SeparatorsOnlySeparate) {
  for (const auto& m : AppDelegate::mainMenu().menus) {
    ASSERT_FALSE(m.items.empty()) << m.title;
    EXPECT_FALSE(m.items.front().separator) << m.title;
    EXPECT_FALSE(m.items.back().separator) << m.title;
    for (size_t i = 1; i < m.items.size(); ++i)
      EXPECT_FALSE(m.items[i - 1].separator && m.items[i].separator) << m.title << " item " << i;
  }
}

TEST(MainMenu, TheApplicationMenuComesFirstAndTheWindowsMenuIsThere) {
  const auto menu = AppDelegate::mainMenu();
  ASSERT_FALSE(menu.menus.empty());
  // Untitled: the desktop shows the application's name there.
  EXPECT_EQ(menu.menus[0].title, "");
  ASSERT_GE(menu.windowsMenu, 1);
  ASSERT_LT(menu.windowsMenu, static_cast<int>(menu.menus.size()));
  EXPECT_EQ(menu.menus[menu.windowsMenu].title, "Window");
  for (size_t i = 1; i < menu.menus.size(); ++i)
    EXPECT_FALSE(menu.menus[i].title.empty()) << "menu " << i;
}

// "Add Sessions…" and "Reload" must work whatever has focus, a page that
// does not answer included; everything else goes to the focused content.
TEST(MainMenu, OnlyTheShellsOwnItemsGoToTheShell) {
  const auto menu = AppDelegate::mainMenu();
  for (const MenuItem* item : items(menu))
    EXPECT_EQ(item->targetsHost, item->action == MenuAction::Choose || item->action == MenuAction::Reload)
        << item->title;
}

}  // namespace
}  // namespace tarsel::app
