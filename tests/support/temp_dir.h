// Files for tests: a private temporary folder and small file helpers.
#pragma once

#include <string>
#include <string_view>

namespace tarsel::test {

// A fresh folder under /tmp, removed with everything in it when the object
// goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string file(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes `content` to `path`, creating missing parent folders. Throws on
// failure.
void writeFile(const std::string& path, std::string_view content);
// Like writeFile, then makes the file executable (mode 0755); for example a
// "#!/bin/sh" script that stands in for the engine.
void writeExecutable(const std::string& path, std::string_view content);
// The whole content of a file; throws when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace tarsel::test
