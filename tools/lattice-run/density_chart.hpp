// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/view_image.hpp"
#include "experiment/run.hpp"
#include "tools/lattice-run/canvas.hpp"
#include "tools/lattice-run/image.hpp"

namespace lattice {

// One replicate's census as the chart takes it: the count of each code at
// every row (a Start and sweep, every sweep of every Start), filled as the
// records are made; a row that the replicate never reached (its Start
// stopped early, with --until) holds -1.
class DensityCensus {
 public:
  DensityCensus(int strategies, std::int64_t starts, std::int64_t sweepsPerStart);
  void Add(const experiment::Record& record);
  int Strategies() const { return strategies_; }
  std::int64_t Starts() const { return starts_; }
  std::int64_t SweepsPerStart() const { return sweeps_; }
  std::size_t Rows() const { return std::size_t(starts_ * (sweeps_ + 1)); }
  // The counts at a row, or nullptr when it was not reached.
  const std::int32_t* At(std::size_t row) const {
    const std::int32_t* counts = counts_.data() + row * std::size_t(strategies_);
    return counts[0] < 0 ? nullptr : counts;
  }
  std::int64_t Sites() const { return sites_; }

 private:
  int strategies_;
  std::int64_t starts_, sweeps_;
  std::int64_t sites_ = 0;
  std::vector<std::int32_t> counts_;  // rows x strategies; a lattice has fewer than 2^31 sites
};

// Each strategy's density at every row of the census (a Start and sweep), as
// the chart draws it: the sums of the densities and of their squares over
// the replicates added so far, in the order they were added. Memory grows
// with the rows, not with the replicates.
struct DensitySeries {
  int strategies = 0;
  int replicates = 0;
  std::vector<std::int64_t> start, sweep;  // per row
  std::vector<double> sum, squares;        // rows x strategies
  // Adds one replicate's census. A Start that stopped early (--until)
  // counts with its last state for the sweeps it did not make.
  void Add(const DensityCensus& census);
};

// A chart of each strategy's density against sweeps (counted from the first
// Start; a thin line marks each later Start), in the curve colours, with
// axes, ticks and a legend that shows each strategy's own colour beside its
// curve's. One replicate draws its densities; several draw their mean with
// a band of one standard deviation either side, its texts in `fonts`.
// `changes` marks the schedule where each entry took effect (in sweeps
// since the first Start), labelled with what it did: a change of values
// dotted, an edit dashed, the branch solid, each in its own colour and
// named in the legend, so that a quench, a planted droplet and the branch
// read apart even at one moment.
struct ChartMark {
  enum class Kind { change, edit, branch };
  double sweeps;
  std::string label;
  Kind kind = Kind::change;
};
Image DensityChart(Fonts& fonts, const DensitySeries& series, std::int64_t sweepsPerStart,
                   const Palette& palette, const std::vector<std::string>& strategyNames, const std::string& title,
                   const std::vector<ChartMark>& changes = {});

// The colour of the k-th curve of a chart: colours that read on white and
// stay apart, whatever the strategies' own colours are.
Rgb CurveColour(std::size_t k);

// A chart of an experiment's summary against a parameter: each curve's
// means with error bars of one standard error, in the curve colours (a
// density's markers in its strategy's own colour), with a legend; a title
// and a subtitle (the fixed parameters, say).
struct SummaryCurve {
  std::string name;
  std::optional<Rgb> own;              // the strategy's colour, for a density
  std::vector<double> x, mean, error;  // per point of the curve
};
Image SummaryChart(Fonts& fonts, const std::string& xName, const std::vector<SummaryCurve>& curves,
                   const std::string& yName, const std::string& title, const std::string& subtitle);

// The ticks of an axis from `low` to `high` (and a hair beyond, for a
// rounded end) at the whole multiples of `step`; 0 is 0, never -0.
std::vector<double> TickValues(double low, double high, double step);

// A tick's label: the value in at most `digits` significant digits, the
// shorter of fixed and exponent form (printf's %g), whatever the locale.
std::string TickText(double value, int digits);

}  // namespace lattice
