/*
 * Steps the zoom through an ascending table; a zoom key replaces the delegate's stored zoom with
 * the level reached and passes that to the web view.
 */
#include "app/page_zoom.h"

#include <array>

#include "app/app_delegate.h"

namespace tarsel::app {
namespace {

constexpr std::array kLevels = {kSmallestZoom, 0.67, 0.75, 0.8, 0.9, 1.0,         1.1,
                                1.25,          1.5,  1.75, 2.0, 2.5, kLargestZoom};
// Levels closer than this are the same level.
constexpr double kSame = 0.001;

}  // namespace

double nextZoomLevel(double current, platform::ZoomStep step) {
  switch (step) {
    case platform::ZoomStep::Reset:
      return 1.0;
    case platform::ZoomStep::In:
      // The first match is the nearest only because the table ascends: 1.0 gives 1.1, and 1.0995
      // gives 1.25.
      for (double level : kLevels)
        if (level > current + kSame) return level;
      return kLargestZoom;
    case platform::ZoomStep::Out:
      for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it)
        if (*it < current - kSame) return *it;
      return kSmallestZoom;
  }
  return current;
}

void AppDelegate::installZoomKeys() {
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  // The weak reference keeps this handler from prolonging the delegate's life.
  app_.setPageZoomKeys([weak](platform::ZoomStep step) {
    auto self = weak.lock();
    if (!self || !self->web) return;
    self->zoom_ = nextZoomLevel(self->zoom_, step);
    self->web->view().setZoomLevel(self->zoom_);
  });
}

}  // namespace tarsel::app
