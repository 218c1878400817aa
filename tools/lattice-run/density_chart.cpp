// SPDX-License-Identifier: MIT
#include "tools/lattice-run/density_chart.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

namespace lattice {
namespace {

constexpr int width = 1100, height = 640;
constexpr int left = 80, right = 190, top = 64, bottom = 70;
constexpr Rgb white = 0xFFFFFF, black = 0x000000, gridGrey = 0xE1E1E1, startGrey = 0x969696, swatchRim = 0x3C3C3C;
constexpr TextStyle label{13, false}, heading{15, true};

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double TickStep(double range, int ticks) {
  const double rough = range / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  return 10 * power;
}

// How a kind of schedule entry is marked on the density chart: colours
// apart from the curves' and from the grey of a later Start.
struct MarkLook {
  Pen pen;
  const char* name;
};
MarkLook LookOf(ChartMark::Kind kind) {
  switch (kind) {
    case ChartMark::Kind::edit:
      return {{0x7B3294, 1.5, Pen::Style::dash}, "edit of sites"};
    case ChartMark::Kind::branch:
      return {{0x1B5E20, 1.5, Pen::Style::solid}, "branch"};
    case ChartMark::Kind::change:
      break;
  }
  return {{0xBE5A00, 1.5, Pen::Style::dot}, "change of value"};
}

PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }

// The swatch of a legend entry: a short stretch of the curve's line, with a
// square of the strategy's own colour on it where it has one.
void Swatch(Canvas& canvas, PointF at, Rgb line, std::optional<Rgb> own) {
  canvas.Line(at + PointF{0, 7}, at + PointF{30, 7}, {line, 3.0});
  if (own) {
    const RectF square{at.x + 9, at.y + 1, 12, 12};
    canvas.FillPolygon({{square.x, square.y}, {square.Right(), square.y}, {square.Right(), square.Bottom()},
                        {square.x, square.Bottom()}},
                       *own);
    canvas.Rect(square, {swatchRim, 1});
  }
}

// A white chart of the house size with its plot area; Frame draws the
// frame round the plot, the axis titles and the chart's title.
class ChartFrame {
 public:
  explicit ChartFrame(Fonts& fonts) : canvas(width, height, white, fonts) {}
  void Frame(const std::string& xName, const std::string& yName, const std::string& title,
             const std::string& subtitle = {}) {
    canvas.Rect(plot, {black, 1});
    canvas.Text({plot.x, height - 30.0, plot.width, 20}, alignHCenter, xName, label, black);
    canvas.TextUpwards(12, plot.y + plot.height / 2, yName, label, black);
    canvas.Text({double(left), 8, plot.width, 24}, alignHCenter, title, heading, black);
    if (!subtitle.empty()) canvas.Text({double(left), 32, plot.width, 20}, alignHCenter, subtitle, label, black);
  }

  Canvas canvas;
  const RectF plot{left, top, width - left - right, height - top - bottom};
};

}  // namespace

static_assert(std::int64_t(largestSide) * largestSide < INT32_MAX, "a count of sites fits the census");

DensityCensus::DensityCensus(int strategies, std::int64_t starts, std::int64_t sweepsPerStart)
    : strategies_(strategies),
      starts_(starts),
      sweeps_(sweepsPerStart),
      counts_(Rows() * std::size_t(strategies), -1) {}

void DensityCensus::Add(const experiment::Record& record) {
  const auto row = std::size_t((record.start - 1) * (sweeps_ + 1) + record.sweep);
  if (sites_ == 0) {
    for (std::int64_t c : record.counts) sites_ += c;
  }
  for (int s = 0; s < strategies_; ++s) {
    counts_[row * std::size_t(strategies_) + std::size_t(s)] = std::int32_t(record.counts[std::size_t(s)]);
  }
}

