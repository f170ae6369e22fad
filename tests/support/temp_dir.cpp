/*
 * Creates a uniquely named folder that lives as long as its object, and reads and writes whole
 * files byte for byte. A failed creation, write, mode change or open throws, so a test stops at
 * the step that broke; removal of the folder alone fails silently.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarsel::test {

TempDir::TempDir() {
  std::string tmpl = "/tmp/tarsel-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp fills in the X's in place, so it needs a writable, null-terminated copy of the
  // template.
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a file system error there instead of throwing out of
  // the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void writeFile(const std::string& path, std::string_view content) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close, which flushes, so an error in the last buffered bytes also counts.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeExecutable(const std::string& path, std::string_view content) {
  writeFile(path, content);
  if (::chmod(path.c_str(), 0755) != 0) throw std::system_error(errno, std::generic_category(), "chmod");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tarsel::test
