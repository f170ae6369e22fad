// A small window that other windows can drag from, for the end-to-end tests
// of file drops.
//
//   tarsel_helper_drag_source files PATH...   offers text/uri-list of the paths
//   tarsel_helper_drag_source text TEXT       offers plain text only
//
// The window sits at the top left corner of the screen, 200x120 pixels; a
// drag starts anywhere inside it. The helper prints one line for each event
// on standard output: "window <id>" once mapped, "begin" when a drag starts,
// "end" when it is over, whatever the destination did with it.
// It quits by itself after two minutes, so a failed test never leaves it
// behind.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Offer {
  bool files = false;
  std::vector<std::string> uris;
  std::string text;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* offer = static_cast<Offer*>(user);
  if (offer->files) {
    std::vector<gchar*> list;
    for (auto& u : offer->uris)
      list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else {
    gtk_selection_data_set_text(data, offer->text.c_str(), -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3 || (std::strcmp(argv[1], "files") != 0 && std::strcmp(argv[1], "text") != 0)) {
    std::fputs("usage: drag_source files PATH... | text TEXT\n", stderr);
    return 2;
  }
  Offer offer;
  offer.files = std::strcmp(argv[1], "files") == 0;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (offer.files) {
    for (int i = 2; i < argc; ++i) {
      gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
      if (!uri) {
        std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
        return 2;
      }
      offer.uris.emplace_back(uri);
      g_free(uri);
    }
    gtk_target_list_add_uri_targets(targets, 0);
  } else {
    offer.text = argv[2];
    gtk_target_list_add_text_targets(targets, 0);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new(offer.files ? "files" : "text"));
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(area, "drag-data-get", G_CALLBACK(onDataGet), &offer);
  g_signal_connect(area, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*) { say("begin"); }),
                   nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*) { say("end"); }), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     say("window " + std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(w))));
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(
      120,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
