/*
 * Turns the platform's drag calls into onDrag and onPaths. Entering, updating, preparing and
 * performing each read the file URLs afresh, so nothing about the drag is remembered between
 * calls, and a drag without files is refused at each of them.
 */
#include "dropview/drop_web_view.h"

namespace tarsel::dropview {

using platform::DragOperation;

std::vector<std::string> DropWebView::fileURLs(const platform::DraggingInfo& info) {
  auto urls = info.readFileURLs();
  if (!urls) return {};
  return *urls;
}

DragOperation DropWebView::draggingEntered(const platform::DraggingInfo& info) {
  if (fileURLs(info).empty()) return DragOperation::None;
  if (onDrag) onDrag(true);
  return DragOperation::Copy;
}

DragOperation DropWebView::draggingUpdated(const platform::DraggingInfo& info) {
  return fileURLs(info).empty() ? DragOperation::None : DragOperation::Copy;
}

void DropWebView::draggingExited(const platform::DraggingInfo*) {
  if (onDrag) onDrag(false);
}

bool DropWebView::prepareForDragOperation(const platform::DraggingInfo& info) {
  return !fileURLs(info).empty();
}

bool DropWebView::performDragOperation(const platform::DraggingInfo& info) {
  auto paths = fileURLs(info);
  // Hovering is ended before the paths are checked, so a drop that turns out to hold no files
  // still clears it.
  if (onDrag) onDrag(false);
  if (paths.empty()) return false;
  if (onPaths) onPaths(paths);
  return true;
}

void DropWebView::concludeDragOperation(const platform::DraggingInfo*) {}

}  // namespace tarsel::dropview
