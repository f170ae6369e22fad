// GTK parses its theme once, already in its dark variant: the settings that
// ask for it are there when GTK first reads its settings, the user's own
// settings still win over them, and the environment is left as it was.
// GTK starts with a theme of no rules, and the desktop's is in force once
// the application loads it; a theme the user names in GTK_THEME is there
// from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_runner.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

struct DarkCase {
  const char* name;
  // XDG_CONFIG_DIRS; nullptr: not set.
  const char* configDirs;
  // The user's own gtk-3.0/settings.ini; empty: none.
  const char* userSettings;
  // GTK_THEME; nullptr: not set.
  const char* gtkTheme;
  bool dark;
  // The theme's background as GTK started, and once the desktop's is loaded.
  const char* started;
  const char* loaded;
};

void PrintTo(const DarkCase& c, std::ostream* os) {
  *os << c.name;
}

const DarkCase kCases[] = {
    {"NoSystemFolders", nullptr, "", nullptr, true, "none", "dark"},
    {"SystemFolders", "/etc/xdg:/usr/local/etc/xdg", "", nullptr, true, "none", "dark"},
    {"UserSettingsWithoutTheVariant", nullptr, "[Settings]\ngtk-theme-name=Adwaita\n", nullptr, true, "none",
     "dark"},
    {"UserTurnsTheVariantOff", nullptr, "[Settings]\ngtk-application-prefer-dark-theme=false\n", nullptr,
     false, "none", "light"},
    {"UsersOwnTheme", nullptr, "", "Adwaita:dark", true, "dark", "dark"},
};

class DarkTheme : public ::testing::TestWithParam<DarkCase> {};

TEST_P(DarkTheme, SettingsAskForTheVariantWhenGtkFirstReadsThem) {
  const DarkCase& c = GetParam();
  TempDir dir;
  if (*c.userSettings) writeFile(dir.file("config/gtk-3.0/settings.ini"), c.userSettings);
  std::vector<std::string> words = {"env",
                                    "-u",
                                    "XDG_CONFIG_DIRS",
                                    "-u",
                                    "GTK_THEME",
                                    "HOME=" + dir.file("home"),
                                    "XDG_CACHE_HOME=" + dir.file("cache"),
                                    "XDG_CONFIG_HOME=" + dir.file("config")};
  if (c.configDirs) words.push_back(std::string("XDG_CONFIG_DIRS=") + c.configDirs);
  if (c.gtkTheme) words.push_back(std::string("GTK_THEME=") + c.gtkTheme);
  words.push_back(std::string(TARSEL_TEST_BINARY_DIR) + "/tarsel_helper_dark_theme");
  std::string command;
  for (const auto& word : words) {
    command.append(command.empty() ? "" : " ");
    command.append(shellQuote(word));
  }
  std::string out = shell(command);
  EXPECT_NE(out.find(c.dark ? "dark=1\n" : "dark=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("config-dirs=") + (c.configDirs ? c.configDirs : "(unset)") + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string("gtk-theme=") + (c.gtkTheme ? c.gtkTheme : "(unset)") + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string("started=") + c.started + "\nloaded=" + c.loaded + "\n"), std::string::npos)
      << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DarkTheme, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
