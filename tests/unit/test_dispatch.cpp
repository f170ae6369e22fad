// Page messages: which are accepted, how their fields are read, and what each
// type does.
#include <nlohmann/json.hpp>

#include "app/page_folder.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

// Posts raw JSON bodies as the page would and checks the effect of each on the fakes, the delegate
// or the engine. The engine is a shell script that writes its arguments to a file, which shows how
// a run message's fields were turned into a command line. Panels, alerts and reveals are recorded
// while the message is handled, but page calls and engine exits need the main loop to run first.
// Rejected messages are judged by the absence of every recorded effect.
class Dispatch : public ShellTest {
 protected:
  void SetUp() override {
    // The path must be set before the script text is built from it. printf ends each argument with
    // "|", so "-x y" shows as one argument and not two.
    argvLog = dir.file("argv.txt");
    // The engine logs the arguments of runs; other invocations stay silent.
    useEngineScript("if [ \"$1\" = --flux ]; then printf '%s|' \"$@\" > '" + argvLog + "'; fi");
    launch();
    scripts().clear();
  }

  // Nothing at all happened: no page call, no dialog, no state change.
  void expectNoEffect(const std::string& what) {
    // Page calls are delivered later, so an empty log proves nothing until the main loop has had
    // time to run.
    settle(0.05);
    EXPECT_TRUE(scripts().empty()) << what;
    EXPECT_TRUE(app.fakeDialogs().openPanels.empty()) << what;
    EXPECT_TRUE(app.fakeDialogs().savePanels.empty()) << what;
    EXPECT_TRUE(app.fakeDialogs().alerts.empty()) << what;
    EXPECT_TRUE(app.fakeWorkspace().revealed.empty()) << what;
    // pageReady is false until a "ready" message is accepted, so this catches a "READY" taken for
    // it.
    EXPECT_FALSE(delegate->pageReady) << what;
    EXPECT_EQ(delegate->engine, nullptr) << what;
  }

  // Starts a run and returns the arguments its engine received. The old log is deleted first, so
  // an engine that fails to write cannot pass on the last run's arguments; the exit call shows
  // that the script has finished writing.
  std::string runArgv(const std::string& body, int64_t id) {
    ::unlink(argvLog.c_str());
    post(body);
    EXPECT_TRUE(waitForScripts("window.app.onEngineExit(" + std::to_string(id) + ",", 1));
    // Several cases share id 0. Left in the log, an earlier exit call would end the next wait at
    // once, before that run had written its arguments.
    scripts().clear();
    return readFile(argvLog);
  }

  std::string argvLog;
};

// The address and the body are checked separately: the first four cases pair a bad address with a
// good body, the rest a good address with a bad body, so each is dropped for one reason.
TEST_F(Dispatch, MessagesThatFailACheckAreDropped) {
  struct Case {
    const char* what;
    std::optional<std::string> url;
    std::string body;
  };
  std::string page = view().currentUrl.value();
  // The addresses built from this lie close to the page folder: "/uix/" shares the text "/ui" but
  // is another folder, and "/ui/../" begins inside but leads out.
  std::string resources = app::fileURLForPath(bundle.resources());
  const Case cases[] = {
      {"no address", std::nullopt, R"({"type":"choose"})"},
      {"web address", "https://example.com/ui/index.html", R"({"type":"choose"})"},
      {"beside the page folder", resources + "/uix/index.html", R"({"type":"choose"})"},
      {"escaping the page folder", resources + "/ui/../index.html", R"({"type":"choose"})"},
      {"list body", page, R"(["choose"])"},
      {"text body", page, R"("choose")"},
      {"number body", page, "7"},
      {"null body", page, "null"},
      {"not JSON", page, "{type:"},
      {"empty", page, ""},
      {"no type", page, R"({"id":1})"},
      {"number type", page, R"({"type":1})"},
      {"null type", page, R"({"type":null})"},
      {"type in other case", page, R"({"type":"Choose"})"},
      {"unknown type", page, R"({"type":"format-disk"})"},
      {"ready in other case", page, R"({"type":"READY"})"},
  };
  for (const auto& c : cases) {
    view().currentUrl = c.url;
    post(c.body);
    expectNoEffect(c.what);
  }
}

