#include "platform/gtk/gtk_page_confinement.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_private_folder.h"
#include "platform/gtk/gtk_scoped_variable.h"
#include "platform/log.h"

namespace tarsel::platform::gtk {
namespace {

// Regular-expression escape for a content-filter rule.
std::string escapeForFilter(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".*+?^$|()[]{}\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string jsonEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

PageConfinement::PageConfinement(const std::string& pageFolder, const std::string& pageFolderURL,
                                 WebKitUserContentManager* content, std::function<void()> settled)
    : content_(content),
      settled_(std::move(settled)),
      pageFolder_(pageFolder),
      pageFolderURL_(pageFolderURL) {
  viewFolderURL_ = pageFolderURL_;
  if (!pageFolder.empty() && !g_utf8_validate(pageFolder.c_str(), -1, nullptr)) makeFolderAlias(pageFolder);
  prepareContentFilter();
}

PageConfinement::~PageConfinement() {
  removeFilterFolder();
  if (!aliasDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(aliasDir_, ec);
  }
}

// The page and everything it loads come from its folder: a content filter
// refuses every location outside it, file or not, whatever element, script
// or request asks for it, so no script, style, image, font, fetch, beacon,
// event stream or WebSocket ever reaches the network, and remote code never
// gets the bridge. The page's own blob: images, fonts, styles, scripts and
// fetches stay allowed, but never as documents; data: locations never pass
// through the filter at all, and data: and blob: documents are refused by
// the navigation policy. WebKit compiles the filter into a store on disk.
// That store is a private folder made for this view alone and removed as
// soon as the filter is compiled, so the restriction never depends on the
// user's cache folder being there or writable. Without the filter the page
// is not loaded at all.
void PageConfinement::prepareContentFilter() {
  if (pageFolderURL_.empty()) {
    state_ = State::Ready;
    return;
  }
  // An encoded slash is decoded when the file is opened, so it could climb
  // out of the folder past the prefix rule: such locations are refused
  // outright. The page's own address never holds one: its slashes are
  // never encoded, and a "%" of a folder name is written "%25". A
  // backslash, encoded or not, is no separator here.
  std::string rules =
      R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^)" +
      jsonEscape(escapeForFilter(viewFolderURL_)) +
      R"(","url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}},)"
      R"({"trigger":{"url-filter":"^blob:","resource-type":["image","style-sheet","script","font",)"
      R"("fetch","svg-document","media"]},"action":{"type":"ignore-previous-rules"}},)"
      R"({"trigger":{"url-filter":"^file:.*%2[fF]"},"action":{"type":"block"}}])";
  std::string reason;
  filterDir_ = makePrivateFolder(reason);
  if (filterDir_.empty()) {
    fail(reason);
    return;
  }
  store_ = Ref<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(filterDir_.c_str()));
  Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(rules.data(), rules.size()));
  async_.start<&PageConfinement::onFilterSaved>(this, [&](GCancellable* cancellable, GAsyncReadyCallback done,
                                                          gpointer data) {
    webkit_user_content_filter_store_save(store_.get(), "page-folder", bytes.get(), cancellable, done, data);
  });
}

// WebKit cannot open a file whose path is not UTF-8. A page folder with
// such a name is shown through a link to it in a private folder, whose
// name is; the shell still sees the locations of the folder itself.
void PageConfinement::makeFolderAlias(const std::string& folder) {
  std::string reason;
  std::string dir = makePrivateFolder(reason);
  if (dir.empty()) return;
  std::string link = dir + "/ui";
  OwnedText uri(g_filename_to_uri(link.c_str(), nullptr, nullptr));
  if (!uri || ::symlink(folder.c_str(), link.c_str()) != 0) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return;
  }
  aliasDir_ = dir;
  viewFolderURL_ = std::string(uri.get()) + "/";
}

std::vector<std::string> PageConfinement::folders() const {
  std::vector<std::string> folders;
  if (!pageFolder_.empty()) folders.push_back(pageFolder_);
  if (!aliasDir_.empty()) folders.push_back(aliasDir_);
  return folders;
}

std::string PageConfinement::toViewURL(const std::string& url) const {
  if (viewFolderURL_ == pageFolderURL_ || url.compare(0, pageFolderURL_.size(), pageFolderURL_) != 0)
    return url;
  return viewFolderURL_ + url.substr(pageFolderURL_.size());
}

std::string PageConfinement::fromViewURL(const std::string& url) const {
  if (viewFolderURL_ == pageFolderURL_ || url.compare(0, viewFolderURL_.size(), viewFolderURL_) != 0)
    return url;
  return pageFolderURL_ + url.substr(viewFolderURL_.size());
}

void PageConfinement::onFilterSaved(GObject* source, GAsyncResult* result) {
  OwnedError error;
  Owned<WebKitUserContentFilter, webkit_user_content_filter_unref> filter(
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result,
                                                   error.out()));
  // The compiled filter is held in memory from here on.
  removeFilterFolder();
  if (filter) {
    webkit_user_content_manager_add_filter(content_, filter.get());
    state_ = State::Ready;
    logInfo("Content filter ready: file reads are kept to the page folder", {{"folder", viewFolderURL_}});
  } else {
    std::string detail = error && error->message && g_utf8_validate(error->message, -1, nullptr)
                             ? std::string(error->message)
                             : std::string("unknown error");
    fail("The content filter could not be compiled (" + detail + ").");
  }
  if (settled_) settled_();
}

void PageConfinement::fail(std::string reason) {
  state_ = State::Failed;
  failure_ = std::move(reason);
}

void PageConfinement::removeFilterFolder() {
  store_.reset();
  if (filterDir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(filterDir_, ec);
  filterDir_.clear();
}

void settleTemporaryFolder() {
  // WebKit compiles the page's content filter through a file in GLib's
  // temporary folder, which GLib reads from TMPDIR once and keeps. WebKit
  // takes that folder's name as UTF-8, and it must be writable; otherwise
  // the filter cannot be made. For such a TMPDIR this process settles on
  // GLib's own default, and then puts the variable back, so the engine and
  // the web processes still get the environment unchanged.
  const char* tmp = g_getenv("TMPDIR");
  if (!tmp || !*tmp) return;
  bool usable = g_utf8_validate(tmp, -1, nullptr) && g_file_test(tmp, G_FILE_TEST_IS_DIR) &&
                g_access(tmp, W_OK | X_OK) == 0;
  if (usable) return;
  ScopedVariable unset("TMPDIR", nullptr);
  (void)g_get_tmp_dir();
}

}  // namespace tarsel::platform::gtk
