// Keeping the page to its folder: the content filter that refuses every
// location outside it, on this machine or on the network, the private
// folder through which a folder whose name WebKit cannot read is shown, and
// the mapping between the locations the shell knows and those the view
// shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

class PageConfinement {
 public:
  enum class State { Pending, Ready, Failed };

  // Starts compiling the filter for `pageFolder` (its file URL is
  // `pageFolderURL`, with a final "/") and adds it to `content` once made;
  // `settled` runs when that has happened or failed. An empty folder URL
  // leaves the page unconfined.
  PageConfinement(const std::string& pageFolder, const std::string& pageFolderURL,
                  WebKitUserContentManager* content, std::function<void()> settled);
  ~PageConfinement();
  PageConfinement(const PageConfinement&) = delete;
  PageConfinement& operator=(const PageConfinement&) = delete;

  State state() const { return state_; }
  // Why the filter could not be made, a sentence for the user.
  const std::string& failure() const { return failure_; }

  // The folders the page is read from: its own, and the private folder of
  // its alias when it is shown through one.
  std::vector<std::string> folders() const;

  // A location as the view shows it, from one as the shell knows it, and
  // back.
  std::string toViewURL(const std::string& url) const;
  std::string fromViewURL(const std::string& url) const;

 private:
  void prepareContentFilter();
  void makeFolderAlias(const std::string& folder);
  void onFilterSaved(GObject* source, GAsyncResult* result);
  void fail(std::string reason);
  void removeFilterFolder();

  WebKitUserContentManager* content_;
  std::function<void()> settled_;
  std::string pageFolder_;
  std::string pageFolderURL_;
  // The page folder's URL as the view loads it, and the private folder of
  // its alias, if it has one.
  std::string viewFolderURL_;
  std::string aliasDir_;
  State state_ = State::Pending;
  std::string failure_;
  std::string filterDir_;
  Ref<WebKitUserContentFilterStore> store_;
  // The filter's compilation never calls back once the confinement has
  // gone (and removed the folder it compiles into).
  AsyncOwner async_;
};

// Fixes the temporary folder through which WebKit compiles the filter,
// before any other thread runs.
void settleTemporaryFolder();

}  // namespace tarsel::platform::gtk
