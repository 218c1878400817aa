// SPDX-License-Identifier: MIT
#include "tools/lattice-run/canvas.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace lattice {

// ---------------------------------------------------------------- fonts

struct Fonts::Faces {
  // Null until opened, so the destructor can clean up after an Open that failed at any step.
  FT_Library library = nullptr;
  FT_Face regular = nullptr, bold = nullptr;
  // Keyed by weight, pixel size and character. GlyphOf hands out references into this map, which
  // stay valid because a std::map does not move its entries when others are added.
  std::map<std::tuple<bool, int, char32_t>, Glyph> glyphs;
  ~Faces() {
    // Faces go before the library: closing the library also destroys the faces it still holds, and
    // releasing them afterwards would touch freed memory.
    if (regular) FT_Done_Face(regular);
    if (bold) FT_Done_Face(bold);
    if (library) FT_Done_FreeType(library);
  }
  // A face has one current size, shared by all styles of its weight. Whoever measures, loads or
  // kerns must therefore fetch the face through here first, or get the size of the style used
  // last. The width of 0 means the same as the height.
  FT_Face Sized(TextStyle style) {
    FT_Face face = style.bold ? bold : regular;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(style.pixels));
    return face;
  }
};

namespace {

// The file and face index fontconfig gives for a pattern such as
// "sans-serif:bold", or false.
bool FontFile(const char* name, std::string& file, int& index) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  bool found = false;
  if (pattern) {
    // Both substitutions must come before the match: they add the configured aliases and the
    // defaults without which a generic name such as "sans-serif" would not match properly.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
        // The path belongs to the match, so it is copied before the pattern is destroyed.
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found = true;
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}

// Decodes UTF-8; a malformed byte reads as U+FFFD.
std::u32string CodesOf(std::string_view text) {
  std::u32string codes;
  for (std::size_t k = 0; k < text.size();) {
    const auto byte = static_cast<unsigned char>(text[k]);
    // The leading bits give the sequence's length: 0xC3 >> 5 is 6, so two bytes. A byte that can
    // only continue a sequence, or starts none, gets 0 and counts as malformed.
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    // Keeps the lead byte's payload; each following byte adds six bits. For C3 A9 that is 3, then
    // (3 << 6) | 0x29 = 0xE9.
    char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    // A sequence cut off by the end of the text is rejected here, before the loop could read past
    // it.
    bool good = length > 0 && k + std::size_t(length) <= text.size();
    for (int n = 1; good && n < length; ++n) {
      const auto next = static_cast<unsigned char>(text[k + std::size_t(n)]);
      good = (next >> 6) == 2;
      code = (code << 6) | (next & 0x3F);
    }
    codes.push_back(good ? code : U'\uFFFD');
    // After a malformed byte only that one is skipped, so decoding picks up again at once: C3 41
    // reads as U+FFFD and then "A".
    k += good ? std::size_t(length) : 1;
  }
  return codes;
}

}  // namespace

// Returns null with the reason in error if either weight is missing or unreadable; whatever was
// opened by then is released with faces.
std::unique_ptr<Fonts> Fonts::Open(std::string& error) {
  auto faces = std::make_unique<Faces>();
  if (FT_Init_FreeType(&faces->library) != 0) {
    error = "the font library could not start";
    return nullptr;
  }
  // Each pair holds the address of a member, so the loop fills both faces in place.
  for (const auto& [name, face] : {std::pair{"sans-serif", &faces->regular}, std::pair{"sans-serif:bold", &faces->bold}}) {
    std::string file;
    int index = 0;
    if (!FontFile(name, file, index)) {
      error = std::string("no font for \"") + name + "\" is installed (fontconfig finds none)";
      return nullptr;
    }
    // The face may be inspected only once it has loaded, hence the order of the tests. Outlines
    // are required because any pixel size may be asked for and the metrics are scaled from the
    // design's units.
    if (FT_New_Face(faces->library, file.c_str(), index, face) != 0 || !FT_IS_SCALABLE(*face)) {
      error = "the font " + file + " cannot be read";
      return nullptr;
    }
  }
  return std::unique_ptr<Fonts>(new Fonts(std::move(faces)));
}