void DensitySeries::Add(const DensityCensus& census) {
  if (replicates == 0) {
    strategies = census.Strategies();
    for (std::int64_t k = 1; k <= census.Starts(); ++k) {
      for (std::int64_t w = 0; w <= census.SweepsPerStart(); ++w) {
        start.push_back(k);
        sweep.push_back(w);
      }
    }
    sum.assign(start.size() * std::size_t(strategies), 0.0);
    squares.assign(sum.size(), 0.0);
  }
  const double sites = double(census.Sites());
  // Every row of every Start: a Start that stopped early (--until) keeps
  // its last state for the rest of its sweeps, so the mean stays a mean
  // over all the replicates.
  const std::int32_t* last = nullptr;
  for (std::size_t row = 0; row < start.size(); ++row) {
    if (const std::int32_t* counts = census.At(row)) {
      last = counts;
    } else if (sweep[row] == 0) {
      last = nullptr;
    }
    if (!last) continue;
    for (int s = 0; s < strategies; ++s) {
      const std::size_t k = row * std::size_t(strategies) + std::size_t(s);
      const double d = double(last[s]) / sites;
      sum[k] += d;
      squares[k] += d * d;
    }
  }
  ++replicates;
}

std::string TickText(double value, int digits) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  return std::string(text, result.ptr);
}

std::vector<double> TickValues(double low, double high, double step) {
  std::vector<double> ticks;
  // Each tick a whole multiple of the step rather than a sum of steps,
  // which drifts off the round values (three steps of 0.1 up from -3 * 0.1
  // end at -2.8e-17, not 0); the added 0 turns the -0 that ceil gives for
  // a low end in (-step, 0) into 0, which TickText would print as "-0".
  for (double k = std::ceil(low / step); k * step <= high + 1e-9 * step; ++k) ticks.push_back(k * step + 0.0);
  return ticks;
}

