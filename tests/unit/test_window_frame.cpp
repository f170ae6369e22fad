// Where a window with a kept frame opens: on screen whatever was saved.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window_frame.h"

namespace tarsel::platform {
namespace {

// Runs a table of saved frames through placeSavedFrame and compares each outcome with a
// hand-written expectation. The small builders make the saved frames and the expected placements,
// and a row adds the monitors' work areas and whether positions may be used. Both results are
// turned into text before they are compared, so absent values need no special handling and a
// mismatch prints as readable sizes and coordinates.
constexpr int kMinWidth = 760;
// The row for the gap below the smaller monitor spells out 760 and 545, so it has to change
// together with these two constants.
constexpr int kMinHeight = 545;

// Each area is x, y, width, height in one shared desktop space. Order matters: the first entry is
// the primary, whose size limits a frame that ends up centred.
const std::vector<ScreenRect> kOne = {{0, 0, 1600, 1200}};
// A panel along the top edge.
const std::vector<ScreenRect> kPanel = {{0, 32, 1600, 1168}};
// The primary on the left, a smaller one on its right.
const std::vector<ScreenRect> kTwo = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
// The primary on the right, listed first.
const std::vector<ScreenRect> kPrimaryRight = {{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}};

// A saved size without a position, and one with both.
SavedFrame sized(int64_t w, int64_t h) {
  // x and y keep their defaults, which the "no position saved" rows rely on.
  SavedFrame f;
  f.width = w;
  f.height = h;
  return f;
}

// The parameters are 64-bit so that the rows with the numeric limits arrive unnarrowed.
SavedFrame at(int64_t x, int64_t y, int64_t w, int64_t h) {
  SavedFrame f = sized(w, h);
  f.x = x;
  f.y = y;
  return f;
}

// A placement the window manager centres, and one at a position.
FramePlacement centred(int w, int h) {
  // Leaving both coordinates unset is what describe reports as centred.
  FramePlacement p;
  p.width = w;
  p.height = h;
  return p;
}

FramePlacement placed(int x, int y, int w, int h) {
  FramePlacement p = centred(w, h);
  p.x = x;
  p.y = y;
  return p;
}

std::string describe(const std::optional<FramePlacement>& p) {
  if (!p) return "nothing";
  std::string s = std::to_string(p->width) + "x" + std::to_string(p->height);
  s += p->x ? " at " + std::to_string(*p->x) + "," + std::to_string(*p->y) : " centred";
  // Without this mark, a placement with y but no x would read the same as a centred one.
  if (p->x.has_value() != p->y.has_value()) s += " (one coordinate only)";
  return s;
}

TEST(WindowFrame, PlacesSavedFrameOnScreen) {
  // Adding a positive width to a coordinate of kMax overflows signed arithmetic, so these rows
  // exercise the edge calculations at their limits.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    SavedFrame saved;
    // The area with the larger overlap wins: a frame from x 1400 to 2400 has 520 columns on the
    // first monitor and 480 on the second, so it moves left to 1920 - 1000 = 920. Merely touching
    // an edge, as at x 1600, counts as off screen.
    std::vector<ScreenRect> areas;
    // When false, even a position that is fully on screen is dropped and only the size is kept.
    bool positions;
    // Empty for a zero or negative size; a small positive one is raised to the minimum instead,
    // even on a monitor smaller than that.
    std::optional<FramePlacement> expected;
  } cases[] = {
      {"on screen", at(40, 50, 1100, 790), kOne, true, placed(40, 50, 1100, 790)},
      {"filling the screen exactly", at(0, 0, 1600, 1200), kOne, true, placed(0, 0, 1600, 1200)},
      {"off every monitor", at(5000, 4000, 1000, 700), kOne, true, centred(1000, 700)},
      {"just beyond the right edge", at(1600, 100, 1000, 700), kOne, true, centred(1000, 700)},
      {"partly beyond the right edge", at(1000, 100, 1000, 700), kOne, true, placed(600, 100, 1000, 700)},
      {"partly above the top", at(100, -300, 1000, 700), kOne, true, placed(100, 0, 1000, 700)},
      {"under the panel", at(100, 0, 1000, 700), kPanel, true, placed(100, 32, 1000, 700)},
      {"larger than the work area", at(0, 0, 5000, 4000), kPanel, true, placed(0, 32, 1600, 1168)},
      {"wider only", at(300, 200, 2400, 700), kOne, true, placed(0, 200, 1600, 700)},
      {"the largest X11 window", at(0, 0, 32767, 32767), kOne, true, placed(0, 0, 1600, 1200)},
      {"the largest X11 window, off screen", at(-32000, -32000, 32767, 32767), kOne, true,
       placed(0, 0, 1600, 1200)},
      {"negative, off screen", at(-3000, -3000, 1000, 700), kOne, true, centred(1000, 700)},
      {"negative, partly on screen", at(-100, -50, 1000, 700), kPanel, true, placed(0, 32, 1000, 700)},
      {"huge offsets", at(kMax, kMin, 1000, 700), kOne, true, centred(1000, 700)},
      {"huge everything", at(kMax, kMax, kMax, kMax), kOne, true, centred(1600, 1200)},
      {"on the second monitor", at(2000, 100, 1000, 700), kTwo, true, placed(2000, 100, 1000, 700)},
      {"mostly on the second monitor, too large for it", at(1900, 0, 1400, 1100), kTwo, true,
       placed(1920, 0, 1280, 1024)},
      {"mostly on the first monitor", at(1400, 100, 1000, 700), kTwo, true, placed(920, 100, 1000, 700)},
      {"in the gap below the smaller monitor", at(2000, 1050, 600, 400), kTwo, true, centred(760, 545)},
      {"off every monitor, sized for the primary", at(9000, 0, 3000, 3000), kPrimaryRight, true,
       centred(1280, 1024)},
      {"smaller than the minimum", at(100, 100, 300, 200), kOne, true,
       placed(100, 100, kMinWidth, kMinHeight)},
      {"a monitor smaller than the minimum",
       at(50, 50, 1000, 700),
       {{0, 0, 640, 480}},
       true,
       placed(0, 0, kMinWidth, kMinHeight)},
      {"no position saved", sized(1100, 790), kOne, true, centred(1100, 790)},
      {"no position saved, too large", sized(9000, 9000), kOne, true, centred(1600, 1200)},
      {"no positions on this desktop", at(26, 23, 1000, 700), kOne, false, centred(1000, 700)},
      {"no positions, too large for the primary", at(1920, 0, 3000, 3000), kPrimaryRight, false,
       centred(1280, 1024)},
      {"no monitor known", at(0, 0, 1000, 700), {}, true, centred(1000, 700)},
      {"no monitor known, huge", at(0, 0, kMax, kMax), {}, true, centred(8192, 8192)},
      {"empty monitors only", at(0, 0, 1000, 700), {{0, 0, 0, 0}}, true, centred(1000, 700)},
      {"zero width", at(0, 0, 0, 700), kOne, true, std::nullopt},
      {"negative height", at(0, 0, 1000, -700), kOne, true, std::nullopt},
      {"most negative size", at(0, 0, kMin, kMin), kOne, true, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<FramePlacement> got = placeSavedFrame(c.saved, c.areas, kMinWidth, kMinHeight, c.positions);
    EXPECT_EQ(describe(got), describe(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace tarsel::platform
