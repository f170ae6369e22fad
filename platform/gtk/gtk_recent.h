// The desktop's recently used files (recently-used.xbel in the user's data
// folder, which GTK's GtkRecentManager and the file managers read), with the
// application as the one that opened them.
#pragma once

#include <memory>
#include <string>

namespace tarsel::platform::gtk {

// The store is another application's file as much as this one's: it may be
// large, broken or not a file at all. It is read and written off the main
// thread, so that it never delays a launch or holds a quit, and only when it
// is a regular file of at most kStoreLimit bytes that reads whole; a store
// that is missing is made afresh, and one that is anything else is left
// exactly as it is, with nothing added to it. It is written by renaming a
// new file over it, so that no reader ever sees half of it.
class RecentFiles {
 public:
  // Far more than the thousand items GTK keeps.
  static constexpr size_t kStoreLimit = 4 * 1024 * 1024;

  RecentFiles();
  // Waits, for at most a few seconds, for what was added to be written.
  ~RecentFiles();
  RecentFiles(const RecentFiles&) = delete;
  RecentFiles& operator=(const RecentFiles&) = delete;

  // An empty `mimeType` is guessed from the name, as the desktop would.
  void add(const std::string& path, const std::string& mimeType);

 private:
  struct Work;
  std::shared_ptr<Work> work_;
};

}  // namespace tarsel::platform::gtk
