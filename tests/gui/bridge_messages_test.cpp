// Which page messages the shell takes: only the main frame's, only bodies
// that are objects with a text type of the exact name; everything else is
// dropped without harm to the messages that follow.
#include <set>

#include "self_test_run.h"

namespace tarsel::test {
namespace {

TEST(BridgeMessages, InnerFramesGetNoRecordAndNoWayToPost) {
  TestBundle bundle;
  bundle.usePage("frames");
  bundle.useFixtureEngine();

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"});
  ASSERT_STATE_LINE(run);
  const auto& frames = run.record()["frames"];
  ASSERT_TRUE(frames.is_array()) << run.result.out;

  std::set<std::string> kinds;
  for (const auto& f : frames) {
    std::string kind = f["frame"];
    kinds.insert(kind);
    EXPECT_EQ(f["appInfo"], "undefined") << kind;
    EXPECT_EQ(f["webkit"], "undefined") << kind;
    for (auto& [how, outcome] : f["attempts"].items())
      EXPECT_NE(outcome, "posted") << kind << " frame posted through " << how;
  }
  // The frame showing a file of the folder and the frame the page fills
  // itself both ran (a srcdoc frame is refused as a navigation).
  EXPECT_TRUE(kinds.count("file")) << frames;
  EXPECT_TRUE(kinds.count("blank")) << frames;

  // Only the main frame's own run came back.
  EXPECT_EQ(exitCalls(run.record()), (nlohmann::json{{1, 0, ""}}));
}

TEST(BridgeMessages, MalformedBodiesAreDroppedAndLaterMessagesStillWork) {
  TestBundle bundle;
  bundle.usePage("malformed");
  bundle.useFixtureEngine();

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"});
  ASSERT_STATE_LINE(run);
  const auto& record = run.record();

  // Fields of the wrong kind take their defaults: a text or fractional id
  // gives 0. A list that is not all text keeps the run from starting.
  EXPECT_EQ(exitCalls(record),
            (nlohmann::json{{0, 5, ""},
                            {0, 6, ""},
                            {31, -1, "Not started: the run's arguments and paths must all be text."},
                            {9, 4, ""}}));
  EXPECT_EQ(record["events"],
            (nlohmann::json{{9, {"--flux", "--lang", "en", "--fixture=echo;exit:4", "--", "/b.ptx"}}}));
  // The page could hand over the big and deep bodies (the cyclic one it
  // cannot serialise).
  for (const char* name : {"huge", "deepList", "deepObject"})
    EXPECT_EQ(record["posted"][name], "posted") << name;
}

}  // namespace
}  // namespace tarsel::test
