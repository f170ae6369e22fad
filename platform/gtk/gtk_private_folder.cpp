/*
 * Tries the temporary folders in turn and returns the first private folder it can make; if none
 * works, `reason` tells of the last attempt that failed.
 */
#include "platform/gtk/gtk_private_folder.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

std::string makePrivateFolder(std::string& reason) {
  std::vector<std::string> bases;
  for (const char* base : {g_get_tmp_dir(), "/tmp", "/var/tmp"}) {
    // Without TMPDIR, GLib usually reports "/tmp" itself, which would otherwise be tried twice.
    if (base && *base && std::find(bases.begin(), bases.end(), base) == bases.end()) bases.emplace_back(base);
  }
  reason = "No temporary folder could be used.";
  for (const auto& base : bases) {
    if (!g_utf8_validate(base.data(), static_cast<gssize>(base.size()), nullptr)) continue;
    std::string folder = base + "/tarsel-page-XXXXXX";
    if (g_mkdtemp_full(folder.data(), 0700)) return folder;
    // Saved at once, since building the message may change errno.
    int err = errno;
    reason = "No private folder could be made in " + base + " (" + g_strerror(err) + ").";
  }
  return {};
}

}  // namespace tarsel::platform::gtk
