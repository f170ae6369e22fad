// The fixture of the desktop tier's cases: a clean session for each case,
// the application's window as the shell manages it, and ways to put that
// window into the background.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gnome/gnome_session.h"
#include "gui/input_desktop.h"
#include "support/app_runner.h"

namespace tarsel::test::gnome {

constexpr const char* kDesktopId = "org.tarsel.SessionConverter.desktop";
constexpr const char* kAppName = "Tarsel Session Converter";

class GnomeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!inSession()) GTEST_FAIL() << kNotInSession;
    shell_ = std::make_unique<Shell>();
    // Nothing of an earlier case: no window of the application (its runs
    // end with their case, a moment before the shell unmaps the window)
    // and no notification.
    ASSERT_TRUE(shell_->waitForWindows([](const auto& w) {
      for (const auto& window : w) {
        if (window.applicationId == kApplicationId) return false;
      }
      return true;
    })) << "a window of the application was left from an earlier case";
    shell_->clearNotifications();
  }

  Shell& shell() { return *shell_; }

  // The application's one window once the shell manages it.
  std::optional<ShellWindow> waitForTheWindow(const AppRun& app) {
    std::optional<ShellWindow> found;
    shell_->waitForWindows([&](const auto& windows) {
      for (const auto& w : windows) {
        if (w.applicationId == kApplicationId && w.pid == app.pid()) found = w;
      }
      return found.has_value() || !app.running();
    });
    // A new window takes the focus, a moment after it is managed; it has
    // it before a case sends it away.
    if (found && waitUntilFocused(found->id, 5)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return found;
  }

  std::optional<ShellWindow> window(unsigned long long id) {
    for (auto& w : shell_->windows()) {
      if (w.id == id) return w;
    }
    return std::nullopt;
  }

  bool waitUntilFocused(unsigned long long id, double seconds = kShellTimeoutSeconds) {
    return pollUntil(seconds, [&] {
      auto w = window(id);
      return w && w->focused && !w->minimized;
    });
  }

 private:
  std::unique_ptr<Shell> shell_;
};

// How the application's window has gone into the background.
enum class Background { Minimised, AnotherWindowActive };

// Another application's window, active on top of the application's.
class OtherWindow {
 public:
  explicit OtherWindow(Shell& shell) : helper_("plain_window", {"Another application"}, environment()) {
    if (helper_.waitForLine("shown").empty()) throw std::runtime_error("the other window did not show");
    bool managed = shell.waitForWindows([&](const auto& windows) {
      for (const auto& w : windows) {
        if (w.title == "Another application") id_ = w.id;
      }
      return id_ != 0;
    });
    if (!managed) throw std::runtime_error("the shell does not manage the other window");
    // A new window takes the focus; a user who clicked it would have given
    // it too.
    auto focused = [&] {
      auto w = shell.focusedWindow();
      return w && w->id == id_;
    };
    if (!pollUntil(2, focused)) shell.activate(id_);
    if (!pollUntil(kShellTimeoutSeconds, focused)) throw std::runtime_error("the other window took no focus");
  }
  unsigned long long id() const { return id_; }

 private:
  static std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (const auto& [k, v] : applicationEnvironment()) {
      if (!v.empty()) env.push_back(k + "=" + v);
    }
    env.push_back("PATH=/usr/bin:/bin");
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe): nothing sets it
    env.push_back("HOME=" + std::string(home ? home : "/tmp"));
    env.push_back("NO_AT_BRIDGE=1");
    return env;
  }

  HelperRun helper_;
  unsigned long long id_ = 0;
};

// Puts the application's window `id` into the background; gives the other
// window when one took its place.
inline std::unique_ptr<OtherWindow> sendToBackground(Shell& shell, Background how, unsigned long long id) {
  std::unique_ptr<OtherWindow> other;
  if (how == Background::Minimised)
    shell.minimize(id);
  else
    other = std::make_unique<OtherWindow>(shell);
  bool away = shell.waitForWindows([&](const auto& windows) {
    for (const auto& w : windows) {
      if (w.id == id) return !w.focused && (how != Background::Minimised || w.minimized);
    }
    return false;
  });
  if (!away) throw std::runtime_error("the application's window stayed active");
  return other;
}

}  // namespace tarsel::test::gnome
