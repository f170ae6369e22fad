// Reveal, in a desktop session, when the file manager does not answer: the
// desktop portal's
// OpenDirectory, with a descriptor of the file, and without either the
// folder opened with the desktop's application for folders. Stand-ins on
// the application's bus: a file manager that answers, hangs or is not
// there, and a portal that answers, fails or is not there; the folder
// handler is a desktop entry of the test's own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "gui/desktop_session.h"
#include "gui/input_desktop.h"
#include "support/session_bus.h"

namespace tarsel::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

enum class FileManager { None, Answers, Hangs };
enum class Portal { None, Answers, Fails };

struct RevealCase {
  const char* name;
  FileManager fileManager;
  Portal portal;
  bool fileExists;
  bool showItems;      // the file manager is asked
  bool openDirectory;  // the portal is asked
  bool folderOpened;   // the folder goes to the desktop's application for folders
};

void PrintTo(const RevealCase& c, std::ostream* os) {
  *os << c.name;
}

// A path as a file URI, escaped as GLib escapes it.
std::string fileUriOf(const std::string& path) {
  static const std::string kKept = "/-._~!$&'()*+,;=:@";
  std::string uri = "file://";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || kKept.find(static_cast<char>(ch)) != std::string::npos) {
      uri += static_cast<char>(ch);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
      uri += escaped;
    }
  }
  return uri;
}

class RevealFallback : public ::testing::TestWithParam<RevealCase> {};

TEST_P(RevealFallback, TriesTheFileManagerThenThePortalThenTheFolder) {
  const RevealCase& c = GetParam();
  SessionBus bus;
  // A session manager, so that GTK does not start the system's portal on
  // the bus to hold back logging out with.
  HelperRun services("desktop_services", {}, bus.environment());
  ASSERT_EQ(services.waitForLine("ready"), "ready");
  std::unique_ptr<HelperRun> manager, portal;
  if (c.fileManager != FileManager::None) {
    std::vector<std::string> args;
    if (c.fileManager == FileManager::Hangs) args = {"--no-answer"};
    manager = std::make_unique<HelperRun>("file_manager", args, bus.environment());
    ASSERT_EQ(manager->waitForLine("ready"), "ready");
  }
  if (c.portal != Portal::None) {
    std::vector<std::string> args;
    if (c.portal == Portal::Fails) args = {"--fail-open-directory"};
    portal = std::make_unique<HelperRun>("portal", args, bus.environment());
    ASSERT_EQ(portal->waitForLine("ready"), "ready");
  }

  TestBundle bundle;
  bundle.usePage("dialogs-recorder");
  std::string folder = bundle.scratch("Sessions and more");
  std::string file = folder + "/Caf\u00e9 #1.ptx";
  if (c.fileExists) writeFile(file, "");
  writeRequests(bundle, json::array({{{"type", "reveal"}, {"path", file}}}));

  // The desktop's application for folders notes each folder it is given.
  std::string data = bundle.scratch("data"), config = bundle.scratch("config");
  std::string opened = bundle.scratch("state") + "/opened";
  std::string recorder = bundle.scratch("state") + "/open-folder";
  writeExecutable(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shellQuote(opened) + "\n");
  writeFile(data + "/applications/folder-recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Folder recorder\nExec=" + recorder +
                " %u\nMimeType=inode/directory;\n");
  writeFile(config + "/mimeapps.list", "[Default Applications]\ninode/directory=folder-recorder.desktop\n");

  auto env = desktopEnvironment(bus);
  env["XDG_DATA_HOME"] = data;
  env["XDG_CONFIG_HOME"] = config;
  AppRun app(bundle, {}, env);
  ASSERT_FALSE(waitForMainWindow(app).empty());

  std::string fileUri = fileUriOf(file);
  if (c.showItems) {
    EXPECT_EQ(manager->waitForLine("ShowItems"), "ShowItems " + fileUri);
  }
  if (c.openDirectory) {
    // A file manager that hangs is given five seconds.
    std::string call = portal->waitForLine("OpenDirectory");
    ASSERT_FALSE(call.empty()) << "the portal was not asked";
    EXPECT_EQ(call.substr(call.rfind('\t') + 1), fs::canonical(file).string()) << call;
    EXPECT_EQ(call.rfind("OpenDirectory\tx11:", 0), 0U) << "no parent window: " << call;
  }
  if (c.folderOpened) {
    ASSERT_TRUE(waitForFile(app, opened)) << "the folder was not opened";
    // GLib hands a local folder over by its path.
    EXPECT_EQ(readFile(opened), folder + "\n");
  } else {
    // Whatever else would happen has had its chance by now.
    EXPECT_FALSE(within(1.5, [&] { return fs::exists(opened); })) << readFile(opened);
  }
  if (portal && !c.openDirectory) {
    EXPECT_EQ(portal->waitForLine("OpenDirectory", 0.1), "");
  }
  if (manager) {
    EXPECT_EQ(manager->linesStartingWith("ShowItems").size(), 1U);
  }
  EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RevealFallback,
    ::testing::Values(
        RevealCase{"FileManagerAnswers", FileManager::Answers, Portal::Answers, true, true, false, false},
        RevealCase{"NoFileManager", FileManager::None, Portal::Answers, true, false, true, false},
        RevealCase{"FileManagerHangs", FileManager::Hangs, Portal::Answers, true, true, true, false},
        RevealCase{"PortalFails", FileManager::None, Portal::Fails, true, false, true, true},
        RevealCase{"FileMissing", FileManager::None, Portal::Answers, false, false, false, true},
        RevealCase{"NeitherRuns", FileManager::None, Portal::None, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
