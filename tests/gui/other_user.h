// A user of its own for a test, as the application's users are: not root.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/app_runner.h"
#include "support/process_table.h"

namespace tarsel::test {

// An unprivileged user, nobody, with folders of its own for one test, the X
// server's authority and a session bus it may use. (The bus wants a user
// the password database knows.)
class OtherUser {
 public:
  explicit OtherUser(TestBundle& bundle) : uid_(65534) {
    // The bundle and the page must be readable on their way.
    std::filesystem::permissions(std::filesystem::path(bundle.root()).parent_path(),
                                 std::filesystem::perms(0755));
    home_ = own(bundle.scratch("user-home"));
    runtime_ = own(bundle.scratch("user-runtime"));
    ::chmod(runtime_.c_str(), 0700);
    marks_ = own(bundle.scratch("marks"));
    for (const char* sub : {"state", "cache", "config", "data"})
      own(home_ + "/" + sub);
    if (const char* xauthority = std::getenv("XAUTHORITY")) {
      xauthority_ = home_ + "/Xauthority";
      std::filesystem::copy_file(xauthority, xauthority_, std::filesystem::copy_options::overwrite_existing);
      own(xauthority_);
    }
    startBus(own(bundle.scratch("user-bus")));
  }

  ~OtherUser() {
    if (bus_) {
      bus_->signalGroup(SIGKILL);
      bus_->waitUntilExit();
    }
  }

  uid_t uid() const { return uid_; }
  const std::string& marks() const { return marks_; }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {
        {"HOME", home_},
        {"XDG_STATE_HOME", home_ + "/state"},
        {"XDG_CACHE_HOME", home_ + "/cache"},
        {"XDG_CONFIG_HOME", home_ + "/config"},
        {"XDG_DATA_HOME", home_ + "/data"},
        {"XDG_RUNTIME_DIR", runtime_},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
        {"MARKS", marks_},
    };
    if (!xauthority_.empty()) env["XAUTHORITY"] = xauthority_;
    return env;
  }

  // Starts the application as this user, in a folder it may read.
  std::vector<std::string> launcher() const {
    return {"/bin/sh", "-c", "cd \"$HOME\" && exec " + setpriv() + " \"$@\"", "sh"};
  }

  // How many processes and threads of this user there are now.
  size_t tasks() const {
    size_t count = 0;
    for (const auto& e : processTable()) {
      if (e.uid != uid_) continue;
      std::ifstream status("/proc/" + std::to_string(e.pid) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) count += std::stoul(line.substr(8));
      }
    }
    return count;
  }

 private:
  std::string setpriv() const {
    std::string id = std::to_string(uid_);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups --";
  }

  std::string own(const std::string& path) const {
    if (!std::filesystem::exists(path)) std::filesystem::create_directories(path);
    if (::chown(path.c_str(), uid_, uid_) != 0) ADD_FAILURE() << "chown " << path;
    return path;
  }

  void startBus(const std::string& folder) {
    bus_ = std::make_unique<platform::Process>(
        "/usr/bin/setpriv", std::vector<std::string>{
                                "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(uid_),
                                "--clear-groups", "--", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=unix:path=" + folder + "/socket", "--print-address=1"});
    bus_->setEnvironment({"PATH=/usr/bin:/bin", "HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_});
    bus_->setOwnSession(true);
    bus_->setStandardOutput(platform::StreamMode::Pipe);
    bus_->setStandardError(platform::StreamMode::Null);
    auto launched = bus_->launch();
    ASSERT_TRUE(launched) << launched.reason();
    auto out = bus_->takeStandardOutput();
    std::string line;
    while (line.find('\n') == std::string::npos) {
      ASSERT_EQ(out->wait(nullptr, 20), platform::PipeReader::Ready::Readable) << "no bus address";
      ASSERT_GT(out->readAvailable(line), 0u) << "the bus did not start";
    }
    busAddress_ = line.substr(0, line.find('\n'));
    // Whatever it prints later is thrown away.
    platform::PipeReader::drainElsewhere(std::move(out));
  }

  uid_t uid_;
  std::string home_, runtime_, marks_, xauthority_, busAddress_;
  std::unique_ptr<platform::Process> bus_;
};

}  // namespace tarsel::test
