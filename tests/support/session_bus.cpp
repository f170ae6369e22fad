#include "support/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tarsel::test {
namespace {

constexpr const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kSessionConfig = "/usr/share/dbus-1/session.conf";

std::string executableOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing sets it
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error(name + " is not on PATH");
}

}  // namespace

SessionBus::SessionBus() {
  std::string listen = "--address=unix:path=" + dir_.file("bus");
  std::string daemon = executableOnPath("dbus-daemon");
  // The session bus of the system, less its desktop portal: a sandboxed web
  // process asks for the portal as it starts, and the system's would then
  // stand in the way of the tests' own stand-in, or of its absence. A
  // service file found first wins, and this one cannot start.
  std::string config = "--session";
  if (::access(kSessionConfig, R_OK) == 0) {
    writeFile(dir_.file("services/portal.service"),
              "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/false\n");
    writeFile(dir_.file("bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <servicedir>" +
                  dir_.file("services") + "</servicedir>\n  <include>" + kSessionConfig +
                  "</include>\n</busconfig>\n");
    config = "--config-file=" + dir_.file("bus.conf");
  }
  std::vector<std::string> args = {daemon, config, "--nofork", "--nopidfile", listen, "--print-address=3"};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Services the bus starts (the accessibility bus among them) keep their
  // sockets in the runtime folder; each bus gets one of its own, so that
  // the services of parallel tests never take each other's place.
  std::string runtime = dir_.file("runtime");
  ::mkdir(runtime.c_str(), 0700);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) envStrings.emplace_back(*e);
  }
  envStrings.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls here. The daemon goes when its test
    // does, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    if (fds[1] == 3)
      ::fcntl(3, F_SETFD, 0);
    else
      ::dup2(fds[1], 3);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);

  // The daemon prints its address once it listens.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  auto nl = line.find('\n');
  if (nl == std::string::npos || nl == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("dbus-daemon did not start: " + line);
  }
  address_ = line.substr(0, nl);
}

SessionBus::~SessionBus() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> SessionBus::environment() const {
  std::vector<std::string> env;
  size_t nameLength = std::strlen(kVariable);
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, kVariable, nameLength) == 0 && (*e)[nameLength] == '=') continue;
    env.emplace_back(*e);
  }
  env.push_back(std::string(kVariable) + "=" + address_);
  return env;
}

}  // namespace tarsel::test