// The engine gets "--flux --lang en", then the args, "--" and the paths; a missing or null list
// adds nothing.
TEST_F(Dispatch, RunFieldsTakeTheirDefaults) {
  struct Case {
    const char* body;
    int64_t id;
    const char* argv;
  };
  // Only a whole number that fits int64_t is taken as the id. 3.0 gives 3 and the lowest int64_t
  // is kept, while "7", 2.5, true and 9223372036854775808, one past the highest, all give 0.
  const Case cases[] = {
      {R"({"type":"run"})", 0, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":7,"args":["--dry-run","-x y"],"paths":["/a b.ptx","/c"]})", 7,
       "--flux|--lang|en|--dry-run|-x y|--|/a b.ptx|/c|"},
      {R"({"type":"run","id":"7","args":["a"]})", 0, "--flux|--lang|en|a|--|"},
      {R"({"type":"run","id":2.5})", 0, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":3.0})", 3, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":-9223372036854775808})", INT64_MIN, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":9223372036854775808})", 0, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":true})", 0, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":4,"args":null,"paths":null})", 4, "--flux|--lang|en|--|"},
      {R"({"type":"run","id":5,"args":[],"paths":["/x"]})", 5, "--flux|--lang|en|--|/x|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runArgv(c.body, c.id), c.argv) << c.body;
}

// A list read in part would change what the run does ("--dry-run" dropped
// with its neighbour, an engine with no paths), so such a run never starts.
TEST_F(Dispatch, RunsWhoseListsAreNotAllTextDoNotStart) {
  // The quotes inside the raw literal belong to the text: it is compared as the JSON string the
  // page call carries.
  const char* notText = R"("Not started: the run's arguments and paths must all be text.")";
  const char* bodies[] = {
      R"({"type":"run","id":1,"args":["--dry-run",null],"paths":["/a.ptx"]})",
      R"({"type":"run","id":2,"args":["a",1]})",
      R"({"type":"run","id":3,"paths":["/a.ptx",{"p":1}]})",
      R"({"type":"run","id":4,"paths":"/x"})",
      R"({"type":"run","id":5,"args":{"a":1}})",
      R"({"type":"run","id":6,"args":"--dry-run"})",
      R"({"type":"run","id":7,"paths":[["/a.ptx"]]})",
      R"({"type":"run","id":8,"args":[true],"paths":[false]})",
      R"({"type":"run","id":9,"paths":7})",
      R"({"type":"run","args":[null]})",
  };
  for (const char* body : bodies) {
    scripts().clear();
    post(body);
    // The last body has no id, so the default of 0 is used, as the shell itself does.
    int64_t id = nlohmann::json::parse(body).value("id", 0);
    std::string exit = "window.app.onEngineExit(" + std::to_string(id) + ", ";
    ASSERT_TRUE(waitForScripts(exit, 1)) << body;
    // The whole log must be this one call, with -1 as the exit status, so no engine event or
    // second exit may come with it.
    EXPECT_EQ(scripts(), std::vector<std::string>{exit + "-1, " + notText + ")"}) << body;
    // The lists are checked before an engine object is made, so a refused run leaves none behind.
    EXPECT_EQ(delegate->engine, nullptr) << body;
  }
  // The next well-formed run starts as usual.
  EXPECT_EQ(runArgv(R"({"type":"run","id":11,"args":["--dry-run"],"paths":["/a.ptx"]})", 11),
            "--flux|--lang|en|--dry-run|--|/a.ptx|");
  EXPECT_EQ(delegate->engineKind, "analyse");
}

TEST_F(Dispatch, SaveReportAndConfirmationDefaults) {
  // A reference to the fake's own list, so it shows panels added by later messages.
  auto& saves = app.fakeDialogs().savePanels;
  // Each panel is closed before the next message: one opens at a time.
  auto save = [&](const char* body) {
    post(body);
    EXPECT_FALSE(saves.empty()) << body;
    if (saves.empty()) return std::string("(no panel)");
    saves.back().completion(std::nullopt);
    return saves.back().suggestedName;
  };
  // A name that is missing or not text becomes "report.json", but an empty one is text and is
  // kept.
  EXPECT_EQ(save(R"({"type":"saveReport"})"), "report.json");
  EXPECT_EQ(save(R"({"type":"saveReport","name":null,"content":7})"), "report.json");
  EXPECT_EQ(save(R"({"type":"saveReport","name":"","content":"x"})"), "");

  // Each confirmation is answered before the next is asked for: one is
  // shown at a time.
  auto& alerts = app.fakeDialogs().alerts;
  for (const char* body : {R"({"type":"confirmAnyway"})", R"({"type":"confirmAnyway","count":3})",
                           R"({"type":"confirmAnyway","app":"Logic","count":1.5})"}) {
    post(body);
    ASSERT_FALSE(alerts.empty()) << body;
    // Answered with "Cancel", so the check at the end can require that no page call was made.
    alerts.back().completion(1);
  }
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].spec.messageText, "Pro Tools is open");
  // rfind with position 0 tests only the start of the text. A missing count and 1.5 both read as
  // 0, just as a run's id would.
  EXPECT_EQ(alerts[0].spec.informativeText.rfind("Convert 0 sessions anyway?", 0), 0u);
  EXPECT_EQ(alerts[1].spec.informativeText.rfind("Convert 3 sessions anyway?", 0), 0u);
  EXPECT_EQ(alerts[2].spec.messageText, "Logic is open");
  EXPECT_EQ(alerts[2].spec.informativeText.rfind("Convert 0 sessions anyway?", 0), 0u);
  settle(0.1);
  EXPECT_TRUE(scripts().empty());
}

