/*
 * Filters paths and passes those that qualify to the desktop's recent files, with a MIME type for
 * added sessions. Both entry points first check that the run is attended and then the form of the
 * name; added sessions must also exist on disk, since their kind decides the type they are noted
 * with.
 */
#include "app/recent_documents.h"

#include <sys/stat.h>

#include <algorithm>

#include "desktop_entry.h"
#include "platform/utf8.h"

namespace tarsel::app {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool noteable(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos &&
         platform::isValidUtf8(path);
}

}  // namespace

std::string RecentDocuments::sessionType(const std::string& path) {
  std::string_view name(path);
  // The directory goes first, so that a dot in it is not taken for the extension's: "/a.b/song"
  // has none, "/a.b/song.x" has "x".
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // A name that is only an extension (".ptx") is a hidden file, not a session.
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string_view extension = name.substr(dot + 1);
  for (const auto& type : desktop::kSessionTypes) {
    if (equalIgnoringCase(extension, type.extension)) return std::string(type.mimeType);
  }
  return "";
}

void RecentDocuments::sessionsAdded(const std::vector<std::string>& paths) {
  if (!attended_) return;
  size_t noted = 0;
  for (const auto& path : paths) {
    // Only paths really noted count towards the limit, so skipped ones at the front do not use up
    // places.
    if (noted == kNotedPerBatch) break;
    if (!noteable(path)) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      app_.noteNewRecentDocument(path, kFolderType);
    } else if (S_ISREG(st.st_mode)) {
      app_.noteNewRecentDocument(path, sessionType(path));
    } else {
      continue;
    }
    ++noted;
  }
}

void RecentDocuments::reportSaved(const std::string& path) {
  // Unlike an added session, a report is noted without a look at the disk and with an empty type.
  if (attended_ && noteable(path)) app_.noteNewRecentDocument(path, "");
}

}  // namespace tarsel::app
