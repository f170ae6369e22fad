// Recently used files on the in-memory desktop: the sessions that reach the
// page from the chooser, a drop or a launch, with the session's MIME type,
// and saved reports; nothing from a self-test, nothing that does not exist
// and nothing the page never got.
#include <sys/stat.h>
#include <unistd.h>

#include "app/recent_documents.h"
#include "platform/fake/fake_platform.h"
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using Recent = platform::fake::FakeApplication::RecentDocument;

TEST(RecentDocuments, SessionTypeFromTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/s/Song.ptx", "application/x-pro-tools-ptx"},
      {"/s/Song.PTX", "application/x-pro-tools-ptx"},
      {"/s/Old Song.Ptf", "application/x-pro-tools-ptf"},
      {"/s/older.pts", "application/x-pro-tools-pts"},
      {"relative.ptx", "application/x-pro-tools-ptx"},
      {"/s/Song.ptx.bak", ""},
      {"/s/Song.ptxx", ""},
      {"/s/Songptx", ""},
      {"/s/.ptx", ""},
      {"/s/Sessions.ptx/", ""},
      {"/s/Sessions.ptx/notes", ""},
      {"/s/report.json", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::RecentDocuments::sessionType(c.path), c.type) << c.path;
}

class Recents : public ShellTest {
 protected:
  void SetUp() override {
    session = dir.file("Sessions/Song.PTX");
    writeFile(session, "x");
    folder = dir.file("Sessions/Live");
    ::mkdir(folder.c_str(), 0755);
    other = dir.file("Sessions/notes.txt");
    writeFile(other, "x");
  }
  // Sessions that exist, of each kind, with one that does not.
  std::vector<std::string> added() const { return {session, folder, dir.file("Sessions/gone.ptx"), other}; }
  std::vector<Recent> expected() const {
    return {{session, "application/x-pro-tools-ptx"}, {folder, "inode/directory"}, {other, ""}};
  }

  std::string session, folder, other;
};

TEST_F(Recents, ChosenDroppedAndLaunchedSessionsOnceThePageHasThem) {
  app.launchArguments = {"/opt/app/Contents/bin/tarsel-session-converter", session, folder};
  launch();
  settle(0.05);
  EXPECT_TRUE(app.recentDocuments.empty()) << "noted before the page had the sessions";
  post(R"({"type":"ready"})");
  settle(0.05);
  EXPECT_EQ(app.recentDocuments, (std::vector<Recent>{expected()[0], expected()[1]}));

  app.recentDocuments.clear();
  delegate->choose();
  app.fakeDialogs().openPanels[0].completion(added());
  EXPECT_EQ(app.recentDocuments, expected());

  app.recentDocuments.clear();
  delegate->web->onPaths(added());
  EXPECT_EQ(app.recentDocuments, expected());
}

TEST_F(Recents, NothingThePageDidNotGet) {
  launch();
  post(R"({"type":"ready"})");
  // Cancelled.
  delegate->choose();
  app.fakeDialogs().openPanels[0].completion(std::nullopt);
  // A name that is not text is left out of the chooser's list.
  std::string notText = dir.file("Sessions/bad\xff.ptx");
  writeFile(notText, "x");
  delegate->choose();
  app.fakeDialogs().openPanels[1].completion(std::vector<std::string>{notText, session});
  // A drop with such a name hands the page the others (so the session
  // comes twice), and leaves it out the same way.
  delegate->web->onPaths({session, notText});
  // A relative name is no file the desktop can find.
  delegate->web->onPaths({"Sessions/Song.PTX"});
  // A FIFO is no session.
  std::string fifo = dir.file("Sessions/pipe.ptx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  delegate->web->onPaths({fifo});
  EXPECT_EQ(app.recentDocuments, (std::vector<Recent>{{session, "application/x-pro-tools-ptx"},
                                                      {session, "application/x-pro-tools-ptx"}}));
}

// A batch of many sessions notes its first ten that can be noted, each
// batch again; those left out before the tenth do not count.
TEST_F(Recents, AtMostTenOfEachBatch) {
  launch();
  post(R"({"type":"ready"})");
  std::vector<std::string> many = {dir.file("Sessions/gone.ptx"), "relative.ptx"};
  std::vector<Recent> firstTen;
  for (int i = 0; i < 30; ++i) {
    std::string path = dir.file("Sessions/many " + std::to_string(i) + ".ptx");
    writeFile(path, "x");
    many.push_back(path);
    if (firstTen.size() < 10) firstTen.push_back({path, "application/x-pro-tools-ptx"});
  }
  delegate->web->onPaths(many);
  EXPECT_EQ(app.recentDocuments, firstTen);
  app.recentDocuments.clear();
  delegate->choose();
  app.fakeDialogs().openPanels[0].completion(many);
  EXPECT_EQ(app.recentDocuments, firstTen);
}

TEST_F(Recents, ASavedReportButNotAFailedOne) {
  launch();
  std::string report = dir.file("Reports/report.json");
  ::mkdir(dir.file("Reports").c_str(), 0755);
  post(R"({"type":"saveReport","content":"{}"})");
  app.fakeDialogs().savePanels[0].completion(report);
  post(R"({"type":"saveReport","content":"{}"})");
  app.fakeDialogs().savePanels[1].completion(dir.file("Missing/report.json"));
  post(R"({"type":"saveReport","content":"{}"})");
  app.fakeDialogs().savePanels[2].completion(std::nullopt);
  EXPECT_EQ(app.recentDocuments, (std::vector<Recent>{{report, ""}}));
  EXPECT_EQ(app.fakeDialogs().alerts.size(), 1U);
}

TEST_F(Recents, ASelfTestNotesNothing) {
  launch({"--selftest", session});
  post(R"({"type":"ready"})");
  delegate->choose();
  app.fakeDialogs().openPanels[0].completion(added());
  delegate->web->onPaths(added());
  post(R"({"type":"saveReport","content":"{}"})");
  app.fakeDialogs().savePanels[0].completion(dir.file("report.json"));
  settle(0.05);
  EXPECT_TRUE(app.recentDocuments.empty());
  EXPECT_FALSE(scriptsStartingWith("window.app.addPaths").empty());
}

}  // namespace
}  // namespace tarsel::test
