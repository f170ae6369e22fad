// The application object, the window, menus, dialogs and the file manager,
// on GTK 3.
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_platform.h"

namespace tarsel::platform::gtk {
namespace {

constexpr const char* kWindowCss =
    "window.tarsel-main, window.tarsel-main > box { background-color: rgb(39, 39, 41); }";

std::string accelFor(const std::string& key) {
  if (key.empty()) return {};
  char c = key[0];
  if (c >= 'A' && c <= 'Z') return std::string("<Primary><Shift>") + static_cast<char>(c - 'A' + 'a');
  return "<Primary>" + key;
}

const char* actionName(MenuAction a) {
  switch (a) {
    case MenuAction::About:
      return "about";
    case MenuAction::Hide:
      return "hide";
    case MenuAction::Quit:
      return "quit";
    case MenuAction::Choose:
      return "choose";
    case MenuAction::Close:
      return "close";
    case MenuAction::Undo:
      return "undo";
    case MenuAction::Redo:
      return "redo";
    case MenuAction::Cut:
      return "cut";
    case MenuAction::Copy:
      return "copy";
    case MenuAction::Paste:
      return "paste";
    case MenuAction::SelectAll:
      return "select-all";
    case MenuAction::Minimize:
      return "minimize";
    case MenuAction::None:
      break;
  }
  return nullptr;
}

std::string framesFile() {
  GString_ path(
      g_build_filename(g_get_user_state_dir(), "TarselSessionConverter", "window-frames.ini", nullptr));
  return path.get();
}

// A folder holding gtk-3.0/settings.ini that asks for the dark theme
// variant, written on first use; empty when it cannot be written.
std::string darkSettingsFolder() {
  static constexpr char kSettings[] = "[Settings]\ngtk-application-prefer-dark-theme=true\n";
  GString_ folder(g_build_filename(g_get_user_cache_dir(), "TarselSessionConverter", "gtk", nullptr));
  // It goes into a list of folders separated by ":".
  if (std::string_view(folder.get()).find(':') != std::string_view::npos) return {};
  GString_ file(g_build_filename(folder.get(), "gtk-3.0", "settings.ini", nullptr));
  gchar* current = nullptr;
  gsize length = 0;
  bool ok = g_file_get_contents(file.get(), &current, &length, nullptr) &&
            std::string_view(current, length) == std::string_view(kSettings, sizeof kSettings - 1);
  g_free(current);
  if (!ok) {
    GString_ parent(g_path_get_dirname(file.get()));
    ok = g_mkdir_with_parents(parent.get(), 0700) == 0 &&
         g_file_set_contents(file.get(), kSettings, sizeof kSettings - 1, nullptr);
  }
  return ok ? std::string(folder.get()) : std::string();
}

class GtkApp;
using ActionBinding = std::pair<GtkApp*, MenuAction>;

// ---------------------------------------------------------------- window

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(GtkApp& app, const WindowConfig& config, WebView& content, GtkWidget* menubar);
  ~GtkWindowImpl() override {
    if (saveTimer_) g_source_remove(saveTimer_);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }

  void center() override { gtk_window_set_position(window_, GTK_WIN_POS_CENTER); }

