#include "platform/gtk/gtk_theme.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_scoped_variable.h"

// The resource of platform/gtk/startup-theme, compiled in by the build.
extern "C" void tarsel_startup_theme_register_resource(void);

namespace tarsel::platform::gtk {
namespace {

// GTK parses its theme, some hundreds of kilobytes of style sheet, as soon
// as its settings are made, and WebKit needs them made before it starts the
// page's web process, which is what start-up waits for. So GTK starts with
// a theme of no rules, found by GTK_THEME among GTK's own built-in themes,
// and nothing is drawn with it: the desktop's theme replaces it before the
// window is made, while the web process starts.
constexpr char kStartupTheme[] = "TarselStartup";
bool startupThemeInUse = false;

// A folder holding gtk-3.0/settings.ini that asks for the dark theme
// variant, written on first use; empty when it cannot be written.
std::string darkSettingsFolder() {
  static constexpr char kSettings[] = "[Settings]\ngtk-application-prefer-dark-theme=true\n";
  OwnedText folder(g_build_filename(g_get_user_cache_dir(), "TarselSessionConverter", "gtk", nullptr));
  // It goes into a list of folders separated by ":".
  if (std::string_view(folder.get()).find(':') != std::string_view::npos) return {};
  OwnedText file(g_build_filename(folder.get(), "gtk-3.0", "settings.ini", nullptr));
  OwnedText current;
  gsize length = 0;
  bool ok = g_file_get_contents(file.get(), current.out(), &length, nullptr) &&
            std::string_view(current.get(), length) == std::string_view(kSettings, sizeof kSettings - 1);
  if (!ok) {
    OwnedText parent(g_path_get_dirname(file.get()));
    ok = g_mkdir_with_parents(parent.get(), 0700) == 0 &&
         g_file_set_contents(file.get(), kSettings, sizeof kSettings - 1, nullptr);
  }
  return ok ? std::string(folder.get()) : std::string();
}

}  // namespace

bool initGtkDark(int& argc, char**& argv) {
  // GTK loads its theme as soon as it has read its settings files. Asking for
  // the dark variant only afterwards makes it parse the theme twice, light
  // and then dark, which costs a good part of start-up. So a settings file
  // that asks for the dark variant goes first among the system ones while
  // GTK reads its settings; the user's own settings still come after it.
  // GTK reads them when the screen's settings are first asked for, not in
  // gtk_init, so they are asked for here, before the variable is put back.
  // It is put back at once, so the engine and the web processes see the
  // environment as it was.
  std::optional<ScopedVariable> configDirs;
  std::string darkDir = darkSettingsFolder();
  if (!darkDir.empty()) {
    const char* systemDirs = g_getenv("XDG_CONFIG_DIRS");
    std::string dirs = darkDir + ":" + (systemDirs && *systemDirs ? systemDirs : "/etc/xdg");
    configDirs.emplace("XDG_CONFIG_DIRS", dirs.c_str());
  }
  // A theme the user names in GTK_THEME is theirs, from the start.
  std::optional<ScopedVariable> theme;
  if (!g_getenv("GTK_THEME")) {
    tarsel_startup_theme_register_resource();
    theme.emplace("GTK_THEME", kStartupTheme);
  }
  bool opened = gtk_init_check(&argc, &argv);
  if (opened) gtk_settings_get_default();
  startupThemeInUse = theme && opened;
  return opened;
}

void loadDesktopTheme() {
  if (!std::exchange(startupThemeInUse, false)) return;
  // GTK loads its theme again whenever the theme's name is said to change,
  // and without GTK_THEME now finds the desktop's (and its dark variant).
  g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-theme-name");
}

void installWindowBackground(const GdkRGBA& background) {
  // The window keeps its background whatever the theme. The menu bar is the
  // theme's own chrome on it: most themes draw it transparent, so under a
  // light or high-contrast theme its text would stand on the dark
  // background; it gets the theme's background instead, the one its text is
  // made for.
  OwnedText colour(gdk_rgba_to_string(&background));
  std::string rules = std::string("window.tarsel-main, window.tarsel-main > box { background-color: ") +
                      colour.get() +
                      "; }\n"
                      "window.tarsel-main menubar { background-color: @theme_bg_color; }";
  auto css = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), rules.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void installDarkVariant() {
  // Usually already set from the settings file of initGtkDark; setting it
  // again would make GTK parse the whole theme once more.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  if (!dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace tarsel::platform::gtk
