#include "platform/fatal_error.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <string_view>
#include <typeinfo>

#include "platform/files.h"
#include "platform/standard_output.h"

namespace tarsel::platform {
namespace {

// Writes straight to the descriptor, allocating nothing: the exception may
// well be that memory ran out.
void say(const char* text) {
  writeAll(standardError(), text ? std::string_view(text) : std::string_view("?"));
}

[[noreturn]] void onTerminate() {
  say("tarsel-session-converter: fatal error: ");
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      say("uncaught exception ");
      say(typeid(e).name());
      say(": ");
      say(e.what());
    } catch (...) {
      say("uncaught exception of an unknown type");
    }
  } else {
    say("terminate called without an exception");
  }
  say("\n");
  void* frames[64];
  int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, standardError());
  std::abort();
}

}  // namespace

void reportFatalErrors() {
  // The library that backtrace() loads on first use is loaded now, while
  // memory is there to load it.
  void* frame = nullptr;
  ::backtrace(&frame, 1);
  std::set_terminate(onTerminate);
}

}  // namespace tarsel::platform