  void setFrameAutosaveName(const std::string& name) override {
    autosaveName_ = name;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, framesFile().c_str(), G_KEY_FILE_NONE, nullptr) &&
        g_key_file_has_group(file, name.c_str())) {
      GError* error = nullptr;
      int x = g_key_file_get_integer(file, name.c_str(), "x", &error);
      int y = g_key_file_get_integer(file, name.c_str(), "y", error ? nullptr : &error);
      int w = g_key_file_get_integer(file, name.c_str(), "width", error ? nullptr : &error);
      int h = g_key_file_get_integer(file, name.c_str(), "height", error ? nullptr : &error);
      if (error) {
        g_error_free(error);
      } else if (w > 0 && h > 0) {
        gtk_window_set_default_size(window_, std::max(w, minWidth_), std::max(h, minHeight_));
        gtk_window_set_position(window_, GTK_WIN_POS_NONE);
        gtk_window_move(window_, x, y);
      }
    }
    g_key_file_free(file);
  }

  void makeKeyAndOrderFront() override {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
  }

  void orderFrontRegardless() override {
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_widget_show_all(GTK_WIDGET(window_));
  }

  void performClose() override;
  void miniaturize() override { gtk_window_iconify(window_); }

  GtkWindow* window() const { return window_; }

  // Keeps the frame for the next launch.
  void saveFrame() {
    if (autosaveName_.empty() || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &w, &h);
    GKeyFile* file = g_key_file_new();
    std::string path = framesFile();
    g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    g_key_file_set_integer(file, autosaveName_.c_str(), "x", x);
    g_key_file_set_integer(file, autosaveName_.c_str(), "y", y);
    g_key_file_set_integer(file, autosaveName_.c_str(), "width", w);
    g_key_file_set_integer(file, autosaveName_.c_str(), "height", h);
    GString_ folder(g_path_get_dirname(path.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    g_key_file_save_to_file(file, path.c_str(), nullptr);
    g_key_file_free(file);
  }

 private:
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWindowImpl*>(data)->performClose();
    return TRUE;  // the window is ours to hide or keep
  }

  static gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (self->saveTimer_) g_source_remove(self->saveTimer_);
    self->saveTimer_ = g_timeout_add(
        400,
        [](gpointer d) -> gboolean {
          auto* s = static_cast<GtkWindowImpl*>(d);
          s->saveTimer_ = 0;
          s->saveFrame();
          return G_SOURCE_REMOVE;
        },
        self);
    return FALSE;
  }

  static void onActive(GObject*, GParamSpec*, gpointer data);

  GtkApp& app_;
  GtkWindow* window_ = nullptr;
  std::string autosaveName_;
  int minWidth_ = 0, minHeight_ = 0;
  guint saveTimer_ = 0;
};

// ---------------------------------------------------------------- dialogs

GtkMessageType messageType(AlertStyle style) {
  switch (style) {
    case AlertStyle::Warning:
      return GTK_MESSAGE_WARNING;
    case AlertStyle::Critical:
      return GTK_MESSAGE_ERROR;
    case AlertStyle::Informational:
      return GTK_MESSAGE_INFO;
  }
  return GTK_MESSAGE_WARNING;
}

GtkWidget* makeAlert(GtkWindow* parent, const AlertSpec& spec) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      messageType(spec.style), GTK_BUTTONS_NONE, "%s", spec.messageText.c_str());
  if (!spec.informativeText.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.informativeText.c_str());
  if (spec.buttons.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", 0);
  } else {
    for (size_t i = 0; i < spec.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons[i].c_str(), static_cast<int>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  gtk_window_set_title(GTK_WINDOW(dialog), "");
  return dialog;
}

// Whether GTK's native choosers go through the desktop portal: inside a
// sandbox, or when asked to.
bool portalInUse() {
  const char* use = g_getenv("GTK_USE_PORTAL");
  if (use && *use) return g_strcmp0(use, "0") != 0;
  return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("SNAP") != nullptr;
}

std::vector<std::string> chosenFiles(GtkFileChooser* chooser) {
  std::vector<std::string> chosen;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = files; l; l = l->next) {
    chosen.emplace_back(static_cast<char*>(l->data));
    g_free(l->data);
  }
  g_slist_free(files);
  return chosen;
}

constexpr int kAddResponse = 1;

