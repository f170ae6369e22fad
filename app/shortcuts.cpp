/*
 * Turns the main menu into groups of shortcuts, leaving out separators and items without a key,
 * and adds the shortcuts window's own entry last in the first group.
 */
#include "app/shortcuts.h"

namespace tarsel::app {

platform::Shortcuts shortcutsOf(const platform::MainMenu& menu, const std::string& appName) {
  platform::Shortcuts out{kShortcutsKey, {}};
  for (size_t i = 0; i < menu.menus.size(); ++i) {
    const auto& m = menu.menus[i];
    platform::ShortcutGroup group;
    group.title = m.title.empty() && i == 0 ? appName : m.title;
    for (const auto& item : m.items) {
      if (item.separator || item.keyEquivalent.empty()) continue;
      group.shortcuts.push_back({item.title, item.keyEquivalent});
    }
    // The application menu's group also holds the window's own shortcut.
    if (i == 0 || !group.shortcuts.empty()) out.groups.push_back(std::move(group));
  }
  // With no menus the loop adds no group, and front() needs one to exist.
  if (out.groups.empty()) out.groups.push_back({appName, {}});
  out.groups.front().shortcuts.push_back({kShortcutsTitle, kShortcutsKey});
  return out;
}

}  // namespace tarsel::app
