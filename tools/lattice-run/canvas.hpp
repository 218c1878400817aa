// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lattice-run/image.hpp"

namespace lattice {

struct PointF {
  double x = 0, y = 0;
};
struct RectF {
  double x = 0, y = 0, width = 0, height = 0;
  double Right() const { return x + width; }
  double Bottom() const { return y + height; }
};

// How a line is stroked: its colour, its width in pixels, and its dashes,
// measured in widths as a chart reader expects them (a dash of 4 and a gap
// of 2; a dot of 1 and a gap of 2).
struct Pen {
  enum class Style { solid, dash, dot };
  Rgb colour = 0;
  double width = 1;
  Style style = Style::solid;
};

// A text's size in pixels and its weight.
struct TextStyle {
  int pixels = 13;
  bool bold = false;
};

// The charts' typeface: the system's sans-serif, regular and bold, as
// fontconfig names it, drawn by FreeType. Opened once per run, before the
// run, so that a machine without a font says so before it has computed
// anything; the glyphs it draws are kept for the next text.
class Fonts {
 public:
  // The fonts, or nullptr with the reason in `error`.
  static std::unique_ptr<Fonts> Open(std::string& error);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0;  // the bitmap's place from the pen, in pixels
    long advance = 0;                            // in 1/64 pixel
    unsigned index = 0;
    std::vector<unsigned char> coverage;         // rows x width, 0 to 255
  };
  struct Metrics {
    int ascent = 0, descent = 0, lineSpacing = 0;
  };
  Metrics MetricsOf(TextStyle style);
  const Glyph& GlyphOf(TextStyle style, char32_t code);
  // The kerning between two glyphs, in 1/64 pixel.
  long Kerning(TextStyle style, unsigned left, unsigned right);

 private:
  struct Faces;
  explicit Fonts(std::unique_ptr<Faces> faces);
  std::unique_ptr<Faces> faces_;
};

// Text placement in a box: horizontally left, right or centred, vertically
// at the top or centred; with wordWrap, lines broken at spaces to fit the
// box's width.
enum Align : unsigned { alignLeft = 0, alignRight = 1, alignHCenter = 2, alignVCenter = 4, wordWrap = 8 };

// A small anti-aliased painter on an opaque Image: strokes whose coverage
// is the distance from each pixel's centre to the line (so that joins and
// crossings of one stroke never darken), polygons filled by their exact
// area per pixel (non-zero), discs, and text. Colours are blended straight
// into the pixels, the source over what is there.
class Canvas {
 public:
  Canvas(int width, int height, Rgb background, Fonts& fonts);

  void Line(PointF a, PointF b, const Pen& pen);
  void Polyline(const std::vector<PointF>& points, const Pen& pen, bool closed = false);
  void Rect(const RectF& rect, const Pen& pen);
  void FillPolygon(const std::vector<PointF>& points, Rgb colour, double opacity = 1);
  // A disc of `fill` with its rim stroked by `rim`.
  void Disc(PointF centre, double radius, Rgb fill, const Pen& rim);
  void Text(const RectF& box, unsigned align, std::string_view utf8, TextStyle style, Rgb colour);
  // One line reading upwards, centred on y = centreY, its line's top (the
  // side towards its ascenders) at x = left.
  void TextUpwards(double left, double centreY, std::string_view utf8, TextStyle style, Rgb colour);
  // The width of one line of text, in pixels.
  double TextWidth(std::string_view utf8, TextStyle style);

  const Image& Picture() const { return image_; }

 private:
  void Blend(int x, int y, Rgb colour, double alpha);
  void Stroke(const std::vector<std::pair<PointF, PointF>>& segments, const Pen& pen);
  // Calls draw(x, y, coverage) for each inked pixel of a line of text whose
  // pen starts at (0, 0) on its baseline.
  template <class Draw>
  void Layout(std::string_view utf8, TextStyle style, Draw draw);

  Image image_;
  Fonts& fonts_;
};

}  // namespace lattice
