#include "tools/lattice-run/density_chart.hpp"

#include <QPainter>
#include <climits>
#include <cmath>
#include <optional>

namespace lattice {
namespace {

constexpr int width = 1100, height = 640;
constexpr int left = 80, right = 190, top = 64, bottom = 70;

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double TickStep(double range, int ticks) {
  const double rough = range / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  return 10 * power;
}

// The swatch of a legend entry: a short stretch of the curve's line, with a
// square of the strategy's own colour on it where it has one.
void Swatch(QPainter& p, QPointF at, QColor line, std::optional<QColor> own) {
  p.setPen(QPen(line, 3.0));
  p.drawLine(at + QPointF(0, 7), at + QPointF(30, 7));
  if (own) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(*own);
    p.drawRect(QRectF(at + QPointF(9, 1), QSizeF(12, 12)));
    p.setBrush(Qt::NoBrush);
  }
}

// A white chart of the house size with its painter, its font and its plot
// area; Frame draws the frame round the plot, the axis titles and the
// chart's title.
class Canvas {
 public:
  Canvas() : image(width, height, QImage::Format_RGB32) {
    image.fill(Qt::white);
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
  }
  void Frame(const QString& xName, const QString& yName, int yNameWidth, const QString& title,
             const QString& subtitle = {}) {
    QPainter& p = painter;
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    p.drawText(QRectF(plot.left(), height - 30, plot.width(), 20), Qt::AlignHCenter, xName);
    p.save();
    p.translate(22, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-yNameWidth / 2, -10, yNameWidth, 20), Qt::AlignHCenter, yName);
    p.restore();
    QFont bold = font;
    bold.setPixelSize(15);
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(left, 8, plot.width(), 24), Qt::AlignHCenter, title);
    p.setFont(font);
    if (!subtitle.isEmpty()) p.drawText(QRectF(left, 32, plot.width(), 20), Qt::AlignHCenter, subtitle);
  }
  QImage Finish() {
    painter.end();
    return image;
  }

  QImage image;
  QPainter painter;
  QFont font;
  const QRectF plot{left, top, width - left - right, height - top - bottom};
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

QImage DensityChart(const DensitySeries& series, std::int64_t sweepsPerStart,
                    const Palette& palette, const QStringList& strategyNames, const QString& title,
                    const std::vector<ChartMark>& changes) {
  const std::size_t rows = series.start.size();
  const int strategies = series.strategies;
  const double n = double(series.replicates);

  // x of every row: sweeps since the first Start.
  std::vector<double> x(rows);
  for (std::size_t r = 0; r < rows; ++r) x[r] = double((series.start[r] - 1) * sweepsPerStart + series.sweep[r]);
  const double xMax = std::max(1.0, x.back());

  Canvas canvas;
  QPainter& p = canvas.painter;
  const QRectF& plot = canvas.plot;
  const auto X = [&](double v) { return plot.left() + v / xMax * plot.width(); };
  const auto Y = [&](double v) { return plot.bottom() - v * plot.height(); };

  // Grid, ticks and their labels.
  p.setPen(QPen(QColor(225, 225, 225), 1));
  const double xStep = TickStep(xMax, 8);
  for (double v = 0; v <= xMax + 1e-9; v += xStep) p.drawLine(QPointF(X(v), plot.top()), QPointF(X(v), plot.bottom()));
  for (int k = 0; k <= 10; ++k) p.drawLine(QPointF(plot.left(), Y(k / 10.0)), QPointF(plot.right(), Y(k / 10.0)));
  p.setPen(QPen(Qt::black, 1));
  for (double v = 0; v <= xMax + 1e-9; v += xStep) {
    p.drawLine(QPointF(X(v), plot.bottom()), QPointF(X(v), plot.bottom() + 5));
    p.drawText(QRectF(X(v) - 50, plot.bottom() + 7, 100, 18), Qt::AlignHCenter, QString::number(v));
  }
  for (int k = 0; k <= 10; k += 2) {
    p.drawLine(QPointF(plot.left() - 5, Y(k / 10.0)), QPointF(plot.left(), Y(k / 10.0)));
    p.drawText(QRectF(plot.left() - 50, Y(k / 10.0) - 9, 42, 18), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(k / 10.0));
  }
  // Later Starts.
  p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
  for (std::size_t r = 1; r < rows; ++r) {
    if (series.start[r] != series.start[r - 1]) p.drawLine(QPointF(X(x[r]), plot.top()), QPointF(X(x[r]), plot.bottom()));
  }
  // Changes of the schedule, labelled at the top, inside the plot.
  const QColor markColour(190, 90, 0);
  for (const ChartMark& mark : changes) {
    p.setPen(QPen(markColour, 1.5, Qt::DotLine));
    p.drawLine(QPointF(X(mark.sweeps), plot.top()), QPointF(X(mark.sweeps), plot.bottom()));
    p.setPen(markColour);
    p.drawText(QRectF(X(mark.sweeps) + 4, plot.top() + 4, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, mark.label);
  }

  // Each strategy in a curve colour that reads on white (its own colour
  // may be white, or red beside green); a band's edges are drawn too, so
  // that overlapping bands stay apart.
  for (int s = 0; s < strategies; ++s) {
    const QColor colour = CurveColour(std::size_t(s));
    QPolygonF mean, upper, lower;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t cell = r * std::size_t(strategies) + std::size_t(s);
      const double sum = series.sum[cell];
      const double squares = series.squares[cell];
      const double m = sum / n;
      const double spread = n > 1 ? std::sqrt(std::max(0.0, (squares - n * m * m) / (n - 1))) : 0.0;
      mean << QPointF(X(x[r]), Y(m));
      upper << QPointF(X(x[r]), Y(std::min(1.0, m + spread)));
      lower << QPointF(X(x[r]), Y(std::max(0.0, m - spread)));
    }
    if (series.replicates > 1) {
      QPolygonF band = upper;
      for (auto it = lower.crbegin(); it != lower.crend(); ++it) band << *it;
      QColor fill = colour;
      fill.setAlphaF(0.15);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawPolygon(band);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(colour, 1.0, Qt::DashLine));
      p.drawPolyline(upper);
      p.drawPolyline(lower);
    }
    p.setPen(QPen(colour, 2.0));
    p.drawPolyline(mean);
  }

  // Frame, axis titles, title and legend.
  canvas.Frame(QStringLiteral("sweeps"), QStringLiteral("density"), 200, title);
  for (int s = 0; s < strategies; ++s) {
    const QPointF at(plot.right() + 14, top + 10 + 26 * s);
    Swatch(p, at, CurveColour(std::size_t(s)), QColor::fromRgb(palette[std::size_t(s)]));
    p.setPen(Qt::black);
    p.drawText(QRectF(at.x() + 38, at.y() - 2, right - 56, 18), Qt::AlignLeft | Qt::AlignVCenter,
               strategyNames.value(s, QStringLiteral("code %1").arg(s)));
  }
  if (series.replicates > 1) {
    p.drawText(QRectF(plot.right() + 18, top + 20 + 26 * strategies, right - 24, 40),
               Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("mean of %1 runs, band ±1 s.d.").arg(series.replicates));
  }
  return canvas.Finish();
}

}  // namespace lattice