Fonts::Fonts(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
// Defined here, where Faces is a complete type, as deleting it through the unique_ptr requires.
Fonts::~Fonts() = default;

Fonts::Metrics Fonts::MetricsOf(TextStyle style) {
  // The design's own ascent and descent scaled, rounded to the nearest
  // pixel (the hinted metrics round outwards, a pixel lower than desktop
  // text sits).
  FT_Face face = faces_->Sized(style);
  const FT_Fixed scale = face->size->metrics.y_scale;
  // The scale turns font units into 1/64 pixels; adding 32 before dividing rounds to the nearest
  // pixel, so 806 (12.6 pixels) gives 838 / 64 = 13.
  const auto pixels = [&](FT_Short units) { return int((FT_MulFix(units, scale) + 32) / 64); };
  // FreeType counts the descender as negative below the baseline; it is negated so that ascent +
  // descent is a line's height.
  return {pixels(face->ascender), pixels(FT_Short(-face->descender)), pixels(face->height)};
}

const Fonts::Glyph& Fonts::GlyphOf(TextStyle style, char32_t code) {
  const auto key = std::tuple{style.bold, style.pixels, code};
  if (const auto it = faces_->glyphs.find(key); it != faces_->glyphs.end()) return it->second;
  // The entry is made before anything is loaded, so a glyph that fails stays in the cache as an
  // empty one and is not tried again.
  Glyph& glyph = faces_->glyphs[key];
  FT_Face face = faces_->Sized(style);
  // A character the font lacks gets index 0, the font's own sign for a missing glyph, which is
  // drawn like any other.
  glyph.index = FT_Get_Char_Index(face, FT_ULong(code));
  // Light hinting: glyphs snapped to the pixel rows only, as the desktop
  // draws them, so that the text is crisp without distorting the shapes.
  if (FT_Load_Glyph(face, glyph.index, FT_LOAD_TARGET_LIGHT) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0) {
    return glyph;  // drawn as nothing, advancing nothing
  }
  // The slot belongs to the face and is overwritten by the next load, so all that is needed is
  // copied out of it.
  const FT_GlyphSlot slot = face->glyph;
  glyph.advance = slot->advance.x;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = int(slot->bitmap.width);
  glyph.rows = int(slot->bitmap.rows);
  glyph.coverage.resize(std::size_t(glyph.width) * std::size_t(glyph.rows));
  for (int r = 0; r < glyph.rows; ++r) {
    // The pitch is the step from one row to the next, which may be larger than the width or
    // negative. Copying row by row packs the coverage to exactly width bytes a row, as Layout
    // indexes it.
    const unsigned char* row = slot->bitmap.buffer + std::ptrdiff_t(r) * slot->bitmap.pitch;
    std::copy(row, row + glyph.width, glyph.coverage.begin() + std::ptrdiff_t(r) * glyph.width);
  }
  return glyph;
}

long Fonts::Kerning(TextStyle style, unsigned left, unsigned right) {
  FT_Face face = faces_->Sized(style);
  // Takes glyph indices, not characters. Index 0 is a missing glyph, and also what the layout
  // loops pass as the left neighbour of a line's first glyph.
  if (!FT_HAS_KERNING(face) || left == 0 || right == 0) return 0;
  FT_Vector kerning{};
  if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kerning) != 0) return 0;
  return kerning.x;
}

// ---------------------------------------------------------------- painting

Canvas::Canvas(int width, int height, Rgb background, Fonts& fonts) : image_(width, height, background), fonts_(fonts) {}

