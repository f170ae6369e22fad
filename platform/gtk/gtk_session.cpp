#include "platform/gtk/gtk_session.h"

#include "platform/gtk/gtk_platform.h"

namespace tarsel::platform::gtk {
namespace {

constexpr const char* kSessionKey = "tarsel-desktop-session";
// The application's action that brings its window forward.
constexpr const char* kPresentWindow = "present-window";

const DesktopSession::Callbacks* callbacksOf(GApplication* app) {
  return static_cast<const DesktopSession::Callbacks*>(g_object_get_data(G_OBJECT(app), kSessionKey));
}

// GtkApplication opens the display in its own start-up; the application
// prepares GTK's settings before that happens.
struct TarselApplication {
  GtkApplication parent;
};
struct TarselApplicationClass {
  GtkApplicationClass parent;
};
G_DEFINE_TYPE(TarselApplication, tarsel_application, GTK_TYPE_APPLICATION)

void tarselApplicationStartup(GApplication* app) {
  const auto* callbacks = callbacksOf(app);
  if (callbacks && callbacks->beforeStartup) callbacks->beforeStartup();
  G_APPLICATION_CLASS(tarsel_application_parent_class)->startup(app);
  // The application lives until it quits, whether or not a window shows.
  g_application_hold(app);
  if (callbacks && callbacks->startup) callbacks->startup();
}

void tarsel_application_class_init(TarselApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = tarselApplicationStartup;
}

void tarsel_application_init(TarselApplication*) {}

}  // namespace

GDBusConnection* sessionBus() {
  GApplication* app = g_application_get_default();
  return app ? g_application_get_dbus_connection(app) : nullptr;
}

DesktopSession::DesktopSession(bool unique, Callbacks callbacks)
    : callbacks_(std::move(callbacks)), unique_(unique) {
  // The application handles its command line itself: GApplication would
  // refuse options it does not know.
  create(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                        (unique ? 0 : G_APPLICATION_NON_UNIQUE)));
}

DesktopSession::~DesktopSession() = default;

void DesktopSession::create(GApplicationFlags flags) {
  app_ = Ref<GtkApplication>::adopt(GTK_APPLICATION(g_object_new(
      tarsel_application_get_type(), "application-id", kApplicationId, "flags", flags, nullptr)));
  // The one that runs, also when it replaces one that could not register
  // (whose end left no default).
  g_application_set_default(application());
  g_object_set_data(G_OBJECT(app_.get()), kSessionKey, &callbacks_);
  connectSignal<&DesktopSession::commandLine>(app_.get(), "command-line", this);
  connectSignal<&DesktopSession::activate>(app_.get(), "activate", this);
  // An action of the application itself, which GApplication exports on the
  // session bus with the others: a notification server that activates it
  // there reaches it as well as one that reports the click back.
  auto present = Ref<GSimpleAction>::adopt(g_simple_action_new(kPresentWindow, nullptr));
  connectSignal<&DesktopSession::presentWindow>(present.get(), "activate", this);
  g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(present.get()));
}

int DesktopSession::run(int argc, char** argv) {
  OwnedError error;
  if (!g_application_register(application(), nullptr, error.out())) {
    // Without a session bus to be unique on, the application still runs,
    // as an instance of its own.
    if (unique_) {
      create(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
      if (!g_application_register(application(), nullptr, error.out())) {
        g_printerr("tarsel-session-converter: %s\n", error->message);
        return 1;
      }
    }
  }
  return g_application_run(application(), argc, argv);
}

void DesktopSession::quit() {
  g_application_quit(application());
}

void DesktopSession::addWindow(GtkWindow* window) {
  gtk_application_add_window(app_.get(), window);
}

void DesktopSession::notify(const std::string& id, const std::string& title, const std::string& body) {
  // Notifications travel over the session bus; without one there is nobody
  // to show them.
  if (!g_application_get_dbus_connection(application())) return;
  auto notification = Ref<GNotification>::adopt(g_notification_new(title.c_str()));
  if (!body.empty()) g_notification_set_body(notification.get(), body.c_str());
  auto icon = Ref<GIcon>::adopt(g_themed_icon_new(kApplicationId));
  g_notification_set_icon(notification.get(), icon.get());
  // Clicking the notification brings the window forward. Some desktops
  // offer the click only for a notification that names a default action.
  g_notification_set_default_action(notification.get(), (std::string("app.") + kPresentWindow).c_str());
  g_application_send_notification(application(), id.c_str(), notification.get());
}

void DesktopSession::withdraw(const std::string& id) {
  if (!g_application_get_dbus_connection(application())) return;
  g_application_withdraw_notification(application(), id.c_str());
}

void DesktopSession::setLauncherEntry(const LauncherEntry& entry) {
  GDBusConnection* bus = g_application_get_dbus_connection(application());
  const gchar* base = g_application_get_dbus_object_path(application());
  if (!bus || !base) return;
  // Every property each time: a dock that missed a signal is set right by
  // the next.
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(entry.progress.value_or(0.0)));
  g_variant_builder_add(&properties, "{sv}", "progress-visible",
                        g_variant_new_boolean(entry.progress.has_value()));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(entry.count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(entry.count.has_value()));
  std::string path = std::string(base) + "/LauncherEntry";
  std::string uri = std::string("application://") + kApplicationId + ".desktop";
  g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
}

int DesktopSession::commandLine(GApplicationCommandLine* line) {
  int argc = 0;
  OwnedTexts argv(g_application_command_line_get_arguments(line, &argc));
  std::vector<std::string> arguments(argv.get(), argv.get() + argc);
  const gchar* cwd = g_application_command_line_get_cwd(line);
  if (callbacks_.commandLine) callbacks_.commandLine(arguments, cwd ? cwd : "");
  // A later launch ends as soon as its command line is taken, with 0.
  return 0;
}

void DesktopSession::activate() {
  if (callbacks_.activate) callbacks_.activate();
}

void DesktopSession::presentWindow(GVariant*) {
  if (callbacks_.notificationClicked) callbacks_.notificationClicked();
}

}  // namespace tarsel::platform::gtk
