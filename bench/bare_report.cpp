// The baseline of the report benchmark: a bare GTK + WebKitGTK program that
// loads the benchmark page and, when it posts "saveReport", takes the
// "content" member of the posted value as UTF-8 text and writes it to the
// file named on the command line, with no dialog and nothing else. It
// prints its resident size when the page is ready and its peak once the
// file is written, in KiB, then quits:
//
//   tarsel_bench_report PAGE.html OUT-FILE
//   -> ready <VmRSS>
//   -> written <bytes> <VmHWM>
#include <cstdio>
#include <cstring>

#include "bench/bare_common.h"

namespace {

const char* gOutput = nullptr;

long statusKib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  }
  std::fclose(f);
  return value;
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  std::string type = tarsel::bench::messageType(result);
  if (type == "ready") {
    std::printf("ready %ld\n", statusKib("VmRSS"));
    std::fflush(stdout);
    return;
  }
  if (type != "saveReport") return;
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  JSCValue* content = jsc_value_object_get_property(message, "content");
  GBytes* bytes = jsc_value_to_string_as_bytes(content);
  g_object_unref(content);
  gsize size = 0;
  const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
  GError* error = nullptr;
  if (!g_file_set_contents(gOutput, static_cast<const char*>(data), static_cast<gssize>(size), &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
  }
  if (bytes) g_bytes_unref(bytes);
  std::printf("written %zu %ld\n", static_cast<size_t>(size), statusKib("VmHWM"));
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PAGE.html OUT-FILE\n", argv[0]);
    return 2;
  }
  gOutput = argv[2];
  if (!tarsel::bench::openBareWindow(argv[1], onMessage, nullptr)) return 2;
  gtk_main();
  return 0;
}
