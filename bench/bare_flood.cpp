// The baseline of the flood benchmark: a bare GTK + WebKitGTK program that
// forwards N lines the way a careful program would, with nothing else
// around it. When the page asks for a run it makes the page calls
// "window.app.onEngineEvent(1, <line>)" one by one, keeping at most BOUND of
// them handed to the web view and not yet completed (each call has a
// completion), then the exit call. When the page reports idle it prints the
// page's state as one line of JSON, as the shell's self-test does, and quits.
//
//   tarsel_bench_flood PAGE.html N [BOUND]      (BOUND default 4096)
//
// With TARSEL_BENCH_SOURCE_URI set, every evaluation carries that text as
// its source URI instead of none.
#include <algorithm>
#include <cstdlib>

#include "bench/bare_common.h"
#include "bench/bench_line.h"

namespace {

struct Bench {
  WebKitWebView* view = nullptr;
  long lines = 0;
  long bound = 4096;
  long sent = 0;
  long inFlight = 0;
  bool exitSent = false;
  const char* sourceUri = nullptr;
};

void pump(Bench* bench);

void onDone(GObject* source, GAsyncResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
  --bench->inFlight;
  pump(bench);
}

void send(Bench* bench, const std::string& script) {
  ++bench->inFlight;
  webkit_web_view_evaluate_javascript(bench->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      bench->sourceUri, nullptr, onDone, bench);
}

void pump(Bench* bench) {
  while (bench->sent < bench->lines && bench->inFlight < bench->bound) {
    std::string call = "window.app.onEngineEvent(1, ";
    call += tarsel::bench::benchLine(bench->sent++);
    call += ')';
    send(bench, call);
  }
  if (bench->sent == bench->lines && !bench->exitSent) {
    bench->exitSent = true;
    send(bench, "window.app.onEngineExit(1, 0, \"\")");
  }
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  std::string t = tarsel::bench::messageType(result);
  if (t == "run") {
    pump(bench);
  } else if (t == "idle") {
    tarsel::bench::printStateAndQuit(bench->view);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PAGE.html N [BOUND]\n", argv[0]);
    return 2;
  }
  static Bench bench;
  bench.lines = std::atol(argv[2]);
  if (argc > 3) bench.bound = std::max(1L, std::atol(argv[3]));
  bench.sourceUri = std::getenv("TARSEL_BENCH_SOURCE_URI");  // NOLINT(concurrency-mt-unsafe)
  bench.view = tarsel::bench::openBareWindow(argv[1], onMessage, &bench);
  if (!bench.view) return 2;
  gtk_main();
  return 0;
}
