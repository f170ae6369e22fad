// An uncaught exception names itself, and the stack it came from, on
// standard error before the process aborts.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/fatal_error.h"

namespace tarsel::platform {
namespace {

[[noreturn]] void throwOutOfMemory() {
  throw std::bad_alloc();
}

[[noreturn]] void throwUnknown() {
  throw 7;
}

// An exception that leaves a noexcept function ends the process at once,
// as one that leaves a thread's function does.
void uncaught(void (*thrower)()) noexcept {
  thrower();
}

TEST(FatalErrorDeathTest, AnUncaughtExceptionIsNamedBeforeTheAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        reportFatalErrors();
        uncaught(throwOutOfMemory);
      },
      "tarsel-session-converter: fatal error: uncaught exception .*bad_alloc.*: std::bad_alloc\n"
      ".*\\[0x[0-9a-f]+\\]");
  EXPECT_DEATH(
      {
        reportFatalErrors();
        uncaught(throwUnknown);
      },
      "fatal error: uncaught exception of an unknown type\n");
}

}  // namespace
}  // namespace tarsel::platform
