// The baseline of the round-trip benchmark: a bare GTK + WebKitGTK program
// whose "native" handler, for each "run" message, starts the engine with
// GSubprocess ("--flux", "--lang", "en", "--"; the benchmark page sends no
// arguments or paths), reads its standard output line by line and makes the
// page call "window.app.onEngineEvent(<id>, <line>)" for each line, drains
// its standard error, and after the exit makes
// "window.app.onEngineExit(<id>, <status>, \"\")". When the page reports
// idle it prints the page's state as one line of JSON and quits.
//
//   tarsel_bench_roundtrip PAGE.html ENGINE
#include <gio/gio.h>

#include "bench/bare_common.h"

namespace {

struct Bench {
  WebKitWebView* view = nullptr;
  const char* engine = nullptr;
};

// One engine process: done when standard output has ended, standard error
// is drained and the process has exited.
struct Run {
  Bench* bench = nullptr;
  long id = 0;
  GSubprocess* process = nullptr;
  GDataInputStream* out = nullptr;
  GOutputStream* err = nullptr;
  int pending = 3;
  int status = 0;
};

void finishPart(Run* run) {
  if (--run->pending > 0) return;
  tarsel::bench::evaluate(run->bench->view, "window.app.onEngineExit(" + std::to_string(run->id) + ", " +
                                                std::to_string(run->status) + ", \"\")");
  g_object_unref(run->out);
  g_object_unref(run->err);
  g_object_unref(run->process);
  delete run;
}

void readLine(Run* run);

void onLine(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  if (!line) {
    finishPart(run);
    return;
  }
  if (length > 0)
    tarsel::bench::evaluate(run->bench->view,
                            "window.app.onEngineEvent(" + std::to_string(run->id) + ", " + line + ")");
  g_free(line);
  readLine(run);
}

void readLine(Run* run) {
  g_data_input_stream_read_line_async(run->out, G_PRIORITY_DEFAULT, nullptr, onLine, run);
}

void startRun(Bench* bench, long id) {
  const gchar* argv[] = {bench->engine, "--flux", "--lang", "en", "--", nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (!process) {
    if (error) g_error_free(error);
    tarsel::bench::evaluate(bench->view, "window.app.onEngineExit(" + std::to_string(id) + ", -1, \"\")");
    return;
  }
  auto* run = new Run;
  run->bench = bench;
  run->id = id;
  run->process = process;
  run->out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  run->err = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      run->err, g_subprocess_get_stderr_pipe(process), G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET,
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr);
        finishPart(static_cast<Run*>(data));
      },
      run);
  g_subprocess_wait_async(
      process, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* run = static_cast<Run*>(data);
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        if (g_subprocess_get_if_exited(G_SUBPROCESS(source)))
          run->status = g_subprocess_get_exit_status(G_SUBPROCESS(source));
        finishPart(run);
      },
      run);
  readLine(run);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  std::string t = tarsel::bench::messageType(result);
  if (t == "run") {
    startRun(bench, tarsel::bench::messageNumber(result, "id", 0));
  } else if (t == "idle") {
    tarsel::bench::printStateAndQuit(bench->view);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PAGE.html ENGINE\n", argv[0]);
    return 2;
  }
  Bench bench;
  bench.engine = argv[2];
  bench.view = tarsel::bench::openBareWindow(argv[1], onMessage, &bench);
  if (!bench.view) return 2;
  gtk_main();
  return 0;
}