// A missing or non-text path reveals nothing. Otherwise the path is passed on unresolved and need
// not exist: the ".." and the unknown folder arrive unchanged.
TEST_F(Dispatch, RevealOpensTheFileManagerOnThePathAsGiven) {
  post(R"({"type":"reveal"})");
  post(R"({"type":"reveal","path":7})");
  EXPECT_TRUE(app.fakeWorkspace().revealed.empty());
  post(R"({"type":"reveal","path":"/no/such/dir/../file.ptx"})");
  ASSERT_EQ(app.fakeWorkspace().revealed.size(), 1u);
  EXPECT_EQ(app.fakeWorkspace().revealed[0], std::vector<std::string>{"/no/such/dir/../file.ptx"});
  settle(0.1);
  EXPECT_TRUE(scripts().empty());
}

// One reveal in flight at a time: while the desktop has not answered, a
// reveal of the same file or of another does nothing; once it has, the
// next goes ahead. The delegate's end leaves a late answer harmless.
TEST_F(Dispatch, OneRevealIsInFlightAtATime) {
  auto& workspace = app.fakeWorkspace();
  // The fake now stores each answer in pendingReveals instead of giving it at once, which holds
  // the first reveal in flight.
  workspace.answerReveals = false;
  post(R"({"type":"reveal","path":"/a.ptx"})");
  post(R"({"type":"reveal","path":"/a.ptx"})");
  post(R"({"type":"reveal","path":"/b.ptx"})");
  EXPECT_EQ(workspace.revealed, (std::vector<std::vector<std::string>>{{"/a.ptx"}}));
  ASSERT_EQ(workspace.pendingReveals.size(), 1u);
  // Taken out of the list before it is called, so that the next reveal's answer becomes entry 0.
  auto answered = std::move(workspace.pendingReveals[0]);
  workspace.pendingReveals.clear();
  answered();
  post(R"({"type":"reveal","path":"/b.ptx"})");
  EXPECT_EQ(workspace.revealed, (std::vector<std::vector<std::string>>{{"/a.ptx"}, {"/b.ptx"}}));
  ASSERT_EQ(workspace.pendingReveals.size(), 1u);
  delegate.reset();
  app.host = nullptr;
  // The answer for "/b.ptx" comes after the delegate's end and must not reach into it.
  workspace.pendingReveals[0]();
}

