// Which files go into the desktop's recently used files: the sessions the
// user added (through the open panel, a drop or the command line) once the
// page has them, and each report saved. A self-test is nobody's work: it
// leaves nothing there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarsel::app {

class RecentDocuments {
 public:
  // `attended`: false for a self-test, which notes nothing.
  RecentDocuments(platform::Application& app, bool attended) : app_(app), attended_(attended) {}

  // Sessions the page has just been handed. Only absolute names of files
  // and folders that exist are noted; a name that is not UTF-8 could not
  // have reached the page as text and is left out. At most the first
  // kNotedPerBatch of them are noted: the desktop keeps a limited number
  // of recent files for every application together, and a batch of a
  // thousand sessions would push out every other application's.
  void sessionsAdded(const std::vector<std::string>& paths);
  // A report was written at `path`.
  void reportSaved(const std::string& path);

  // The MIME type of a session by its name's extension, in any case, as
  // the application's MIME package declares it; empty when unknown.
  static std::string sessionType(const std::string& path);
  static constexpr const char* kFolderType = "inode/directory";
  static constexpr size_t kNotedPerBatch = 10;

 private:
  platform::Application& app_;
  bool attended_;
};

}  // namespace tarsel::app
