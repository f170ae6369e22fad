// The baseline of the forwarding benchmark: a bare GTK + WebKitGTK program
// with no shell around it. It loads the benchmark page, and when the page
// asks for a run it makes N page calls
// "window.app.onEngineEvent(1, <line>)" in a loop, then the exit call. When
// the page reports idle it prints the page's state as one line of JSON, as
// the shell's self-test does, and quits.
//
//   tarsel_bench_forwarding PAGE.html [N]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_line.h"

namespace {

constexpr const char* kStateScript =
    "JSON.stringify({rows: window.app.state.order.map(p => [p, window.app.state.rows.get(p).data && "
    "window.app.state.rows.get(p).data.status]), error: window.app.state.error, skipped: "
    "[...window.app.state.skipped.keys()], queue: window.app.state.queue.length, install: "
    "window.app.state.install && window.app.state.install.state, installBanner: "
    "!document.getElementById('install').hidden})";

struct Bench {
  WebKitWebView* view = nullptr;
  long lines = 100000;
};

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void printState(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    std::fprintf(stderr, "state: %s\n", error->message);
    g_error_free(error);
  }
  if (value && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
  }
  if (value) g_object_unref(value);
  gtk_main_quit();
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_object(message)) return;
  JSCValue* typeValue = jsc_value_object_get_property(message, "type");
  gchar* type = jsc_value_to_string(typeValue);
  std::string t = type ? type : "";
  g_free(type);
  g_object_unref(typeValue);

  if (t == "run") {
    for (long i = 0; i < bench->lines; ++i) {
      std::string call = "window.app.onEngineEvent(1, ";
      call += tarsel::bench::benchLine(i);
      call += ')';
      evaluate(bench->view, call);
    }
    evaluate(bench->view, "window.app.onEngineExit(1, 0, \"\")");
  } else if (t == "idle") {
    webkit_web_view_evaluate_javascript(bench->view, kStateScript, -1, nullptr, nullptr, nullptr, printState,
                                        nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE.html [N]\n", argv[0]);
    return 2;
  }
  Bench bench;
  if (argc > 2) bench.lines = std::atol(argv[2]);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::native", G_CALLBACK(onMessage), &bench);
  webkit_user_content_manager_register_script_message_handler(ucm, "native");

  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  bench.view = WEBKIT_WEB_VIEW(widget);
  GdkRGBA background = {39.0 / 255.0, 39.0 / 255.0, 41.0 / 255.0, 1.0};
  webkit_web_view_set_background_color(bench.view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 660);
  gtk_container_add(GTK_CONTAINER(window), widget);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "not an absolute path: %s\n", argv[1]);
    return 2;
  }
  webkit_web_view_load_uri(bench.view, uri);
  g_free(uri);
  gtk_main();
  return 0;
}
