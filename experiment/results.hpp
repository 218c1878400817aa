// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "experiment/observable_registry.hpp"
#include "experiment/run.hpp"
#include "experiment/statistics.hpp"

namespace lattice::experiment {

class ByteWriter;
class ByteReader;

// The summary's quantities: the table's, then the moments of the order
// parameter (OrderMoments): order_abs (|m|), order2 (m^2), order4 (m^4).
std::vector<std::string> SummaryQuantityNames(const Runnable& program);
// Whether the program has a noise K, by which the susceptibility is divided.
bool HasSusceptibility(const Runnable& program);
// What a summary chart may show: the summary's quantities, then those of
// OrderFigures that apply: binder, and susceptibility where there is one.
std::vector<std::string> SummaryFigureNames(const Runnable& program);

// The tidy table: a header, then one row per point, replicate, Start and
// recorded sweep, each with the parameter values in force when its state
// was made.
std::string TableHeader(const Plan& plan);
// The rows of one task, record by record.
class TableRows {
 public:
  TableRows(const Plan& plan, std::size_t point, int replicate, std::int32_t seed);
  // Appends the row of an observation to `text`.
  void Add(const Record& record, std::string& text);

 private:
  void Prefix(std::size_t moments);
  const Plan& plan_;
  Point point_;
  std::string head_, tail_, prefix_;
  std::size_t prefixMoments_ = 0;
};
// The tidy table as columns, for a front end that holds it in memory (a
// DataFrame): the header's columns in its order, point, L, replicate, seed,
// start and sweep as whole numbers, the parameters (in force) and the
// quantities as the very doubles that the rows' decimals read back as.
class TableColumns {
 public:
  struct Column {
    std::string name;
    bool whole = false;
    std::vector<std::int64_t> wholes;
    std::vector<double> reals;
  };
  explicit TableColumns(const Plan& plan);
  // The task whose observations Add appends.
  void Task(std::size_t point, int replicate, std::int32_t seed);
  void Add(const Record& record);
  // Appends the rows of `other` (of the same plan), emptying it.
  void Append(TableColumns& other);
  void Reserve(std::size_t rows);
  std::size_t Rows() const { return rows_; }
  std::vector<Column>& Columns() { return columns_; }

 private:
  const Plan& plan_;
  std::vector<Column> columns_;
  std::size_t parameters_;  // the program's parameters, after point and L
  std::size_t rows_ = 0;
  Point point_;
  std::size_t pointIndex_ = 0;
  int replicate_ = 0;
  std::int32_t seed_ = 0;
  std::size_t moments_ = 0;
  ParameterValues values_{};  // in force after moments_ moments
};

// RowCheck: whether a row read back from a table (a shard) is one that
// the run of the plan writes for a task, as far as the run itself shows:
// the point and its parameter values in force, the replicate and its seed,
// every cell spelt as TableRows spells it, each density a count of the
// L x L sites over L^2 and the counts summing to L^2, the interface a count
// of bonds, and the order parameter the one of those densities. A row
// edited and proved again by a new sidecar is caught here.
class RowCheck {
 public:
  explicit RowCheck(const Plan& plan);
  // The task whose rows follow.
  void Task(std::size_t point, int replicate);
  // `cells` in the table's column order, from a row of Start `start` and
  // sweep `sweep`; "" or what is wrong, naming the column.
  std::string Problem(const std::vector<std::string>& cells, std::int64_t start, std::int64_t sweep);
  // The row's quantities, as read by Problem.
  const std::vector<double>& Quantities() const { return values_; }

 private:
  const Plan& plan_;
  std::vector<std::string> columns_;
  std::size_t parameters_;  // parameter columns, L included
  Point point_;
  std::size_t pointIndex_ = 0;
  int replicate_ = 0;
  std::size_t moments_ = 0;
  std::vector<std::string> texts_;  // the parameter columns' texts after moments_ moments
  std::vector<double> values_;
};

// RecordOrder: whether the rows of one task, given one by one, are its
// recorded sweeps in the order a run makes them: sweeps 0, E, 2E, ... of
// Start 1, then of Start 2, ..., each Start to its last multiple of E; with
// `until` a Start may end early, on a row of its own off the multiples.
class RecordOrder {
 public:
  explicit RecordOrder(const Plan& plan);
  // Takes the next row: false when it is not the next recorded sweep.
  bool Next(std::int64_t start, std::int64_t sweep);
  // Whether the rows so far are the whole task.
  bool Complete() const { return start_ == plan_.starts && Ended(); }
  std::int64_t Start() const { return start_; }
  std::int64_t Sweep() const { return sweep_; }

