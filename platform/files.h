// Writing files and standard streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarsel::platform {

// The readable text of an errno value; safe on any thread.
std::string errorText(int err);

// The folder that holds path: everything before its last slash, "/" for a
// path just under the root and "." for a bare name.
std::string folderOf(const std::string& path);

// The user's home folder: $HOME as GLib takes it, else the password
// database's; empty when neither tells.
std::string homeFolder();

// Writes all bytes straight to a descriptor, unbuffered. False on failure.
bool writeAll(int fd, std::string_view bytes);

// Replaces the file at path with exactly these bytes: they go to a new file
// beside it that then takes the old one's place, so the path holds either
// the old contents or the whole new ones. Gives a readable description on
// failure.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes);

// Writes the bytes to path in place, creating or truncating the file.
bool writeFile(const std::string& path, std::string_view bytes);

}  // namespace tarsel::platform
