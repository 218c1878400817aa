// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

namespace lattice::experiment {

// BinnedSeries: a time series taken value by value in constant memory, for
// the binning analysis of Monte Carlo data: its mean and variance
// (Welford's), and at every level k the variance of the means of its
// blocks of 2^k values. Once the blocks are much longer than the
// correlation time their means are independent, and their spread gives the
// error of the time average: the analysis reads it at the last level that
// still has 64 blocks. Besides, the values summed into 32 to 64 bins of
// equal size (two neighbours merged whenever 64 are full), for a jackknife.
class BinnedSeries {
 public:
  void Add(double x);
  std::int64_t Count() const { return n_; }
  double Variance() const;  // of the values, with n - 1
  // Whether there are enough blocks of enough values to say anything: 64
  // blocks of at least 4 values (256 values or more).
  bool Binned() const { return BlockLevel() >= 2; }
  // The integrated autocorrelation time, in values (1/2 for independent
  // ones): tau = 2^k var(block means) / (2 var(values)) at the level read.
  // NaN when not Binned, or when the series never changes. While the blocks
  // are not much longer than tau it is a lower bound (see Converged).
  double Tau() const;
  // Whether the blocks read are at least 20 tau long, so that their means
  // are independent and the error below holds: the series is long enough,
  // some 1300 tau or more. A series that never changes is.
  bool Converged() const;
  // The error of the series' mean: sqrt(var(block means) / blocks), which
  // is sqrt(2 tau var / n); 0 for a series that never changes. NaN unless
  // Converged: a shorter series says too little of its own error.
  double MeanError() const;
  // The means of the bins, for a jackknife: NaN-free only when Converged,
  // since the bins are no longer than the blocks read.
  std::vector<double> BinMeans() const;

 private:
  static constexpr std::size_t maxBins = 64;
  static constexpr std::int64_t minBlocks = 64;
  // The last level with minBlocks full blocks, or -1.
  int BlockLevel() const;
  struct Level {
    double partial = 0;  // the sum of the block being filled
    int halves = 0;      // the blocks of the level below in it
    std::int64_t blocks = 0;
    double mean = 0, squares = 0;  // of the full blocks' means
  };
  std::int64_t n_ = 0;
  double mean_ = 0, squares_ = 0;
  std::vector<Level> levels_;
  std::vector<double> bins_;  // sums of binSize_ values each
  std::int64_t binSize_ = 1;
  double partial_ = 0;
  std::int64_t inPartial_ = 0;
};

// The Binder cumulant U = 1 - <m^4> / (3 <m^2>^2) of the moments; NaN when
// <m^2> is 0.
double BinderCumulant(double m2, double m4);

// The jackknife error of an estimate from its leave-one-out values
// f_1 ... f_n: sqrt((n - 1) / n * sum (f_i - mean f)^2). NaN for fewer
// than two.
double JackknifeError(const std::vector<double>& leaveOneOut);

}  // namespace lattice::experiment
