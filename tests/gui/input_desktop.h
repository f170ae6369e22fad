// Acting as a user on the X server for the end-to-end tests: the pointer,
// the keyboard, the application's windows and the clipboard, through xdotool
// and xclip. There is no window manager, so keys go to the window that has
// been given the input focus explicitly, and dialogs are told apart from the
// main window only by being new windows of the application.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/app_runner.h"

namespace tarsel::test {

// Generous bounds for things that happen within a second or two; a hang
// fails the test instead of stalling the suite.
constexpr double kWindowTimeoutSeconds = 20;
constexpr double kExitTimeoutSeconds = 30;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
Geometry windowGeometry(const std::string& id);

// Moves the pointer to a spot of the screen outside every window of the
// tests, so that no tooltip pops up where a dialog is expected.
void parkPointer();
// Moves the pointer onto `id` (near its top left corner, away from widgets
// with tooltips) and gives it the input focus.
void focusWindow(const std::string& id);
// Presses keys (xdotool key syntax, e.g. "ctrl+a", "Return") in the focused
// window.
void pressKeys(const std::string& keys);
// Gives the application a moment to take in what was typed, such as the
// clipboard's text that a paste fetches, before the next key.
void settle();
// Replaces the focused field's text with the clipboard's.
void pasteOverField();
// In a file chooser that has the focus: opens its location field and
// pastes the clipboard's path over whatever is there.
void pasteLocation();
// A left click at a point of `id`, relative to its top left corner.
void clickAt(const std::string& id, int x, int y);

// The application's first window once it shows one; fails the test
// otherwise.
std::string waitForMainWindow(AppRun& app);
// Waits for a visible window of the application that is not in `known` and
// gives the largest such; empty on timeout or exit. Windows too low to be a
// dialog (tooltips, completion pop-ups) do not count.
std::string waitForNewWindow(AppRun& app, const std::vector<std::string>& known,
                             double timeoutSeconds = kWindowTimeoutSeconds);
// Waits until the application shows no window but `keep`; false on timeout.
bool waitForOnly(AppRun& app, const std::vector<std::string>& keep,
                 double timeoutSeconds = kWindowTimeoutSeconds);

// Polls `done` every 50 ms until it holds; false when `timeoutSeconds`
// pass first.
bool waitUntil(double timeoutSeconds, const std::function<bool()>& done);
// Waits until `path` exists while the application runs.
bool waitForFile(AppRun& app, const std::string& path, double timeoutSeconds = kWindowTimeoutSeconds);
// Waits until the application has ended by itself, without ending what it
// left running (AppRun::wait ends its whole process group).
bool waitForAppExit(AppRun& app, double timeoutSeconds = kExitTimeoutSeconds);
// Waits until process `pid` has exited (gone, or a zombie).
bool waitForExit(pid_t pid, double timeoutSeconds = kWindowTimeoutSeconds);
// Whether process `pid` runs (exists and is not a zombie).
bool processRuns(pid_t pid);

// Where the shipped page's footer buttons are, from the window's bottom
// right corner, at the window's first size with the demo engine's note
// under the footer.
constexpr int kAnalyseFromRight = 149;
constexpr int kSaveReportFromRight = 252;
constexpr int kFooterButtonsFromBottom = 49;

// Adds a session to the shipped page as a user would: Ctrl+O, the path
// pasted into the chooser's location field, Return.
void addThroughChooser(AppRun& app, const std::string& mainWindow, const std::string& path);

// Saves the shipped page's report as a user would: Save Report clicked
// (again, until its dialog shows: the button is enabled once the page has
// taken in the run's end), the path pasted over the dialog's name field,
// Return; then waits for the dialog to close and the file to be there.
void saveReportThroughThePage(AppRun& app, const std::string& mainWindow, const std::string& path);

// Whether `done` comes true within `seconds`, asked every 50 ms.
bool within(double seconds, const std::function<bool()>& done);

// Writes window.REQUESTS, the bridge messages that the page
// "dialogs-recorder" posts once ready, beside the bundle's page.
void writeRequests(const TestBundle& bundle, const nlohmann::json& requests);

// The recording page, which starts one conversion as soon as it is ready,
// and an engine that converts until the file whose path this gives exists.
std::string useHeldConversion(TestBundle& bundle);

// Ends a self-test run on a recording fixture page, which reports "idle"
// when it is clicked, and gives the page's record (the state's "error"); a
// null value when the run printed no state line.
nlohmann::json finishRecording(AppRun& app, const std::string& mainWindow);

// Holds `text` as the clipboard's content while it lives.
class Clipboard {
 public:
  explicit Clipboard(const std::string& text);
  ~Clipboard();

 private:
  TempDir dir_;
  std::unique_ptr<platform::Process> owner_;
};

// A helper program of the tests (tests/helpers/<name>.cpp) running with its
// standard output captured, in this process's environment or the one given;
// killed when the object goes away.
class HelperRun {
 public:
  HelperRun(const std::string& name, std::vector<std::string> args,
            std::optional<std::vector<std::string>> environment = std::nullopt);
  ~HelperRun();
  // Waits until the helper has printed a line starting with `prefix` that
  // was not matched before, and gives that line; empty on timeout.
  std::string waitForLine(const std::string& prefix, double timeoutSeconds = kWindowTimeoutSeconds);
  // Every line printed so far that starts with `prefix`, matched before or
  // not.
  std::vector<std::string> linesStartingWith(const std::string& prefix);
  // Ends the helper and gives every line it printed.
  std::vector<std::string> end();

 private:
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<platform::PipeReader> out_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  size_t consumed_ = 0;
};

// Drags from the middle of the drag source's window (tests/helpers/
// drag_source.cpp, shown as `sourceWindow`) through each screen point of
// `stops`, and drops at the last; fails the test when no drag starts or it
// never ends.
void dragAlong(HelperRun& source, const std::string& sourceWindow,
               const std::vector<std::pair<int, int>>& stops);

}  // namespace tarsel::test
