#include "app/copyright.h"

namespace tarsel::app {
namespace {

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string_view trim(std::string_view s, const char* space = " \t\r") {
  size_t start = s.find_first_not_of(space);
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(space);
  return s.substr(start, end - start + 1);
}

// The file's text is wrapped to fit a terminal; where it is shown, it wraps
// anew. Lines of a paragraph join with a space; paragraphs stay apart by an
// empty line.
std::string reflow(std::string_view text) {
  // Separators are written only ahead of a further line, so blank lines at either end leave no
  // trace. "a\nb\n\n\nc" becomes "a b\n\nc": a run of blank lines counts as one break.
  std::string out;
  bool paragraphBreak = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) {
      paragraphBreak = !out.empty();
      continue;
    }
    if (!out.empty()) out += paragraphBreak ? "\n\n" : " ";
    paragraphBreak = false;
    out += line;
  }
  return out;
}

const std::string* fieldOf(const CopyrightParagraph& p, std::string_view name) {
  for (const auto& [n, v] : p) {
    if (n == name) return &v;
  }
  return nullptr;
}

// A License field: its short name on the first line, its text below.
std::pair<std::string, std::string> splitLicence(const std::string& value) {
  size_t nl = value.find('\n');
  if (nl == std::string::npos) return {value, {}};
  return {value.substr(0, nl), value.substr(nl + 1)};
}

void addParagraph(std::string& out, std::string_view text) {
  if (text.empty()) return;
  if (!out.empty()) out += "\n\n";
  out += text;
}

}  // namespace

std::vector<CopyrightParagraph> copyrightParagraphs(std::string_view text) {
  std::vector<CopyrightParagraph> out;
  CopyrightParagraph current;
  // Points at the value that continuation lines extend, inside the last field of current. It is
  // set again after each emplace_back, which may move the fields, and is null when there is
  // nothing to continue.
  std::string* value = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (blank(line)) {
      if (!current.empty()) out.push_back(std::move(current));
      // The moved-from vector is cleared explicitly, since a move alone does not promise that it
      // is empty.
      current.clear();
      value = nullptr;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (!value) continue;  // a continuation of nothing
      std::string_view rest = trim(line);
      value->push_back('\n');
      // Only the one marking space is removed, so deeper indentation survives. A lone "." adds
      // just the line feed pushed above, which makes an empty line.
      if (rest != ".") value->append(line.substr(1));
      continue;
    }
    size_t colon = line.find(':');
    // A line without a colon is no field; resetting value also drops the continuation lines under
    // it.
    if (colon == std::string_view::npos) {
      value = nullptr;
      continue;
    }
    current.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    value = &current.back().second;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

PackageCopyright readCopyright(std::string_view text) {
  PackageCopyright out;
  auto paragraphs = copyrightParagraphs(text);
  // The Format field in the first paragraph is what marks the file as machine-readable.
  if (paragraphs.empty() || !fieldOf(paragraphs.front(), "Format")) return out;
  const CopyrightParagraph& header = paragraphs.front();

  const CopyrightParagraph* files = nullptr;
  for (const auto& p : paragraphs) {
    const std::string* f = fieldOf(p, "Files");
    // With several such paragraphs the last one is used. The pointer stays valid because
    // paragraphs is not changed afterwards.
    if (f && trim(*f) == "*") files = &p;
  }
  std::string mainText;
  if (files) {
    // Line feeds are trimmed too: a field whose first line is empty has a value that begins with
    // one.
    if (const std::string* c = fieldOf(*files, "Copyright")) out.copyright = trim(*c, " \t\r\n");
    if (const std::string* l = fieldOf(*files, "License")) {
      auto [name, body] = splitLicence(*l);
      out.licenceName = name;
      mainText = body;
    }
  }

  // Licences stated once, in paragraphs of their own.
  std::vector<std::pair<std::string, std::string>> standalone;
  for (const auto& p : paragraphs) {
    if (&p == &header || fieldOf(p, "Files")) continue;
    if (const std::string* l = fieldOf(p, "License")) standalone.push_back(splitLicence(*l));
  }
  // The main paragraph may give only the licence's short name; its text is then looked up among
  // the standalone paragraphs.
  if (mainText.empty()) {
    for (const auto& [name, body] : standalone) {
      if (name == out.licenceName) mainText = body;
    }
  }
  addParagraph(out.licenceText, reflow(mainText));
  if (const std::string* comment = fieldOf(header, "Comment"))
    addParagraph(out.licenceText, reflow(*comment));
  for (const auto& [name, body] : standalone) {
    // The main licence is already at the top, and a name without text has nothing to show.
    if (name == out.licenceName || body.empty()) continue;
    addParagraph(out.licenceText, "The " + name + " licence:\n\n" + reflow(body));
  }
  return out;
}

}  // namespace tarsel::app
