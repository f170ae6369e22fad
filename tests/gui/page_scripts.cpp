/*
 * Adds a test's scripts to a bundle's page and reads back what they report. Scripts are copied and
 * tagged into index.html, so this must come before the application loads the page; afterwards a
 * report is cut from the captured text and its escapes are undone.
 */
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
    // Only the last path component is kept, so files of the same name from different folders
    // overwrite each other.
    std::string name = fs::path(file).filename().string();
    fs::copy_file(file, ui + "/" + name, fs::copy_options::overwrite_existing);
    tags += "<script src=\"" + name + "\"></script>";
  }
  std::string page = readFile(ui + "/index.html");
  const std::string own = "<script src=\"app.js\"></script>";
  auto at = page.find(own);
  if (at == std::string::npos) throw std::runtime_error("the page has no script tag for app.js");
  // A second call inserts its scripts ahead of those the first one added.
  page.insert(at + own.size(), "\n" + tags);
  writeFile(ui + "/index.html", page);
}

namespace {

// The console reaches standard error as one record a message, its quotes,
// backslashes and control characters written as C escapes: undone here.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text escapes nothing and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x':
        // Here i is at the x: \x41 gives "A", and i moves to the 1.
        if (i + 2 < text.size()) {
          out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        }
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string lastReport(const std::string& text, const std::string& marker, const std::string& end) {
  auto at = text.rfind(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  // Searched before unescaping, so the end must be given as the record spells it. An unfinished
  // last report gives an empty result, even after a complete one.
  auto stop = text.find(end, at);
  if (stop == std::string::npos) return "";
  return unescaped(text.substr(at, stop - at));
}

}  // namespace tarsel::test
