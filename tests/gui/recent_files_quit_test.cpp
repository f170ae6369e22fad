// A session that reaches the page just before the application quits is
// still among the desktop's recent files, although GTK writes its store
// only a moment after each change.
#include <gtest/gtest.h>

#include "gui/input_desktop.h"
#include "gui/recent_store.h"

namespace tarsel::test {

TEST(RecentFiles, WrittenBeforeTheQuit) {
  TestBundle bundle;
  std::string session = bundle.scratch("sessions") + "/Last One.ptx";
  writeFile(session, "");
  std::string data = bundle.scratch("data");
  // The page asks for the plug-in state right after it has got the
  // sessions of the command line; the engine asks the shell to quit then.
  bundle.useEngineScript("case \"$1\" in --installed) kill -TERM $PPID;; esac\n");
  AppRun app(bundle, {session}, {{"XDG_DATA_HOME", data}});
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  auto entry = recentEntry(data + "/recently-used.xbel", session);
  ASSERT_TRUE(entry.has_value()) << "the session is not among the recent files";
  EXPECT_TRUE(entry->registered);
  EXPECT_EQ(entry->mimeType, "application/x-pro-tools-ptx");
}

}  // namespace tarsel::test
