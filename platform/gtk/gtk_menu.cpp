/*
 * Turns the core's menu model into GActions, keyboard accelerators and a GTK menu bar. One table
 * ties a MenuAction to its action name and, for editing, to WebKit's command, and the lookups read
 * from it. A menu click and a key press meet in the same GAction, whose "activate" signal runs the
 * stored callback. The bar refers to actions only by name, as "app." plus the table's name, so the
 * action map must be available to the widget under the prefix "app" for its items to work.
 */
#include "platform/gtk/gtk_menu.h"

namespace tarsel::platform::gtk {

std::string accelFor(const std::string& key) {
  if (key.empty()) return {};
  char c = key[0];
  // The letter is written in lower case with Shift spelled out: "R" gives "<Primary><Shift>r",
  // while "r" gives "<Primary>r".
  if (c >= 'A' && c <= 'Z') return std::string("<Primary><Shift>") + static_cast<char>(c - 'A' + 'a');
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return "<Primary>" + key;
  // Any other character by its key's name: "?" is "question".
  const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
  // GDK has no name for some key values; the empty result then means no accelerator, as for an
  // empty key.
  return name ? std::string("<Primary>") + name : std::string();
}

void connectAccelerator(GtkAccelGroup* accels, const std::string& key, GAction* action) {
  std::string accel = accelFor(key);
  if (accel.empty()) return;
  guint keyval = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  gtk_accelerator_parse(accel.c_str(), &keyval, &mods);
  // The parser reports text it cannot read as key value 0, and there is nothing to connect then.
  if (keyval == 0) return;
  using Held = Ref<GAction>;
  // The closure holds its own reference to the action, dropped when the closure is destroyed, so
  // the action outlives the caller's reference. Returning TRUE marks the key press as handled.
  GClosure* closure = g_cclosure_new(
      G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
        g_action_activate(static_cast<Held*>(data)->get(), nullptr);
        return TRUE;
      }),
      new Held(Held::retain(action)), deleteClosureData<Held>);
  gtk_accel_group_connect(accels, keyval, mods, GTK_ACCEL_VISIBLE, closure);
}

namespace {

// Every action of the menu: its name in the "app" group and, for the
// editing ones, the command the page performs (by WebKit's name for it).
struct ActionRow {
  MenuAction action;
  const char* name;
  // Empty for actions of the application or the window, whose webkitCommand is null as well.
  std::optional<EditCommand> edit;
  const char* webkitCommand;
};

constexpr ActionRow kActions[] = {
    {MenuAction::About, "about", {}, nullptr},
    {MenuAction::Reload, "reload", {}, nullptr},
    {MenuAction::Hide, "hide", {}, nullptr},
    {MenuAction::Quit, "quit", {}, nullptr},
    {MenuAction::Choose, "choose", {}, nullptr},
    {MenuAction::Close, "close", {}, nullptr},
    {MenuAction::Minimize, "minimize", {}, nullptr},
    {MenuAction::Undo, "undo", EditCommand::Undo, WEBKIT_EDITING_COMMAND_UNDO},
    {MenuAction::Redo, "redo", EditCommand::Redo, WEBKIT_EDITING_COMMAND_REDO},
    {MenuAction::Cut, "cut", EditCommand::Cut, WEBKIT_EDITING_COMMAND_CUT},
    {MenuAction::Copy, "copy", EditCommand::Copy, WEBKIT_EDITING_COMMAND_COPY},
    {MenuAction::Paste, "paste", EditCommand::Paste, WEBKIT_EDITING_COMMAND_PASTE},
    {MenuAction::SelectAll, "select-all", EditCommand::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

// Null for an action without a row; actionName() and editCommandOf() pass that on as no name and
// no command.
const ActionRow* rowOf(MenuAction a) {
  for (const auto& row : kActions) {
    if (row.action == a) return &row;
  }
  return nullptr;
}

}  // namespace

const char* actionName(MenuAction a) {
  const ActionRow* row = rowOf(a);
  return row ? row->name : nullptr;
}

std::optional<EditCommand> editCommandOf(MenuAction a) {
  const ActionRow* row = rowOf(a);
  return row ? row->edit : std::nullopt;
}

const char* webkitEditingCommand(EditCommand command) {
  for (const auto& row : kActions) {
    // An empty `edit` never equals a command, so rows with a null webkitCommand are never returned
    // from here.
    if (row.edit == command) return row.webkitCommand;
  }
  return WEBKIT_EDITING_COMMAND_COPY;
}

namespace {

using Callback = std::function<void()>;

// The callback is moved to the heap and belongs to the signal connection, which deletes it when
// the handler goes. It may therefore capture copies but must not rely on references to the
// caller's locals.
void connectCallback(gpointer instance, const char* signal, Callback callback) {
  g_signal_connect_data(
      instance, signal,
      G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<Callback*>(data))(); }),
      new Callback(std::move(callback)), deleteClosureData<Callback>, static_cast<GConnectFlags>(0));
}

}  // namespace

