// A stand-in engine for benchmarks. A run ("--flux" first) prints
// TARSEL_BENCH_LINES (default 100000) small JSON lines as fast as it can and
// exits 0; the status queries get short fixed answers.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/bench_line.h"

namespace {

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--version") {
    writeAll("bench\n");
  } else if (first == "--pro-tools") {
    writeAll("not running\n");
  } else if (first == "--installed") {
    writeAll("{\"state\":\"ok\"}\n");
  } else if (first == "--flux") {
    const char* env = std::getenv("TARSEL_BENCH_LINES");
    long count = env ? std::atol(env) : 100000;
    std::string buffer;
    buffer.reserve(1 << 20);
    for (long i = 0; i < count; ++i) {
      buffer += tarsel::bench::benchLine(i);
      buffer += '\n';
      if (buffer.size() >= (1 << 16)) {
        writeAll(buffer);
        buffer.clear();
      }
    }
    writeAll(buffer);
  }
  return 0;
}
