// The baseline of the forwarding benchmark: a bare GTK + WebKitGTK program
// with no shell around it. It loads the benchmark page, and when the page
// asks for a run it makes N page calls
// "window.app.onEngineEvent(1, <line>)" in a loop, then the exit call. When
// the page reports idle it prints the page's state as one line of JSON, as
// the shell's self-test does, and quits.
//
//   tarsel_bench_forwarding PAGE.html [N]
#include <cstdlib>

#include "bench/bare_common.h"
#include "bench/bench_line.h"

namespace {

struct Bench {
  WebKitWebView* view = nullptr;
  long lines = 100000;
};

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  std::string t = tarsel::bench::messageType(result);
  if (t == "run") {
    for (long i = 0; i < bench->lines; ++i) {
      std::string call = "window.app.onEngineEvent(1, ";
      call += tarsel::bench::benchLine(i);
      call += ')';
      tarsel::bench::evaluate(bench->view, call);
    }
    tarsel::bench::evaluate(bench->view, "window.app.onEngineExit(1, 0, \"\")");
  } else if (t == "idle") {
    tarsel::bench::printStateAndQuit(bench->view);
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
  bench.view = tarsel::bench::openBareWindow(argv[1], onMessage, &bench);
  if (!bench.view) return 2;
  gtk_main();
  return 0;
}