void addMenuActions(GActionMap* actions, GtkAccelGroup* accels, const MainMenu& menu,
                    const std::function<void(MenuAction)>& perform) {
  for (const auto& m : menu.menus) {
    for (const auto& item : m.items) {
      const char* name = actionName(item.action);
      // Where two items share an action, the first one wins: the second adds nothing, and its key
      // is not connected either.
      if (!name || g_action_map_lookup_action(actions, name)) continue;
      auto action = Ref<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
      // `perform` is copied into the callback, so the caller's function object need not outlive
      // this call.
      connectCallback(action.get(), "activate", [perform, a = item.action] { perform(a); });
      g_action_map_add_action(actions, G_ACTION(action.get()));
      connectAccelerator(accels, item.keyEquivalent, G_ACTION(action.get()));
    }
  }
}

void addAction(GActionMap* actions, GtkAccelGroup* accels, const char* name, const std::string& key,
               std::function<void()> activate) {
  if (g_action_map_lookup_action(actions, name)) return;
  auto action = Ref<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
  connectCallback(action.get(), "activate", std::move(activate));
  g_action_map_add_action(actions, G_ACTION(action.get()));
  connectAccelerator(accels, key, G_ACTION(action.get()));
}

namespace {

// A menu's title with its first letter as its mnemonic (Alt+F opens File).
// GTK underlines it only while Alt is held, so the title reads as before.
std::string withMnemonic(const std::string& title) {
  // An underscore marks the mnemonic in GTK labels, so one in the title itself is doubled:
  // "My_App" becomes "_My__App".
  std::string out = "_";
  for (char c : title)
    out += c == '_' ? std::string("__") : std::string(1, c);
  return out;
}

}  // namespace

GtkWidget* buildMenuBar(const MainMenu& menu, const std::string& appName, GActionMap* actions,
                        const std::function<void()>& showWindow) {
  auto bar = Ref<GMenu>::adopt(g_menu_new());
  for (size_t i = 0; i < menu.menus.size(); ++i) {
    const Menu& m = menu.menus[i];
    auto sub = Ref<GMenu>::adopt(g_menu_new());
    auto section = Ref<GMenu>::adopt(g_menu_new());
    for (const auto& item : m.items) {
      if (item.separator) {
        // A separator closes the section gathered so far, and GTK draws the line between sections:
        // items A, B, separator, C give the sections A, B and C alone. The submenu keeps its own
        // reference, so `section` can start afresh.
        g_menu_append_section(sub.get(), nullptr, G_MENU_MODEL(section.get()));
        section = Ref<GMenu>::adopt(g_menu_new());
        continue;
      }
      const char* name = actionName(item.action);
      std::string detailed = std::string("app.") + (name ? name : "");
      // An item whose action has no name gets no action at all, instead of the incomplete name
      // "app.".
      auto mi = Ref<GMenuItem>::adopt(g_menu_item_new(item.title.c_str(), name ? detailed.c_str() : nullptr));
      std::string accel = accelFor(item.keyEquivalent);
      // This sets the key shown beside the item; the key press itself is connected by
      // connectAccelerator().
      if (!accel.empty()) g_menu_item_set_attribute(mi.get(), "accel", "s", accel.c_str());
      g_menu_append_item(section.get(), mi.get());
    }
    // The items after the last separator, or all of them when there is none, are still waiting in
    // `section`.
    g_menu_append_section(sub.get(), nullptr, G_MENU_MODEL(section.get()));
    // The index is compared as a signed number, so a negative windowsMenu matches no menu.
    if (static_cast<int>(i) == menu.windowsMenu) {
      // The windows menu lists the application's window.
      auto windows = Ref<GMenu>::adopt(g_menu_new());
      g_menu_append(windows.get(), appName.c_str(), "app.show-window");
      g_menu_append_section(sub.get(), nullptr, G_MENU_MODEL(windows.get()));
      // An action of this name already in the map is kept, and the new item activates that one
      // instead of showWindow.
      if (!g_action_map_lookup_action(actions, "show-window")) {
        auto show = Ref<GSimpleAction>::adopt(g_simple_action_new("show-window", nullptr));
        connectCallback(show.get(), "activate", showWindow);
        g_action_map_add_action(actions, G_ACTION(show.get()));
      }
    }
    // The application menu has no title of its own; the desktop shows the
    // application's name there.
    std::string title = m.title.empty() && i == 0 ? appName : m.title;
    g_menu_append_submenu(bar.get(), withMnemonic(title).c_str(), G_MENU_MODEL(sub.get()));
  }
  return gtk_menu_bar_new_from_model(G_MENU_MODEL(bar.get()));
}

}  // namespace tarsel::platform::gtk
