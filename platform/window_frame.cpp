#include "platform/window_frame.h"

#include <algorithm>

namespace tarsel::platform {
namespace {

// Far beyond any screen, and small enough that sums and products of such
// values never overflow.
constexpr int64_t kLimit = int64_t{1} << 31;
// The largest side kept when no monitor is known.
constexpr int64_t kMaxSide = 8192;

int64_t bounded(int64_t v) {
  return std::clamp(v, -kLimit, kLimit);
}

int64_t overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
  return std::max<int64_t>(0, std::min(a + aLength, b + bLength) - std::max(a, b));
}

// The monitor the frame is mostly on; nothing when it is on none.
std::optional<ScreenRect> monitorOf(int64_t x, int64_t y, int64_t w, int64_t h,
                                    const std::vector<ScreenRect>& areas) {
  std::optional<ScreenRect> best;
  int64_t bestArea = 0;
  for (const ScreenRect& a : areas) {
    int64_t area = overlap(x, w, a.x, a.width) * overlap(y, h, a.y, a.height);
    if (area > bestArea) {
      bestArea = area;
      best = a;
    }
  }
  return best;
}

// Moves [position, position + length) into [start, start + room), keeping
// its start visible when it cannot fit.
int64_t within(int64_t position, int64_t length, int64_t start, int64_t room) {
  return std::max(start, std::min(position, start + room - length));
}

}  // namespace

std::optional<FramePlacement> placeSavedFrame(const SavedFrame& saved,
                                              const std::vector<ScreenRect>& workAreas, int minWidth,
                                              int minHeight, bool positions) {
  if (saved.width <= 0 || saved.height <= 0) return std::nullopt;
  int64_t w = std::max<int64_t>(bounded(saved.width), minWidth);
  int64_t h = std::max<int64_t>(bounded(saved.height), minHeight);

  std::vector<ScreenRect> areas;
  std::copy_if(workAreas.begin(), workAreas.end(), std::back_inserter(areas),
               [](const ScreenRect& a) { return a.width > 0 && a.height > 0; });

  FramePlacement placement;
  if (areas.empty()) {
    placement.width = static_cast<int>(std::max<int64_t>(std::min(w, kMaxSide), minWidth));
    placement.height = static_cast<int>(std::max<int64_t>(std::min(h, kMaxSide), minHeight));
    return placement;
  }

  std::optional<ScreenRect> target;
  int64_t x = 0, y = 0;
  if (positions && saved.x && saved.y) {
    x = bounded(*saved.x);
    y = bounded(*saved.y);
    target = monitorOf(x, y, w, h, areas);
  }
  const ScreenRect& area = target ? *target : areas.front();
  w = std::max<int64_t>(std::min<int64_t>(w, area.width), minWidth);
  h = std::max<int64_t>(std::min<int64_t>(h, area.height), minHeight);
  placement.width = static_cast<int>(w);
  placement.height = static_cast<int>(h);
  if (target) {
    placement.x = static_cast<int>(within(x, w, area.x, area.width));
    placement.y = static_cast<int>(within(y, h, area.y, area.height));
  }
  return placement;
}

}  // namespace tarsel::platform
