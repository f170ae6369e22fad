// Reading the small files the application keeps its own state in, such as
// the window's frame. Such a file may have been replaced by anything at all:
// a FIFO or a device would block the start or never end, a huge file would
// take the memory with it. Only a regular file of a sensible size is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarsel::platform {

// Far more than any state the application keeps.
inline constexpr size_t kStateFileLimit = 64 * 1024;

// The contents of the regular file at `path` when it holds at most `limit`
// bytes. Nothing when it is missing, unreadable, larger, a symbolic link or
// anything but a regular file. Never blocks: nothing but a regular file is
// ever opened for reading, and it is opened without waiting.
std::optional<std::string> readStateFile(const std::string& path, size_t limit = kStateFileLimit);

}  // namespace tarsel::platform
