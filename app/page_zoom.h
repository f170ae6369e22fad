// The page's zoom, as a browser steps it: fixed levels from half to three
// times the page's own size, so that a few presses always lead back to 100 %.
#pragma once

#include "platform/platform.h"

namespace tarsel::app {

inline constexpr double kSmallestZoom = 0.5;
inline constexpr double kLargestZoom = 3.0;

// The level after `step` from `current`: the next level up or down (from a
// level between two, the nearer one in that direction), held at the bounds;
// Reset is 1.
double nextZoomLevel(double current, platform::ZoomStep step);

}  // namespace tarsel::app
