// SPDX-License-Identifier: MIT
#include "experiment/statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace lattice::experiment {
namespace {

// An AR(1) series x_t = phi x_{t-1} + noise has the integrated
// autocorrelation time (1 + phi) / (2 (1 - phi)) and mean 0; binning finds
// the time, and the error of the mean it gives matches the spread of
// independent means.
TEST(BinnedSeries, FindsTheCorrelationTimeOfAnAutoregressiveSeries) {
  struct Case {
    double phi, tau;
  };
  for (const Case c : {Case{0.0, 0.5}, Case{0.5, 1.5}, Case{0.9, 9.5}}) {
    // The estimate from 64 to 128 blocks scatters by some 15 %: its mean
    // over 8 series is held to 10 %.
    std::mt19937_64 random(17);
    std::normal_distribution<double> noise;
    constexpr int count = 8;
    double tau = 0, error = 0, means[count];
    for (double& mean : means) {
      BinnedSeries series;
      double x = 0, sum = 0;
      for (int t = 0; t < (1 << 18); ++t) {
        x = c.phi * x + noise(random);
        series.Add(x);
        sum += x;
      }
      ASSERT_TRUE(series.Converged());
      tau += series.Tau() / count;
      error += series.MeanError() / count;
      mean = sum / (1 << 18);
    }
    EXPECT_NEAR(tau, c.tau, 0.1 * c.tau) << "phi " << c.phi;
    // The error of a mean is the spread of independent means (estimated
    // from 8 of them, to about a quarter).
    double spread = 0;
    for (double mean : means) spread += mean * mean / (count - 1);
    EXPECT_NEAR(std::sqrt(spread), error, 0.35 * error) << "phi " << c.phi;
  }
}

TEST(BinnedSeries, SaysNothingOfAShortOrConstantSeries) {
  BinnedSeries shortSeries, constant;
  for (int t = 0; t < 255; ++t) shortSeries.Add(t % 3);
  for (int t = 0; t < 1000; ++t) constant.Add(0.25);
  EXPECT_FALSE(shortSeries.Binned());
  EXPECT_TRUE(std::isnan(shortSeries.Tau()));
  EXPECT_TRUE(std::isnan(shortSeries.MeanError()));
  EXPECT_TRUE(std::isnan(constant.Tau())) << "no fluctuation, no correlation time";
  EXPECT_EQ(constant.MeanError(), 0);
  // A series only some 40 times its correlation time (100) long: its blocks
  // are too short to be independent, so it claims no error, and its tau is
  // a lower bound.
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise;
  BinnedSeries slow;
  double x = 0;
  for (int t = 0; t < 4096; ++t) slow.Add(x = 0.99 * x + noise(random));
  EXPECT_TRUE(slow.Binned());
  EXPECT_FALSE(slow.Converged());
  EXPECT_TRUE(std::isnan(slow.MeanError()));
  EXPECT_LT(slow.Tau(), 99.5);
  // The bins are equal, 32 to 64 of them, and cover the values in order.
  const std::vector<double> bins = constant.BinMeans();
  EXPECT_GE(bins.size(), 32u);
  EXPECT_LT(bins.size(), 64u);
  for (double b : bins) EXPECT_EQ(b, 0.25);
}

// U = 1 - <m^4> / (3 <m^2>^2): 2/3 for an ordered +-1 order parameter,
// 0 for a Gaussian one, and by hand for one spread over 0, 1 and 2.
TEST(Binder, KnownMomentsGiveTheirCumulant) {
  EXPECT_DOUBLE_EQ(BinderCumulant(1, 1), 2.0 / 3);
  EXPECT_DOUBLE_EQ(BinderCumulant(2, 12), 0) << "Gaussian: <m^4> = 3 <m^2>^2";
  // m takes 0, 1 and 2 equally often: <m^2> = 5/3, <m^4> = 17/3.
  EXPECT_DOUBLE_EQ(BinderCumulant(5.0 / 3, 17.0 / 3), 1 - (17.0 / 3) / (3 * 25.0 / 9));
  EXPECT_TRUE(std::isnan(BinderCumulant(0, 0)));
}

// The jackknife of the mean is the standard error of the mean exactly.
TEST(Jackknife, OfTheMeanIsTheStandardError) {
  const std::vector<double> x{0.3, 1.2, -0.4, 2.5, 0.9};
  const double n = double(x.size());
  double sum = 0, squares = 0;
  for (double v : x) sum += v;
  for (double v : x) squares += (v - sum / n) * (v - sum / n);
  std::vector<double> leaveOneOut;
  for (double v : x) leaveOneOut.push_back((sum - v) / (n - 1));
  EXPECT_NEAR(JackknifeError(leaveOneOut), std::sqrt(squares / (n - 1) / n), 1e-14);
  EXPECT_TRUE(std::isnan(JackknifeError({1.0})));
}

}  // namespace
}  // namespace lattice::experiment
