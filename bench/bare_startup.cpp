// The baseline of the start-up and idle-memory benchmarks: a bare GTK +
// WebKitGTK program that opens a window with a web view, registers a
// "native" message handler and loads the benchmark page; nothing else. The
// page stamps the moment it posts "ready" into its state. When the page
// reports idle (at once, or after the time the page was told to stay idle)
// the program prints the page's state as one line of JSON, as the shell's
// self-test does, and quits.
//
//   tarsel_bench_startup PAGE.html
#include "bench/bare_common.h"

namespace {

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  if (tarsel::bench::messageType(result) == "idle") tarsel::bench::printStateAndQuit(WEBKIT_WEB_VIEW(data));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
    return 2;
  }
  // The view is known only once the window is open; the handler gets it
  // through this slot.
  static WebKitWebView* view = nullptr;
  view = tarsel::bench::openBareWindow(
      argv[1],
      [](WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer) {
        onMessage(ucm, result, view);
      },
      nullptr);
  if (!view) return 2;
  gtk_main();
  return 0;
}
