/*
 * Finds the bundle from the running executable's path and reads text values from its Info.plist.
 * Each lookup reads and parses the file anew; a missing file, a broken plist or a value of another
 * type gives nullopt.
 */
#include "app/bundle.h"

#include <plist/plist.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/files.h"

namespace tarsel::app {

std::optional<std::string> Bundle::infoString(const std::string& key) const {
  std::ifstream in(infoPlistPath(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The parser takes a 32-bit length, so a larger file is turned away before the cast could
  // shorten it.
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (!root) return std::nullopt;
  // Frees the whole tree on each return below; node belongs to it and is not freed separately.
  std::unique_ptr<void, void (*)(plist_t)> guard(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t node = plist_dict_get_item(root, key.c_str());
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (!value) return std::nullopt;
  std::string result(value);
  free(value);  // NOLINT: libplist hands out malloc()ed strings
  return result;
}

Bundle Bundle::ofExecutable(const std::string& executablePath) {
  // <root>/Contents/bin/<executable>
  return Bundle{platform::folderOf(platform::folderOf(platform::folderOf(executablePath)))};
}

std::optional<Bundle> Bundle::ofRunningExecutable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  // readlink writes no terminating zero, so the returned length marks the end.
  return ofExecutable(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace tarsel::app
