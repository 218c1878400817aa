#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "frame/view_image.hpp"
#include "experiment/run.hpp"

namespace lattice {

// Each strategy's density at every row of the census (a Start and sweep), as
// the chart draws it: the sums of the densities and of their squares over
// the replicates added so far, in the order they were added. Memory grows
// with the rows, not with the replicates.
struct DensitySeries {
  int strategies = 0;
  int replicates = 0;
  std::vector<std::int64_t> start, sweep;  // per row, from the first census
  std::vector<double> sum, squares;        // rows x strategies
  // Adds one replicate's census. The rows are every sweep of every Start; a
  // Start that stopped early (--until) counts with its last state for the
  // sweeps it did not make.
  void Add(const std::vector<experiment::Record>& census, int strategyCount, std::int64_t starts,
           std::int64_t sweepsPerStart);
};

// A chart of each strategy's density against sweeps (counted from the first
// Start; a thin line marks each later Start), in the palette's colours, with
// axes, ticks and a legend. One replicate draws its densities; several draw
// their mean with a band of one standard deviation either side. Needs a
// QGuiApplication (for fonts).
// `changes` marks the schedule: a dotted line where each change took
// effect (in sweeps since the first Start), labelled with what it set.
struct ChartMark {
  double sweeps;
  QString label;
};
QImage DensityChart(const DensitySeries& series, std::int64_t sweepsPerStart,
                    const Palette& palette, const QStringList& strategyNames, const QString& title,
                    const std::vector<ChartMark>& changes = {});

// A chart of an experiment's summary against its one varying parameter: the
// mean of each chosen quantity with error bars of one standard error, the
// densities in the palette's colours.
struct SummaryCurve {
  QString name;
  QColor colour;
  std::vector<double> mean, error;  // per point
};
QImage SummaryChart(const std::vector<double>& x, const QString& xName,
                    const std::vector<SummaryCurve>& curves, const QString& yName, const QString& title);

}  // namespace lattice
