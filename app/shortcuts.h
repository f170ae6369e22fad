// The keyboard-shortcuts window's list, made from the main menu itself, so
// the two never tell different stories.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tarsel::app {

// Ctrl+? opens the window, as in every GNOME application.
inline constexpr char kShortcutsKey[] = "?";
inline constexpr char kShortcutsTitle[] = "Keyboard Shortcuts";

// One group per menu that has an item with a key, titled as the menu (the
// untitled application menu by `appName`), with those items in menu order;
// the window's own shortcut comes last in the application menu's group.
platform::Shortcuts shortcutsOf(const platform::MainMenu& menu, const std::string& appName);

}  // namespace tarsel::app
