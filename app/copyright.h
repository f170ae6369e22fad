// A machine-readable Debian copyright file (packaging/copyright), read for
// what the About dialog states: the application's copyright and its
// licence, as the package states them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarsel::app {

struct PackageCopyright {
  // The "Files: *" paragraph's Copyright field, one holder a line.
  std::string copyright;
  // Its License field's short name ("LicenseRef-proprietary", "GPL-3+").
  std::string licenceName;
  // The licence's text, then the file's own comment, then every other
  // licence the file states, each under its name; paragraphs apart by an
  // empty line. Empty when the file states no licence text.
  std::string licenceText;
};

// Reads the file's text. Fields the file lacks stay empty; a file that is
// not machine-readable gives an empty result.
PackageCopyright readCopyright(std::string_view text);

// The file's paragraphs, each a list of fields (name and value) in order.
// A value's continuation lines follow its first line after a line feed,
// without their leading space; " ." stands for an empty line.
using CopyrightParagraph = std::vector<std::pair<std::string, std::string>>;
std::vector<CopyrightParagraph> copyrightParagraphs(std::string_view text);

}  // namespace tarsel::app
