// Page messages: acceptance, field conversion and dispatch.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/app_delegate.h"
#include "app/page_folder.h"
#include "bridge/json.h"
#include "bridge/message_body.h"

#include <nlohmann/json.hpp>

namespace tarsel::app {
namespace {

using Json = nlohmann::json;

const Json* member(const Json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// A number whose value is integral and fits 64 bits; booleans are not numbers.
std::optional<int64_t> integerValue(const Json& body, const char* key) {
  const Json* v = member(body, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    return std::nullopt;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // 2^63 itself does not fit; every double below it that is integral does.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

int64_t integerField(const Json& body, const char* key, int64_t fallback) {
  return integerValue(body, key).value_or(fallback);
}

std::optional<std::string> textField(const Json& body, const char* key) {
  const Json* v = member(body, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A text moved out of the body rather than copied: a report may be large.
std::optional<std::string> takeTextField(Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return std::move(it->get_ref<std::string&>());
}

// A text that names a file: no file name holds a NUL character, and a C
// call would see only the part before it, so such a text is not taken.
std::optional<std::string> pathField(const Json& body, const char* key) {
  auto text = textField(body, key);
  if (text && text->find('\0') != std::string::npos) return std::nullopt;
  return text;
}

// A list of texts; missing or null, it is the empty list. Anything else
// gives nothing: a list read in part, or not at all, would change what the
// message asks for.
std::optional<std::vector<std::string>> textListField(const Json& body, const char* key) {
  const Json* v = member(body, key);
  if (!v || v->is_null()) return std::vector<std::string>{};
  if (!v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// A screen reader reads an announcement whole, and the page's are a
// sentence or two; a text longer than this is no announcement.
constexpr size_t kMaxAnnouncementBytes = 1000;

// The text to announce: its line breaks and other control characters are
// spaces (a toolkit's label would end at a NUL), its ends trimmed. Nothing
// when there is nothing to say, or too much.
std::optional<std::string> announcementText(const Json& body) {
  auto text = textField(body, "text");
  if (!text || text->size() > kMaxAnnouncementBytes) return std::nullopt;
  std::string out;
  for (char c : *text) {
    auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

constexpr const char* kRunNotText = "Not started: the run's arguments and paths must all be text.";

// Why a body that is no object was dropped.
std::string bodyProblem(const Json& body) {
  if (body.is_discarded()) return "the body is not JSON";
  return std::string("the body is a JSON ") + body.type_name() + ", not an object";
}

}  // namespace

void AppDelegate::didReceiveScriptMessage(platform::ScriptMessage message) {
  // 1. Only the main frame speaks for the page: the web view gives no other
  // frame a way to post (platform::ScriptMessage).
  // 2-4. The web view must show a file of the page folder.
  if (!web || !web->viewPointer()) return refuseMessage("no page is shown");
  if (!isInPageFolder(web->view().url(), uiDir()))
    return refuseMessage("the view shows no page of its folder");
  // 5. A dictionary with text keys (JSON object keys always are).
  if (!message.bodyJson) return refuseMessage("the body has no JSON form");
  size_t bytes = message.bodyJson->size();
  Json body = bridge::readMessageBody(*message.bodyJson);
  // The text is not needed any more once read.
  message.bodyJson.reset();
  if (!body.is_object()) return refuseMessage(bodyProblem(body), {{"bytes", bytes}});
  // 6. A text "type".
  auto type = textField(body, "type");
  if (!type) return refuseMessage("no text type");

  const std::string& t = *type;
  if (t == "run") {
    int64_t id = integerField(body, "id", 0);
    auto args = textListField(body, "args");
    auto paths = textListField(body, "paths");
    if (args && paths) {
      run(id, *args, *paths);
    } else {
      noteRefusal("Run refused", {{"id", id}, {"reason", "its arguments or paths are not all text"}});
      refuseRun(id, kRunNotText);
    }
  } else if (t == "choose") {
    choose();
  } else if (t == "reveal") {
    if (auto path = pathField(body, "path")) reveal(*path);
  } else if (t == "saveReport") {
    saveReport(pathField(body, "name").value_or("report.json"), takeTextField(body, "content").value_or(""));
  } else if (t == "confirmAnyway") {
    confirmAnyway(textField(body, "app").value_or("Pro Tools"), integerField(body, "count", 0));
  } else if (t == "ptStatus") {
    ptStatus();
  } else if (t == "installStatus") {
    installStatus();
  } else if (t == "ready") {
    pageReady = true;
    pageGone_ = false;
    // A new document hears of the latest run if it missed some of it; a
    // page that kept a run of its own as still going asks about it.
    bool newDocument = page_->documents() != readyDocument_;
    readyDocument_ = page_->documents();
    bool asked = integerValue(body, "run").has_value();
    if (newDocument || asked) resumeRunForPage(asked);
    sendHeldSessions();
    selfTestReady();
  } else if (t == "idle") {
    selfTestIdle();
  } else if (t == "progress") {
    // Both counts are needed; a missing one has no default. Progress that
    // comes when no run is active is the page's last word after the run's
    // end, not a fault.
    auto done = integerValue(body, "done");
    auto total = integerValue(body, "total");
    if (!done || !total) return refuseMessage("progress without two integer counts");
    // The sessions under way, as a number of sessions: optional.
    double partial = 0;
    if (const Json* p = member(body, "partial")) {
      if (!p->is_number()) return refuseMessage("progress with a partial that is no number");
      partial = p->get<double>();
    }
    if (!DesktopNotices::launcherEntry(*done, *total, partial))
      return refuseMessage("progress out of range",
                           {{"done", *done}, {"total", *total}, {"partial", partial}});
    runProgress(*done, *total, partial);
  } else if (t == "runSummary") {
    // The counts of a run's sessions, for the notification of its end.
    auto id = integerValue(body, "id");
    RunCounts counts{integerField(body, "succeeded", 0), integerField(body, "failed", 0),
                     integerField(body, "skipped", 0)};
    if (!id) return refuseMessage("run summary without an integer id");
    if (counts.succeeded < 0 || counts.failed < 0 || counts.skipped < 0)
      return refuseMessage("run summary with a negative count");
    runCounts(*id, counts);
  } else if (t == "announce") {
    auto text = announcementText(body);
    if (!text) return refuseMessage("announce without a text of 1 to 1000 bytes");
    if (window) window->announce(*text);
  } else {
    refuseMessage("unknown type", {{"type", t}});
  }
}

void AppDelegate::reveal(const std::string& path) {
  // Taken as the page gave it; a relative path is taken from the current
  // folder, as a file location made from it would be.
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd) {
      absolute = std::string(cwd) + (absolute.empty() ? "" : "/" + absolute);
      free(cwd);  // NOLINT: getcwd hands out malloc()ed memory
    }
  }
  // One at a time, whatever the path: a page that reveals in a loop would
  // otherwise open as many file managers, or hold as many requests to the
  // desktop's services, as it likes.
  if (revealing_) {
    noteRefusal("Reveal refused: another reveal is in flight", {{"path", absolute}});
    return;
  }
  revealing_ = true;
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  app_.workspace().activateFileViewerSelecting({absolute}, [weak] {
    if (auto self = weak.lock()) self->revealing_ = false;
  });
}

}  // namespace tarsel::app
