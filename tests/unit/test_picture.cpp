// The contrast measure the end-to-end tests judge text by.
#include <string>

#include <gtest/gtest.h>

#include "support/picture.h"
#include "support/temp_dir.h"

namespace tarsel::test {
namespace {

Picture filled(int w, int h, Rgb colour) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w) * h, colour);
  return p;
}

TEST(Picture, ContrastFollowsTheWcagFormula) {
  struct Case {
    Rgb a, b;
    double ratio;
  } cases[] = {
      {{0, 0, 0}, {255, 255, 255}, 21.0},
      {{255, 255, 255}, {0, 0, 0}, 21.0},
      {{39, 39, 41}, {39, 39, 41}, 1.0},
      {{0x76, 0x76, 0x76}, {255, 255, 255}, 4.54},  // the lightest grey that passes on white
      {{0x77, 0x77, 0x77}, {255, 255, 255}, 4.48},
      {{255, 0, 0}, {255, 255, 255}, 4.00},
      {{0x2e, 0x34, 0x36}, {39, 39, 41}, 1.17},  // dark grey text on the window's background
  };
  for (const Case& c : cases)
    EXPECT_NEAR(contrast(c.a, c.b), c.ratio, 0.01) << int(c.a.r) << "," << int(c.a.g) << "," << int(c.a.b);
}

TEST(Picture, TextContrastIgnoresStrayPixels) {
  Picture p = filled(40, 10, {39, 39, 41});
  // Fifteen white pixels are not text yet.
  for (int x = 0; x < 15; ++x)
    p.pixels[x] = {255, 255, 255};
  EXPECT_DOUBLE_EQ(textContrast(p), 1.0);
  // A glyph's worth of grey ink and a few anti-aliased pixels: the ink counts.
  for (int x = 15; x < 40; ++x)
    p.pixels[x] = {200, 200, 200};
  for (int x = 0; x < 40; ++x)
    p.pixels[40 + x] = {90, 90, 90};
  EXPECT_NEAR(textContrast(p), contrast({200, 200, 200}, {39, 39, 41}), 1e-9);
  EXPECT_EQ(background(p), (Rgb{39, 39, 41}));
  EXPECT_DOUBLE_EQ(textContrast(Picture{}), 1.0);
}

TEST(Picture, ReadsBinaryPpmAndCrops) {
  TempDir dir;
  std::string path = dir.file("p.ppm");
  writeFile(path, std::string("P6\n# made by hand\n3 2\n255\n") +
                      std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                                  "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12",
                                  18));
  auto p = readPpm(path);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 3);
  EXPECT_EQ(p->height, 2);
  EXPECT_EQ(p->at(2, 1), (Rgb{0x10, 0x11, 0x12}));
  Picture part = p->crop(1, 1, 5, 5);
  EXPECT_EQ(part.width, 2);
  EXPECT_EQ(part.height, 1);
  EXPECT_EQ(part.at(0, 0), (Rgb{0x0d, 0x0e, 0x0f}));

  writeFile(path, "P6\n3 2\n255\n\x01\x02");  // cut short
  EXPECT_FALSE(readPpm(path));
  writeFile(path, "P3\n1 1\n255\n0 0 0\n");  // the text form
  EXPECT_FALSE(readPpm(path));
}

}  // namespace
}  // namespace tarsel::test
