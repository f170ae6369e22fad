// The page stays in its folder: every navigation that leaves it is refused,
// moves inside it are allowed, and it cannot read files from outside.
#include "self_test_run.h"

namespace tarsel::test {
namespace {

// Pages beside the page folder that announce themselves if they are ever
// shown in a frame. Names that begin like the folder's own must not pass.
void putPagesBesideFolder(const TestBundle& bundle) {
  const std::string page =
      "<!doctype html><html><body>escaped<script>if (parent !== window) "
      "parent.postMessage('shown: ' + location.href, '*');</script></body></html>";
  for (const char* name : {"outside.html", "uix/index.html", "ui-evil/index.html"})
    writeFile(bundle.resourcesDir() + "/" + name, page);
}

TEST(PageFolder, NavigationsThatLeaveTheFolderAreRefused) {
  TestBundle bundle;
  bundle.usePage("navigation");
  bundle.useFixtureEngine();
  putPagesBesideFolder(bundle);

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"});
  ASSERT_STATE_LINE(run);
  const auto& nav = run.record()["navigation"];
  ASSERT_TRUE(nav.is_object()) << run.result.out;

  for (const char* attempt :
       {"httpLink", "httpsLocation", "siblingWithSuffix", "siblingSharingPrefix", "parentFolder",
        "encodedSlashes", "etcHostname", "windowOpen", "windowOpenInside", "blankTarget", "frameOutside",
        "frameSibling", "frameEncodedSlashes", "frameHttp"}) {
    EXPECT_EQ(nav["stayed"][attempt], true) << attempt << ": " << nav["stayed"][attempt];
  }
  // The page never gets a second window, not even for its own files.
  EXPECT_EQ(nav["windows"], (nlohmann::json{{"windowOpen", "none"}, {"windowOpenInside", "none"}}));
  EXPECT_EQ(nav["announced"], nlohmann::json::array()) << "a frame showed a page from outside the folder";

  // The move to the page itself with a query and a fragment was allowed,
  // and a fragment move inside the document too.
  EXPECT_FALSE(nav.contains("refusedMoveInside")) << run.result.out;
  EXPECT_EQ(nav["arrivedWithQuery"], true);
  EXPECT_EQ(nav["arrivedWithFragment"], "#arrived");
  EXPECT_EQ(nav["fragmentMove"], (nlohmann::json{true, "#moved"}));
}

TEST(PageFolder, ImagesLoadOnlyFromInsideTheFolder) {
  TestBundle bundle;
  bundle.usePage("images");
  bundle.useFixtureEngine();
  const std::string svg = readFile(bundle.uiDir() + "/pixel.svg");
  for (const char* name : {"outside.svg", "uix/pixel.svg", "ui-evil/pixel.svg"})
    writeFile(bundle.resourcesDir() + "/" + name, svg);

  auto run = runSelfTest(bundle, {"--selftest", "/sessions/one.ptx"});
  ASSERT_STATE_LINE(run);
  const nlohmann::json expected = {
      {"pixel.svg", "load"},
      {"sub/pixel.svg", "load"},
      {"sub/../pixel.svg", "load"},
      {"../outside.svg", "error"},
      {"../uix/pixel.svg", "error"},
      {"../ui-evil/pixel.svg", "error"},
      // Encoded separators name the same files outside.
      {"sub/..%2f..%2foutside.svg", "error"},
      {"sub/%2e%2e/%2e%2e/outside.svg", "error"},
      {"..%2foutside.svg", "error"},
      {"..%2Fuix%2Fpixel.svg", "error"},
      {"..\\outside.svg", "error"},
      {"..%5Coutside.svg", "error"},
      {"sub%5C..%5C..%5Coutside.svg", "error"},
  };
  const auto& images = run.record()["images"];
  ASSERT_TRUE(images.is_object()) << run.result.out;
  for (auto& [src, outcome] : expected.items())
    EXPECT_EQ(images[src], outcome) << src;
}

}  // namespace
}  // namespace tarsel::test
