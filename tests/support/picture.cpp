/*
 * Loads binary PPM images and measures how strongly the text in them stands out. readPpm fills a
 * Picture row by row, and crop can cut out the part of interest. textContrast then takes the most
 * frequent colour from background and rates each pixel against it with contrast, which builds on
 * luminance and linear.
 */
#include "support/picture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

namespace tarsel::test {
namespace {

// Undoes the sRGB transfer curve, which is a straight line near black and a power curve above it.
// Channel 10 (0.0392) is divided by 12.92, while channel 11 (0.0431) takes the power branch.
double linear(uint8_t channel) {
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Skips white space and comments between the fields of a PPM header.
void skipSpace(std::istream& in) {
  while (in) {
    int c = in.peek();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      in.get();
    } else {
      return;
    }
  }
}

}  // namespace

Picture Picture::crop(int x, int y, int w, int h) const {
  // Both corners are clamped, the far one never before the near one, so the size cannot become
  // negative. In a picture 100 wide, x = 90 with w = 20 keeps columns 90 to 99, and x = 120 keeps
  // none.
  int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
  int x1 = std::clamp(x + w, x0, width), y1 = std::clamp(y + h, y0, height);
  Picture part;
  part.width = x1 - x0;
  part.height = y1 - y0;
  for (int row = y0; row < y1; ++row)
    for (int col = x0; col < x1; ++col)
      part.pixels.push_back(at(col, row));
  return part;
}

std::optional<Picture> readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P6") return std::nullopt;
  int width = 0, height = 0, depth = 0;
  skipSpace(in);
  in >> width;
  skipSpace(in);
  in >> height;
  skipSpace(in);
  in >> depth;
  if (!in || width <= 0 || height <= 0 || depth != 255) return std::nullopt;
  in.get();  // the one white-space character before the samples
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  for (Rgb& p : picture.pixels) {
    char rgb[3];
    // Sample data that ends early rejects the whole picture rather than leaving black pixels at
    // its end.
    if (!in.read(rgb, 3)) return std::nullopt;
    p = {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
  }
  return picture;
}

double luminance(const Rgb& c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(const Rgb& a, const Rgb& b) {
  double la = luminance(a), lb = luminance(b);
  // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb background(const Picture& picture) {
  std::map<uint32_t, size_t> counts;
  for (const Rgb& p : picture.pixels)
    ++counts[(uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b];
  uint32_t best = 0;
  size_t bestCount = 0;
  for (const auto& [colour, count] : counts) {
    // The map is ordered by packed colour and the comparison is strict, so a tie goes to the
    // lowest value. An empty picture gives black.
    if (count > bestCount) {
      best = colour;
      bestCount = count;
    }
  }
  return {static_cast<uint8_t>(best >> 16), static_cast<uint8_t>(best >> 8), static_cast<uint8_t>(best)};
}

double textContrast(const Picture& picture) {
  constexpr size_t kInk = 16;
  if (picture.pixels.size() < kInk) return 1;
  Rgb bg = background(picture);
  std::vector<double> ratios;
  ratios.reserve(picture.pixels.size());
  for (const Rgb& p : picture.pixels)
    ratios.push_back(contrast(p, bg));
  // Puts the 16th highest ratio at index 15 without a full sort; the size check above guarantees
  // that it exists. On a large white picture, 15 black pixels still give 1 and 16 give 21.
  std::nth_element(ratios.begin(), ratios.begin() + (kInk - 1), ratios.end(), std::greater<>());
  return ratios[kInk - 1];
}

}  // namespace tarsel::test
