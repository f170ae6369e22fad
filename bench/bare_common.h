// What the bare GTK + WebKitGTK baselines of the benchmarks share: a 960x660
// window holding a WebKitWebView with a "native" script message handler and
// the page's background colour, page calls without a result, and the state
// line that the shell's self-test prints, printed the same way before
// quitting.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace tarsel::bench {

inline constexpr const char* kStateScript =
    "JSON.stringify({rows: window.app.state.order.map(p => [p, window.app.state.rows.get(p).data && "
    "window.app.state.rows.get(p).data.status]), error: window.app.state.error, skipped: "
    "[...window.app.state.skipped.keys()], queue: window.app.state.queue.length, install: "
    "window.app.state.install && window.app.state.install.state, installBanner: "
    "!document.getElementById('install').hidden})";

inline void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// The "type" of a posted message, or empty text.
inline std::string messageType(WebKitJavascriptResult* result) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_object(message)) return {};
  JSCValue* typeValue = jsc_value_object_get_property(message, "type");
  gchar* type = jsc_value_to_string(typeValue);
  std::string t = type ? type : "";
  g_free(type);
  g_object_unref(typeValue);
  return t;
}

// A number member of a posted message, or the fallback.
inline long messageNumber(WebKitJavascriptResult* result, const char* key, long fallback) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_object(message)) return fallback;
  JSCValue* v = jsc_value_object_get_property(message, key);
  long n = jsc_value_is_number(v) ? static_cast<long>(jsc_value_to_double(v)) : fallback;
  g_object_unref(v);
  return n;
}

inline void printStateAndQuit(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(
      view, kStateScript, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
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
      },
      nullptr);
}

// Opens the window with the page loading in it; `onMessage` gets every
// message posted to "native". Gives the web view, or null when the page is
// not an absolute path.
inline WebKitWebView* openBareWindow(const char* pagePath,
                                     void (*onMessage)(WebKitUserContentManager*, WebKitJavascriptResult*,
                                                       gpointer),
                                     gpointer data) {
  gchar* uri = g_filename_to_uri(pagePath, nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "not an absolute path: %s\n", pagePath);
    return nullptr;
  }
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::native", G_CALLBACK(onMessage), data);
  webkit_user_content_manager_register_script_message_handler(ucm, "native");

  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  auto* view = WEBKIT_WEB_VIEW(widget);
  GdkRGBA background = {39.0 / 255.0, 39.0 / 255.0, 41.0 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 660);
  gtk_container_add(GTK_CONTAINER(window), widget);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  return view;
}

}  // namespace tarsel::bench