Image DensityChart(Fonts& fonts, const DensitySeries& series, std::int64_t sweepsPerStart,
                   const Palette& palette, const std::vector<std::string>& strategyNames, const std::string& title,
                   const std::vector<ChartMark>& changes) {
  const std::size_t rows = series.start.size();
  const int strategies = series.strategies;
  const double n = double(series.replicates);

  // x of every row: sweeps since the first Start.
  std::vector<double> x(rows);
  for (std::size_t r = 0; r < rows; ++r) x[r] = double((series.start[r] - 1) * sweepsPerStart + series.sweep[r]);
  const double xMax = std::max(1.0, rows ? x.back() : 0.0);

  ChartFrame chart(fonts);
  Canvas& c = chart.canvas;
  const RectF& plot = chart.plot;
  const auto X = [&](double v) { return plot.x + v / xMax * plot.width; };
  const auto Y = [&](double v) { return plot.Bottom() - v * plot.height; };

  // Grid, ticks and their labels.
  const std::vector<double> xTicks = TickValues(0, xMax, TickStep(xMax, 8));
  for (double v : xTicks) c.Line({X(v), plot.y}, {X(v), plot.Bottom()}, {gridGrey, 1});
  for (int k = 0; k <= 10; ++k) c.Line({plot.x, Y(k / 10.0)}, {plot.Right(), Y(k / 10.0)}, {gridGrey, 1});
  for (double v : xTicks) {
    c.Line({X(v), plot.Bottom()}, {X(v), plot.Bottom() + 5}, {black, 1});
    c.Text({X(v) - 50, plot.Bottom() + 7, 100, 18}, alignHCenter, TickText(v, 6), label, black);
  }
  for (int k = 0; k <= 10; k += 2) {
    c.Line({plot.x - 5, Y(k / 10.0)}, {plot.x, Y(k / 10.0)}, {black, 1});
    c.Text({plot.x - 50, Y(k / 10.0) - 9, 42, 18}, alignRight | alignVCenter, TickText(k / 10.0, 6), label, black);
  }
  // Later Starts.
  for (std::size_t r = 1; r < rows; ++r) {
    if (series.start[r] != series.start[r - 1]) {
      c.Line({X(x[r]), plot.y}, {X(x[r]), plot.Bottom()}, {startGrey, 1, Pen::Style::dash});
    }
  }
  // The schedule's entries, labelled at the top, inside the plot: each kind
  // on a row of its own, so that entries of one moment do not overwrite
  // each other's labels.
  for (const ChartMark& mark : changes) {
    const MarkLook look = LookOf(mark.kind);
    c.Line({X(mark.sweeps), plot.y}, {X(mark.sweeps), plot.Bottom()}, look.pen);
    c.Text({X(mark.sweeps) + 4, plot.y + 4 + 18 * double(mark.kind), 160, 18}, alignLeft | alignVCenter, mark.label,
           label, look.pen.colour);
  }

  // Each strategy in a curve colour that reads on white (its own colour
  // may be white, or red beside green); a band's edges are drawn too, so
  // that overlapping bands stay apart.
  for (int s = 0; s < strategies; ++s) {
    const Rgb colour = CurveColour(std::size_t(s));
    std::vector<PointF> mean, upper, lower;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t cell = r * std::size_t(strategies) + std::size_t(s);
      const double sum = series.sum[cell];
      const double squares = series.squares[cell];
      const double m = sum / n;
      const double spread = n > 1 ? std::sqrt(std::max(0.0, (squares - n * m * m) / (n - 1))) : 0.0;
      mean.push_back({X(x[r]), Y(m)});
      upper.push_back({X(x[r]), Y(std::min(1.0, m + spread))});
      lower.push_back({X(x[r]), Y(std::max(0.0, m - spread))});
    }
    if (series.replicates > 1) {
      std::vector<PointF> band = upper;
      band.insert(band.end(), lower.crbegin(), lower.crend());
      c.FillPolygon(band, colour, 0.15);
      c.Polyline(upper, {colour, 1.0, Pen::Style::dash});
      c.Polyline(lower, {colour, 1.0, Pen::Style::dash});
    }
    c.Polyline(mean, {colour, 2.0});
  }

  // Frame, axis titles, title and legend.
  chart.Frame("sweeps", "density", title);
  for (int s = 0; s < strategies; ++s) {
    const PointF at{plot.Right() + 14, top + 10.0 + 26 * s};
    Swatch(c, at, CurveColour(std::size_t(s)), palette[std::size_t(s)] & 0xFFFFFFu);
    const std::string name =
        std::size_t(s) < strategyNames.size() ? strategyNames[std::size_t(s)] : "code " + std::to_string(s);
    c.Text({at.x + 38, at.y - 2, right - 56.0, 18}, alignLeft | alignVCenter, name, label, black);
  }
  if (series.replicates > 1) {
    c.Text({plot.Right() + 18, top + 20.0 + 26 * strategies, right - 24.0, 40}, alignLeft | wordWrap,
           "mean of " + std::to_string(series.replicates) + " runs, band \u00B11 s.d.", label, black);
  }
  // A key to the kinds of mark the chart has.
  double keyY = top + 70.0 + 26 * strategies;
  for (ChartMark::Kind kind : {ChartMark::Kind::change, ChartMark::Kind::edit, ChartMark::Kind::branch}) {
    if (std::none_of(changes.begin(), changes.end(), [&](const ChartMark& m) { return m.kind == kind; })) continue;
    const MarkLook look = LookOf(kind);
    // On a pixel's centre, so that the key shows the mark's own colour.
    const double keyX = std::floor(plot.Right()) + 29.5;
    c.Line({keyX, keyY - 2}, {keyX, keyY + 16}, look.pen);
    c.Text({plot.Right() + 52, keyY - 2, right - 56.0, 18}, alignLeft | alignVCenter, look.name, label, black);
    keyY += 24;
  }
  return c.Picture();
}

}  // namespace lattice

