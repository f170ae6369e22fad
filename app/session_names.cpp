/*
 * Sorts incoming names into those the page can take and those it cannot, and builds the alert
 * about the latter. The same two tests, valid UTF-8 and a location elsewhere, decide both the
 * sorting and the alert's wording. Refused names keep their raw bytes until the alert escapes them
 * for display.
 */
#include "app/session_names.h"

#include <cstdio>

#include "platform/utf8.h"

namespace tarsel::app {
namespace {

// The most names an alert lists; the rest are counted.
constexpr size_t kListedNames = 10;

void appendEscape(std::string& out, unsigned char byte) {
  // Room for the backslash, the "x", two digits and the closing null.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

}  // namespace

SessionNames SessionNames::split(std::vector<std::string> names) {
  SessionNames out;
  for (auto& name : names) {
    if (platform::isValidUtf8(name) && !isElsewhere(name))
      out.text.push_back(std::move(name));
    else
      out.refused.push_back(std::move(name));
  }
  return out;
}

bool SessionNames::isElsewhere(std::string_view name) {
  return !name.empty() && name[0] != '/' && name.find("://") != std::string_view::npos;
}

std::string escapedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    auto byte = static_cast<unsigned char>(name[i]);
    // Doubling keeps a backslash in the name apart from an escape: the four characters \x41 come
    // out as \\x41.
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      appendEscape(out, byte);
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else if (size_t n = platform::utf8Sequence(name.substr(i)); n) {
      out += name.substr(i, n);
      i += n;
    } else {
      // Only this one byte is escaped and the scan resumes at the next, so valid characters after
      // a stray byte stay readable.
      appendEscape(out, byte);
      ++i;
    }
  }
  return out;
}

platform::AlertSpec refusedNamesAlert(const std::vector<std::string>& names) {
  const bool one = names.size() == 1;
  size_t elsewhere = 0;
  // A location that is also not valid UTF-8 counts under the encoding, not as elsewhere, so the
  // two groups never overlap and their sizes add up to the whole list.
  for (const auto& name : names)
    elsewhere += SessionNames::isElsewhere(name) && platform::isValidUtf8(name) ? 1 : 0;
  platform::AlertSpec alert;
  alert.style = platform::AlertStyle::Warning;
  alert.messageText = one ? "A session could not be added." : "Some sessions could not be added.";
  std::string text;
  if (elsewhere == 0) {
    text = one ? "Its name is not valid UTF-8 text, so the converter cannot use it. Rename it, then "
                 "add it again:\n"
               : "Their names are not valid UTF-8 text, so the converter cannot use them. Rename "
                 "them, then add them again:\n";
  } else if (elsewhere == names.size()) {
    text = one ? "It is on another computer, so the converter cannot use it. Copy it to this computer, "
                 "then add it again:\n"
               : "They are on another computer, so the converter cannot use them. Copy them to this "
                 "computer, then add them again:\n";
  } else {
    text =
        "Some are on another computer and the names of others are not valid UTF-8 text, so the "
        "converter cannot use them. Copy them to this computer or rename them, then add them again:\n";
  }
  for (size_t i = 0; i < names.size() && i < kListedNames; ++i) {
    text += '\n';
    text += escapedName(names[i]);
  }
  // Twelve names give ten lines and then "and 2 more".
  if (names.size() > kListedNames) {
    text += "\n\u2026 and ";
    text += std::to_string(names.size() - kListedNames);
    text += " more";
  }
  alert.informativeText = std::move(text);
  return alert;
}

}  // namespace tarsel::app
