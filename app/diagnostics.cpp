// What the application tells about itself: the log's records of start-up,
// runs and refusals, the debug information a user can copy, and the About
// dialog that offers it.
#include <cctype>
#include <cstdio>

#include "app/about.h"
#include "app/app_delegate.h"

namespace tarsel::app {
namespace {

using platform::LogField;

// A library's name as a log field's: lower case, '-' between words.
std::string fieldName(const std::string& name) {
  // Characters that aren't letters or digits become one '-' per stretch, and none at the front, so
  // "Foo  Bar" gives "foo-bar". A name without a letter or digit gives an empty string.
  std::string out;
  for (char c : name) {
    // The cast matters: a byte of a UTF-8 name can be negative as a plain char, which std::isalnum
    // and std::tolower don't accept.
    if (std::isalnum(static_cast<unsigned char>(c)))
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    else if (!out.empty() && out.back() != '-')
      out.push_back('-');
  }
  return out;
}

// Three decimals, whatever the length: 1.5 seconds gives "1.500s".
std::string seconds(DebugInfo::Clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3fs", std::chrono::duration<double>(d).count());
  return buf;
}

}  // namespace

// Gathers the facts once and hands them to three places: the debug information, the "Started"
// record and the About dialog.
void AppDelegate::describeLaunch(const std::string& engineVersionText) {
  platform::DesktopFacts desktop = app_.desktopFacts();
  DebugInfo::Facts facts;
  facts.application = std::string(kAppName) + " " + version();
  facts.engineVersion = engineVersionText;
  facts.libraries = desktop.libraries;
  // The desktop's libraries come first and the core's follow; the log record and the About dialog
  // keep that order.
  for (auto& library : coreLibraries())
    facts.libraries.push_back(std::move(library));
  facts.desktop = desktop;
  // Passed without a move, since the library list is read again below for the log and the About
  // dialog.
  debugInfo_.setFacts(facts);

  // The engine's version is read back from debugInfo_, so setFacts() has to come before this.
  std::vector<LogField> fields = {{"version", version()}, {"engine", debugInfo_.facts().engineVersion}};
  for (const auto& library : facts.libraries)
    fields.emplace_back(fieldName(library.name), library.version);
  fields.insert(fields.end(), {{"display", desktop.displayServer},
                               {"desktop", desktop.desktop},
                               {"system", desktop.operatingSystem},
                               {"sandbox", desktop.webSandbox},
                               {"bundle", bundle_.root}});
  if (test.active()) fields.emplace_back("mode", "self-test");
  platform::logInfo("Started", std::move(fields));

  platform::AboutPanel panel = aboutPanel(kAppName, version(), facts.libraries);
  // The application object holds the panel and may call back later, so the callback keeps only a
  // weak pointer; once the delegate is gone the text is empty. The text is made at each call, so
  // it covers runs up to that moment.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  panel.debugInformation = [weak] {
    auto self = weak.lock();
    return self ? self->debugInformation() : std::string();
  };
  panel.debugInformationNote = DebugInfo::kNote;
  app_.setAboutPanel(panel);
}

std::string AppDelegate::debugInformation() const {
  return debugInfo_.text(DebugInfo::Clock::now());
}

// The kind is taken from engineKind, which must already be this run's. The session names go to the
// debug information alone; the log gets their number.
void AppDelegate::noteRunStarted(int64_t id, size_t arguments, const std::vector<std::string>& sessions) {
  debugInfo_.runStarted(id, engineKind, arguments, sessions, DebugInfo::Clock::now());
  platform::logDebug("Run started", {{"id", id},
                                     {"kind", engineKind},
                                     {"arguments", arguments},
                                     {"sessions", sessions.size()},
                                     {"engine", enginePath()}});
}

void AppDelegate::noteRunNotStarted(int64_t id, const std::string& reason) {
  debugInfo_.runNotStarted(id, engineKind, reason, DebugInfo::Clock::now());
  platform::logWarning("Run not started",
                       {{"id", id}, {"kind", engineKind}, {"engine", enginePath()}, {"reason", reason}});
}

void AppDelegate::noteRunEnded(int64_t id, int64_t status, const std::string& errorTail) {
  auto run = debugInfo_.runEnded(id, status, errorTail, DebugInfo::Clock::now());
  // No record came back for this id, so there is no kind or duration to log.
  if (!run) return;
  // Kind and counts come from the run's own record, not from engineKind, which may belong to a
  // later run by now. The error tail stays out of the log.
  platform::logInfo("Run ended", {{"id", id},
                                  {"kind", run->kind},
                                  {"arguments", run->arguments},
                                  {"sessions", run->sessions},
                                  {"engine", enginePath()},
                                  {"status", status},
                                  {"duration", seconds(run->duration)}});
}

void AppDelegate::noteRefusal(std::string message, std::vector<platform::LogField> fields,
                              platform::LogLevel level) {
  // Filled in by admit(). If 5 records were held back, the next one written carries
  // "not-logged-before" 5.
  size_t held = 0;
  if (!refusals_.admit(LogThrottle::Clock::now(), held)) return;
  if (held > 0) fields.emplace_back("not-logged-before", held);
  platform::log(level, std::move(message), std::move(fields));
}

void AppDelegate::refuseMessage(const std::string& reason, std::vector<platform::LogField> fields) {
  // Put in front so that the reason leads the record, ahead of the caller's own fields.
  fields.insert(fields.begin(), {"reason", reason});
  noteRefusal("Page message dropped", std::move(fields));
}

}  // namespace tarsel::app
