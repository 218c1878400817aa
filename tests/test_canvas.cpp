// SPDX-License-Identifier: MIT
#include "tools/lattice-run/canvas.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/lattice-run/image.hpp"

namespace lattice {
namespace {

constexpr Rgb white = 0xFFFFFF, black = 0x000000;

// How much of a pixel is inked by black on white: 0 to 1.
double Ink(const Image& image, int x, int y) { return (255 - double(image.At(x, y) & 0xFF)) / 255; }

double TotalInk(const Image& image) {
  double sum = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) sum += Ink(image, x, y);
  }
  return sum;
}

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    fonts = Fonts::Open(error);
    ASSERT_TRUE(fonts) << error;
  }
  std::unique_ptr<Fonts> fonts;
};

// Another decoder (Qt's) reads back every pixel as it was given, whatever
// the width (rows of an odd byte count) and whatever is in the top byte.
TEST(Png, DecodesToThePixelsItWasGiven) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{7, 5}, std::pair{300, 2}}) {
    Image image(width, height);
    std::uint32_t state = 2593;
    for (std::uint32_t& pixel : image.pixels) pixel = state = state * 1103515245u + 12345u;
    const std::string png = PngOf(image);
    ASSERT_FALSE(png.empty());
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray(png.data(), qsizetype(png.size())), "PNG"));
    ASSERT_EQ(decoded.width(), width);
    ASSERT_EQ(decoded.height(), height);
    EXPECT_FALSE(decoded.hasAlphaChannel());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(decoded.pixel(x, y), 0xFF000000u | (image.At(x, y) & 0xFFFFFFu)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(PngOf(Image()).empty()) << "an image of no pixels is no PNG";
}

// A polygon inks exactly its area, whichever way round it is given, and
// partly covered pixels take their share: the edges of a rectangle on
// half pixels are half inked.
TEST_F(CanvasTest, APolygonInksItsArea) {
  struct Case {
    const char* name;
    std::vector<PointF> points;
    double area;
  };
  const Case cases[] = {
      {"rectangle", {{10.5, 4.5}, {30.5, 4.5}, {30.5, 14.5}, {10.5, 14.5}}, 200},
      {"the same clockwise", {{10.5, 4.5}, {10.5, 14.5}, {30.5, 14.5}, {30.5, 4.5}}, 200},
      {"triangle", {{3.2, 2.7}, {41.9, 9.1}, {17.3, 33.4}}, 0.5 * std::abs((41.9 - 3.2) * (33.4 - 2.7) - (17.3 - 3.2) * (9.1 - 2.7))},
      {"concave", {{5, 5}, {45, 5}, {45, 35}, {25, 15}, {5, 35}}, 40 * 30 - 0.5 * 40 * 20},
  };
  for (const Case& c : cases) {
    Canvas canvas(50, 40, white, *fonts);
    canvas.FillPolygon(c.points, black);
    EXPECT_NEAR(TotalInk(canvas.Picture()), c.area, 0.5) << c.name;
  }
  Canvas canvas(50, 40, white, *fonts);
  canvas.FillPolygon(cases[0].points, black);
  const Image& image = canvas.Picture();
  EXPECT_EQ(Ink(image, 20, 9), 1.0);
  EXPECT_EQ(Ink(image, 20, 2), 0.0);
  EXPECT_NEAR(Ink(image, 10, 9), 0.5, 0.01) << "left edge";
  EXPECT_NEAR(Ink(image, 20, 14), 0.5, 0.01) << "bottom edge";
  EXPECT_NEAR(Ink(image, 30, 14), 0.25, 0.01) << "corner";

  Canvas faint(50, 40, white, *fonts);
  faint.FillPolygon(cases[0].points, black, 0.15);
  EXPECT_NEAR(Ink(faint.Picture(), 20, 9), 0.15, 0.01) << "an opacity blends over what is there";
}

// A line one pixel wide inks one row when it runs along the row's middle
// and half of two rows when it runs between them; a stroke that passes a
// pixel twice inks it once, so the corners and crossings of a curve are no
// darker than its run.
TEST_F(CanvasTest, AStrokeInksEachPixelOnce) {
  Canvas middle(60, 30, white, *fonts);
  middle.Line({5, 10.5}, {50, 10.5}, {black, 1});
  for (int x = 8; x < 48; ++x) {
    ASSERT_EQ(Ink(middle.Picture(), x, 10), 1.0) << x;
    ASSERT_EQ(Ink(middle.Picture(), x, 9), 0.0) << x;
    ASSERT_EQ(Ink(middle.Picture(), x, 11), 0.0) << x;
  }
  Canvas between(60, 30, white, *fonts);
  between.Line({5, 10}, {50, 10}, {black, 1});
  EXPECT_NEAR(Ink(between.Picture(), 20, 9), 0.5, 0.01);
  EXPECT_NEAR(Ink(between.Picture(), 20, 10), 0.5, 0.01);

  Canvas twice(60, 30, white, *fonts);
  twice.Polyline({{5, 10}, {50, 10}, {5, 10}, {50, 10}}, {black, 1});
  EXPECT_EQ(twice.Picture().pixels, between.Picture().pixels);

  Canvas thick(60, 30, white, *fonts);
  thick.Line({5, 15}, {50, 15}, {black, 3});
  EXPECT_NEAR(TotalInk(thick.Picture()), 45 * 3 + 2 * 1.5 * 3 * 0.75, 3) << "a width of 3";
}

