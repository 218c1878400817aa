// SPDX-License-Identifier: MIT
#include "experiment/statistics.hpp"

#include <cmath>

namespace lattice::experiment {

// Keeps running statistics of a series of correlated values and turns them into error estimates.
// Add updates the mean, the block levels (blocks of 1, 2, 4 and so on values) and the bins in one
// pass. MeanError gives a number only once Converged holds, which weighs the block length at
// BlockLevel against Tau. Two free functions give the Binder cumulant and the jackknife error.
void BinnedSeries::Add(double x) {
  ++n_;
  const double delta = x - mean_;
  mean_ += delta / double(n_);
  squares_ += delta * (x - mean_);
  // A block completed at level k (2^k values summing to `sum`) is half of
  // the next one at level k + 1.
  double sum = x;
  for (std::size_t k = 0;; ++k) {
    if (k == levels_.size()) levels_.emplace_back();
    Level& level = levels_[k];
    if (k > 0) {
      level.partial += sum;
      if (++level.halves < 2) break;
      sum = level.partial;
      level.partial = 0;
      level.halves = 0;
    }
    const double block = sum / double(std::int64_t(1) << k);
    ++level.blocks;
    const double d = block - level.mean;
    level.mean += d / double(level.blocks);
    level.squares += d * (block - level.mean);
  }
  partial_ += x;
  if (++inPartial_ < binSize_) return;
  bins_.push_back(partial_);
  partial_ = 0;
  inPartial_ = 0;
  if (bins_.size() < maxBins) return;
  // Bins hold sums, so adding two neighbours gives a bin of the doubled size. Writing at k while
  // reading at 2 * k and beyond overwrites no bin that is still to be read.
  for (std::size_t k = 0; k < maxBins / 2; ++k) bins_[k] = bins_[2 * k] + bins_[2 * k + 1];
  bins_.resize(maxBins / 2);
  binSize_ *= 2;
}

double BinnedSeries::Variance() const { return n_ > 1 ? squares_ / double(n_ - 1) : NAN; }

std::vector<double> BinnedSeries::BinMeans() const {
  std::vector<double> means;
  for (double sum : bins_) means.push_back(sum / double(binSize_));
  return means;
}

int BinnedSeries::BlockLevel() const {
  int last = -1;
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    if (levels_[k].blocks >= minBlocks) last = int(k);
  }
  return last;
}

// For independent values the block variance is near the variance divided by the block length,
// which gives about 0.5.
double BinnedSeries::Tau() const {
  if (!Binned() || !(Variance() > 0)) return NAN;
  const Level& level = levels_[std::size_t(BlockLevel())];
  const double blockVariance = level.squares / double(level.blocks - 1);
  return 0.5 * double(std::int64_t(1) << BlockLevel()) * blockVariance / Variance();
}

bool BinnedSeries::Converged() const {
  if (!Binned()) return false;
  if (!(Variance() > 0)) return true;
  // A Tau of 0.5 asks for blocks of at least 10 values, so 16 is the first length that passes.
  return double(std::int64_t(1) << BlockLevel()) >= 20 * Tau();
}

double BinnedSeries::MeanError() const {
  if (!Converged()) return NAN;
  if (!(Variance() > 0)) return 0;
  const Level& level = levels_[std::size_t(BlockLevel())];
  return std::sqrt(level.squares / double(level.blocks - 1) / double(level.blocks));
}

double BinderCumulant(double m2, double m4) { return m2 != 0 ? 1 - m4 / (3 * m2 * m2) : NAN; }

// For the values 1 and 3 the leave-one-out means are 3 and 1: squares is 2, the factor is 1/2 and
// the error is 1, equal to the usual standard error.
double JackknifeError(const std::vector<double>& leaveOneOut) {
  const std::size_t n = leaveOneOut.size();
  if (n < 2) return NAN;
  double mean = 0;
  for (double f : leaveOneOut) mean += f;
  mean /= double(n);
  double squares = 0;
  for (double f : leaveOneOut) squares += (f - mean) * (f - mean);
  return std::sqrt(double(n - 1) / double(n) * squares);
}

}  // namespace lattice::experiment
