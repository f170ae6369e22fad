// Which locations count as inside the page folder.
#include <gtest/gtest.h>

#include "app/page_folder.h"

namespace tarsel::app {
namespace {

// isInPageFolder() takes a location as a URL, or none, and the folder as a plain path. The fixed
// cases set out which forms of a location are accepted, and the generated ones build their URLs
// with fileURLForPath(), so encoding and decoding are tested against each other. The last test
// pins the encoded form itself, which a round trip alone would not.
struct Case {
  std::optional<std::string> url;
  bool inside;
};

TEST(PageFolder, DecidesByTheStandardizedPath) {
  const std::string ui = "/opt/Tarsel Session Converter/Contents/Resources/ui";
  const std::string base = "file:///opt/Tarsel%20Session%20Converter/Contents/Resources";
  // The folder itself counts as inside, queries and fragments are ignored, and the scheme may be
  // in capitals. The host must be empty or localhost. Dots are resolved after decoding, so %2E%2E
  // climbs like "..", and the folder name must match as a whole component: "uix" is outside.
  const Case cases[] = {
      {base + "/ui", true},
      {base + "/ui/", true},
      {base + "/ui/index.html", true},
      {base + "/ui/css/deep/style.css", true},
      {base + "/ui/index.html#rows", true},
      {base + "/ui/index.html?mode=legacy", true},
      {base + "/ui/./index.html", true},
      {base + "/ui/sub/../index.html", true},
      {"file://localhost/opt/Tarsel%20Session%20Converter/Contents/Resources/ui/index.html", true},
      {"FILE:///opt/Tarsel%20Session%20Converter/Contents/Resources/ui/a.html", true},
      // Outside.
      {base + "/uix/index.html", false},
      {base + "/ui-evil/index.html", false},
      {base + "/ui.html", false},
      {base + "/index.html", false},
      {base + "/ui/../secret.html", false},
      {base + "/ui/%2E%2E/secret.html", false},
      {base + "/ui/sub/../../x", false},
      {"file:///etc/passwd", false},
      {"file://otherhost/opt/Tarsel%20Session%20Converter/Contents/Resources/ui/index.html", false},
      {"https://example.com/ui/index.html", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isInPageFolder(c.url, ui), c.inside) << c.url.value_or("<none>");
}

// Any folder name the file system allows: the page's own locations are
// inside, and the ways out of the folder stay outside.
TEST(PageFolder, HoldsForFoldersWithAnyName) {
  // "%41%2F%5C%25" is a literal name that only looks encoded. Its percent signs must be escaped in
  // the URL and decoded exactly once; a second decoding would turn %2F into a slash and give
  // another path.
  const char* names[] = {"back\\slash", "per%cent",           "%41%2F%5C%25",
                         "hash#mark",   "question?mark",      "\"double\" 'single'",
                         "new\nline",   "not \xff\xfe UTF-8", "..."};
  for (const char* name : names) {
    const std::string ui = std::string("/opt/") + name + "/Contents/Resources/ui";
    const std::string url = fileURLForPath(ui);
    EXPECT_EQ(standardizedFilePath(url), ui) << name;
    EXPECT_TRUE(isInPageFolder(fileURLForPath(ui + "/index.html"), ui)) << name;
    EXPECT_TRUE(isInPageFolder(url + "/", ui)) << name;
    EXPECT_TRUE(isInPageFolder(url + "/sub/a.js?x#y", ui)) << name;
    EXPECT_FALSE(isInPageFolder(url + "/../index.html", ui)) << name;
    // The encoded slash is decoded before the dots are resolved, so this is Resources/index.html,
    // one level above the folder.
    EXPECT_FALSE(isInPageFolder(url + "/..%2Findex.html", ui)) << name;
    EXPECT_FALSE(isInPageFolder(url + "x/index.html", ui)) << name;
    EXPECT_FALSE(isInPageFolder(fileURLForPath(ui + "-evil/index.html"), ui)) << name;
  }
}

TEST(PageFolder, FileURLsRoundTrip) {
  const std::string path = "/tmp/a b/\u00e9t\u00e9/#1?/%x";
  std::string url = fileURLForPath(path);
  // Encoding works on bytes: the accented letter becomes %C3%A9, and "#", "?" and "%" are escaped
  // so that they cannot start a fragment, a query or an escape. Slashes stay as they are.
  EXPECT_EQ(url, "file:///tmp/a%20b/%C3%A9t%C3%A9/%231%3F/%25x");
  EXPECT_EQ(standardizedFilePath(url), path);
}

}  // namespace
}  // namespace tarsel::app
