// The About dialog's contents: what the package states about the
// application, and the libraries it is made with.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarsel::app {

inline constexpr char kDescription[] = "Converts Pro Tools sessions.";
inline constexpr char kLibrariesCredit[] = "Libraries";

// The libraries the shell's own code uses, beside the toolkit's: with the
// version running now where the library tells it, otherwise the one the
// application was built with.
std::vector<platform::Library> coreLibraries();

// "GTK 3.24.38"; the name alone when the version is not known.
std::string libraryCredit(const platform::Library& library);

// The dialog of `name` in `version`, crediting `libraries`; without its
// debug information.
platform::AboutPanel aboutPanel(const std::string& name, const std::string& version,
                                const std::vector<platform::Library>& libraries);

}  // namespace tarsel::app
