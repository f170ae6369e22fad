// GTK parses its theme once, already in its dark variant: the settings that
// ask for it are there when GTK first reads its settings, the user's own
// settings still win over them, and the environment is left as it was.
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
  bool dark;
};

void PrintTo(const DarkCase& c, std::ostream* os) {
  *os << c.name;
}

const DarkCase kCases[] = {
    {"NoSystemFolders", nullptr, "", true},
    {"SystemFolders", "/etc/xdg:/usr/local/etc/xdg", "", true},
    {"UserSettingsWithoutTheVariant", nullptr, "[Settings]\ngtk-theme-name=Adwaita\n", true},
    {"UserTurnsTheVariantOff", nullptr, "[Settings]\ngtk-application-prefer-dark-theme=false\n", false},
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
}

INSTANTIATE_TEST_SUITE_P(Cases, DarkTheme, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
