// Folders of the application's own for files it needs for a while.
#pragma once

#include <string>

namespace tarsel::platform::gtk {

// A new folder in the temporary folder that only this user may enter.
// WebKit reads the folder's name as UTF-8, so a temporary folder whose name
// is not UTF-8 is passed over for the next one. Empty when none can be
// made, with the reason, a sentence for the user, in `reason`.
std::string makePrivateFolder(std::string& reason);

}  // namespace tarsel::platform::gtk