 private:
  bool Ended() const;
  const Plan& plan_;
  std::int64_t last_;  // the last recorded multiple of E
  std::int64_t start_ = 1, sweep_ = -1;
};

// Whether the plan's schedule makes phases at some point (a change to a
// value other than the one in force), so that its summary has a row per
// point and phase.
bool HasPhases(const Plan& plan);

// The parameter columns' texts at a point once `moments` of the schedule
// have come: L, then the program's parameters.
std::vector<std::string> ParameterTexts(const Plan& plan, const Point& point, std::size_t moments);

// One replicate's time averages of every quantity of the summary, per
// phase (see Summary), from the burn-in on, with their time series binned
// (BinnedSeries): its observations added one by one, in the order they
// were made. Memory does not grow with the sweeps.
class ReplicateAverages {
 public:
  ReplicateAverages(const Plan& plan, std::size_t point);
  void Add(const Record& record);
  // `quantities`: the table's, in its order.
  void Add(std::int64_t start, std::int64_t sweep, std::size_t moments, const std::vector<double>& quantities);

 private:
  friend class Summary;
  const Plan* plan_;
  std::size_t quantities_;
  std::size_t order_;  // the order parameter's place among the table's quantities
  // phaseOf[m]: the first moment count of the phase that m moments are in.
  std::vector<std::size_t> phaseOf_;
  struct Phase {
    std::vector<double> sums;  // per quantity
    std::int64_t rows = 0;     // the sweeps summed
    std::vector<BinnedSeries> series;
  };
  std::map<std::size_t, Phase> phases_;
};

// Summary: one row per point. For each quantity (SummaryQuantityNames),
// each replicate's average over its recorded sweeps from the burn-in on,
// then the mean of those over the replicates, with standard deviation and
// standard error (_mean, _sd, _se); the integrated autocorrelation time of
// the recorded series, in recorded sweeps, averaged over the replicates
// (_tau), and the error of the mean from the replicates' time series
// (_tau_se: their errors from binning, combined), which is the only error
// of a single replicate; NaN unless every series is long enough for its
// binning to converge, and then _tau is a lower bound. Then the Binder
// cumulant and, for noisy rules, the
// susceptibility L^2 (<m^2> - <|m|>^2) / K, from the moments pooled over
// the replicates, with jackknife errors over the replicates, or over the
// bins of a single one when they converged (binder_mean, binder_se, ...). With `until`, how
// many Starts stopped early and at which sweep on average. Last, after
// every other column so that none moves, what each quantity's _tau is
// (_tau_is): "estimate" when every series converged, "lower bound" when
// one did not, "none" when there is no _tau.
// With a schedule that changes values, one row per point and phase (a
// stretch of the run under the same values, which the parameter columns
// show, with the Start and sweep where it began); the burn-in then counts
// from a phase's beginning too.
// Replicates are added in order, and a point's row is ready once its last
// one is in; memory grows with the replicates only by three numbers each.
class Summary {
 public:
  explicit Summary(const Plan& plan);
  std::string Header() const;
  // Adds the next replicate of `point`, with the sweeps at which its Starts
  // stopped early; returns the point's row once it is complete, else "".
  std::string Add(std::size_t point, const ReplicateAverages& averages, const std::vector<std::int64_t>& stops);

  // One row's figures, for charts, in the order of SummaryFigureNames: per
  // quantity its mean and error (the standard error over the replicates, or
  // the time series' for one).
  struct Figures {
    std::vector<double> mean, error;
  };
  const std::vector<Figures>& Points() const { return points_; }

  // Its running sums as a checkpoint keeps them, and back
  // (experiment/checkpoint.cpp); Load throws CheckpointDamage.
  void Save(ByteWriter& out) const;
  void Load(ByteReader& in);

 private:
  // Welford's running mean and sum of squared deviations, in order.
  struct Running {
    std::int64_t n = 0;
    double mean = 0, squares = 0;
    void Add(double x);
    double Sd() const;
    double Se() const;
  };
  struct Phase {
    std::vector<Running> quantities, taus;   // per quantity, over the replicates
    std::vector<double> errors;              // per quantity, the sum of the squared time-series errors
    std::vector<bool> erred;                 // whether every replicate had one
    std::vector<std::array<double, 3>> moments;  // per replicate: <|m|>, <m^2>, <m^4>
    std::vector<std::vector<double>> bins;   // the last replicate's bin means of the three
  };
  const Plan& plan_;
  std::size_t quantities_;
  bool phased_;  // whether the schedule makes phases: rows per point and phase
  bool susceptibility_;
  std::map<std::size_t, Phase> current_;  // per phase (its first moment count)
  Running stops_;
  int replicatesIn_ = 0;
  std::vector<Figures> points_;
};

// A number in the tables: the shortest decimal that reads back as it, or
// "nan".
std::string NumberText(double value);

}  // namespace lattice::experiment
