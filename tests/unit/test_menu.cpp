// The main menu.
#include <gtest/gtest.h>

#include "app/app_delegate.h"

namespace tarsel::app {
namespace {

using platform::MenuAction;

// The whole main menu is compared with a written-out table. Each menu is flattened into rows of
// title, action and key, so one vector comparison covers the items, their order and their
// shortcuts. Adding, moving or renaming an item therefore needs the same change in the expected
// rows.
struct Row {
  std::string title;
  MenuAction action;
  std::string key;
};

// A separator becomes a fixed dash row, so whatever title or action its item carries is not
// compared.
std::vector<Row> rows(const platform::Menu& menu) {
  std::vector<Row> out;
  for (const auto& item : menu.items) {
    if (item.separator)
      out.push_back({"-", MenuAction::None, ""});
    else
      out.push_back({item.title, item.action, item.keyEquivalent});
  }
  return out;
}

// The vector comparison in the test uses this. A field added to Row must be added here too, or
// differences in it would pass unnoticed.
bool operator==(const Row& a, const Row& b) {
  return a.title == b.title && a.action == b.action && a.key == b.key;
}

// Shows a row as title/action/key in a failure, with the action as its number.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.title << "/" << static_cast<int>(r.action) << "/" << r.key;
}

TEST(MainMenu, HasTheFourMenusWithTheirItems) {
  auto menu = AppDelegate::mainMenu();
  // Stops the test on a wrong count, because the lines below index the menus 0 to 3.
  ASSERT_EQ(menu.menus.size(), 4u);
  EXPECT_EQ(menu.menus[0].title, "");
  EXPECT_EQ(rows(menu.menus[0]),
            (std::vector<Row>{{"About Tarsel Session Converter", MenuAction::About, ""},
                              {"-", MenuAction::None, ""},
                              {"Reload", MenuAction::Reload, "r"},
                              {"-", MenuAction::None, ""},
                              {"Hide Tarsel Session Converter", MenuAction::Hide, "h"},
                              {"-", MenuAction::None, ""},
                              {"Quit Tarsel Session Converter", MenuAction::Quit, "q"}}));
  EXPECT_EQ(menu.menus[1].title, "File");
  EXPECT_EQ(rows(menu.menus[1]), (std::vector<Row>{{"Add Sessions\u2026", MenuAction::Choose, "o"},
                                                   {"Close", MenuAction::Close, "w"}}));
  EXPECT_EQ(menu.menus[2].title, "Edit");
  // Undo and Redo share a letter and differ only in case, so keys must be compared
  // case-sensitively.
  EXPECT_EQ(rows(menu.menus[2]), (std::vector<Row>{{"Undo", MenuAction::Undo, "z"},
                                                   {"Redo", MenuAction::Redo, "Z"},
                                                   {"-", MenuAction::None, ""},
                                                   {"Cut", MenuAction::Cut, "x"},
                                                   {"Copy", MenuAction::Copy, "c"},
                                                   {"Paste", MenuAction::Paste, "v"},
                                                   {"Select All", MenuAction::SelectAll, "a"}}));
  EXPECT_EQ(menu.menus[3].title, "Window");
  EXPECT_EQ(rows(menu.menus[3]), (std::vector<Row>{{"Minimize", MenuAction::Minimize, "m"}}));
  // A zero-based index into the menus, here the one titled "Window". A menu inserted before it has
  // to move this number as well.
  EXPECT_EQ(menu.windowsMenu, 3);
  // Only "Add Sessions…" and "Reload" go to the shell itself, whatever has
  // focus.
  for (const auto& m : menu.menus)
    for (const auto& item : m.items)
      EXPECT_EQ(item.targetsHost, item.action == MenuAction::Choose || item.action == MenuAction::Reload)
          << item.title;
}

}  // namespace
}  // namespace tarsel::app
