// Where a window opens whose frame was kept from an earlier launch: a frame
// read back from a file may come from another desktop, another set of
// monitors or a damaged file, and must never keep the window off screen or
// stop it from opening.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarsel::platform {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A frame as it was read back: any values at all.
struct SavedFrame {
  std::optional<int64_t> x, y;
  int64_t width = 0, height = 0;
};

struct FramePlacement {
  int width = 0, height = 0;
  // Nothing: the window opens centred, as with no saved frame.
  std::optional<int> x, y;
};

// The size and position to open with. `workAreas` are the monitors' work
// areas, the primary one first. `positions` tells whether the desktop has
// window positions at all; where it has none only the size is kept, limited
// to the primary monitor's work area. Otherwise a frame on no monitor opens
// centred, and one that sticks out of the monitor it is mostly on is moved
// (and, when larger than that monitor's work area, made smaller) to lie
// within it. The size never goes below the minimum. Nothing when the saved
// size is not a size.
std::optional<FramePlacement> placeSavedFrame(const SavedFrame& saved,
                                              const std::vector<ScreenRect>& workAreas, int minWidth,
                                              int minHeight, bool positions);

}  // namespace tarsel::platform
