/*
 * Runs Orca through a Python launcher and learns what it does from its debug log alone, which is
 * read again from the start at each look. The constructor returns with Orca listening or with a
 * reason in unavailable_. After that, spoken picks the utterances out of the log and waitToSay
 * polls it. A caller can note the size of spoken before an action and pass it as `from`, so that
 * earlier speech does not count.
 */
#include "gui/screen_reader.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarsel::test {
namespace {

constexpr const char* kLauncher = TARSEL_TEST_SOURCE_DIR "/tests/helpers/orca_launcher.py";
constexpr const char* kPython = "/usr/bin/python3";
// Orca's last word of its start-up: from here on it hears the bus's events.
constexpr const char* kListening = "ORCA: Starting registry";
// Ends with the opening quote, so the text begins right after the match.
constexpr const char* kSpeech = " - SPEECH OUTPUT: '";
constexpr double kStartSeconds = 20;

// A file that does not exist yet gives an empty string, so polling can begin before the log is
// there.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The condition is tested before the clock, so it runs at least once and once more after the last
// pause.
bool pollFor(double seconds, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

ScreenReader::ScreenReader(const SessionBus& bus, const Accessibility& a11y) : log_(dir_.file("orca.log")) {
  if (access("/usr/bin/orca", X_OK) != 0 || access(kPython, X_OK) != 0) {
    unavailable_ = "Orca is not installed (scripts/install-deps.sh installs it)";
    return;
  }
  std::filesystem::create_directories(dir_.file("prefs"));
  std::vector<std::string> env = bus.environment();
  // The accessibility bus's address; the session bus is the same.
  for (const auto& [name, value] : a11y.applicationEnvironment()) {
    if (name == "DBUS_SESSION_BUS_ADDRESS" || value.empty()) continue;
    env.push_back(name);
    env.back() += "=" + value;
  }
  orca_ = std::make_unique<platform::Process>(kPython,
                                              std::vector<std::string>{kLauncher, dir_.file("prefs"), log_});
  orca_->setEnvironment(std::move(env));
  orca_->setStandardOutput(platform::StreamMode::Null);
  orca_->setStandardError(platform::StreamMode::Null);
  if (auto launched = orca_->launch(); !launched) {
    unavailable_ = "Orca could not be started: " + launched.reason();
    return;
  }
  // An early exit also ends the wait, instead of using up the 20 seconds; the second isRunning
  // check then tells it from success.
  if (!pollFor(kStartSeconds,
               [&] { return !orca_->isRunning() || fileText(log_).find(kListening) != std::string::npos; }) ||
      !orca_->isRunning())
    unavailable_ = "Orca did not come up within " + std::to_string(int(kStartSeconds)) + " s; its log:\n" +
                   fileText(log_).substr(0, 4000);
}

ScreenReader::~ScreenReader() {
  if (!orca_) return;
  if (orca_->isRunning()) ::kill(orca_->pid(), SIGKILL);
  // Reaps the child before dir_ is destroyed, which happens after this body, so Orca is gone when
  // its folder goes.
  orca_->waitUntilExit();
}

std::vector<std::string> ScreenReader::spoken() const {
  // A line: "12:00:00.000000 - SPEECH OUTPUT: 'TEXT'{...}" or "'TEXT' {...}".
  std::vector<std::string> out;
  std::istringstream lines(fileText(log_));
  for (std::string line; std::getline(lines, line);) {
    auto start = line.find(kSpeech);
    if (start == std::string::npos) continue;
    start += std::char_traits<char>::length(kSpeech);
    // The text ends at the quote before the voice's settings, if any.
    auto settings = line.rfind('{');
    // Searching backwards keeps quotes inside the text: 'it's on' {...} gives it's on.
    auto end = line.rfind('\'', settings == std::string::npos ? std::string::npos : settings);
    // With no closing quote the search finds the opening one, at start - 1, and the line is
    // skipped.
    if (end == std::string::npos || end < start) continue;
    out.push_back(line.substr(start, end - start));
  }
  return out;
}

bool ScreenReader::waitToSay(const std::string& text, size_t from, double timeoutSeconds) const {
  return pollFor(timeoutSeconds, [&] {
    auto said = spoken();
    for (size_t i = from; i < said.size(); ++i) {
      if (said[i].find(text) != std::string::npos) return true;
    }
    return false;
  });
}

std::string joinedSpeech(const std::vector<std::string>& spoken, size_t from) {
  std::string out;
  for (size_t i = from; i < spoken.size(); ++i)
    out += "  [" + spoken[i] + "]\n";
  return out;
}

}  // namespace tarsel::test