// Text the page could send but no file name can hold: a lone surrogate is
// read as U+FFFD and the message goes ahead; a NUL makes the path unusable.
TEST_F(Dispatch, LoneSurrogatesAreRepairedAndNulPathsRefused) {
  EXPECT_EQ(runArgv(R"({"type":"run","id":3,"paths":["/a\udc00b.ptx"],"x":"\ud800"})", 3),
            "--flux|--lang|en|--|/a\xEF\xBF\xBD"
            "b.ptx|");

  struct Case {
    const char* body;
    std::vector<std::string> revealed;  // empty: nothing revealed
  };
  const Case reveals[] = {
      {R"({"type":"reveal","path":"/s/\ud83c\udfb5\udfb5.ptx"})", {"/s/\U0001F3B5\uFFFD.ptx"}},
      {R"({"type":"reveal","path":"/a\u0000b"})", {}},
      {R"({"type":"reveal","path":"\u0000"})", {}},
  };
  for (const auto& c : reveals) {
    app.fakeWorkspace().revealed.clear();
    post(c.body);
    if (c.revealed.empty())
      EXPECT_TRUE(app.fakeWorkspace().revealed.empty()) << c.body;
    else
      EXPECT_EQ(app.fakeWorkspace().revealed, (std::vector<std::vector<std::string>>{c.revealed})) << c.body;
  }

  auto& saves = app.fakeDialogs().savePanels;
  // A NUL in the name falls back to the default name instead of refusing the save, and the content
  // is repaired like any other text.
  post(R"({"type":"saveReport","name":"r\u0000.json","content":"\udc00"})");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].suggestedName, "report.json");
  std::string target = dir.file("repaired.json");
  // This also closes the panel; while it was open, the next saveReport would be dropped.
  saves[0].completion(target);
  EXPECT_EQ(readFile(target), "\uFFFD");
  post(R"({"type":"saveReport","name":"\udc00.json"})");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].suggestedName, "\uFFFD.json");
}

TEST_F(Dispatch, ChooseReadyAndIdle) {
  // The unknown field "extra" does not make the message invalid.
  post(R"({"type":"choose","extra":[1,2]})");
  ASSERT_EQ(app.fakeDialogs().openPanels.size(), 1u);

  post(R"({"type":"idle"})");
  post(R"({"type":"ready"})");
  EXPECT_TRUE(delegate->pageReady);
  // A repeated "ready" changes nothing and leaves the flag set.
  post(R"({"type":"ready"})");
  EXPECT_TRUE(delegate->pageReady);
  // Outside self-test mode neither makes a page call.
  settle(0.2);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(Dispatch, DeepAndLargeBodiesAreHandled) {
  // The 10,000 nested lists sit in a field that "reveal" does not read, yet the parser must still
  // get through them.
  std::string deep =
      R"({"type":"reveal","path":"/p","x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  post(deep);
  std::string large = R"({"type":"reveal","path":"/q","pad":")" + std::string(10 << 20, 'a') + "\"}";
  post(large);
  // Both reveals count although only one may be in flight: unless told otherwise, the fake answers
  // at once.
  ASSERT_EQ(app.fakeWorkspace().revealed.size(), 2u);
  EXPECT_EQ(app.fakeWorkspace().revealed[1], std::vector<std::string>{"/q"});
}

TEST_F(Dispatch, MessagesAfterTheStateIsGoneAreDropped) {
  auto* v = app.webView;
  // The host is copied out while the view can still be reached; after the delegate's end the test
  // goes through this copy alone.
  auto host = v->host;
  delegate.reset();
  app.host = nullptr;
  v = nullptr;
  platform::ScriptMessage m;
  m.bodyJson = R"({"type":"choose"})";
  host->didReceiveScriptMessage(m);
  // With no delegate left to decide, the navigation is refused.
  EXPECT_FALSE(host->decidePolicyForNavigation(std::string("file:///")));
  EXPECT_TRUE(app.fakeDialogs().openPanels.empty());
}

}  // namespace
}  // namespace tarsel::test
