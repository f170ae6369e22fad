/*
 * Decides by text alone whether a URL names the page folder or something below it, and turns paths
 * into file URLs. A URL is taken apart in a fixed order: scheme, query and fragment, host,
 * percent-decoding, then "." and ".." segments. The folder goes through the same last step, so
 * both sides are compared in one form. What cannot be read as a local file URL counts as outside.
 */
#include "app/page_folder.h"

#include <vector>

namespace tarsel::app {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be there: "a%2" has size 3 and its '%' at 1, and 1 + 2 >= 3 refuses it.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The prefix must be given in lower case, since only s is folded.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string standardizePath(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view p(path);
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
      // nothing
    } else if (seg == "..") {
      // At the root there is nothing to take away, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> standardizedFilePath(const std::string& url) {
  std::string_view u(url);
  if (!startsWithNoCase(u, "file:")) return std::nullopt;
  u.remove_prefix(5);
  // Query and fragment play no part in the path.
  size_t end = u.find_first_of("?#");
  // Cut before decoding, so an encoded "%3F" stays part of the path.
  if (end != std::string_view::npos) u = u.substr(0, end);
  if (u.substr(0, 2) == "//") {
    u.remove_prefix(2);
    size_t slash = u.find('/');
    std::string_view host = slash == std::string_view::npos ? u : u.substr(0, slash);
    // The length check keeps out longer hosts that merely begin with "localhost".
    bool local = host.empty() || (host.size() == 9 && startsWithNoCase(host, "localhost"));
    if (!local) return std::nullopt;
    u = slash == std::string_view::npos ? std::string_view("/") : u.substr(slash);
  }
  if (u.empty() || u[0] != '/') return std::nullopt;
  // Decoding comes before the segments are resolved, so "/a/%2e%2e/b" becomes "/b".
  auto decoded = percentDecode(u);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  return standardizePath(*decoded);
}

bool isInPageFolder(const std::optional<std::string>& url, const std::string& pageFolder) {
  if (!url) return false;
  auto p = standardizedFilePath(*url);
  if (!p) return false;
  std::string u = standardizePath(pageFolder);
  if (*p == u) return true;
  if (u == "/") return true;
  // The '/' after the prefix matters: for the folder "/app/page", "/app/pages/x" has an 's' there
  // and is outside.
  return p->size() > u.size() && p->compare(0, u.size(), u) == 0 && (*p)[u.size()] == '/';
}

std::string fileURLForPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // Being unsigned keeps c >> 4 within 0 to 15 as an index into hex; a space, 0x20, becomes "%20".
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '$' || c == '&' ||
                 c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '=' ||
                 c == ':' || c == '@';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace tarsel::app
