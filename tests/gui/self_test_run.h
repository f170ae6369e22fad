// A self-test run of the application on a fixture page, for the end-to-end
// tests: the page keeps a record of what it saw in its state's "error",
// which the state line carries out.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/app_runner.h"

namespace tarsel::test {

struct SelfTestRun {
  AppResult result;
  nlohmann::json state;  // the state line; discarded when none was printed
  // The page's record (the state's "error"), or null.
  const nlohmann::json& record() const {
    static const nlohmann::json kNull;
    return state.is_object() && state.contains("error") ? state["error"] : kNull;
  }
};

// The exit calls in a fixture page's record (tests/fixtures/pages/common),
// in order, as [id, status, message].
inline nlohmann::json exitCalls(const nlohmann::json& record) {
  nlohmann::json exits = nlohmann::json::array();
  if (!record.is_object() || !record.contains("calls")) return exits;
  for (const auto& call : record["calls"]) {
    if (call[0] == "onEngineExit") exits.push_back({call[1], call[2], call[3]});
  }
  return exits;
}

// Writes window.REQUESTS for the "requests" page: each case's `message`, a
// JavaScript object literal, which may hold what JSON cannot (undefined, a
// lone surrogate escape).
template <typename Cases>
void writeRequestLiterals(const TestBundle& bundle, const Cases& cases) {
  std::string requests = "window.REQUESTS = [\n";
  for (const auto& c : cases)
    requests += "  " + c.message + ",\n";
  writeFile(bundle.uiDir() + "/requests.js", requests + "];\n");
}

// Every run ends on its own well within this; a hang fails the test.
constexpr double kRunTimeoutSeconds = 30;

inline SelfTestRun runSelfTest(const TestBundle& bundle, std::vector<std::string> args,
                               std::map<std::string, std::string> env = {},
                               double timeoutSeconds = kRunTimeoutSeconds) {
  AppRun app(bundle, std::move(args), std::move(env));
  SelfTestRun run;
  run.result = app.wait(timeoutSeconds);
  run.state = stateLine(run.result.out);
  return run;
}

// Stops the test unless the run ended by itself and printed a state line.
#define ASSERT_STATE_LINE(run)                                              \
  do {                                                                      \
    ASSERT_FALSE((run).result.timedOut) << "stdout:\n"                      \
                                        << (run).result.out << "stderr:\n"  \
                                        << (run).result.err;                \
    ASSERT_TRUE((run).state.is_object()) << "stdout:\n"                     \
                                         << (run).result.out << "stderr:\n" \
                                         << (run).result.err;               \
  } while (0)

}  // namespace tarsel::test
