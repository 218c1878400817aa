#pragma once

#include <cstdint>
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
// recorded sweep.
std::string TableHeader(const Plan& plan);
std::string TableRows(const Plan& plan, const TaskOutcome& outcome);

// Summary: one row per point. For each quantity, each replicate's average
// over its recorded sweeps from the burn-in on, then the mean of those over
// the replicates, with standard deviation and standard error; and with
// `until`, how many Starts stopped early and at which sweep on average.
// Tasks are added in order, and a point's row is ready once its last
// replicate is in; memory does not grow with the replicates.
class Summary {
 public:
  explicit Summary(const Plan& plan);
  std::string Header() const;
  // Adds a task; returns the point's row once it is complete, else "".
  std::string Add(const TaskOutcome& outcome);

  // One point's figures, for charts: per quantity mean and standard error.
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
  std::vector<Running> current_;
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
  std::string shard;  // empty, or "I/N"
  // With `until`: the sweep at which each Start of a task stopped, as
  // (task, sweep), so that a merge of shards can summarise them.
  std::vector<std::pair<std::size_t, std::int64_t>> stops;
};
std::string SidecarJson(const SidecarInfo& info);

// A JSON string literal.
std::string JsonText(const std::string& text);

}  // namespace lattice::experiment
