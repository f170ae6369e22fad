// Names of sessions that arrive from outside the page (the command line, the
// chooser, drops). The page takes paths as text: a name whose bytes are not
// UTF-8 cannot travel to it, nor from it back to the engine. Nor can a file
// of another computer, which a chooser names by its location
// ("file://server/...", "smb://..."), not a path. Such names are left out
// one by one, and the user is told which, with the bytes that are not text
// written as escapes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tarsel::app {

struct SessionNames {
  std::vector<std::string> text;     // for the page, in the order given
  std::vector<std::string> refused;  // not UTF-8, or elsewhere, in the order given

  static SessionNames split(std::vector<std::string> names);
  // A location of a file elsewhere rather than a path: "scheme://...".
  static bool isElsewhere(std::string_view name);
};

// `name` with every byte that is not part of a UTF-8 character, and every
// control character, written as \xHH (upper-case hex), and "\" as "\\": one
// line of readable text that still tells every byte.
std::string escapedName(std::string_view name);

// The alert that lists the names that could not be added.
platform::AlertSpec refusedNamesAlert(const std::vector<std::string>& names);

}  // namespace tarsel::app