void beginFileAndFolderChooser(Window& parent, const OpenPanelOptions& options,
                               std::function<void(std::optional<std::vector<std::string>>)> completion) {
  std::string prompt = options.prompt.empty() ? std::string("_Open") : "_" + options.prompt;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(nullptr, windowWidget(parent), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, prompt.c_str(), kAddResponse, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.allowsMultipleSelection);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kAddResponse);
  // A file activated in the list or typed into the location field adds it,
  // as the default button would.
  g_signal_connect(dialog, "file-activated", G_CALLBACK(+[](GtkFileChooser* c, gpointer) {
                     gtk_dialog_response(GTK_DIALOG(c), kAddResponse);
                   }),
                   nullptr);
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        std::optional<std::vector<std::string>> chosen;
        if (response == kAddResponse) {
          chosen = chosenFiles(GTK_FILE_CHOOSER(d));
          // Nothing selected yet: the dialog stays.
          if (chosen->empty()) return;
        }
        Done callback = std::move(*static_cast<Done*>(data));
        gtk_widget_destroy(GTK_WIDGET(d));
        callback(std::move(chosen));
      }),
      new Done(std::move(completion)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

class GtkDialogs : public Dialogs {
 public:
  void beginOpenPanel(Window& parent, const OpenPanelOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> completion) override {
    // The desktop portal and GTK's own open dialog both pick files only. Where
    // no portal is in use, the shell's own chooser picks files and folders
    // alike: its "Add" button takes whatever is selected, a folder too,
    // instead of opening it.
    if (options.canChooseDirectories && options.canChooseFiles && !portalInUse()) {
      beginFileAndFolderChooser(parent, options, std::move(completion));
      return;
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        nullptr, windowWidget(parent),
        options.canChooseFiles ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        options.prompt.empty() ? nullptr : options.prompt.c_str(), nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.allowsMultipleSelection);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    using Done = std::function<void(std::optional<std::vector<std::string>>)>;
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* done = static_cast<Done*>(data);
          std::optional<std::vector<std::string>> chosen;
          if (response == GTK_RESPONSE_ACCEPT) chosen = chosenFiles(GTK_FILE_CHOOSER(dialog));
          Done callback = std::move(*done);
          g_object_unref(dialog);
          callback(std::move(chosen));
        }),
        new Done(std::move(completion)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void beginSavePanel(Window& parent, const std::string& suggestedName,
                      std::function<void(std::optional<std::string>)> completion) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        nullptr, windowWidget(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    using Done = std::function<void(std::optional<std::string>)>;
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* done = static_cast<Done*>(data);
          std::optional<std::string> path;
          if (response == GTK_RESPONSE_ACCEPT) {
            GString_ name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
            if (name) path = std::string(name.get());
          }
          Done callback = std::move(*done);
          g_object_unref(dialog);
          callback(std::move(path));
        }),
        new Done(std::move(completion)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void beginAlertSheet(Window& parent, const AlertSpec& alert, std::function<void(int)> completion) override {
    GtkWidget* dialog = makeAlert(windowWidget(parent), alert);
    using Done = std::function<void(int)>;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          Done callback = std::move(*static_cast<Done*>(data));
          gtk_widget_destroy(GTK_WIDGET(d));
          callback(response >= 0 ? response : kAlertDismissed);
        }),
        new Done(std::move(completion)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
  }

  int runModalAlert(const AlertSpec& alert) override {
    GtkWidget* dialog = makeAlert(mainWindow, alert);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response >= 0 ? response : kAlertDismissed;
  }

  GtkWindow* mainWindow = nullptr;
};

// ---------------------------------------------------------------- file manager

class GtkWorkspace : public Workspace {
 public:
  // Requests keep their order: the first one connects to the session bus,
  // and those made meanwhile wait for it.
  void activateFileViewerSelecting(const std::vector<std::string>& paths) override {
    if (paths.empty()) return;
    if (bus_) {
      showItems(bus_.get(), paths);
      return;
    }
    pending_.push_back(paths);
    if (connecting_) return;
    connecting_ = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &GtkWorkspace::onBus, this);
  }

 private:
  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<GtkWorkspace*>(data);
    self->connecting_ = false;
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    auto pending = std::move(self->pending_);
    self->pending_.clear();
    if (bus) self->bus_ = Ref<GDBusConnection>(bus);
    for (const auto& paths : pending) {
      if (bus)
        showItems(bus, paths);
      else
        openContainingFolder(paths);
    }
  }

  static void showItems(GDBusConnection* bus, const std::vector<std::string>& paths) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& p : paths) {
      GString_ uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
      if (uri) g_variant_builder_add(&uris, "s", uri.get());
    }
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &GtkWorkspace::onShown,
                           new std::vector<std::string>(paths));
  }

  static void onShown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::vector<std::string>> paths(static_cast<std::vector<std::string>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
    if (error) g_error_free(error);
    openContainingFolder(*paths);
  }

  // Without a file manager service, the folder that holds the file opens.
  static void openContainingFolder(const std::vector<std::string>& paths) {
    GString_ folder(g_path_get_dirname(paths.front().c_str()));
    GString_ uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
    if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
  }

  Ref<GDBusConnection> bus_;
  bool connecting_ = false;
  std::vector<std::vector<std::string>> pending_;
};

