#include "platform/gtk/gtk_recent.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop_entry.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/log.h"
#include "platform/queue.h"
#include "platform/state_file.h"

namespace tarsel::platform::gtk {
namespace {

// How long the end of the application waits for the store to be written.
constexpr auto kFinalWait = std::chrono::seconds(3);

struct Item {
  std::string uri;
  std::string mimeType;
};

using OwnedBookmarks = Owned<GBookmarkFile, g_bookmark_file_free>;

// The store as it is now: empty when there is none yet; nothing when it
// must be left alone, with the reason.
std::optional<OwnedBookmarks> readStore(const std::string& path, std::string& reason) {
  OwnedBookmarks bookmarks(g_bookmark_file_new());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return bookmarks;
    reason = "it cannot be looked at";
    return std::nullopt;
  }
  auto text = readStateFile(path, RecentFiles::kStoreLimit);
  if (!text) {
    reason = "it is not a regular file of a sensible size";
    return std::nullopt;
  }
  const std::string& bytes = *text;
  if (bytes.empty()) return bookmarks;
  OwnedError error;
  if (!g_bookmark_file_load_from_data(bookmarks.get(), bytes.c_str(), bytes.size(), error.out())) {
    reason = "it cannot be read whole";
    return std::nullopt;
  }
  return bookmarks;
}

void addToStore(const std::string& path, const std::vector<Item>& items) {
  std::string reason;
  auto bookmarks = readStore(path, reason);
  if (!bookmarks) {
    logWarning("Recent files left alone: " + reason, {{"store", path}});
    return;
  }
  // The desktop entry's name and command: the launcher and the file
  // manager's Recent view open the file with the application again.
  std::string name(desktop::kEntryName), exec(desktop::kEntryExec);
  for (const auto& item : items) {
    g_bookmark_file_set_mime_type(bookmarks->get(), item.uri.c_str(), item.mimeType.c_str());
    g_bookmark_file_add_application(bookmarks->get(), item.uri.c_str(), name.c_str(), exec.c_str());
  }
  gsize length = 0;
  OwnedError error;
  OwnedText data(g_bookmark_file_to_data(bookmarks->get(), &length, error.out()));
  OwnedText folder(g_path_get_dirname(path.c_str()));
  g_mkdir_with_parents(folder.get(), 0700);
  if (!data || !g_file_set_contents_full(path.c_str(), data.get(), static_cast<gssize>(length),
                                         G_FILE_SET_CONTENTS_CONSISTENT, 0600, error.out()))
    logWarning("Recent files not written", {{"store", path}, {"error", error ? error->message : ""}});
}

}  // namespace

// What is waiting to be written, shared with the thread that writes it.
struct RecentFiles::Work {
  std::string store;
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<Item> waiting;
  bool writing = false;

  // On the writing thread: everything added meanwhile, batch after batch.
  static void drain(const std::shared_ptr<Work>& work) {
    for (;;) {
      std::vector<Item> batch;
      {
        std::lock_guard lock(work->mutex);
        if (work->waiting.empty()) {
          work->writing = false;
          work->idle.notify_all();
          return;
        }
        batch.swap(work->waiting);
      }
      addToStore(work->store, batch);
    }
  }
};

RecentFiles::RecentFiles() : work_(std::make_shared<Work>()) {
  OwnedText store(g_build_filename(g_get_user_data_dir(), "recently-used.xbel", nullptr));
  work_->store = store.get();
}

RecentFiles::~RecentFiles() {
  std::unique_lock lock(work_->mutex);
  work_->idle.wait_for(lock, kFinalWait, [&] { return !work_->writing; });
}

void RecentFiles::add(const std::string& path, const std::string& mimeType) {
  OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  std::string type = mimeType;
  if (type.empty()) {
    OwnedText guessed(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    OwnedText mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    type = mime ? mime.get() : "application/octet-stream";
  }
  std::lock_guard lock(work_->mutex);
  work_->waiting.push_back({uri.get(), type});
  if (work_->writing) return;
  work_->writing = true;
  if (!runInBackground([work = work_] { Work::drain(work); })) {
    work_->writing = false;
    work_->waiting.clear();
    logWarning("Recent files not written: no thread to write them on");
  }
}

}  // namespace tarsel::platform::gtk
