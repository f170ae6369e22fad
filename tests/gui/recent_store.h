// Reading the desktop's store of recently used files (recently-used.xbel),
// for the end-to-end tests.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace tarsel::test {

struct Bookmark {
  bool registered = false;  // by the application
  std::string exec;
  std::string mimeType;
};

// What the store says of `path`; nothing when the path is not in it.
inline std::optional<Bookmark> recentEntry(const std::string& store, const std::string& path) {
  GBookmarkFile* file = g_bookmark_file_new();
  std::optional<Bookmark> found;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (g_bookmark_file_load_from_file(file, store.c_str(), nullptr) && g_bookmark_file_has_item(file, uri)) {
    Bookmark b;
    const char* app = "Tarsel Session Converter";
    b.registered = g_bookmark_file_has_application(file, uri, app, nullptr);
    gchar* exec = nullptr;
    if (b.registered &&
        g_bookmark_file_get_application_info(file, uri, app, &exec, nullptr, nullptr, nullptr)) {
      b.exec = exec;
      g_free(exec);
    }
    gchar* mime = g_bookmark_file_get_mime_type(file, uri, nullptr);
    if (mime) b.mimeType = mime;
    g_free(mime);
    found = b;
  }
  g_free(uri);
  g_bookmark_file_free(file);
  return found;
}

}  // namespace tarsel::test
