// The desktop's store of recent files with the real application, whatever
// the store is: the sessions of the launch reach the page and the
// application quits in time in every case, and the store ends as the case
// says.
//   - none yet: made, with the session, even though the application quits
//     just after the page has it;
//   - a FIFO, a huge file, a truncated store: left exactly as they were;
//   - a store of other applications' files and a launch of 1,500 sessions:
//     every other file stays, and ten sessions are added.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "gui/input_desktop.h"
#include "gui/recent_store.h"

namespace tarsel::test {
namespace {

constexpr const char* kApp = "Tarsel Session Converter";

// A store that other applications made: `count` files of theirs.
std::string othersStore(int count) {
  GBookmarkFile* file = g_bookmark_file_new();
  for (int i = 0; i < count; ++i) {
    std::string uri = "file:///home/someone/Documents/letter%20" + std::to_string(i) + ".odt";
    g_bookmark_file_set_mime_type(file, uri.c_str(), "application/vnd.oasis.opendocument.text");
    g_bookmark_file_add_application(file, uri.c_str(), "Writer", "writer %u");
  }
  gchar* data = g_bookmark_file_to_data(file, nullptr, nullptr);
  std::string text = data;
  g_free(data);
  g_bookmark_file_free(file);
  return text;
}

// How many files of the store each application has opened.
std::map<std::string, size_t> applicationsOf(const std::string& store) {
  std::map<std::string, size_t> count;
  GBookmarkFile* file = g_bookmark_file_new();
  if (g_bookmark_file_load_from_file(file, store.c_str(), nullptr)) {
    gsize n = 0;
    gchar** uris = g_bookmark_file_get_uris(file, &n);
    for (gsize i = 0; i < n; ++i) {
      gchar** apps = g_bookmark_file_get_applications(file, uris[i], nullptr, nullptr);
      for (gchar** a = apps; a && *a; ++a)
        ++count[*a];
      g_strfreev(apps);
    }
    g_strfreev(uris);
  }
  g_bookmark_file_free(file);
  return count;
}

struct StoreCase {
  const char* name;
  // Puts something in the store's place; nothing for none.
  std::function<void(const std::string& store)> put;
  int sessions;  // on the command line
  // The store is left exactly as it was put.
  bool leftAlone;
  // Otherwise: how many files each application has in it afterwards.
  std::map<std::string, size_t> applications;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.name;
}

const StoreCase kStores[] = {
    {"NoStoreYet", nullptr, 1, false, {{kApp, 1}}},
    {"AFifo", [](const std::string& store) { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }, 1, true, {}},
    {"FortyMegabytes",
     [](const std::string& store) {
       writeFile(store, othersStore(3));
       ASSERT_EQ(::truncate(store.c_str(), off_t{41} << 20), 0);
     },
     1,
     true,
     {}},
    {"TruncatedMidway",
     [](const std::string& store) {
       std::string text = othersStore(213);
       writeFile(store, text.substr(0, text.size() / 2));
     },
     1,
     true,
     {}},
    {"ManySessionsAmongOthers",
     [](const std::string& store) { writeFile(store, othersStore(500)); },
     1500,
     false,
     {{"Writer", 500}, {kApp, 10}}},
};

// A snapshot of what is at `path`: its kind, size and bytes.
std::string snapshot(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::string kind = S_ISFIFO(st.st_mode) ? "fifo" : S_ISREG(st.st_mode) ? "file" : "other";
  kind += " " + std::to_string(st.st_size);
  if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) kind += "\n" + readFile(path);
  return kind;
}

class RecentStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(RecentStore, TheLaunchGoesAheadAndTheStoreIsKeptWhole) {
  const StoreCase& c = GetParam();
  TestBundle bundle;
  std::string sessions = bundle.scratch("sessions");
  std::vector<std::string> args;
  for (int i = 0; i < c.sessions; ++i) {
    args.push_back(sessions + "/Session " + std::to_string(i) + ".ptx");
    writeFile(args.back(), "");
  }
  std::string data = bundle.scratch("data");
  std::string store = data + "/recently-used.xbel";
  if (c.put) c.put(store);
  if (::testing::Test::HasFatalFailure()) return;
  std::string before = snapshot(store);

  // The page asks for the plug-in state right after it has got the
  // sessions of the command line; the engine asks the shell to quit then.
  bundle.useEngineScript("case \"$1\" in --installed) kill -TERM $PPID;; esac\n");
  AppRun app(bundle, args, {{"XDG_DATA_HOME", data}});
  AppResult result = app.wait(kExitTimeoutSeconds);
  ASSERT_FALSE(result.timedOut) << "the launch or the quit was held\n" << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.err;

  if (c.leftAlone) {
    EXPECT_EQ(snapshot(store), before);
    return;
  }
  EXPECT_EQ(applicationsOf(store), c.applications);
  auto entry = recentEntry(store, args.front());
  ASSERT_TRUE(entry.has_value()) << "the first session is not among the recent files";
  EXPECT_TRUE(entry->registered);
  EXPECT_EQ(entry->exec, "tarsel-session-converter " + args.front());
  EXPECT_EQ(entry->mimeType, "application/x-pro-tools-ptx");
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecentStore, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
