#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "experiment/run.hpp"

namespace lattice::experiment {

// The measured quantities of a program, in column order: one density per
// strategy (named by the strategy), interface, payoff, and for Hawk-Dove the
// checkerboard order.
std::vector<std::string> QuantityNames(const ProgramEntry& program);
std::vector<double> QuantitiesOf(const ProgramEntry& program, const Observation& observation);

// The tidy table: a header, then one row per point, replicate, Start and
// recorded sweep, each with the parameter values in force when its state
// was made.
std::string TableHeader(const Plan& plan);
std::string TableRows(const Plan& plan, const TaskOutcome& outcome);
// Whether the plan's schedule makes phases at some point (a change to a
// value other than the one in force), so that its summary has a row per
// point and phase.
bool HasPhases(const Plan& plan);

// The parameter columns' texts at a point once `moments` of the schedule
// have come: L, then the program's parameters.
std::vector<std::string> ParameterTexts(const Plan& plan, const Point& point, std::size_t moments);

// Summary: one row per point. For each quantity, each replicate's average
// over its recorded sweeps from the burn-in on, then the mean of those over
// the replicates, with standard deviation and standard error; and with
// `until`, how many Starts stopped early and at which sweep on average.
// With a schedule that changes values, one row per point and phase (a
// stretch of the run under the same values, which the parameter columns
// show, with the Start and sweep where it began); the burn-in then counts
// from a phase's beginning too.
// Tasks are added in order, and a point's row is ready once its last
// replicate is in; memory does not grow with the replicates.
class Summary {
 public:
  explicit Summary(const Plan& plan);
  std::string Header() const;
  // Adds a task; returns the point's row once it is complete, else "".
  std::string Add(const TaskOutcome& outcome);

  // One row's figures, for charts: per quantity mean and standard error.
  struct Figures {
    std::vector<double> mean, error;
  };
  const std::vector<Figures>& Points() const { return points_; }

 private:
  // Welford's running mean and sum of squared deviations, in order.
  struct Running {
    std::int64_t n = 0;
    double mean = 0, squares = 0;
    void Add(double x);
    double Sd() const;
    double Se() const;
  };
  const Plan& plan_;
  std::size_t quantities_;
  bool phased_;  // whether the schedule makes phases: rows per point and phase
  // Per phase (its first moment count), per quantity.
  std::map<std::size_t, std::vector<Running>> current_;
  Running stops_;
  int replicatesIn_ = 0;
  std::vector<Figures> points_;
};

// A number in the tables: the shortest decimal that reads back as it, or
// "nan".
std::string NumberText(double value);

// NumPy's .npy format of a lattice: shape (L, L), index [i, j], one unsigned
// byte per site (every code fits), C order.
std::string NpyOf(int side, const std::int16_t* codes);

// A sidecar's fields, written as JSON beside every file a run writes.
struct SidecarInfo {
  std::string file, kind;
  const Plan* plan = nullptr;
  std::vector<std::string> commandLine;
  std::string version, commit, compiler, flags;
  std::string startTime;  // ISO 8601, UTC
  double elapsedSeconds = 0;
  int cores = 0;
  // With `until`: the sweep at which each Start of a task stopped, as
  // (task, sweep), so that a merge of shards can summarise them.
  std::vector<std::pair<std::size_t, std::int64_t>> stops;
  // The proof of the file: its size and SHA-256, and for a CSV file its
  // rows below the header (-1: not a CSV).
  std::uint64_t bytes = 0;
  std::string sha256;
  std::int64_t rows = -1;
};
std::string SidecarJson(const SidecarInfo& info);

// Bytes as UTF-8 text: valid UTF-8 as it is, every other byte as the code
// point of the same number (U+0080 to U+00FF), so that a path that is not
// UTF-8 can stand in a JSON string and be read back byte for byte.
std::string Utf8OfBytes(const std::string& bytes);

}  // namespace lattice::experiment
