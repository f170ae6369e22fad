// The main menu.
#include "app/app_delegate.h"
#include "app/shortcuts.h"

namespace tarsel::app {

using platform::MenuAction;
using platform::MenuItem;

namespace {

MenuItem item(std::string title, MenuAction action, std::string key) {
  MenuItem m;
  m.title = std::move(title);
  m.action = action;
  m.keyEquivalent = std::move(key);
  return m;
}

}  // namespace

// Builds the menu afresh on each call and reads no state. The order of the push_back calls is the
// order of the menus, on which windowsMenu at the end relies.
platform::MainMenu AppDelegate::mainMenu() {
  platform::MainMenu menu;

  platform::Menu application;
  application.items = {
      item("About Tarsel Session Converter", MenuAction::About, ""), MenuItem::separatorItem(),
      item("Hide Tarsel Session Converter", MenuAction::Hide, "h"),  MenuItem::separatorItem(),
      item("Quit Tarsel Session Converter", MenuAction::Quit, "q"),
  };
  menu.menus.push_back(std::move(application));

  platform::Menu file;
  file.title = "File";
  MenuItem add = item("Add Sessions\u2026", MenuAction::Choose, "o");
  // item() leaves this flag at its default, so it is set before add is copied into the list.
  add.targetsHost = true;
  file.items = {add, item("Close", MenuAction::Close, "w")};
  menu.menus.push_back(std::move(file));

  platform::Menu edit;
  edit.title = "Edit";
  // The capital Z sets Redo's key apart from Undo's, so the case of these letters matters.
  edit.items = {
      item("Undo", MenuAction::Undo, "z"),
      item("Redo", MenuAction::Redo, "Z"),
      MenuItem::separatorItem(),
      item("Cut", MenuAction::Cut, "x"),
      item("Copy", MenuAction::Copy, "c"),
      item("Paste", MenuAction::Paste, "v"),
      item("Select All", MenuAction::SelectAll, "a"),
  };
  menu.menus.push_back(std::move(edit));

  platform::Menu windowMenu;
  windowMenu.title = "Window";
  windowMenu.items = {item("Minimize", MenuAction::Minimize, "m")};
  menu.menus.push_back(std::move(windowMenu));
  // Counted from 0: application 0, File 1, Edit 2, Window 3. A menu put in before Window moves it,
  // and this number must follow.
  menu.windowsMenu = 3;
  return menu;
}

void AppDelegate::buildMenu() {
  platform::MainMenu menu = mainMenu();
  app_.setMainMenu(menu);
  // The shortcuts window lists the very items the menu shows.
  app_.setShortcuts(shortcutsOf(menu, kAppName));
}

}  // namespace tarsel::app
