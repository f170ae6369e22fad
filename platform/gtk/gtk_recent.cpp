#include "platform/gtk/gtk_recent.h"

#include "desktop_entry.h"
#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

void addRecentFile(const std::string& path, const std::string& mimeType) {
  OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  std::string type = mimeType;
  if (type.empty()) {
    OwnedText guessed(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    OwnedText mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    type = mime ? mime.get() : "application/octet-stream";
  }
  // The desktop entry's name and command: the launcher and the file
  // manager's Recent view open the file with the application again.
  std::string name(desktop::kEntryName), exec(desktop::kEntryExec);
  GtkRecentData data{};
  data.mime_type = type.data();
  data.app_name = name.data();
  data.app_exec = exec.data();
  gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.get(), &data);
}

}  // namespace tarsel::platform::gtk
