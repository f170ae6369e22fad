// Page messages through acceptance, field conversion and dispatch, on the
// in-memory desktop.
//
// Input: one flag byte, then the message body as JSON text.
//   bit 0      not used
//   bits 1-3   the address the web view shows (table below)
//   bits 4-5   both set: the message has no body at all
//
// A message that fails acceptance changes nothing: no dialog, no page call,
// no engine, no reveal, `pageReady` untouched. An accepted one has exactly
// the effect its type names, with the fields read as a reference reading of
// the body gives them.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/page_folder.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_shell.h"

namespace {

using Json = nlohmann::json;
using tarsel::fuzz::Shell;

struct Address {
  std::optional<std::string> url;
  bool insidePageFolder;
};

std::vector<Address> addresses(const Shell& s) {
  using tarsel::app::fileURLForPath;
  const std::string ui = s.delegate->uiDir();
  const std::string encodedUi = fileURLForPath(ui).substr(std::string("file://").size());
  return {
      {fileURLForPath(ui + "/index.html"), true},
      {fileURLForPath(ui), true},
      {"file://" + encodedUi + "/sub/../index.html?x#y", true},
      {fileURLForPath(ui + "/../index.html"), false},
      {fileURLForPath(s.delegate->resources + "/ui-other/index.html"), false},
      {"https://localhost" + encodedUi + "/index.html", false},
      {std::nullopt, false},
      {"file://elsewhere" + encodedUi + "/index.html", false},
  };
}

// ---- a reference reading of the fields

const Json* field(const Json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

int64_t integerOr(const Json& body, const char* key, int64_t fallback) {
  const Json* v = field(body, key);
  if (!v) return fallback;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u <= uint64_t{INT64_MAX} ? static_cast<int64_t>(u) : fallback;
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) {
    double d = v->get<double>();
    const double two63 = std::ldexp(1.0, 63);
    if (std::isfinite(d) && std::floor(d) == d && d >= -two63 && d < two63) return static_cast<int64_t>(d);
  }
  return fallback;
}

std::optional<std::string> text(const Json& body, const char* key) {
  const Json* v = field(body, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::vector<std::string> texts(const Json& body, const char* key) {
  const Json* v = field(body, key);
  if (!v || !v->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  FUZZ_CHECK(cwd != nullptr);
  std::string out = cwd;
  std::free(cwd);
  return path.empty() ? out : out + "/" + path;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// ---- what an input may have changed

struct Effects {
  size_t scripts = 0, openPanels = 0, savePanels = 0, alerts = 0, modalAlerts = 0, revealed = 0;
  size_t windowCalls = 0;
  int terminateRequests = 0;
  bool engine = false, pageReady = false;
  std::string engineKind;
};

Effects observe(Shell& s) {
  auto& d = s.app.fakeDialogs();
  Effects e;
  e.scripts = s.view().scripts.size();
  e.openPanels = d.openPanels.size();
  e.savePanels = d.savePanels.size();
  e.alerts = d.alerts.size();
  e.modalAlerts = d.modalAlerts.size();
  e.revealed = s.app.fakeWorkspace().revealed.size();
  e.windowCalls = s.app.window->calls.size();
  e.terminateRequests = s.app.terminateRequests;
  e.engine = s.delegate->engine != nullptr;
  e.engineKind = s.delegate->engineKind;
  e.pageReady = s.delegate->pageReady;
  return e;
}

void checkNothingBut(const Effects& e, const Effects& allowed) {
  FUZZ_CHECK(e.scripts == allowed.scripts);
  FUZZ_CHECK(e.openPanels == allowed.openPanels);
  FUZZ_CHECK(e.savePanels == allowed.savePanels);
  FUZZ_CHECK(e.alerts == allowed.alerts);
  FUZZ_CHECK(e.modalAlerts == 0);
  FUZZ_CHECK(e.revealed == allowed.revealed);
  FUZZ_CHECK(e.windowCalls == 0);
  FUZZ_CHECK(e.terminateRequests == 0);
  FUZZ_CHECK(e.engine == allowed.engine);
  FUZZ_CHECK(e.engineKind == allowed.engineKind);
  FUZZ_CHECK(e.pageReady == allowed.pageReady);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Shell& s = tarsel::fuzz::shell();
  s.reset();

  const uint8_t flags = data[0];
  const Address address = addresses(s)[(flags >> 1) & 7];
  const bool noBody = (flags & 0x30) == 0x30;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  s.view().currentUrl = address.url;
  tarsel::platform::ScriptMessage message;
  if (!noBody) message.bodyJson = body;
  s.delegate->didReceiveScriptMessage(message);
  s.drainMainQueue();
  const Effects seen = observe(s);

  // What the message should have done.
  Effects expected;
  const Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  std::optional<std::string> type;
  if (address.insidePageFolder && !noBody && parsed.is_object()) type = text(parsed, "type");
  if (!type) {
    checkNothingBut(seen, expected);
    return 0;
  }

  auto& d = s.app.fakeDialogs();
  const auto& scripts = s.view().scripts;
  if (*type == "run") {
    const auto args = texts(parsed, "args");
    expected.engine = true;
    expected.engineKind =
        std::find(args.begin(), args.end(), "--dry-run") != args.end() ? "analyse" : "convert";
    expected.scripts = 1;
    checkNothingBut(seen, expected);
    // There is no engine: the run ends at once, not started, with its own id.
    const std::string prefix =
        "window.app.onEngineExit(" + std::to_string(integerOr(parsed, "id", 0)) + ", -1, \"";
    FUZZ_CHECK(startsWith(scripts[0], prefix));
    FUZZ_CHECK(scripts[0].back() == ')');
    FUZZ_CHECK(!s.delegate->engine->isRunning());
  } else if (*type == "choose") {
    expected.openPanels = 1;
    checkNothingBut(seen, expected);
    FUZZ_CHECK(d.openPanels[0].options.allowsMultipleSelection);
  } else if (*type == "reveal") {
    const auto path = text(parsed, "path");
    expected.revealed = path ? 1 : 0;
    checkNothingBut(seen, expected);
    if (path) {
      const auto& revealed = s.app.fakeWorkspace().revealed[0];
      FUZZ_CHECK(revealed.size() == 1 && revealed[0] == absolute(*path));
    }
  } else if (*type == "saveReport") {
    expected.savePanels = 1;
    checkNothingBut(seen, expected);
    FUZZ_CHECK(d.savePanels[0].suggestedName == text(parsed, "name").value_or("report.json"));
  } else if (*type == "confirmAnyway") {
    expected.alerts = 1;
    checkNothingBut(seen, expected);
    const std::string app = text(parsed, "app").value_or("Pro Tools");
    const int64_t count = integerOr(parsed, "count", 0);
    const auto& alert = d.alerts[0].spec;
    FUZZ_CHECK(alert.messageText == app + " is open");
    FUZZ_CHECK(startsWith(alert.informativeText, "Convert " + std::to_string(count) + " session"));
    FUZZ_CHECK(alert.buttons.size() == 2);
  } else if (*type == "ready") {
    // Outside self-test mode "ready" only marks the page ready.
    expected.pageReady = true;
    checkNothingBut(seen, expected);
  } else {
    // The status queries find no engine and send nothing; "idle" outside
    // self-test mode and every other type do nothing.
    checkNothingBut(seen, expected);
  }
  return 0;
}