namespace lattice {

QColor CurveColour(std::size_t k) {
  // Okabe and Ito's colours, which stay apart for colour-blind readers too,
  // all dark enough for a white background.
  static const QColor colours[] = {QColor(0, 114, 178),  QColor(213, 94, 0),   QColor(0, 158, 115),
                                   QColor(204, 121, 167), QColor(230, 159, 0), QColor(86, 180, 233),
                                   QColor(0, 0, 0),       QColor(120, 120, 120)};
  return colours[k % std::size(colours)];
}

QImage SummaryChart(const QString& xName, const std::vector<SummaryCurve>& curves, const QString& yName,
                    const QString& title, const QString& subtitle) {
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

  Canvas canvas;
  QPainter& p = canvas.painter;
  const QRectF& plot = canvas.plot;
  const auto X = [&](double v) { return plot.left() + (v - xLow) / (xHigh - xLow) * plot.width(); };
  const auto Y = [&](double v) { return plot.bottom() - (v - yLow) / (yHigh - yLow) * plot.height(); };

  const double xStep = TickStep(xHigh - xLow, 8), yStep = TickStep(yHigh - yLow, 8);
  p.setPen(QPen(Qt::black, 1));
  for (double v = std::ceil(xLow / xStep) * xStep; v <= xHigh + 1e-9 * xStep; v += xStep) {
    p.drawLine(QPointF(X(v), plot.bottom()), QPointF(X(v), plot.bottom() + 5));
    p.drawText(QRectF(X(v) - 50, plot.bottom() + 7, 100, 18), Qt::AlignHCenter, QString::number(v, 'g', 6));
  }
  for (double v = std::ceil(yLow / yStep) * yStep; v <= yHigh + 1e-9 * yStep; v += yStep) {
    p.setPen(QPen(QColor(225, 225, 225), 1));
    p.drawLine(QPointF(plot.left(), Y(v)), QPointF(plot.right(), Y(v)));
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(plot.left() - 5, Y(v)), QPointF(plot.left(), Y(v)));
    p.drawText(QRectF(plot.left() - 75, Y(v) - 9, 67, 18), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(v, 'g', 4));
  }
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const SummaryCurve& curve = curves[c];
    const QColor line = CurveColour(c);
    // Each curve a little to the side of the others, so that their error
    // bars do not hide each other.
    const double shift = (double(c) - double(curves.size() - 1) / 2) * 3;
    QPolygonF points;
    p.setPen(QPen(line, 1.5));
    for (std::size_t k = 0; k < curve.x.size() && k < curve.mean.size(); ++k) {
      if (std::isnan(curve.mean[k])) continue;
      const double e = std::isnan(curve.error[k]) ? 0 : curve.error[k];
      const QPointF at(X(curve.x[k]) + shift, Y(curve.mean[k]));
      points << at;
      p.drawLine(QPointF(at.x(), Y(curve.mean[k] - e)), QPointF(at.x(), Y(curve.mean[k] + e)));
      p.drawLine(QPointF(at.x() - 5, Y(curve.mean[k] - e)), QPointF(at.x() + 5, Y(curve.mean[k] - e)));
      p.drawLine(QPointF(at.x() - 5, Y(curve.mean[k] + e)), QPointF(at.x() + 5, Y(curve.mean[k] + e)));
    }
    p.setPen(QPen(line, 2.0));
    p.drawPolyline(points);
    p.setPen(QPen(line, 1.5));
    p.setBrush(curve.own ? *curve.own : line);
    for (const QPointF& at : points) p.drawEllipse(at, 4, 4);
    p.setBrush(Qt::NoBrush);
    const QPointF at(plot.right() + 14, top + 10 + 26 * double(c));
    Swatch(p, at, line, curve.own);
    p.setPen(Qt::black);
    p.drawText(QRectF(at.x() + 38, at.y() - 2, right - 56, 18), Qt::AlignLeft | Qt::AlignVCenter, curve.name);
  }
  canvas.Frame(xName, yName, 300, title, subtitle);
  p.drawText(QRectF(plot.right() + 14, top + 20 + 26 * double(curves.size()), right - 20, 40),
             Qt::AlignLeft | Qt::TextWordWrap, QStringLiteral("error bars: ±1 standard error"));
  return canvas.Finish();
}

}  // namespace lattice