// ---------------------------------------------------------------- application

class GtkApp : public Application {
 public:
  GtkApp(std::string name, std::string version) : name_(std::move(name)), version_(std::move(version)) {
    actions_ = Ref<GSimpleActionGroup>(g_simple_action_group_new());
    accels_ = Ref<GtkAccelGroup>(gtk_accel_group_new());
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // Usually already set from the settings file of createApplication;
    // setting it again would make GTK parse the whole theme once more.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    if (!dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }

  void setHost(ApplicationHost* host) override { host_ = host; }

  int run() override {
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkApp*>(data);
          if (self->host_) self->host_->applicationDidFinishLaunching();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    return 0;
  }

  void terminate() override {
    if (quitting_ || !host_) return;
    if (!host_->applicationShouldTerminate()) return;
    quitting_ = true;
    if (window_) window_->saveFrame();
    gtk_main_quit();
  }

  void setMainMenu(const MainMenu& menu) override {
    menu_ = menu;
    for (const auto& m : menu.menus) {
      for (const auto& item : m.items) {
        const char* name = actionName(item.action);
        if (!name || g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), name)) continue;
        GSimpleAction* action = g_simple_action_new(name, nullptr);
        auto* binding = new ActionBinding(this, item.action);
        g_signal_connect_data(
            action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
              auto* b = static_cast<ActionBinding*>(data);
              b->first->perform(b->second);
            }),
            binding, [](gpointer data, GClosure*) { delete static_cast<ActionBinding*>(data); },
            static_cast<GConnectFlags>(0));
        g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(action));
        g_object_unref(action);

        std::string accel = accelFor(item.keyEquivalent);
        if (!accel.empty()) {
          guint key = 0;
          GdkModifierType mods = static_cast<GdkModifierType>(0);
          gtk_accelerator_parse(accel.c_str(), &key, &mods);
          GClosure* closure = g_cclosure_new(
              G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
                g_action_activate(G_ACTION(data), nullptr);
                return TRUE;
              }),
              g_object_ref(action), [](gpointer data, GClosure*) { g_object_unref(data); });
          gtk_accel_group_connect(accels_.get(), key, mods, GTK_ACCEL_VISIBLE, closure);
        }
      }
    }
  }

  void orderFrontStandardAboutPanel() override {
    gtk_show_about_dialog(window_ ? window_->window() : nullptr, "program-name", name_.c_str(), "version",
                          version_.c_str(), "comments", "Converts Pro Tools sessions.", "logo-icon-name",
                          "org.tarsel.SessionConverter", nullptr);
  }

  // The desktop has no hiding of whole applications; the window is
  // minimised instead.
  void hide() override {
    if (window_) window_->miniaturize();
  }

  std::unique_ptr<WebView> createWebView(const WebViewConfig& config, std::shared_ptr<WebViewHost> host,
                                         DragDestination& drop) override {
    auto view = createGtkWebView(config, std::move(host), drop);
    webView_ = view.get();
    return view;
  }

  std::unique_ptr<Window> createWindow(const WindowConfig& config, WebView& content) override {
    auto w = std::make_unique<GtkWindowImpl>(*this, config, content, buildMenuBar());
    gtk_window_add_accel_group(w->window(), accels_.get());
    gtk_widget_insert_action_group(GTK_WIDGET(w->window()), "app", G_ACTION_GROUP(actions_.get()));
    window_ = w.get();
    dialogs_.mainWindow = w->window();
    return w;
  }

  Dialogs& dialogs() override { return dialogs_; }
  Workspace& workspace() override { return workspace_; }

  ApplicationHost* host() const { return host_; }
  void windowGone(GtkWindowImpl* w) {
    if (window_ == w) window_ = nullptr;
  }

  // Activation: the application is active while one of its windows is.
  void windowActivityChanged() {
    if (activityCheck_) return;
    activityCheck_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkApp*>(data);
          self->activityCheck_ = 0;
          bool active = false;
          GList* windows = gtk_window_list_toplevels();
          for (GList* l = windows; l; l = l->next)
            active = active || gtk_window_is_active(GTK_WINDOW(l->data));
          g_list_free(windows);
          if (active && !self->active_) {
            self->active_ = true;
            if (self->host_) self->host_->applicationDidBecomeActive();
          } else if (!active) {
            self->active_ = false;
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  void perform(MenuAction action) {
    switch (action) {
      case MenuAction::About:
        orderFrontStandardAboutPanel();
        break;
      case MenuAction::Hide:
        hide();
        break;
      case MenuAction::Quit:
        terminate();
        break;
      case MenuAction::Choose:
        if (host_) host_->choose();
        break;
      case MenuAction::Close:
        if (window_) window_->performClose();
        break;
      case MenuAction::Minimize:
        if (window_) window_->miniaturize();
        break;
      case MenuAction::Undo:
        edit(EditCommand::Undo);
        break;
      case MenuAction::Redo:
        edit(EditCommand::Redo);
        break;
      case MenuAction::Cut:
        edit(EditCommand::Cut);
        break;
      case MenuAction::Copy:
        edit(EditCommand::Copy);
        break;
      case MenuAction::Paste:
        edit(EditCommand::Paste);
        break;
      case MenuAction::SelectAll:
        edit(EditCommand::SelectAll);
        break;
      case MenuAction::None:
        break;
    }
  }

  void edit(EditCommand command) {
    if (webView_) webView_->performEditingCommand(command);
  }

  GtkWidget* buildMenuBar() {
    if (!menu_) return nullptr;
    GMenu* bar = g_menu_new();
    for (size_t i = 0; i < menu_->menus.size(); ++i) {
      const Menu& m = menu_->menus[i];
      GMenu* sub = g_menu_new();
      GMenu* section = g_menu_new();
      for (const auto& item : m.items) {
        if (item.separator) {
          g_menu_append_section(sub, nullptr, G_MENU_MODEL(section));
          g_object_unref(section);
          section = g_menu_new();
          continue;
        }
        const char* name = actionName(item.action);
        std::string detailed = std::string("app.") + (name ? name : "");
        GMenuItem* mi = g_menu_item_new(item.title.c_str(), name ? detailed.c_str() : nullptr);
        std::string accel = accelFor(item.keyEquivalent);
        if (!accel.empty()) g_menu_item_set_attribute(mi, "accel", "s", accel.c_str());
        g_menu_append_item(section, mi);
        g_object_unref(mi);
      }
      g_menu_append_section(sub, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      if (static_cast<int>(i) == menu_->windowsMenu) {
        // The windows menu lists the application's window.
        GMenu* windows = g_menu_new();
        g_menu_append(windows, name_.c_str(), "app.show-window");
        g_menu_append_section(sub, nullptr, G_MENU_MODEL(windows));
        g_object_unref(windows);
        if (!g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), "show-window")) {
          GSimpleAction* show = g_simple_action_new("show-window", nullptr);
          auto present = +[](GSimpleAction*, GVariant*, gpointer data) {
            auto* self = static_cast<GtkApp*>(data);
            if (self->window_) gtk_window_present(self->window_->window());
          };
          g_signal_connect(show, "activate", G_CALLBACK(present), this);
          g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(show));
          g_object_unref(show);
        }
      }
      // The application menu has no title of its own; the desktop shows the
      // application's name there.
      std::string title = m.title.empty() && i == 0 ? name_ : m.title;
      g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(sub));
      g_object_unref(sub);
    }
    GtkWidget* widget = gtk_menu_bar_new_from_model(G_MENU_MODEL(bar));
    g_object_unref(bar);
    return widget;
  }

  std::string name_;
  std::string version_;
  ApplicationHost* host_ = nullptr;
  std::optional<MainMenu> menu_;
  Ref<GSimpleActionGroup> actions_;
  Ref<GtkAccelGroup> accels_;
  GtkWindowImpl* window_ = nullptr;
  WebView* webView_ = nullptr;
  GtkDialogs dialogs_;
  GtkWorkspace workspace_;
  bool quitting_ = false;
  bool active_ = false;
  guint activityCheck_ = 0;
};

