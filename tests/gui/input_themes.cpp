// The window keeps its dark look under every GTK theme, and the chrome the
// shell shows around the page (the menu bar, a menu, an alert, the About
// dialog) stays readable: its text stands out from its own background by at
// least the WCAG's 4.5:1. The windows carry the application's icon.
//
// The pictures are read off the X server, which keeps no hidden contents:
// these tests take the input lock so that no other test's window covers
// the ones they look at.
#include <gtest/gtest.h>

#include "input_desktop.h"
#include "support/picture.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

using nlohmann::json;

constexpr double kReadable = 4.5;
constexpr int kContentHeight = 660;

struct ThemeCase {
  const char* name;
  std::string gtkTheme;       // GTK_THEME; empty: not set
  std::string settingsTheme;  // gtk-theme-name in the user's settings.ini; empty: none
};

void PrintTo(const ThemeCase& c, std::ostream* os) {
  *os << c.name;
}

Picture windowPicture(const std::string& id) {
  TempDir dir;
  std::string file = dir.file("window.ppm");
  shell(shellQuote(std::string(TARSEL_TEST_BINARY_DIR) + "/tarsel_helper_screenshot") + " " + id + " " +
        shellQuote(file));
  std::optional<Picture> picture = readPpm(file);
  if (!picture) throw std::runtime_error("no picture of window " + id);
  return *picture;
}

bool hasIcon(const std::string& id) {
  return shell("xprop -id " + id + " _NET_WM_ICON").find("Icon (") != std::string::npos;
}

// The application icon's blue: strong, and far from grey.
bool isIconBlue(const Rgb& p) {
  return p.b >= 150 && p.b >= p.r + 60 && p.b >= p.g + 30;
}

// The rows of the picture below the last one with the icon's blue in it;
// nothing when the icon is not there.
std::optional<Picture> belowIcon(const Picture& picture, int* iconPixels) {
  int last = -1;
  *iconPixels = 0;
  for (int y = 0; y < picture.height; ++y) {
    int inRow = 0;
    for (int x = 0; x < picture.width; ++x)
      inRow += isIconBlue(picture.at(x, y)) ? 1 : 0;
    *iconPixels += inRow;
    if (inRow >= 3) last = y;
  }
  if (last < 0) return std::nullopt;
  return picture.crop(0, last + 1, picture.width, picture.height - last - 1);
}

class InputThemes : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(InputThemes, ChromeIsReadableAndTheContentStaysDark) {
  const ThemeCase& c = GetParam();
  TestBundle bundle;
  bundle.usePage("dialogs-recorder");
  // Once ready the page asks for an alert.
  writeRequests(bundle, json::array({{{"type", "confirmAnyway"}, {"app", "Pro Tools"}, {"count", 3}}}));
  TempDir config;
  std::map<std::string, std::string> env;
  if (!c.gtkTheme.empty()) env["GTK_THEME"] = c.gtkTheme;
  if (!c.settingsTheme.empty()) {
    writeFile(config.file("gtk-3.0/settings.ini"), "[Settings]\ngtk-theme-name=" + c.settingsTheme + "\n");
    env["XDG_CONFIG_HOME"] = config.path();
  }
  parkPointer();
  AppRun app(bundle, {"--selftest", bundle.scratch("files") + "/self-test.ptx"}, env);
  std::string main = waitForMainWindow(app);
  ASSERT_FALSE(main.empty());
  std::string alert = waitForNewWindow(app, {main});
  ASSERT_FALSE(alert.empty()) << "no alert";
  settle();

  // The menu bar is the window's strip above the page.
  Picture window = windowPicture(main);
  int menuHeight = window.height - kContentHeight;
  ASSERT_GT(menuHeight, 10);
  ASSERT_LT(menuHeight, 80);
  double menubar = textContrast(window.crop(0, 0, window.width, menuHeight));
  EXPECT_GE(menubar, kReadable) << "menu bar";
  // The page's side: a strip along the bottom, clear of the alert.
  Rgb content = background(window.crop(0, window.height - 40, window.width, 40));
  EXPECT_LT(luminance(content), 0.05)
      << "content background " << int(content.r) << "," << int(content.g) << "," << int(content.b);

  EXPECT_GE(textContrast(windowPicture(alert)), kReadable) << "alert";
  focusWindow(alert);
  pressKeys("Escape");
  ASSERT_TRUE(waitForOnly(app, {main})) << "the alert stayed open";

  // F10 opens the first menu; its first item is About.
  focusWindow(main);
  pressKeys("F10");
  std::string menu = waitForNewWindow(app, {main});
  ASSERT_FALSE(menu.empty()) << "no menu";
  settle();
  EXPECT_GE(textContrast(windowPicture(menu)), kReadable) << "menu";
  pressKeys("Down Return");
  std::string about = waitForNewWindow(app, {main, menu});
  ASSERT_FALSE(about.empty()) << "no About dialog";
  settle();

  Picture aboutPicture = windowPicture(about);
  int iconPixels = 0;
  std::optional<Picture> text = belowIcon(aboutPicture, &iconPixels);
  // A 48-pixel logo at the very least.
  EXPECT_GE(iconPixels, 1000) << "the About dialog shows no application icon";
  if (text) {
    EXPECT_GE(textContrast(*text), kReadable) << "About dialog";
  }
  EXPECT_TRUE(hasIcon(main)) << "the window has no icon";
  EXPECT_TRUE(hasIcon(about)) << "the About dialog has no icon";
}

INSTANTIATE_TEST_SUITE_P(
    InputThemeChoices, InputThemes,
    ::testing::Values(ThemeCase{"Default", "", ""}, ThemeCase{"Adwaita", "Adwaita", ""},
                      ThemeCase{"AdwaitaDark", "Adwaita:dark", ""},
                      ThemeCase{"HighContrast", "HighContrast", ""},
                      ThemeCase{"HighContrastInverse", "HighContrastInverse", ""},
                      ThemeCase{"SettingsAdwaita", "", "Adwaita"},
                      ThemeCase{"SettingsHighContrast", "", "HighContrast"},
                      ThemeCase{"SettingsHighContrastInverse", "", "HighContrastInverse"}),
    [](const ::testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
