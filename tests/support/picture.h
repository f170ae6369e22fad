// Pictures of what the application shows, and how readable their text is:
// luminance and contrast as the WCAG define them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarsel::test {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row
  const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The rectangle's part inside the picture.
  Picture crop(int x, int y, int w, int h) const;
};

// A binary PPM (P6, 8 bits); nothing when the file is not one.
std::optional<Picture> readPpm(const std::string& path);

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(const Rgb& c);
// The contrast ratio of two colours, 1 to 21.
double contrast(const Rgb& a, const Rgb& b);

// The background of a picture of some text: its most frequent colour.
Rgb background(const Picture& picture);
// How the text of the picture stands out against its background: the
// contrast of the ink against the background, where the ink is taken as the
// colour of the 16th pixel farthest from the background (so a stray pixel or
// two does not count, while the core of any glyph does). 1 when there are not
// that many pixels.
double textContrast(const Picture& picture);

}  // namespace tarsel::test