GtkWindowImpl::GtkWindowImpl(GtkApp& app, const WindowConfig& config, WebView& content, GtkWidget* menubar)
    : app_(app), minWidth_(config.minWidth), minHeight_(config.minHeight) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "tarsel-main");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  int menuHeight = 0;
  if (menubar) {
    gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
    gtk_widget_show_all(menubar);
    gtk_widget_get_preferred_height(menubar, nullptr, &menuHeight);
  }
  GtkWidget* web = webViewWidget(content);
  // The content can never be made smaller than the minimum size.
  gtk_widget_set_size_request(web, config.minWidth, config.minHeight);
  gtk_widget_set_hexpand(web, TRUE);
  gtk_widget_set_vexpand(web, TRUE);
  gtk_box_pack_start(GTK_BOX(box), web, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  minWidth_ = config.minWidth;
  minHeight_ = config.minHeight + menuHeight;
  gtk_window_set_default_size(window_, config.contentWidth, config.contentHeight + menuHeight);
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActive), this);
}

void GtkWindowImpl::onActive(GObject*, GParamSpec*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->app_.windowActivityChanged();
}

void GtkWindowImpl::performClose() {
  ApplicationHost* host = app_.host();
  if (!host || !host->windowShouldClose()) return;
  saveFrame();
  gtk_widget_hide(GTK_WIDGET(window_));
  if (host->applicationShouldTerminateAfterLastWindowClosed()) app_.terminate();
}

}  // namespace

