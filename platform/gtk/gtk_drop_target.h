// File drops on the web view. The view is a WebKitWebView subclass whose
// drag handlers go to a DropTarget instead of WebKit: the page must not
// navigate to a dropped file, and it learns of drags only through the shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {

// A new web view of the subclass (floating), with these construct
// properties; drags over it are refused until a DropTarget takes it.
GtkWidget* newDropWebView(WebKitUserContentManager* content, WebKitWebContext* context);

// Takes the drags of a view made by newDropWebView, for as long as it lives,
// and hands them to `destination`. The view must outlive it.
class DropTarget {
 public:
  DropTarget(GtkWidget* view, DragDestination& destination);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // The view's drag handlers.
  gboolean motion(GdkDragContext* context, guint time);
  void leave(GdkDragContext* context, guint time);
  gboolean drop(GdkDragContext* context, guint time);
  void dataReceived(GdkDragContext* context, GtkSelectionData* data, guint time);

 private:
  void beginDrag(GdkDragContext* context);
  void endDrag();
  void reportMotion(GdkDragContext* context, guint time);

  GtkWidget* view_;
  DragDestination* destination_;
  Owned<GtkTargetList, gtk_target_list_unref> uriTargets_;
  GdkDragContext* dragContext_ = nullptr;
  // The files of the drag in progress, once read.
  std::optional<std::optional<std::vector<std::string>>> dragData_;
  bool dragRequested_ = false;
  bool entered_ = false;
  bool dropping_ = false;
  OwnedSource leaveIdle_;
};

}  // namespace tarsel::platform::gtk