// Clips to the picture, so callers may pass any coordinates. An alpha of 1 or more replaces the
// pixel, and 0 or less leaves it.
void Canvas::Blend(int x, int y, Rgb colour, double alpha) {
  if (alpha <= 0 || x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
  std::uint32_t& pixel = image_.At(x, y);
  if (alpha >= 1) {
    pixel = colour & 0xFFFFFFu;
    return;
  }
  std::uint32_t blended = 0;
  for (int shift : {16, 8, 0}) {
    // Each channel moves from the old value towards the new by alpha: 200 under 100 at 0.25 gives
    // 175.
    const double below = double((pixel >> shift) & 0xFF), over = double((colour >> shift) & 0xFF);
    blended |= std::uint32_t(std::lround(below + (over - below) * alpha)) << shift;
  }
  pixel = blended;
}

namespace {

// The distance to the segment, not to its endless line: clamping t makes the nearer end count
// beyond the ends. For p (5, 3) and a segment from (0, 0) to (4, 0), t is 20 / 16, clamped to 1,
// and the distance is that to (4, 0). Equal ends leave t at 0, the distance to a point.
double Distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool Finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Each pixel takes the coverage of the segment nearest its centre: a
// pixel half a width plus half a pixel away is untouched, one on the line
// is covered, linearly between (the box filter's coverage of a straight
// edge). A pixel is blended once per stroke, however many of its segments
// pass near it.
void Canvas::Stroke(const std::vector<std::pair<PointF, PointF>>& segments, const Pen& pen) {
  // A pen thinner than half a pixel is drawn as half a pixel, so that it stays visible. The reach
  // goes half a pixel beyond the last distance with any coverage, half + 0.5.
  const double half = std::max(pen.width, 0.5) / 2, reach = half + 1;
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const auto& [a, b] : segments) {
    if (!Finite(a) || !Finite(b)) continue;
    left = std::min({left, a.x, b.x});
    right = std::max({right, a.x, b.x});
    top = std::min({top, a.y, b.y});
    bottom = std::max({bottom, a.y, b.y});
  }
  const int x0 = std::max(0, int(std::floor(left - reach))), y0 = std::max(0, int(std::floor(top - reach)));
  const int x1 = std::min(image_.width, int(std::ceil(right + reach)) + 1);
  const int y1 = std::min(image_.height, int(std::ceil(bottom + reach)) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  const int w = x1 - x0;
  // Covers only the part of the picture the stroke can reach, with (x0, y0) as its first cell.
  std::vector<float> coverage(std::size_t(w) * std::size_t(y1 - y0), 0.0f);
  for (const auto& [a, b] : segments) {
    if (!Finite(a) || !Finite(b)) continue;
    const int sx0 = std::max(x0, int(std::floor(std::min(a.x, b.x) - reach)));
    const int sx1 = std::min(x1, int(std::ceil(std::max(a.x, b.x) + reach)) + 1);
    const int sy0 = std::max(y0, int(std::floor(std::min(a.y, b.y) - reach)));
    const int sy1 = std::min(y1, int(std::ceil(std::max(a.y, b.y) + reach)) + 1);
    for (int y = sy0; y < sy1; ++y) {
      float* row = coverage.data() + std::size_t(y - y0) * std::size_t(w) - x0;
      for (int x = sx0; x < sx1; ++x) {
        // Measured from the pixel's centre. With a pen of width 1 this is 1 - distance: full on
        // the line, 0.5 half a pixel away and nothing from one pixel on.
        const double c = half + 0.5 - Distance({x + 0.5, y + 0.5}, a, b);
        if (c > row[x]) row[x] = float(std::min(1.0, c));
      }
    }
  }
  for (int y = y0; y < y1; ++y) {
    const float* row = coverage.data() + std::size_t(y - y0) * std::size_t(w);
    for (int x = x0; x < x1; ++x) Blend(x, y, pen.colour, row[x - x0]);
  }
}

// Turns the points into segments and strokes them together, so that translucent edges do not
// darken where two segments meet. A solid line of one point becomes a dot, and closing needs three
// points, since with two it would retrace the same line.
void Canvas::Polyline(const std::vector<PointF>& points, const Pen& pen, bool closed) {
  std::vector<std::pair<PointF, PointF>> segments;
  const std::size_t n = points.size();
  if (n == 0) return;
  const auto each = [&](auto&& take) {
    if (n == 1) take(points[0], points[0]);
    for (std::size_t k = 1; k < n; ++k) take(points[k - 1], points[k]);
    if (closed && n > 2) take(points[n - 1], points[0]);
  };
  if (pen.style == Pen::Style::solid) {
    each([&](PointF a, PointF b) { segments.emplace_back(a, b); });
  } else {
    // The pattern runs on along the whole line, across its corners.
    const double unit = std::max(pen.width, 1.0);
    const double on = (pen.style == Pen::Style::dash ? 4 : 1) * unit, off = 2 * unit;
    double phase = 0;  // distance into the current dash-and-gap
    each([&](PointF a, PointF b) {
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      // An edge of no length leaves the pattern where it was, and would divide by zero below.
      if (!(length > 0)) return;
      double at = 0;
      while (at < length) {
        const bool inDash = phase < on;
        // Goes to the end of the edge or of the current dash or gap, whichever comes first. With 4
        // on and 2 off, an edge of 5 takes a dash of 4 and a gap of 1; the next edge, 3 long,
        // starts with the remaining gap of 1 and then a dash of 2.
        const double step = std::min(length - at, (inDash ? on : on + off) - phase);
        if (inDash) {
          const double t0 = at / length, t1 = (at + step) / length;
          segments.emplace_back(PointF{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0},
                                PointF{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1});
        }
        at += step;
        phase += step;
        // The added steps may end a rounding error short of the full period; the tolerance
        // restarts the pattern there instead of leaving a sliver of gap.
        if (phase >= on + off - 1e-12) phase = 0;
      }
    });
  }
  Stroke(segments, pen);
}

void Canvas::Line(PointF a, PointF b, const Pen& pen) { Polyline({a, b}, pen); }

void Canvas::Rect(const RectF& r, const Pen& pen) {
  // The pen is centred on the outline, so half its width lies outside the rectangle.
  Polyline({{r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()}, {r.x, r.Bottom()}}, pen, true);
}

// Each edge adds its signed area to the cells it crosses and to the right
// of them; a running sum along a row is then the winding-weighted coverage
// of each pixel, exact for the polygon's edges.
void Canvas::FillPolygon(const std::vector<PointF>& points, Rgb colour, double opacity) {
  if (points.size() < 3) return;
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const PointF& p : points) {
    // One bad point drops the whole polygon, where Stroke only skips the segments that touch it:
    // without that corner the filled shape would be a different one.
    if (!Finite(p)) return;
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // A polygon far outside the picture is not drawn rather than sized.
  if (right < 0 || bottom < 0 || left > image_.width || top > image_.height ||
      right - left > 4.0 * image_.width || bottom - top > 4.0 * image_.height) {
    return;
  }
  const int bx = int(std::floor(left)), by = int(std::floor(top));
  const int bw = int(std::ceil(right)) - bx + 1, bh = int(std::ceil(bottom)) - by + 1;
  // The spare cells catch what an edge on the right border adds to the cell after it, which would
  // otherwise land in the next row.
  const std::size_t stride = std::size_t(bw) + 2;
  std::vector<double> area(stride * std::size_t(bh), 0.0);
  const auto edge = [&](PointF p0, PointF p1) {
    p0 = {p0.x - bx, p0.y - by};
    p1 = {p1.x - bx, p1.y - by};
    // A horizontal edge bounds no area to its right, and its slope would divide by zero.
    if (p0.y == p1.y) return;
    double direction = 1;
    if (p0.y > p1.y) {
      std::swap(p0, p1);
      // Every edge is walked downwards; the sign remembers which way it ran, so that the two sides
      // of a shape cancel to the right of it.
      direction = -1;
    }
    const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    double x = p0.x;
    const int yEnd = std::min(bh, int(std::ceil(p1.y)));
    for (int y = int(p0.y); y < yEnd; ++y) {
      double* cells = area.data() + std::size_t(y) * stride;
      const double dy = std::min(y + 1.0, p1.y) - std::max(double(y), p0.y);
      const double xNext = x + dxdy * dy;
      const double d = dy * direction;
      const double xa = std::min(x, xNext), xb = std::max(x, xNext);
      const double xaFloor = std::floor(xa);
      const int ia = int(xaFloor), ib = int(std::ceil(xb));
      if (ib <= ia + 1) {
        // The edge stays within one column: its mean position splits d between that cell and the
        // next. A vertical edge at 2.25 over a full row adds 0.75 to cell 2 and 0.25 to cell 3, so
        // the running sum is 0.75 at pixel 2 and 1 after it.
        const double middle = 0.5 * (x + xNext) - xaFloor;
        cells[ia] += d - d * middle;
        cells[ia + 1] += d * middle;
      } else {
        // The edge crosses several columns: a0 and am are the corner triangles in the first and
        // last, and each column between gains s. From 0.5 to 2.5 in a full row the cells get
        // 0.0625, 0.4375, 0.4375 and 0.0625, with running sums 0.0625, 0.5, 0.9375 and 1. The
        // shares must add up to d, or the error would run on along the row.
        const double s = 1.0 / (xb - xa);
        const double fa = xa - xaFloor;
        const double a0 = 0.5 * s * (1 - fa) * (1 - fa);
        const double fb = xb - std::ceil(xb) + 1;
        const double am = 0.5 * s * fb * fb;
        cells[ia] += d * a0;
        if (ib == ia + 2) {
          cells[ia + 1] += d * (1 - a0 - am);
        } else {
          const double a1 = s * (1.5 - fa);
          cells[ia + 1] += d * (a1 - a0);
          for (int i = ia + 2; i < ib - 1; ++i) cells[i] += d * s;
          const double a2 = a1 + (ib - ia - 3) * s;
          cells[ib - 1] += d * (1 - a2 - am);
        }
        cells[ib] += d * am;
      }
      x = xNext;
    }
  };
  for (std::size_t k = 0; k < points.size(); ++k) edge(points[k], points[(k + 1) % points.size()]);
  for (int y = 0; y < bh; ++y) {
    double sum = 0;
    const double* cells = area.data() + std::size_t(y) * stride;
    for (int x = 0; x < bw; ++x) {
      sum += cells[x];
      // The absolute value lets the points run either way round; the cap keeps parts covered twice
      // in the same direction from exceeding full coverage.
      Blend(bx + x, by + y, colour, opacity * std::min(1.0, std::abs(sum)));
    }
  }
}

void Canvas::Disc(PointF centre, double radius, Rgb fill, const Pen& rim) {
  const double half = rim.width / 2, reach = radius + half + 1;
  for (int y = int(std::floor(centre.y - reach)); y <= int(std::ceil(centre.y + reach)); ++y) {
    for (int x = int(std::floor(centre.x - reach)); x <= int(std::ceil(centre.x + reach)); ++x) {
      const double d = std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y);
      // The fill comes first so that the rim covers its soft edge. With radius 5 and a rim of 2,
      // the fill fades out from 4.5 to 5.5, just where the rim is at full strength.
      Blend(x, y, fill, std::clamp(radius + 0.5 - d, 0.0, 1.0));
      Blend(x, y, rim.colour, std::clamp(half + 0.5 - std::abs(d - radius), 0.0, 1.0));
    }
  }
}

// ---------------------------------------------------------------- text

template <class Draw>
void Canvas::Layout(std::string_view utf8, TextStyle style, Draw draw) {
  // Hands draw each inked pixel with its x from the start of the line, its y from the baseline
  // (negative above it) and its coverage from 0 to 1; the caller decides where, and in which
  // direction, that lands.
  long pen = 0;  // 1/64 pixel
  unsigned previous = 0;
  for (char32_t code : CodesOf(utf8)) {
    const Fonts::Glyph& glyph = fonts_.GlyphOf(style, code);
    pen += fonts_.Kerning(style, previous, glyph.index);
    // Only the drawn position is rounded, never the pen, so errors do not add up: advances of 7.5
    // pixels put the origins at 0, 8, 15 and 23.
    const int origin = int((pen + 32) / 64) + glyph.left;
    for (int r = 0; r < glyph.rows; ++r) {
      for (int c = 0; c < glyph.width; ++c) {
        const unsigned char value = glyph.coverage[std::size_t(r) * std::size_t(glyph.width) + std::size_t(c)];
        if (value) draw(origin + c, r - glyph.top, value / 255.0);
      }
    }
    pen += glyph.advance;
    previous = glyph.index;
  }
}

// Moves the pen exactly as Layout does; the two must stay in step, or aligned and wrapped text
// would be placed by a width it does not have.
double Canvas::TextWidth(std::string_view utf8, TextStyle style) {
  long pen = 0;
  unsigned previous = 0;
  for (char32_t code : CodesOf(utf8)) {
    const Fonts::Glyph& glyph = fonts_.GlyphOf(style, code);
    pen += fonts_.Kerning(style, previous, glyph.index) + glyph.advance;
    previous = glyph.index;
  }
  return double(pen) / 64;
}

void Canvas::Text(const RectF& box, unsigned align, std::string_view utf8, TextStyle style, Rgb colour) {
  std::vector<std::string> lines;
  if (align & wordWrap) {
    // Greedy: as many words on a line as fit; a word longer than the box
    // stands alone.
    std::string line;
    std::size_t at = 0;
    // The equality lets an empty text through once, giving one empty line, and ends the loop after
    // the last word, where at is one past the size.
    while (at <= utf8.size()) {
      const std::size_t space = std::min(utf8.find(' ', at), utf8.size());
      const std::string_view word = utf8.substr(at, space - at);
      const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (!line.empty() && TextWidth(candidate, style) > box.width) {
        lines.push_back(line);
        line = std::string(word);
      } else {
        line = candidate;
      }
      at = space + 1;
    }
    lines.push_back(line);
  } else {
    lines.emplace_back(utf8);
  }
  const Fonts::Metrics metrics = fonts_.MetricsOf(style);
  const double height = double(metrics.ascent + metrics.descent) + double(lines.size() - 1) * metrics.lineSpacing;
  double top = box.y;
  // Text taller than the box sticks out equally above and below.
  if (align & alignVCenter) top = box.y + (box.height - height) / 2;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double width = TextWidth(lines[k], style);
    double x = box.x;
    if (align & alignRight) x = box.Right() - width;
    if (align & alignHCenter) x = box.x + (box.width - width) / 2;
    // Origin and baseline are snapped to whole pixels, since the glyphs are finished bitmaps
    // hinted to the pixel rows.
    const int originX = int(std::lround(x));
    const int baseline = int(std::lround(top + metrics.ascent + double(k) * metrics.lineSpacing));
    Layout(lines[k], style, [&](int gx, int gy, double alpha) { Blend(originX + gx, baseline + gy, colour, alpha); });
  }
}

void Canvas::TextUpwards(double left, double centreY, std::string_view utf8, TextStyle style, Rgb colour) {
  const Fonts::Metrics metrics = fonts_.MetricsOf(style);
  // Along the text (u) is up the picture, across it (v) is to the right.
  const int u0 = int(std::lround(centreY + TextWidth(utf8, style) / 2));
  // The baseline becomes a vertical line one ascent right of the left edge, with the letters' tops
  // towards the left.
  const int v0 = int(std::lround(left)) + metrics.ascent;
  // The -1 makes the first column end at u0: a text 40 wide centred on 100 has u0 = 120 and fills
  // rows 119 up to 80.
  Layout(utf8, style, [&](int gu, int gv, double alpha) { Blend(v0 + gv, u0 - gu - 1, colour, alpha); });
}

}  // namespace lattice