GtkWindow* windowWidget(Window& window) {
  return static_cast<GtkWindowImpl&>(window).window();
}

std::unique_ptr<Application> createApplication(int& argc, char**& argv, const std::string& appName,
                                               const std::string& version) {
  settleTemporaryFolder();
  g_set_prgname("tarsel-session-converter");
  g_set_application_name(appName.c_str());
  // GTK loads its theme as soon as it has read its settings files. Asking for
  // the dark variant only afterwards makes it parse the theme twice, light
  // and then dark, which costs a good part of start-up. So a settings file
  // that asks for the dark variant goes first among the system ones while
  // GTK reads its settings; the user's own settings still come after it.
  // The variable is put back at once, so the engine and the web processes
  // see the environment as it was.
  std::optional<std::string> configDirs;
  if (const char* v = g_getenv("XDG_CONFIG_DIRS")) configDirs = v;
  std::string darkDir = darkSettingsFolder();
  if (!darkDir.empty()) {
    std::string dirs = darkDir + ":" + (configDirs && !configDirs->empty() ? *configDirs : "/etc/xdg");
    g_setenv("XDG_CONFIG_DIRS", dirs.c_str(), TRUE);
  }
  gtk_init(&argc, &argv);
  auto app = std::make_unique<GtkApp>(appName, version);
  if (!darkDir.empty()) {
    if (configDirs)
      g_setenv("XDG_CONFIG_DIRS", configDirs->c_str(), TRUE);
    else
      g_unsetenv("XDG_CONFIG_DIRS");
  }
  return app;
}

}  // namespace tarsel::platform::gtk
