#include "platform/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include <vector>

#include "platform/gtk/gtk_icon.h"
#include "platform/gtk/gtk_theme.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/state_file.h"
#include "platform/window_frame.h"

namespace tarsel::platform::gtk {
namespace {

std::string framesFile() {
  OwnedText path(
      g_build_filename(g_get_user_state_dir(), "TarselSessionConverter", "window-frames.ini", nullptr));
  return path.get();
}

// Only X11 gives windows a position on the screen; elsewhere (Wayland) the
// position GTK reports is the offset of the window's shadow.
bool desktopHasPositions() {
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

// The monitors' work areas, the primary one first.
std::vector<ScreenRect> workAreas() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<ScreenRect> areas;
  auto add = [&areas](GdkMonitor* monitor) {
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  };
  if (primary) add(primary);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor && monitor != primary) add(monitor);
  }
  return areas;
}

using KeyFile = Owned<GKeyFile, g_key_file_free>;

std::optional<int64_t> readNumber(GKeyFile* file, const char* group, const char* key) {
  OwnedError error;
  gint64 value = g_key_file_get_int64(file, group, key, error.out());
  if (error) return std::nullopt;
  return value;
}

// The frame kept under `name`; nothing when there is none or its size is
// missing or unreadable. A position that is missing or unreadable is left
// out. A frames file that is anything but a small regular file is passed
// over (see readStateFile), as if there were none.
std::optional<SavedFrame> readFrame(const std::string& name) {
  std::optional<std::string> read = readStateFile(framesFile());
  if (!read) return std::nullopt;
  const std::string& text = *read;
  KeyFile file(g_key_file_new());
  std::optional<SavedFrame> frame;
  if (g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr) &&
      g_key_file_has_group(file.get(), name.c_str())) {
    std::optional<int64_t> w = readNumber(file.get(), name.c_str(), "width");
    std::optional<int64_t> h = readNumber(file.get(), name.c_str(), "height");
    if (w && h) {
      frame = SavedFrame{};
      frame->width = *w;
      frame->height = *h;
      std::optional<int64_t> x = readNumber(file.get(), name.c_str(), "x");
      std::optional<int64_t> y = readNumber(file.get(), name.c_str(), "y");
      if (x && y) {
        frame->x = x;
        frame->y = y;
      }
    }
  }
  return frame;
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(WindowOwner& owner, const WindowConfig& config, WebView& content,
                             GtkWidget* menubar)
    : owner_(owner), minWidth_(config.minWidth), minHeight_(config.minHeight) {
  useApplicationIcon(config.iconFolder);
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
  // The page's background, until it paints and wherever it draws nothing,
  // is the window's.
  GdkRGBA background = {config.background.red, config.background.green, config.background.blue,
                        config.background.alpha};
  installWindowBackground(background);
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web), &background);
  // The content can never be made smaller than the minimum size.
  gtk_widget_set_size_request(web, config.minWidth, config.minHeight);
  gtk_widget_set_hexpand(web, TRUE);
  gtk_widget_set_vexpand(web, TRUE);
  // What is spoken to assistive technology lies over the page.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), web);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), announcer_.widget());
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), announcer_.widget(), TRUE);
  gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  minWidth_ = config.minWidth;
  minHeight_ = config.minHeight + menuHeight;
  gtk_window_set_default_size(window_, config.contentWidth, config.contentHeight + menuHeight);
  connectSignal<&GtkWindowImpl::onDelete>(window_, "delete-event", this);
  connectSignal<&GtkWindowImpl::onConfigure>(window_, "configure-event", this);
  connectSignal<&GtkWindowImpl::onActive>(window_, "notify::is-active", this);
}

GtkWindowImpl::~GtkWindowImpl() {
  saveTimer_.reset();
  attentionTimer_.reset();
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWindowImpl::center() {
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
}

void GtkWindowImpl::setFrameAutosaveName(const std::string& name) {
  autosaveName_ = name;
  std::optional<SavedFrame> saved = readFrame(name);
  if (!saved) return;
  std::optional<FramePlacement> placement =
      placeSavedFrame(*saved, workAreas(), minWidth_, minHeight_, desktopHasPositions());
  if (!placement) return;
  gtk_window_set_default_size(window_, placement->width, placement->height);
  if (placement->x && placement->y) {
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, *placement->x, *placement->y);
  }
}

void GtkWindowImpl::makeKeyAndOrderFront() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void GtkWindowImpl::presentOrAskForAttention() {
  makeKeyAndOrderFront();
  // Long enough for a compositor that lets the window come forward to
  // have done so.
  constexpr guint kRaiseMilliseconds = 700;
  attentionTimer_.reset(g_timeout_add(
      kRaiseMilliseconds,
      [](gpointer d) -> gboolean {
        auto* s = static_cast<GtkWindowImpl*>(d);
        s->attentionTimer_.release();
        if (gtk_window_is_active(s->window_)) return G_SOURCE_REMOVE;
        // The click's startup id is spent: on Wayland GTK now asks for an
        // activation token of its own, which mutter, the window not being
        // focused, answers by marking it as demanding attention. On X11
        // the urgency hint says the same.
        gtk_window_set_urgency_hint(s->window_, FALSE);
        gtk_window_present(s->window_);
        gtk_window_set_urgency_hint(s->window_, TRUE);
        return G_SOURCE_REMOVE;
      },
      this));
}

void GtkWindowImpl::orderFrontRegardless() {
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkWindowImpl::miniaturize() {
  gtk_window_iconify(window_);
}

void GtkWindowImpl::announce(const std::string& text) {
  announcer_.announce(text);
}

void GtkWindowImpl::saveFrame() {
  if (autosaveName_.empty() || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  // The file holds the application's own keys and nothing else: whatever
  // else was in it (comments, other groups, a damaged or huge file) is not
  // carried over. A position is kept only where the desktop has one; one
  // kept earlier would describe another window than this one.
  KeyFile file(g_key_file_new());
  std::string path = framesFile();
  const char* group = autosaveName_.c_str();
  if (desktopHasPositions()) {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    g_key_file_set_integer(file.get(), group, "x", x);
    g_key_file_set_integer(file.get(), group, "y", y);
  }
  g_key_file_set_integer(file.get(), group, "width", w);
  g_key_file_set_integer(file.get(), group, "height", h);
  OwnedText folder(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(folder.get(), 0700);
  g_key_file_save_to_file(file.get(), path.c_str(), nullptr);
}

gboolean GtkWindowImpl::onDelete(GdkEvent*) {
  performClose();
  return TRUE;  // the window is ours to hide or keep
}

gboolean GtkWindowImpl::onConfigure(GdkEvent*) {
  saveTimer_.reset(g_timeout_add(
      400,
      [](gpointer d) -> gboolean {
        auto* s = static_cast<GtkWindowImpl*>(d);
        s->saveTimer_.release();
        s->saveFrame();
        return G_SOURCE_REMOVE;
      },
      this));
  return FALSE;
}

void GtkWindowImpl::onActive(GParamSpec*) {
  owner_.windowActivityChanged();
}

void GtkWindowImpl::performClose() {
  ApplicationHost* host = owner_.host();
  if (!host || !host->windowShouldClose()) return;
  saveFrame();
  gtk_widget_hide(GTK_WIDGET(window_));
  if (host->applicationShouldTerminateAfterLastWindowClosed()) owner_.terminate();
}

GtkWindow* windowWidget(Window& window) {
  return static_cast<GtkWindowImpl&>(window).window();
}

}  // namespace tarsel::platform::gtk
