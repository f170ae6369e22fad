#include "platform/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tarsel::platform {
namespace {

// Until reserveStandardOutput, standard output is descriptor 1 itself.
int gOutput = 1;
bool gReserved = false;

}  // namespace

void reserveStandardOutput() {
  if (gReserved) return;
  gReserved = true;
  std::fflush(stdout);
  // Closed on exec: no child ever writes to it.
  gOutput = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (::dup2(2, 1) == 1) return;
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, 1);
  ::close(null);
}

int standardOutput() {
  return gOutput;
}

}  // namespace tarsel::platform