namespace lattice {

Rgb CurveColour(std::size_t k) {
  // Okabe and Ito's colours, which stay apart for colour-blind readers too,
  // all dark enough for a white background.
  static const Rgb colours[] = {0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7, 0xE69F00, 0x56B4E9, 0x000000, 0x787878};
  return colours[k % std::size(colours)];
}

Image SummaryChart(Fonts& fonts, const std::string& xName, const std::vector<SummaryCurve>& curves,
                   const std::string& yName, const std::string& title, const std::string& subtitle) {
  double xLow = NAN, xHigh = NAN, yLow = 0, yHigh = 0;
  bool first = true;
  for (const SummaryCurve& c : curves) {
    for (double v : c.x) {
      xLow = std::isnan(xLow) ? v : std::min(xLow, v);
      xHigh = std::isnan(xHigh) ? v : std::max(xHigh, v);
    }
  }
  if (std::isnan(xLow)) xLow = xHigh = 0;
  for (const SummaryCurve& c : curves) {
    for (std::size_t k = 0; k < c.mean.size(); ++k) {
      if (std::isnan(c.mean[k])) continue;
      const double e = std::isnan(c.error[k]) ? 0 : c.error[k];
      if (first) yLow = c.mean[k] - e, yHigh = c.mean[k] + e, first = false;
      yLow = std::min(yLow, c.mean[k] - e);
      yHigh = std::max(yHigh, c.mean[k] + e);
    }
  }
  if (xHigh == xLow) xHigh = xLow + 1;
  const double xPad = (xHigh - xLow) * 0.04;
  xLow -= xPad;
  xHigh += xPad;
  if (yHigh - yLow < 1e-12) yHigh = yLow + 1;
  const double yPad = (yHigh - yLow) * 0.05;
  yLow -= yPad;
  yHigh += yPad;

  ChartFrame chart(fonts);
  Canvas& p = chart.canvas;
  const RectF& plot = chart.plot;
  const auto X = [&](double v) { return plot.x + (v - xLow) / (xHigh - xLow) * plot.width; };
  const auto Y = [&](double v) { return plot.Bottom() - (v - yLow) / (yHigh - yLow) * plot.height; };

  const double xStep = TickStep(xHigh - xLow, 8), yStep = TickStep(yHigh - yLow, 8);
  for (double v : TickValues(xLow, xHigh, xStep)) {
    p.Line({X(v), plot.Bottom()}, {X(v), plot.Bottom() + 5}, {black, 1});
    p.Text({X(v) - 50, plot.Bottom() + 7, 100, 18}, alignHCenter, TickText(v, 6), label, black);
  }
  for (double v : TickValues(yLow, yHigh, yStep)) {
    p.Line({plot.x, Y(v)}, {plot.Right(), Y(v)}, {gridGrey, 1});
    p.Line({plot.x - 5, Y(v)}, {plot.x, Y(v)}, {black, 1});
    p.Text({plot.x - 75, Y(v) - 9, 67, 18}, alignRight | alignVCenter, TickText(v, 4), label, black);
  }
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const SummaryCurve& curve = curves[c];
    const Rgb line = CurveColour(c);
    // Each curve a little to the side of the others, so that their error
    // bars do not hide each other.
    const double shift = (double(c) - double(curves.size() - 1) / 2) * 3;
    std::vector<PointF> points;
    const Pen bar{line, 1.5};
    for (std::size_t k = 0; k < curve.x.size() && k < curve.mean.size(); ++k) {
      if (std::isnan(curve.mean[k])) continue;
      const double e = std::isnan(curve.error[k]) ? 0 : curve.error[k];
      const PointF at{X(curve.x[k]) + shift, Y(curve.mean[k])};
      points.push_back(at);
      p.Line({at.x, Y(curve.mean[k] - e)}, {at.x, Y(curve.mean[k] + e)}, bar);
      p.Line({at.x - 5, Y(curve.mean[k] - e)}, {at.x + 5, Y(curve.mean[k] - e)}, bar);
      p.Line({at.x - 5, Y(curve.mean[k] + e)}, {at.x + 5, Y(curve.mean[k] + e)}, bar);
    }
    p.Polyline(points, {line, 2.0});
    for (const PointF& at : points) p.Disc(at, 4, curve.own ? *curve.own : line, bar);
    const PointF at{plot.Right() + 14, top + 10 + 26 * double(c)};
    Swatch(p, at, line, curve.own);
    p.Text({at.x + 38, at.y - 2, right - 56.0, 18}, alignLeft | alignVCenter, curve.name, label, black);
  }
  chart.Frame(xName, yName, title, subtitle);
  p.Text({plot.Right() + 14, top + 20 + 26 * double(curves.size()), right - 20.0, 40}, alignLeft | wordWrap,
         "error bars: \u00B11 standard error", label, black);
  return p.Picture();
}

}  // namespace lattice
