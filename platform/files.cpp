/*
 * Writes bytes to descriptors and files, and finds the folders and error texts that go with them.
 * Both file writers send their data through writeAll, which leaves the cause of a failure in
 * errno. The atomic one turns that cause into a sentence, while the plain one reports only success
 * or failure.
 */
#include "platform/files.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace tarsel::platform {
namespace {

std::string describe(const std::string& what, const std::string& path, int err) {
  return what + " “" + path + "”: " + errorText(err);
}

}  // namespace

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string errorText(int err) {
  char buf[256];
  // The GNU strerror_r gives a pointer to the text, which need not be buf.
  return ::strerror_r(err, buf, sizeof buf);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal that came before anything was written is no failure: try again.
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than offered: if 4096 of 10000 went out, the next round offers
    // the remaining 5904.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string folder = folderOf(path);
  std::random_device rd;
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    // In the target's own folder, since rename cannot move a file across file systems.
    temp = folder + "/.tarsel-" + std::to_string(rd()) + ".tmp";
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return describe("Could not create a file in", folder, errno);
  }
  if (!fd) return describe("Could not create a file in", folder, EEXIST);
  // Keep the permissions of a file being replaced.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd.get(), st.st_mode & 07777);
  int err = 0;
  if (!writeAll(fd.get(), bytes)) err = errno;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (fd.close() != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return describe("Could not write", path, err);
  }
  return std::nullopt;
}

bool writeFile(const std::string& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return false;
  bool ok = writeAll(fd.get(), bytes);
  return fd.close() == 0 && ok;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe): read at start-up, never set
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace tarsel::platform
