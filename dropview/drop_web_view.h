// The web view that shows the page and takes file drops on the window. It
// knows nothing of the page: drops and hovering leave through two callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarsel::dropview {

class DropWebView : public platform::DragDestination {
 public:
  DropWebView() = default;

  // The platform web view this object stands for.
  void setView(std::unique_ptr<platform::WebView> view) { view_ = std::move(view); }
  platform::WebView& view() { return *view_; }
  platform::WebView* viewPointer() { return view_.get(); }

  // Called with the paths of a drop, in the drag's order.
  std::function<void(const std::vector<std::string>&)> onPaths;
  // Called with true when a file drag enters, false when a drag leaves or drops.
  std::function<void(bool)> onDrag;

  platform::DragOperation draggingEntered(const platform::DraggingInfo& info) override;
  platform::DragOperation draggingUpdated(const platform::DraggingInfo& info) override;
  void draggingExited(const platform::DraggingInfo* info) override;
  bool prepareForDragOperation(const platform::DraggingInfo& info) override;
  bool performDragOperation(const platform::DraggingInfo& info) override;
  void concludeDragOperation(const platform::DraggingInfo* info) override;

 private:
  static std::vector<std::string> fileURLs(const platform::DraggingInfo& info);
  std::unique_ptr<platform::WebView> view_;
};

}  // namespace tarsel::dropview
