// Message text that no file name can hold, posted by the real page shim: a
// lone UTF-16 surrogate is read as U+FFFD and the message goes ahead; a NUL
// keeps a run from starting and a reveal from happening, and later messages
// still work.
#include <string>
#include <vector>

#include "gui/input_desktop.h"
#include "self_test_run.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

constexpr const char* kNotStarted = "Not started: an argument or path holds a NUL character.";

struct TextCase {
  const char* name;
  // The message, as a JavaScript object literal.
  std::string message;
  // For a run: its exit call [id, status, message] and the arguments its
  // engine reported (null: it never started).
  json exit;
  json argv;
  // For a reveal: the request the file manager gets; empty: none.
  std::string shown;
};

std::string run(int id, const std::string& args, const std::string& paths) {
  return "{type: \"run\", id: " + std::to_string(id) + ", args: " + args + ", paths: " + paths + "}";
}

json echoed(const std::string& arg, const std::string& path) {
  return json{"--flux", "--lang", "en", arg, "--", path};
}

TEST(HostileText, LoneSurrogatesAreRepairedAndNulsRefused) {
  const std::string echo = R"(["--fixture=echo"])";
  const TextCase cases[] = {
      {"loneLowInAPath",
       run(1, echo, R"(["/s/a\udc00.ptx"])"),
       {1, 0, ""},
       echoed("--fixture=echo", "/s/a\uFFFD.ptx"),
       ""},
      {"loneHighInAnUnusedKey",
       R"({type: "run", id: 2, args: ["--fixture=echo"], paths: ["/s/b.ptx"], x: "\ud800"})",
       {2, 0, ""},
       echoed("--fixture=echo", "/s/b.ptx"),
       ""},
      {"pairKept",
       run(3, echo, R"(["/s/\ud83c\udfb5.ptx"])"),
       {3, 0, ""},
       echoed("--fixture=echo", "/s/\U0001F3B5.ptx"),
       ""},
      {"escapedBackslashKept",
       run(4, echo, R"(["/s/\\udc00.ptx"])"),
       {4, 0, ""},
       echoed("--fixture=echo", "/s/\\udc00.ptx"),
       ""},
      {"nulInAPath", run(5, echo, R"(["/s/a\u0000b.ptx"])"), {5, -1, kNotStarted}, nullptr, ""},
      {"nulInAnArgument",
       run(6, R"(["--fixture=echo\u0000;exit:3"])", "[]"),
       {6, -1, kNotStarted},
       nullptr,
       ""},
      {"revealLone", R"({type: "reveal", path: "/tmp/r\udc00.ptx"})", nullptr, nullptr,
       "ShowItems file:///tmp/r%EF%BF%BD.ptx"},
      {"revealNul", R"({type: "reveal", path: "/tmp/nul\u0000.ptx"})", nullptr, nullptr, ""},
      // Also the time for the file manager to answer the first reveal: one
      // is in flight at a time.
      {"laterRunWorks",
       run(7, echo, R"(["/s/c.ptx"])"),
       {7, 0, ""},
       echoed("--fixture=echo", "/s/c.ptx"),
       ""},
      {"revealAfterwards", R"({type: "reveal", path: "/tmp/last.ptx"})", nullptr, nullptr,
       "ShowItems file:///tmp/last.ptx"},
  };

  // The stand-in file manager and the application share a bus of their own.
  SessionBus bus;
  HelperRun manager("file_manager", {}, bus.environment());
  ASSERT_FALSE(manager.waitForLine("ready").empty()) << "the stand-in file manager did not start";

  TestBundle bundle;
  bundle.usePage("requests");
  bundle.useFixtureEngine();
  writeRequestLiterals(bundle, cases);

  auto result =
      runSelfTest(bundle, {"--selftest", "/s/one.ptx"}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_STATE_LINE(result);

  json exits = json::array();
  for (const auto& call : result.record()["calls"]) {
    if (call[0] == "onEngineExit") exits.push_back({call[1], call[2], call[3]});
  }
  json expectedExits = json::array(), expectedEvents = json::array();
  std::vector<std::string> expectedShown = {"ready"};
  for (const auto& c : cases) {
    if (!c.exit.is_null()) expectedExits.push_back(c.exit);
    if (!c.argv.is_null()) expectedEvents.push_back({c.exit[0], c.argv});
    if (!c.shown.empty()) expectedShown.push_back(c.shown);
  }
  EXPECT_EQ(exits, expectedExits);
  EXPECT_EQ(result.record()["events"], expectedEvents);
  EXPECT_EQ(manager.end(), expectedShown);
}

}  // namespace
}  // namespace tarsel::test