// Dashes repeat every dash and gap (4 and 2 widths; a dot 1 and 2), with
// a gap one can see in each repeat, and run on across a corner.
TEST_F(CanvasTest, DashesRepeatTheirPattern) {
  struct Case {
    Pen pen;
    int period;
  };
  for (const Case& c : {Case{{black, 1, Pen::Style::dash}, 6}, Case{{black, 2, Pen::Style::dot}, 6},
                        Case{{black, 2, Pen::Style::dash}, 12}}) {
    Canvas canvas(200, 40, white, *fonts);
    canvas.Polyline({{0.5, 20.5}, {150.5, 20.5}, {150.5, 39}}, c.pen);
    const Image& image = canvas.Picture();
    for (int x = 10; x + c.period < 140; ++x) {
      ASSERT_NEAR(Ink(image, x, 20), Ink(image, x + c.period, 20), 0.02) << "x " << x << ", period " << c.period;
    }
    double darkest = 0, lightest = 1;
    for (int x = 10; x < 10 + c.period; ++x) {
      darkest = std::max(darkest, Ink(image, x, 20));
      lightest = std::min(lightest, Ink(image, x, 20));
    }
    EXPECT_GT(darkest, 0.9);
    EXPECT_LT(lightest, 0.55);
    // 150 is a whole number of periods: the corner starts a dash.
    EXPECT_GT(Ink(image, 150, 22), 0.9);
  }
}

// A disc is filled to its rim, and its rim is stroked in its own colour.
TEST_F(CanvasTest, ADiscHasItsFillAndItsRim) {
  Canvas canvas(20, 20, white, *fonts);
  canvas.Disc({10.5, 10.5}, 4, 0xFF0000, {0x0000FF, 1.5});
  EXPECT_EQ(canvas.Picture().At(10, 10), 0xFF0000u);
  EXPECT_EQ(canvas.Picture().At(14, 10), 0x0000FFu) << "on the rim";
  EXPECT_EQ(canvas.Picture().At(17, 10), white);
  EXPECT_EQ(canvas.Picture().At(3, 3), white);
}

struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int rows = 0;  // rows with ink, separated by rows without
};

InkBox InkOf(const Image& image) {
  InkBox box;
  bool previous = false;
  for (int y = 0; y < image.height; ++y) {
    bool any = false;
    for (int x = 0; x < image.width; ++x) {
      if (Ink(image, x, y) < 0.3) continue;
      any = true;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
    box.rows += any && !previous;
    previous = any;
  }
  return box;
}

// Text is set where its box and alignment say, sideways when it reads
// upwards, and broken into lines only when asked to wrap.
TEST_F(CanvasTest, TextIsPlacedByItsBox) {
  const std::string words = "error bars: \u00B11 standard error";
  const TextStyle style{13, false};
  const double width = [&] {
    Canvas measure(10, 10, white, *fonts);
    return measure.TextWidth(words, style);
  }();
  ASSERT_GT(width, 150);
  ASSERT_LT(width, 250);
  struct Case {
    const char* name;
    RectF box;
    unsigned align;
    double left, right;  // where the ink's edges are expected, to 2 pixels
    int rows;
  };
  const Case cases[] = {
      {"left", {20, 10, 300, 18}, alignLeft, 20, 20 + width, 1},
      {"right", {20, 10, 300, 18}, alignRight, 320 - width, 320, 1},
      {"centred", {20, 10, 300, 18}, alignHCenter, 170 - width / 2, 170 + width / 2, 1},
  };
  for (const Case& c : cases) {
    Canvas canvas(400, 60, white, *fonts);
    canvas.Text(c.box, c.align, words, style, black);
    const InkBox ink = InkOf(canvas.Picture());
    EXPECT_NEAR(ink.left, c.left, 2) << c.name;
    EXPECT_NEAR(ink.right + 1, c.right, 2) << c.name;
    EXPECT_GE(ink.top, 10) << c.name;
    EXPECT_LE(ink.bottom, 10 + 18) << c.name;
    EXPECT_EQ(ink.rows, c.rows) << c.name;
  }
  Canvas wrapped(400, 60, white, *fonts);
  wrapped.Text({20, 10, width - 20, 40}, alignLeft | wordWrap, words, style, black);
  EXPECT_EQ(InkOf(wrapped.Picture()).rows, 2) << "the last word goes to a second line";
  EXPECT_LE(InkOf(wrapped.Picture()).right, 20 + width - 20);

  Canvas upwards(60, 400, white, *fonts);
  upwards.TextUpwards(12, 200, words, style, black);
  const InkBox up = InkOf(upwards.Picture());
  EXPECT_NEAR(up.top, 200 - width / 2, 2);
  EXPECT_NEAR(up.bottom + 1, 200 + width / 2, 2);
  EXPECT_GE(up.left, 12);
  EXPECT_LE(up.right, 12 + 18);
}

}  // namespace
}  // namespace lattice
