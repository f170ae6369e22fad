#include "platform/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace tarsel::platform {
namespace {

bool isSmallRegularFile(const struct stat& st, size_t limit) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<unsigned long long>(st.st_size) <= limit;
}

}  // namespace

std::optional<std::string> readStateFile(const std::string& path, size_t limit) {
  // A look first, so that a FIFO or a device is never opened at all; the
  // open itself neither follows a link nor waits, and what it opened is
  // looked at again, in case the name was given to something else between
  // the two.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !isSmallRegularFile(st, limit)) return std::nullopt;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !isSmallRegularFile(st, limit)) return std::nullopt;
  // One byte more than the limit tells a file that grew since.
  std::string bytes(limit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace tarsel::platform
