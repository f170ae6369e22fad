// The menu bar: GActions for the menu's items, their Ctrl accelerators, and
// the bar itself built from the core's menu model.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// The accelerator of a key equivalent: Ctrl takes Command's place, and an
// upper-case letter also needs Shift; any other character is its key
// ("?": "<Primary>question"). Empty for no key.
std::string accelFor(const std::string& key);

// Activates `action` on Ctrl and `key` (a key equivalent) in the group;
// nothing for no key.
void connectAccelerator(GtkAccelGroup* accels, const std::string& key, GAction* action);

// The action's name in the "app" group; nothing for MenuAction::None.
const char* actionName(MenuAction a);

// The page's editing command that the action performs; nothing for an
// action of the application or the window.
std::optional<EditCommand> editCommandOf(MenuAction a);

// WebKit's name for the editing command.
const char* webkitEditingCommand(EditCommand command);

// Adds an action for every item of the menu that has none yet, and connects
// its accelerator in the group. Activating an action calls perform.
void addMenuActions(GActionMap* actions, GtkAccelGroup* accels, const MainMenu& menu,
                    const std::function<void(MenuAction)>& perform);

// An action of no menu item, `name` in the group, with its accelerator;
// nothing when the group has one of that name already.
void addAction(GActionMap* actions, GtkAccelGroup* accels, const char* name, const std::string& key,
               std::function<void()> activate);

// The menu bar of the window. The windows menu lists the application's window
// under appName; choosing it calls showWindow.
GtkWidget* buildMenuBar(const MainMenu& menu, const std::string& appName, GActionMap* actions,
                        const std::function<void()>& showWindow);

}  // namespace tarsel::platform::gtk
