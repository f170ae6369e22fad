#include "page_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tarsel::test {

namespace fs = std::filesystem;

std::string a11yDir() {
  return std::string(TARSEL_TEST_SOURCE_DIR) + "/tests/a11y";
}

void addPageScripts(const TestBundle& bundle, const std::vector<std::string>& files) {
  std::string ui = bundle.uiDir();
  std::string tags;
  for (const auto& file : files) {
    std::string name = fs::path(file).filename().string();
    fs::copy_file(file, ui + "/" + name, fs::copy_options::overwrite_existing);
    tags += "<script src=\"" + name + "\"></script>";
  }
  std::string page = readFile(ui + "/index.html");
  const std::string own = "<script src=\"app.js\"></script>";
  auto at = page.find(own);
  if (at == std::string::npos) throw std::runtime_error("the page has no script tag for app.js");
  page.insert(at + own.size(), "\n" + tags);
  writeFile(ui + "/index.html", page);
}

std::string lastReport(const std::string& text, const std::string& marker, const std::string& end) {
  auto at = text.rfind(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  auto stop = text.find(end, at);
  if (stop == std::string::npos) return "";
  return text.substr(at, stop - at);
}

}  // namespace tarsel::test
