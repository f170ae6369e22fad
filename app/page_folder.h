// Whether a location lies inside the page folder.
#pragma once

#include <optional>
#include <string>

namespace tarsel::app {

// The file-system path of a file URL with "." and ".." segments resolved and
// no trailing separator; nothing when the URL is not a local file URL.
std::optional<std::string> standardizedFilePath(const std::string& url);

// Resolves "." and ".." segments of an absolute path, without looking at the
// file system.
std::string standardizePath(const std::string& path);

// Yes exactly when the location is a file URL whose standardized path is the
// page folder itself or lies below it.
bool isInPageFolder(const std::optional<std::string>& url, const std::string& pageFolder);

// The file URL of an absolute path, percent-encoded.
std::string fileURLForPath(const std::string& path);

}  // namespace tarsel::app
