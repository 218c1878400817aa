// SPDX-License-Identifier: MIT
// lattice-run's experiments: grids, the tidy table and its summary against
// a computation by hand, --jobs invariance, --until, sidecars and .npy.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>

#include "experiment/description_json.hpp"
#include "experiment/observables.hpp"
#include "experiment/run_description.hpp"
#include "experiment/setup.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "programs/catalog.hpp"
#include "scripted_host.hpp"
#include "tools/lattice-run/lattice_run.hpp"
#include "tools/lattice-run/option_arguments.hpp"
#include "tools/lattice-run/sha256.hpp"
#include "runner_fixture.hpp"

namespace lattice {
namespace {

using testing::Read;
using testing::Result;
using testing::RunRunner;

// Splits at line feeds and commas with no notion of quoting, which is enough for cells that hold
// neither. Row 0 is the header, so data row k sits at index k. An empty cell at the end of a line
// is dropped, and a carriage return would stay in the last cell.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Each test gets a fresh temporary folder that is removed with the fixture, so the same short file
// names can be used in test after test and a check that a file does not exist starts from an empty
// folder.
class Experiments : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
  QTemporaryDir dir;
};

// The observables of a lattice, computed the plain way: every site's four
// payoffs in visiting order, every right and lower pair compared.
struct ByHand {
  // The densities of codes 0 and 1, the share of bonds whose two ends differ, and the payoff per
  // site summed over its four neighbours.
  double d, c, interface, payoff;
};
ByHand Observe(const Simulation& simulation, double S, double T, double R, double P) {
  const int L = simulation.LatticeSide();
  // The own code is the first index and the neighbour's the second, with D = 0 and C = 1: a D
  // beside a C earns T, a C beside a D earns S.
  const double payoff[2][2] = {{P, T}, {S, R}};
  double sum = 0;
  long unlike = 0, cs = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = 0; j < L; ++j) {
      const int s = simulation.Code(i, j);
      cs += s;
      // The lattice is a torus. Adding L - 1 in place of subtracting 1 keeps the left operand of %
      // from going negative at i = 0 or j = 0, where C++ would give -1 and not L - 1.
      const int n[4] = {simulation.Code((i + 1) % L, j), simulation.Code(i, (j + 1) % L),
                        simulation.Code((i + L - 1) % L, j), simulation.Code(i, (j + L - 1) % L)};
      for (int k : n) sum += payoff[s][k];
      // Two of the four neighbours are compared, so each bond is counted once from one of its
      // ends. That gives 2 L^2 bonds in all, the divisor used below.
      unlike += (s != n[0]) + (s != n[1]);
    }
  }
  const double sites = double(L) * L;
  return {1 - cs / sites, cs / sites, unlike / (2 * sites), sum / sites};
}

TEST_F(Experiments, TableAndSummaryAgreeWithAComputationByHand) {
  const Result r = RunRunner({"coordgame-a", "--set", "L=5", "--set", "K=0.5,2", "--set", "S=-0.3",
                        "--replicates", "3", "--sweeps", "4", "--record-every", "2", "--burn-in", "2",
                        "--table", Path("t.csv"), "--summary", Path("s.csv"), "--jobs", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto table = Csv(Read(Path("t.csv")));
  ASSERT_EQ(table.front(), (std::vector<std::string>{"point", "L", "K", "S", "T", "R", "P", "replicate",
                                                       "seed", "start", "sweep", "D", "C", "interface",
                                                       "payoff", "order"}));
  ASSERT_EQ(table.size(), 1u + 2 * 3 * 3) << "2 points, 3 replicates, sweeps 0, 2 and 4";
  const auto summary = Csv(Read(Path("s.csv")));
  ASSERT_EQ(summary.size(), 3u);
  // Summary cells are looked up by column name, while the table's cells below are read by
  // position; the header check above is what pins those positions.
  const auto column = [&](const std::string& name) {
    const auto& header = summary.front();
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return std::size_t(at - header.begin());
  };

  // Every row by hand: the same run, stopped at that sweep. The quantities:
  // D, C, interface, payoff, the order parameter m = C - D, then |m|, m^2
  // and m^4 in the summary.
  constexpr int quantities = 8;
  const char* names[quantities] = {"D", "C", "interface", "payoff", "order", "order_abs", "order2", "order4"};
  const ProgramEntry& program = *programs::FindProgram("coordgame-a");
  // Runs on over points, replicates and sweeps without a reset, so the nested loops also fix the
  // order of the rows: points slowest, recorded sweeps fastest.
  std::size_t row = 1;
  for (int point = 0; point < 2; ++point) {
    const double K = point == 0 ? 0.5 : 2.0;
    double means[quantities] = {}, squares[quantities] = {};
    std::vector<std::array<double, 3>> moments;  // per replicate: <|m|>, <m^2>, <m^4>
    for (int replicate = 0; replicate < 3; ++replicate) {
      double average[quantities] = {};
      for (int sweep : {0, 2, 4}) {
        testing::ScriptedHost host;
        // The values stand in the order of the program's own parameters, K, S, T, R, P, as in the
        // table's header, and the lattice side follows them.
        RunSettings settings{{K, -0.3, 0.5, 1.0, 0.0}, 5};
        auto simulation = program.createWith(host, settings);
        // No --seed was given, so the first replicate has the default 2593 and each further one
        // adds 1: 2593, 2594, 2595.
        simulation->SetSeed(2593 + replicate);
        host.Attach(*simulation);
        // The exit click comes at the top of pass sweep + 1, when exactly `sweep` sweeps are done.
        // For sweep 0 the run stops at pass 1 and shows the layout before any update.
        host.Script({{sweep + 1, testing::Click::exit}});
        simulation->StartClick();
        const ByHand h = Observe(*simulation, -0.3, 0.5, 1.0, 0.0);
        const auto& cells = table[row++];
        ASSERT_EQ(cells[0], std::to_string(point + 1));
        EXPECT_EQ(cells[2], point == 0 ? "0.5" : "2");
        EXPECT_EQ(cells[7], std::to_string(replicate + 1));
        EXPECT_EQ(cells[8], std::to_string(2593 + replicate));
        EXPECT_EQ(cells[10], std::to_string(sweep));
        const double m = h.c - h.d;
        const double values[quantities] = {h.d, h.c, h.interface, h.payoff, m, std::fabs(m), m * m, m * m * m * m};
        for (int q = 0; q < quantities; ++q) {
          // The table has the first five quantities as columns 11 to 15. |m|, m^2 and m^4 appear
          // in the summary alone, so here they just feed the averages.
          if (q < 5) {
            EXPECT_NEAR(std::stod(cells[11 + std::size_t(q)]), values[q], 1e-12) << "row " << row - 1 << " column " << q;
          }
          // With --burn-in 2 the samples are sweeps 2 and 4, the burn-in sweep itself included,
          // hence the division by 2. Sweep 0 is checked in the table but takes no part in the
          // summary.
          if (sweep >= 2) average[q] += values[q] / 2;
        }
      }
      for (int q = 0; q < quantities; ++q) {
        means[q] += average[q] / 3;
        // What is squared is the replicate's time average and not the single sweep, because the
        // summary's spread is the one between replicates.
        squares[q] += average[q] * average[q];
      }
      moments.push_back({average[5], average[6], average[7]});
    }
    const auto& cells = summary[std::size_t(point + 1)];
    EXPECT_EQ(cells[column("replicates")], "3");
    for (int q = 0; q < quantities; ++q) {
      const std::string name = names[q];
      // The sample variance over n = 3 replicates is (sum of squares - n * mean^2) / (n - 1). When
      // the replicates agree, rounding can push the difference slightly below zero, and the clamp
      // keeps the square root from returning nan.
      const double sd = std::sqrt(std::max(0.0, (squares[q] - 3 * means[q] * means[q]) / 2));
      EXPECT_NEAR(std::stod(cells[column(name + "_mean")]), means[q], 1e-12) << name;
      EXPECT_NEAR(std::stod(cells[column(name + "_sd")]), sd, 1e-9) << name;
      EXPECT_NEAR(std::stod(cells[column(name + "_se")]), sd / std::sqrt(3.0), 1e-9) << name;
      EXPECT_EQ(cells[column(name + "_tau")], "nan") << "two recorded sweeps say nothing of a correlation time";
      EXPECT_EQ(cells[column(name + "_tau_is")], "none") << name;
    }
    // The Binder cumulant and the susceptibility from the pooled moments,
    // and their jackknife errors over the three replicates.
    const auto binder = [](double m2, double m4) { return 1 - m4 / (3 * m2 * m2); };
    // The susceptibility is L^2 (<m^2> - <|m|>^2) / K, with L^2 = 25 for the side of 5 and K the
    // noise of the point at hand.
    const auto chi = [&](double abs, double m2) { return 25 * (m2 - abs * abs) / K; };
    double binderSquares = 0, chiSquares = 0, binderMean = 0, chiMean = 0;
    std::vector<double> binders, chis;
    // Each pass leaves one replicate out and averages the moments of the other two, hence the
    // division by 2, before the ratio is formed. The binder and the susceptibility are not linear
    // in the moments, so a plain spread of per-replicate values would not be their error.
    for (int left = 0; left < 3; ++left) {
      double sum[3] = {};
      for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3 && k != left; ++j) sum[j] += moments[std::size_t(k)][std::size_t(j)] / 2;
      }
      binders.push_back(binder(sum[1], sum[2]));
      chis.push_back(chi(sum[0], sum[1]));
      binderMean += binders.back() / 3;
      chiMean += chis.back() / 3;
    }
    for (int k = 0; k < 3; ++k) {
      binderSquares += (binders[std::size_t(k)] - binderMean) * (binders[std::size_t(k)] - binderMean);
      chiSquares += (chis[std::size_t(k)] - chiMean) * (chis[std::size_t(k)] - chiMean);
    }
    // The reported mean comes from the moments pooled over all three replicates, means[5] to
    // means[7], and not from the average of the leave-one-out values, which serve the error alone.
    EXPECT_NEAR(std::stod(cells[column("binder_mean")]), binder(means[6], means[7]), 1e-12);
    // The jackknife variance is (n - 1)/n times the sum of squared deviations, which is 2/3 for
    // three replicates. The usual 1/(n(n - 1)) would be too small, since the leave-one-out values
    // share most of their data.
    EXPECT_NEAR(std::stod(cells[column("binder_se")]), std::sqrt(2.0 / 3 * binderSquares), 1e-9);
    EXPECT_NEAR(std::stod(cells[column("susceptibility_mean")]), chi(means[5], means[6]), 1e-9);
    EXPECT_NEAR(std::stod(cells[column("susceptibility_se")]), std::sqrt(2.0 / 3 * chiSquares), 1e-9);
  }
}

// Each _tau says in a column of its own, after every other column, whether
// it is an estimate (every replicate's series long enough for its binning,
// so that _tau_se has the error) or only a lower bound, or there is none.
TEST_F(Experiments, TheSummarySaysWhichTauIsOnlyALowerBound) {
  const Result r = RunRunner({"coordgame-a", "--set", "L=16", "--set", "K=0.5,1", "--sweeps", "4000",
                              "--replicates", "2", "--burn-in", "100", "--summary", Path("s.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto summary = Csv(Read(Path("s.csv")));
  const auto& header = summary.front();
  const std::vector<std::string> names{"D", "C", "interface", "payoff", "order", "order_abs", "order2", "order4"};
  // 60 columns: point, six parameters and replicates make 8, eight quantities with mean, sd, se,
  // tau and tau_se make 40, binder and susceptibility with mean and se make 4, and the eight
  // _tau_is columns close the row.
  ASSERT_EQ(header.size(), 60u);
  ASSERT_EQ(header[header.size() - names.size() - 1], "susceptibility_se") << "after every other column";
  std::map<std::string, int> seen;
  for (std::size_t row = 1; row < summary.size(); ++row) {
    for (std::size_t q = 0; q < names.size(); ++q) {
      const auto cell = [&](const std::string& name) {
        return summary[row][std::size_t(std::find(header.begin(), header.end(), name) - header.begin())];
      };
      // The kinds are the last eight columns in the order of the names, so they are addressed from
      // the end of the row. A column appended after them would shift this index.
      const std::string kind = summary[row][header.size() - names.size() + q];
      EXPECT_EQ(header[header.size() - names.size() + q], names[q] + "_tau_is");
      // The kind is worked out again from the numbers: no tau at all is none, a tau without an
      // error is a lower bound, and a tau with an error is an estimate.
      const std::string expected = cell(names[q] + "_tau") == "nan"      ? "none"
                                   : cell(names[q] + "_tau_se") == "nan" ? "lower bound"
                                                                          : "estimate";
      EXPECT_EQ(kind, expected) << names[q] << " at point " << row;
      ++seen[kind];
    }
  }
  // Without both kinds in the data the comparison above could pass while one branch went unused,
  // so the settings must yield at least one of each.
  EXPECT_GT(seen["estimate"], 0) << "the fixture has both kinds";
  EXPECT_GT(seen["lower bound"], 0);
}

TEST_F(Experiments, ResultsDoNotDependOnTheJobs) {
  // A grid of short tasks, and long tasks whose rows outgrow what a task
  // keeps in memory while it waits for its turn (they wait on disk).
  const std::vector<std::vector<std::string>> runs{
      {"potts-cyclic", "--set", "L=12,9", "--set", "cyclic=0:0.3:0.15", "--replicates", "3", "--sweeps", "5"},
      {"potts-cyclic", "--set", "L=4", "--replicates", "4", "--sweeps", "50000", "--census", Path("census.csv")},
  };
  std::string gridSummary;
  for (const auto& run : runs) {
    std::string tables[2], summaries[2], censuses[2];
    // k = 0 runs with one job and k = 1 with four. The first is the reference, in which tasks
    // cannot overtake one another.
    for (int k = 0; k < 2; ++k) {
      const std::string t = Path(k ? "t4.csv" : "t1.csv"), s = Path(k ? "s4.csv" : "s1.csv");
      std::vector<std::string> arguments = run;
      arguments.insert(arguments.end(), {"--table", t, "--summary", s, "--jobs", k ? "4" : "1"});
      const Result r = RunRunner(arguments);
      ASSERT_EQ(r.status, 0) << r.err;
      tables[k] = Read(t);
      summaries[k] = Read(s);
      // The census path is the same for both job counts, so its text has to be read before the
      // next run overwrites it. The grid run writes no census, and its two strings stay empty and
      // equal.
      if (run.back() == Path("census.csv")) censuses[k] = Read(Path("census.csv"));
    }
    EXPECT_EQ(tables[0], tables[1]) << run[2];
    EXPECT_EQ(summaries[0], summaries[1]) << run[2];
    EXPECT_EQ(censuses[0], censuses[1]) << run[2];
    if (run[2] != "L=4") gridSummary = summaries[0];
    if (run[2] == "L=4") {
      // Four tasks with more than 6 MiB between them average over 1.5 MiB each, so at least one
      // must have spilled. Should the rows ever get shorter, this is what tells that the case no
      // longer reaches the disk path.
      EXPECT_GT(tables[0].size(), std::size_t(4 * 3 / 2) << 20) << "rows past the megabyte a task keeps in memory";
      // 50000 sweeps give 50001 rows per replicate, because sweep 0, the layout, is recorded as
      // well.
      EXPECT_EQ(Csv(tables[0]).size(), 1u + 4 * 50001);
      EXPECT_EQ(Csv(censuses[0]).size(), 1u + 4 * 50001);
    }
  }
  const auto rows = Csv(gridSummary);
  ASSERT_EQ(rows.size(), 1u + 2 * 3);
  EXPECT_EQ(rows[1][1], "12");
  // Row 3 is the third point, still at L = 12. 0.15 + 0.15 has to come out as the text 0.3, and
  // row 4 starts over with L = 9, the second value in the order it was given.
  EXPECT_EQ(rows[3][3], "0.3") << "decimal steps: 0, 0.15, 0.3, the last fastest";
  EXPECT_EQ(rows[4][1], "9");
}

TEST_F(Experiments, UntilEndsAStartAtTheTopOfAPass) {
  const Result r = RunRunner({"hawkdove-improve", "--set", "L=6", "--until", "frozen", "--sweeps", "500",
                        "--replicates", "4", "--table", Path("t.csv"), "--summary", Path("s.csv"),
                        "--record-every", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto table = Csv(Read(Path("t.csv")));
  const auto summary = Csv(Read(Path("s.csv")));
  // point, L, T, R, S, P, replicates; 5 quantities and 3 moments of 5
  // columns each; binder (no susceptibility without a noise); the 4 stop
  // columns; whether each of the 8 taus is an estimate.
  ASSERT_EQ(summary.front().size(), 7u + 5 * 8 + 2 + 4 + 8);
  EXPECT_EQ(summary.front()[49], "stopped");
  EXPECT_EQ(summary[1][49], "4") << "every replicate freezes";
  // Per replicate: sweep 0, then the stop sweep, recorded although 1000 is the period.
  ASSERT_EQ(table.size(), 1u + 4 * 2);
  double sum = 0;
  for (int replicate = 0; replicate < 4; ++replicate) {
    // Each replicate has two rows, so the stop rows are at 2, 4, 6 and 8. Column 9 is the sweep:
    // point, five parameters with L counted in place of K, replicate, seed and start come before
    // it.
    const auto& stop = table[std::size_t(2 + 2 * replicate)];
    const int sweep = std::stoi(stop[9]);
    // A stop strictly between 0 and 500 shows that freezing ended the run, not the sweep budget
    // and not a layout that was frozen from the outset.
    EXPECT_GT(sweep, 0);
    EXPECT_LT(sweep, 500);
    sum += sweep;
  }
  // The column after `stopped` is the mean stop sweep over the replicates, worked out here from
  // the table's own rows.
  EXPECT_NEAR(std::stod(summary[1][50]), sum / 4, 1e-12);

  // A noisy rule gives a switch a positive probability in every neighbourhood, so waiting for a
  // frozen lattice would just use up the sweeps. It is refused with status 2 before the run.
  const Result noisy = RunRunner({"coordgame-a", "--until", "frozen"});
  EXPECT_EQ(noisy.status, 2);
  EXPECT_NE(noisy.err.find("never freezes"), std::string::npos) << noisy.err;
}

TEST_F(Experiments, BadSettingsAreRefusedWithTheirRange) {
  // The message is a part of what goes to stderr, not the whole of it. Where it quotes a bound,
  // the bound belongs to the expectation, so a change of range has to be made here as well.
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"coordgame-a", "--set", "Q=1"}, "has no parameter 'Q'; its parameters are L, K, S, T, R, P"},
      {{"coordgame-a", "--set", "K=0"}, "--set K: 0 is out of range: K must be above 0"},
      {{"coordgame-a", "--set", "K=inf"}, "'inf' is not a finite decimal number"},
      {{"coordgame-a", "--set", "L=3"}, "--set L: 3 is too small: at least 4"},
      {{"coordgame-a", "--set", "L=9000"}, "--set L: 9000 is too large: at most 8192"},
      {{"coordgame-a", "--set", "L=10.5"}, "is not a whole number"},
      {{"coordgame-a", "--set", "K=1:0:0.1"}, "B must not be below A"},
      {{"coordgame-a", "--set", "K=0.1:1:0"}, "the step must be above 0"},
      {{"coordgame-a", "--set", "K=0.1", "--set", "K=0.2"}, "K is set twice"},
      {{"coordgame-a", "--sweeps", "10", "--burn-in", "11"}, "--burn-in: 11 is too large: at most 10"},
      {{"coordgame-a", "--until", "later"}, "neither uniform nor frozen"},
      {{"coordgame-a", "--set", "K=1,2", "--set", "S=0,1", "--set", "L=8,9", "--plot", "x.png"},
       "the chart is over one parameter, or two"},
      {{"coordgame-a", "--set", "K=1,2", "--plot", "x.png", "--plot-y", "tau"},
       "no quantity 'tau'; the quantities are D, C, interface, payoff, order, order_abs, order2, order4, binder, susceptibility"},
  };
  // Status 2 stands for arguments that are refused. Checking it beside the text tells a refusal
  // from a run that started and then failed.
  for (const Case& c : cases) {
    const Result r = RunRunner(c.arguments);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(Experiments, SidecarsDescribeTheRunAndNpyReadsBack) {
  const std::string npy = Path("lattice.npy");
  const Result r = RunRunner({"paircoord4", "--set", "L=7", "--sweeps", "3", "--seed", "11", "--dump", npy,
                        "--table", Path("t.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sidecar = nlohmann::json::parse(Read(npy + ".json"));
  EXPECT_EQ(sidecar["program"], "paircoord4");
  EXPECT_EQ(sidecar["parameters"], nlohmann::json::parse(R"({"L": 7, "K": 0.8})"));
  // There is a single replicate, so both entries of the pair are the seed given on the command
  // line.
  EXPECT_EQ(sidecar["seeds"], nlohmann::json::parse("[11, 11]"));
  EXPECT_EQ(sidecar["sweeps"], 3);
  EXPECT_EQ(sidecar["command_line"][1], "paircoord4");
  EXPECT_EQ(sidecar["cores"], 1);
  EXPECT_EQ(sidecar["run"]["seed"], 11);
  for (const char* field : {"version", "commit", "compiler", "flags", "start_time", "elapsed_seconds"}) {
    EXPECT_TRUE(sidecar.contains(field)) << field;
  }
  EXPECT_EQ(nlohmann::json::parse(Read(Path("t.csv.json")))["kind"], "table");

  // NumPy reads it as the 7 x 7 lattice, index [i, j].
  const std::string bytes = Read(npy);
  ASSERT_EQ(bytes.substr(0, 6), "\x93NUMPY");
  // The data are 7 * 7 = 49 one-byte codes at the end of the file, so whatever precedes them is
  // the magic string and header, padded to a multiple of 64.
  ASSERT_EQ((bytes.size() - 49) % 64, 0u) << "the header ends on a 64-byte boundary";
  QProcess python;
  python.start("/usr/bin/python3",
               {"-c", "import numpy, sys; a = numpy.load(sys.argv[1]); print(a.shape, a.dtype, a[1, 2], a.sum())",
                QString::fromStdString(npy)});
  // A machine without numpy skips the rest, but the checks of the sidecar, the magic string and
  // the header length have already run by then.
  if (!python.waitForFinished(30000) || python.exitCode() != 0) {
    GTEST_SKIP() << "no numpy for Debian's python3 here: " << python.readAllStandardError().toStdString();
  }
  // The codes are taken from the end of the file, so the header needs no parsing. In row order
  // a[1, 2] is byte 1 * 7 + 2 = 9, and a file stored with its axes swapped would show up in that
  // element, as the sum alone could not tell.
  const std::string data = bytes.substr(bytes.size() - 49);
  long sum = 0;
  for (char c : data) sum += c;
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(),
            "(7, 7) uint8 " + std::to_string(int(data[1 * 7 + 2])) + " " + std::to_string(sum));
}

// Three shards run as separate processes and merged equal the single run,
// byte for byte; a missing, repeated or foreign shard is refused.
TEST_F(Experiments, ShardsMergeIntoTheSingleRun) {
  // Two sides, two values of S and five replicates make 20 tasks, which three shards cannot share
  // evenly. Stopping on frozen also gives the tasks different numbers of rows, so the merge cannot
  // rely on a fixed count.
  const QStringList experiment{"hawkdove-improve", "--set", "L=8,12", "--set", "S=0.3,0.4", "--replicates", "5",
                               "--sweeps", "30", "--until", "frozen", "--record-every", "3", "--burn-in", "2"};
  // Starts the real executable and returns its exit code and stderr. Separate processes share no
  // memory, as shards on different machines would not, so the files alone carry what the merge
  // needs.
  const auto run = [](const QStringList& arguments) {
    QProcess process;
    process.start(LATTICE_RUN, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return std::pair{process.exitCode(), process.readAllStandardError().toStdString()};
  };
  const QString dirPath = dir.path() + "/";
  ASSERT_EQ(run(experiment + QStringList{"--table", dirPath + "full.csv", "--summary", dirPath + "full-s.csv"}).first, 0);
  // Shard 2 asks for lattice threads: the same experiment all the same.
  QStringList shards;
  for (int i = 1; i <= 3; ++i) {
    shards << dirPath + QStringLiteral("shard%1.csv").arg(i);
    const QStringList threads = i == 2 ? QStringList{"--lattice-threads", "2"} : QStringList{};
    // Each shard writes a table and no summary. The merge builds the summary from the merged rows,
    // and it must still equal the one the single run computed.
    const auto [status, error] =
        run(experiment + threads + QStringList{"--task", QStringLiteral("%1/3").arg(i), "--table", shards.back()});
    ASSERT_EQ(status, 0) << error;
    EXPECT_NE(Read(shards.back().toStdString() + ".json").find("\"shard\": \"" + std::to_string(i) + "/3\""),
              std::string::npos);
  }
  const auto [merged, error] =
      run(QStringList{"merge", "--summary", dirPath + "merged-s.csv", dirPath + "merged.csv"} + shards);
  ASSERT_EQ(merged, 0) << error;
  EXPECT_EQ(Read(Path("merged.csv")), Read(Path("full.csv")));
  EXPECT_EQ(Read(Path("merged-s.csv")), Read(Path("full-s.csv")));

  // Another experiment's shard with the same number, 2/3: its place in the count fits, so the
  // merge can tell it apart by the experiment its sidecar describes and by nothing simpler.
  ASSERT_EQ(run({"hawkdove-improve", "--set", "L=8", "--task", "2/3", "--table", dirPath + "other.csv"}).first, 0);
  struct Case {
    QStringList shards;
    const char* message;
  };
  // full.csv holds the very experiment being merged but was not written with --task, so it is
  // refused as no shard even though its rows would fit.
  const Case cases[] = {
      {{shards[0], shards[2]}, "shard 2/3 is missing"},
      {{shards[0], shards[0], shards[2]}, "shard 1/3 is given twice"},
      {{shards[0], dirPath + "other.csv", shards[2]}, "belongs to another experiment"},
      {{shards[0], dirPath + "full.csv", shards[2]}, "is not a shard"},
  };
  for (const Case& c : cases) {
    const auto [status, message] = run(QStringList{"merge", dirPath + "bad.csv"} + c.shards);
    EXPECT_EQ(status, 2) << c.message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // One output name serves all the refusals, so this single check after the loop covers them
  // together.
  EXPECT_FALSE(QFile::exists(dirPath + "bad.csv"));
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// Descriptions as files: each bad one refused with its message and nothing
// written; a good one runs as the options it was saved from.
TEST_F(Experiments, DescriptionsAreCheckedAndRunAsTheirOptions) {
  // Writes the bytes as given and returns the full path, so a call can stand among the arguments
  // of a run. The file is closed when the lambda ends, before the runner opens it.
  const auto write = [&](const char* name, const std::string& text) {
    QFile file(QString::fromStdString(Path(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
    return Path(name);
  };
  // The opening of a valid description with its closing brace left off. A case appends one faulty
  // field and the brace, so that field is the one thing wrong with it.
  const std::string head = R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a")";
  struct Case {
    std::string json;
    const char* message;
  };
  // The defaults matter in some of these: no sweeps are given for the schedule cases, so the run
  // has 100, and a change may stand at 101, one past the last sweep, but not at 102.
  const Case cases[] = {
      {"{", "not JSON"},
      {"[1, 2]", "must be a JSON object"},
      {R"({"format": "something else", "format_version": 1, "program": "coordgame-a"})",
       R"(not a run description: its format is "something else", not "lattice-games/run")"},
      {R"({"format": "lattice-games/run", "format_version": 7, "program": "coordgame-a"})",
       "format_version: 7 is not a version this program reads (1)"},
      {head + R"(, "sweep": 10})", "unknown field 'sweep'"},
      {head + R"(, "sweeps": 2.5})", "sweeps: 2.5 is not a whole number"},
      {head + R"(, "sweeps": 9223372036854775807})", "sweeps: 9223372036854775807 is too large: at most 9223372036854775806"},
      {head + R"(, "seed": "2593"})", "seed: \"2593\" is not a whole number"},
      {head + R"(, "parameters": [{"name": "K", "value": 0}]})", "parameters K: 0 is out of range: K must be above 0"},
      {head + R"(, "parameters": [{"name": "K", "value": 0.3, "step": 1}]})", "give one of value, values"},
      {head + R"(, "parameters": [{"name": "K", "value": 0.3, "colour": 1}]})", "unknown field 'colour'"},
      {head + R"(, "parameters": [{"name": "Q", "value": 1}]})", "has no parameter 'Q'; its parameters are L, K, S, T, R, P"},
      {head + R"(, "parameters": [{"name": "L", "values": [8, 8.5]}]})", "'8.5' is not a whole number"},
      {head + R"(, "parameters": [{"name": "K", "from": 0.1, "to": 0.05, "step": 0.01}]})", "B must not be below A"},
      {head + R"(, "lattice_threads": 0})", "lattice_threads: 0 is too small: at least 1"},
      {head + R"(, "lattice_threads": 1.5})", "lattice_threads: 1.5 is not a whole number"},
      {head + R"(, "until": "soon"})", "until: 'soon' is not never, uniform or frozen"},
      {head + R"(, "until": "frozen"})", "never freezes"},
      {head + R"(, "task": {"index": 4, "count": 3}})", "task: I must be from 1 to N (3)"},
      {head + R"(, "schedule": [{"start": 1, "sweep": 102, "name": "K", "value": 0.3}]})",
       "the sweep must be from 1 to 101"},
      {head + R"(, "schedule": [{"start": 1, "sweep": 5, "name": "L", "value": 30}]})", "L is set up at a Start"},
      {head + R"(, "schedule": [{"start": 1, "sweep": 5, "name": "K"}]})", "a change has start, sweep, name and value"},
  };
  for (const Case& c : cases) {
    // Each case overwrites bad.json and names the same table. That table must not exist after any
    // of them, which means the description is judged before an output is opened.
    const Result r = RunRunner({"--run", write("bad.json", c.json), "--table", Path("t.csv")});
    EXPECT_EQ(r.status, 2) << c.json;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.json << "\n" << r.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("t.csv")))) << c.json;
  }

  // Opening a folder for reading can succeed on Linux and fail at the first read, so the error has
  // to be carried over from the read as well and given with the system's reason.
  const Result folder = RunRunner({"--run", dir.path().toStdString(), "--table", Path("t.csv")});
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("cannot read it (Is a directory)"), std::string::npos) << folder.err;

  // Saved from options, read back, run: the same table as the options give.
  const std::vector<std::string> run{"potts-cyclic", "--set", "cyclic=0.05,0.2", "--set", "L=9",
                                     "--set", "K=0.5:0.9:0.2", "--replicates", "2", "--sweeps", "6",
                                     "--record-every", "2", "--change", "1:4:cyclic=0.3"};
  std::vector<std::string> save = run;
  save.insert(save.end(), {"--save-run", Path("run.json")});
  ASSERT_EQ(RunRunner(save).status, 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("run.json.json")))) << "a description has no sidecar";
  std::vector<std::string> direct = run;
  direct.insert(direct.end(), {"--table", Path("direct.csv")});
  ASSERT_EQ(RunRunner(direct).status, 0);
  const Result fromFile = RunRunner({"--run", Path("run.json"), "--table", Path("file.csv")});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  // Equality of the whole text covers values, spelling, order of points, seeds and the scheduled
  // change in one comparison.
  EXPECT_EQ(Read(Path("file.csv")), Read(Path("direct.csv")));
  const auto rows = Csv(Read(Path("direct.csv")));
  // Columns point, L, K, cyclic, replicate, seed, start, sweep, ...; the
  // points in the order of the axes as given: cyclic slowest, K fastest.
  EXPECT_EQ(rows[1][3], "0.05");
  EXPECT_EQ(rows[1][2], "0.5");
  // Sweeps 0, 2, 4 and 6 are recorded, so a replicate takes 4 rows and a point 8. Point 1 fills
  // rows 1 to 8 and point 2 begins at row 9.
  EXPECT_EQ(rows[9][2], "0.7") << "point 2, after 2 replicates of 4 rows";
  EXPECT_EQ(rows[9][3], "0.05");
  // Row 3 is sweep 4 of the first replicate, the sweep before which the change to 0.3 takes
  // effect. Row 2, at sweep 2, must still show the 0.05 of the point.
  EXPECT_EQ(rows[3][7], "4");
  EXPECT_EQ(rows[3][3], "0.3") << "from sweep 4 on, the changed value";
  EXPECT_EQ(rows[2][3], "0.05");

  // An option beside --run overrides its field.
  const Result shorter = RunRunner({"--run", Path("run.json"), "--sweeps", "2", "--set", "L=5", "--change",
                                    "1:2:K=0.6", "--lattice-threads", "4", "--save-run", Path("shorter.json")});
  ASSERT_EQ(shorter.status, 0) << shorter.err;
  EXPECT_FALSE(nlohmann::json::parse(Read(Path("run.json"))).contains("lattice_threads")) << "written when not 1";
  const auto json = nlohmann::json::parse(Read(Path("shorter.json")));
  EXPECT_EQ(json["lattice_threads"], 4);
  EXPECT_EQ(json["sweeps"], 2);
  // L was the second parameter set in the file and stays second. Appending the new value would
  // reorder the axes and with them the points.
  EXPECT_EQ(json["parameters"][1], nlohmann::json::parse(R"({"name": "L", "value": 5})")) << "replaced in place";
  // The schedule is one field: a --change beside --run replaces the file's whole list and is not
  // added to it. The file's change of cyclic is gone and the one of K is what remains.
  EXPECT_EQ(json["schedule"].size(), 1u);
  EXPECT_EQ(json["schedule"][0]["name"], "K");
}

// A problem is one field and what is wrong with it, and each front end says
// it in its own names; braces are fields only in a problem's own opening,
// never in the user's text after it.
TEST(ProblemMessages, AreSpelledByEachFrontEndAtItsEdge) {
  // One problem with its two spellings: what the command line prints and what a reader of the JSON
  // form sees.
  struct Case {
    experiment::Problem problem;
    const char* option;
    const char* json;
  };
  // The field supplies the opening unless the problem's text begins with a field in braces, as for
  // parameters.Q. An index such as schedule[3] is dropped in both forms, an unknown program gets
  // no opening, and {left} stays as it is because it names no field.
  const Case cases[] = {
      {{"sweeps", "-1 is too small: at least 0"}, "--sweeps: -1 is too small: at least 0", "sweeps: -1 is too small: at least 0"},
      {{"record_every", "0 is too small: at least 1"}, "--record-every: 0 is too small: at least 1",
       "record_every: 0 is too small: at least 1"},
      {{"parameters.K", "0 is out of range"}, "--set K: 0 is out of range", "parameters K: 0 is out of range"},
      {{"parameters.Q", "{parameters}: no Q"}, "--set: no Q", "parameters: no Q"},
      {{"start", "'{sweeps}: x' is not own"}, "--set start: '{sweeps}: x' is not own", "start: '{sweeps}: x' is not own"},
      {{"schedule[3]", "1:5:K: twice"}, "--change: 1:5:K: twice", "schedule: 1:5:K: twice"},
      {{"program", "unknown program 'x'"}, "unknown program 'x'", "unknown program 'x'"},
      {{"burn_in", "{record_every} 7 and {burn_in} 9: none {left}"}, "--record-every 7 and --burn-in 9: none {left}",
       "record_every 7 and burn_in 9: none {left}"},
      {{"lattice_threads", "{lattice_threads}"}, "--lattice-threads", "lattice_threads"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OptionMessage(c.problem), c.option) << c.problem.problem;
    EXPECT_EQ(experiment::JsonMessage(c.problem), c.json) << c.problem.problem;
  }
  // What Validate finds is named so.
  experiment::RunDescription d;
  d.program = "coordgame-a";
  d.sweeps = 10;
  // The first change is valid and the second lies past sweep 11, so the problem must carry index
  // 1. Counting from zero, that is the second entry.
  d.schedule = {{1, 3, "K", 0.3}, {1, 30, "K", 0.4}};
  EXPECT_EQ(experiment::Validate(d).problem,
            (experiment::Problem{"schedule[1]", "1:30:K: the sweep must be from 1 to 11 (a change takes effect before that sweep; 11 is after the last)"}));
  d.schedule.clear();
  // The faulty schedule has been cleared first. With both faults present the result would depend
  // on which check comes first, as one problem is reported at a time.
  d.Set(experiment::ParameterSetting::Value("K", -1));
  EXPECT_EQ(experiment::Validate(d).problem, (experiment::Problem{"parameters.K", "-1 is out of range: K must be above 0"}));
  // A description with a problem gives no plan, so a caller can test the plan alone to learn
  // whether the run may go ahead.
  EXPECT_FALSE(experiment::Validate(d).plan);
}

// L, the seed and the layout are parameters with the setup role: a schedule
// cannot change them, and the bounds every front end shows are the ones a
// run is held to.
TEST(SetupParameters, AreSetUpAtAStartWithinTheBoundsARunTakes) {
  for (const ProgramEntry& program : programs::Catalog()) {
    const auto setup = experiment::SetupParameters(program);
    for (const experiment::SetupParameter& parameter : setup) {
      const std::string name(parameter.info.name);
      // The lookup has to succeed before the role is read from it, hence ASSERT here and EXPECT on
      // the next line.
      ASSERT_NE(experiment::FindParameter(program, name), nullptr) << name;
      EXPECT_EQ(experiment::FindParameter(program, name)->role, ParameterRole::setup) << name;
      experiment::RunDescription d;
      d.program = std::string(program.name);
      d.sweeps = 3;
      // Start 1 and sweep 2 are a valid moment for a run of 3 sweeps, so the refusal can come from
      // nothing but the parameter's role.
      d.schedule = {{1, 2, name, 5}};
      EXPECT_EQ(experiment::Validate(d).problem,
                (experiment::Problem{"schedule[0]", "1:2:" + name + ": " + name +
                                                        " is set up at a Start; only live parameters change during a run"}))
          << program.name;
      // The schedule must go before the bounds are tried. Left in place, it would make each
      // description below invalid and the values at the bounds would look refused.
      d.schedule.clear();
      // The layout is given as text and has no least or most value to try, so the bounds check is
      // for whole-number parameters.
      if (!parameter.whole) continue;
      // Puts the value where a front end would, the seed in its own field and the rest among the
      // parameter settings, and returns whether Validate made a plan of it.
      const auto set = [&](std::int64_t value) {
        if (name == "seed") {
          d.seed = value;
        } else {
          d.Set(experiment::ParameterSetting::Value(name, double(value)));
        }
        return bool(experiment::Validate(d).plan);
      };
      // Both bounds are inclusive, so the check is made on each side of both: the bound itself
      // passes and its outer neighbour does not.
      EXPECT_TRUE(set(parameter.least)) << name;
      EXPECT_TRUE(set(parameter.most)) << name;
      EXPECT_FALSE(set(parameter.least - 1)) << name;
      EXPECT_FALSE(set(parameter.most + 1)) << name;
    }
    // The order is part of what callers rely on: the side comes first and the seed second, each
    // with the value a run has when nothing is set.
    EXPECT_EQ(setup[0].info.value, program.constants.latticeSide);
    EXPECT_EQ(setup[1].info.value, experiment::RunDescription{}.seed) << "a run's seed unless set";
    for (const ParameterInfo& own : program.parameters) {
      // The addresses are compared, not the contents: the lookup must return the program's own
      // entry and not a copy or a setup parameter of the same name.
      EXPECT_EQ(experiment::FindParameter(program, own.name), &own) << own.name;
    }
    EXPECT_EQ(experiment::FindParameter(program, "Q"), nullptr);
  }
}

// Beside --run a problem is named where it was given: a field an option set
// as that option, a field the file holds as the file's field; an option
// that replaces a faulty field of the file leaves nothing to refuse.
TEST_F(Experiments, AProblemBesideRunIsNamedWhereItWasGiven) {
  const auto write = [&](const char* name, const std::string& text) {
    QFile file(QString::fromStdString(Path(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
    return Path(name);
  };
  const std::string head = R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a")";
  struct Case {
    // The description as the file holds it, and the options given beside it. The expected wording
    // depends on which of the two supplied the faulty value.
    std::string json;
    std::vector<std::string> options;
    std::string message;  // the whole first line; empty: the run goes ahead
  };
  // In the first case sweeps is what changed, but burn_in 5 is the value that no longer fits and
  // it came from the file, so the file is named. In the second the option's own 200 exceeds the
  // default of 100 sweeps, and the option is named.
  const Case cases[] = {
      {head + R"(, "sweeps": 10, "burn_in": 5})", {"--sweeps", "2"}, "--run FILE: burn_in: 5 is too large: at most 2"},
      {head + R"(, "burn_in": 5})", {"--burn-in", "200"}, "--burn-in: 200 is too large: at most 100"},
      {head + R"(, "parameters": [{"name": "K", "value": 0}]})", {"--set", "K=0.5", "--save-run", Path("again.json")}, ""},
      {head + R"(, "parameters": [{"name": "K", "value": 0.5}]})", {"--set", "K=0"},
       "--set K: 0 is out of range: K must be above 0"},
      {head + R"(, "parameters": [{"name": "Q", "value": 1}]})", {"--set", "L=5"},
       "--run FILE: parameters: coordgame-a has no parameter 'Q'; its parameters are L, K, S, T, R, P"},
      {head + R"(, "schedule": [{"start": 1, "sweep": 500, "name": "K", "value": 0.3}]})", {"--change", "1:2:K=0.3", "--save-run", Path("again.json")}, ""},
      {head + R"(, "schedule": [{"start": 1, "sweep": 50, "name": "K", "value": 0.3}]})", {"--sweeps", "20"},
       "--run FILE: schedule: 1:50:K: the sweep must be from 1 to 21 (a change takes effect before that sweep; 21 is after the last)"},
      {head + R"(, "sweeps": 20, "record_every": 30})", {"--summary", Path("s.csv")},
       "--run FILE: sweeps 20 and record_every 30: the only sweep recorded is sweep 0, the layout before any "
       "update, so the summary would describe no play; record more often or run longer"},
      {head + R"(, "sweeps": 20})", {"--record-every", "30", "--summary", Path("s.csv")},
       "--sweeps 20 and --record-every 30: the only sweep recorded is sweep 0, the layout before any update, so "
       "the summary would describe no play; record more often or run longer"},
      {head + R"(, "until": "frozen"})", {"--seed", "7"},
       "--run FILE: until frozen: coordgame-a never freezes (only strict improvement can); use uniform"},
  };
  for (const Case& c : cases) {
    const std::string file = write("run.json", c.json);
    std::vector<std::string> arguments{"--run", file};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Result r = RunRunner(arguments);
    // An empty message marks a case where the option replaces the faulty field, such as K = 0 in
    // the file with --set K=0.5. Were the file validated before the options are applied, these
    // would be refused.
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.json << "\n" << r.err;
      continue;
    }
    std::string expected = c.message;
    // The path is in a temporary folder whose name is not known beforehand, so FILE stands for it
    // in the table of cases and is replaced here.
    if (const auto at = expected.find("FILE"); at != std::string::npos) expected.replace(at, 4, file);
    EXPECT_EQ(r.status, 2) << c.json;
    // The whole of stderr is compared, so a second message or a doubled opening would fail too,
    // which a search for a part would miss.
    EXPECT_EQ(r.err, "lattice-run: " + expected + "\n") << c.json;
  }
}

// Every sidecar re-runs its file byte for byte; a change to the value in
// force changes nothing, and a change at sweep 1 is the --set of its value.
// Whole numbers in the one grammar of every front end: a decimal whose
// value is whole, read exactly from its digits; the options and the JSON
// form take the same texts to the same description.
TEST(WholeNumbers, AreReadInOneGrammarByEveryFrontEnd) {
  const std::string tooLarge = "is too large: at most 9223372036854775807";
  struct Case {
    const char* text;
    // Either the number or the reason it was refused. Comparing the variants as a whole also
    // catches a value returned where a reason was due.
    std::variant<std::int64_t, std::string> read;
  };
  // Texts that stand for a whole number are accepted however they are written: 25930E-1 is 2593.
  // The value must be read from the digits, as going through a double would turn 9007199254740993
  // into 9007199254740992. A number too large gets a different reason from a text that is no whole
  // number.
  const Case cases[] = {
      {"2593", std::int64_t(2593)},
      {"2593.0", std::int64_t(2593)},
      {"2.593e3", std::int64_t(2593)},
      {"25930E-1", std::int64_t(2593)},
      {"+7", std::int64_t(7)},
      {"-3", std::int64_t(-3)},
      {"0.000e9", std::int64_t(0)},
      {"9007199254740993.0", std::int64_t(9007199254740993)},  // no double holds it
      {"9223372036854775807", std::int64_t(9223372036854775807)},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", tooLarge},
      {"1e19", tooLarge},
      {"1e400", tooLarge},
      {"99999999999999999999", tooLarge},
      {"2.5", "is not a whole number"},
      {"1e-1", "is not a whole number"},
      {"0x10", "is not a whole number"},
      {"", "is not a whole number"},
      {" 1", "is not a whole number"},
      {"1 ", "is not a whole number"},
      {"1e", "is not a whole number"},
      {"inf", "is not a whole number"},
      {"1,000", "is not a whole number"},
  };
  for (const Case& c : cases) EXPECT_EQ(experiment::ReadWhole(c.text), c.read) << c.text;
  // Numbers that arrive as doubles follow the same rules. 9223372036854775808.0 is 2^63, one more
  // than the largest 64-bit integer, and has to be refused before the conversion, which would be
  // undefined for it.
  EXPECT_EQ(experiment::WholeOfDouble(2593.0), (std::variant<std::int64_t, std::string>(std::int64_t(2593))));
  EXPECT_EQ(experiment::WholeOfDouble(-0.0), (std::variant<std::int64_t, std::string>(std::int64_t(0))));
  EXPECT_EQ(experiment::WholeOfDouble(9223372036854775808.0), (std::variant<std::int64_t, std::string>(tooLarge)));
  EXPECT_EQ(experiment::WholeOfDouble(0.5), (std::variant<std::int64_t, std::string>("is not a whole number")));

  // --seed TEXT, "seed": TEXT and "format_version": 1.0: one description.
  const std::string head = R"({"format": "lattice-games/run", "format_version": 1.0, "program": "coordgame-a", )";
  // The reference description. The other spellings must compare equal to it as values, which shows
  // that the text of a number is not kept for whole-number fields.
  const auto plain = experiment::DescriptionFromJson(head + R"("seed": 2593, "sweeps": 20})");
  ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(plain));
  for (const char* text : {"2593.0", "2.593e3", "25930e-1"}) {
    EXPECT_EQ(experiment::DescriptionFromJson(head + "\"seed\": " + text + R"(, "sweeps": 2.0e1})"), plain) << text;
    const std::vector<std::string> options{"coordgame-a", "--seed", text, "--sweeps", "2e1"};
    EXPECT_EQ(experiment::ReadWhole(text), experiment::ReadWhole("2593")) << text;
    std::ostringstream out, err;
    std::vector<std::string> save = options;
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.json").toStdString();
    save.insert(save.end(), {"--save-run", path});
    // The runner's main function is called within the test's process, with its output caught in
    // streams. Saving the description makes visible what the options were read as.
    ASSERT_EQ(LatticeRunMain(save, out, err), 0) << err.str();
    EXPECT_EQ(experiment::DescriptionFromJson(Read(path)), plain) << text;
  }
}

// A range keeps A, B and STEP as the decimals written, however spelled, and
// steps them exactly: from the text, from its JSON form and from a JSON file
// that spells the numbers its own way, the same setting and the same values.
TEST(Ranges, StepTheDecimalsAsWrittenFromTextAndFromJson) {
  // The same range in two spellings, the command line's and a JSON file's, with the decimals it
  // must step through. The JSON text is the middle part of an object, without name or braces.
  struct Case {
    const char* name;
    const char* text;
    const char* json;  // from, to and step as a JSON file might spell them
    std::vector<std::string> decimals;
  };
  const Case cases[] = {
      {"K", "0.1:0.3:0.1", R"("from": 0.1, "to": 0.30, "step": 1e-1)", {"0.1", "0.2", "0.3"}},
      {"K", "0.30:0.5:0.10", R"("from": 0.3, "to": 0.5, "step": 0.1)", {"0.3", "0.4", "0.5"}},
      {"S", "-0.25:0.25:0.25", R"("from": -2.5e-1, "to": 0.25, "step": 0.25)", {"-0.25", "0", "0.25"}},
      {"S", "-1:-0.8:0.1", R"("from": -1, "to": -0.8, "step": 0.1)", {"-1", "-0.9", "-0.8"}},
      {"K", "0.00001:0.00003:0.00001", R"("from": 1e-5, "to": 3e-5, "step": 1e-5)", {"0.00001", "0.00002", "0.00003"}},
      {"K", "100000:300000:100000", R"("from": 1e5, "to": 3e5, "step": 100000.0)", {"100000", "200000", "300000"}},
      {"K", "0.7:1.3:0.3", R"("from": 0.7, "to": 1.3, "step": 0.3)", {"0.7", "1", "1.3"}},
      {"L", "8:16:4", R"("from": 8, "to": 16.0, "step": 4)", {"8", "12", "16"}},
  };
  const std::string head = R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a", )";
  for (const Case& c : cases) {
    const auto parsed = experiment::ParseSetting(c.name, c.text, "");
    ASSERT_TRUE(std::holds_alternative<experiment::ParameterSetting>(parsed)) << std::get<std::string>(parsed);
    experiment::RunDescription d;
    d.program = "coordgame-a";
    d.Set(std::get<experiment::ParameterSetting>(parsed));

    // Writing the description and reading it back must give an equal one. A step written out as a
    // double with its rounding error would already differ here.
    const auto back = experiment::DescriptionFromJson(experiment::DescriptionJson(d));
    ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(back)) << std::get<std::string>(back);
    EXPECT_EQ(std::get<experiment::RunDescription>(back), d) << c.text;
    // Builds a complete description around the fragment. Its numbers are spelled differently, 0.30
    // or 1e-1 for instance, and still have to give the setting that came from the text.
    const auto spelled = experiment::DescriptionFromJson(head + R"("parameters": [{"name": ")" + c.name + "\", " +
                                                         c.json + "}]}");
    ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(spelled)) << std::get<std::string>(spelled);
    EXPECT_EQ(std::get<experiment::RunDescription>(spelled), d) << c.json;

    const experiment::Validated validated = experiment::Validate(d);
    ASSERT_TRUE(validated.plan) << validated.problem.field << ": " << validated.problem.problem;
    // One parameter was set, so its axis is the first.
    const experiment::Axis& axis = validated.plan->grid.Axes().at(0);
    EXPECT_EQ(axis.texts, c.decimals) << c.text;
    ASSERT_EQ(axis.values.size(), c.decimals.size()) << c.text;
    for (std::size_t k = 0; k < c.decimals.size(); ++k) {
      // Each value must be the double nearest to its decimal. Adding the step up in doubles would
      // miss that: 0.1 + 0.1 + 0.1 gives 0.30000000000000004, not 0.3, and the value would no
      // longer match its text.
      EXPECT_EQ(axis.values[k], std::strtod(c.decimals[k].c_str(), nullptr)) << c.text << " value " << k;
    }
  }

  // Coordgame-a with K set by the range `text`, validated.
  const auto validatedRange = [](const char* text) {
    const auto parsed = experiment::ParseSetting("K", text, "");
    EXPECT_TRUE(std::holds_alternative<experiment::ParameterSetting>(parsed)) << std::get<std::string>(parsed);
    experiment::RunDescription d;
    d.program = "coordgame-a";
    if (const auto* setting = std::get_if<experiment::ParameterSetting>(&parsed)) d.Set(*setting);
    return experiment::Validate(d);
  };
  // A range whose ends pass but whose values need more than 17 digits, or
  // that has too many values, is refused with the value or the count, never
  // stepped with a wrapped integer.
  const struct {
    const char* text;
    const char* problem;
  } refused[] = {
      {"1000000000000000:1000000000000000.5:0.01", "1000000000000000.01 (a value of A:B:STEP) takes more than 17 digits"},
      {"-1000000000000000.5:-1000000000000000:0.01",
       "-1000000000000000.49 (a value of A:B:STEP) takes more than 17 digits"},
      {"0:100000:0.5", "too many values: at most 100000"},
  };
  // The ends of the first range have 16 and 17 digits, but its second value, 1000000000000000.01,
  // has 18. The third range would hold 200001 values, twice the limit and one more.
  for (const auto& c : refused) {
    EXPECT_EQ(validatedRange(c.text).problem, (experiment::Problem{"parameters.K", c.problem})) << c.text;
  }
  // Values whose common scale takes more than 64 bits are stepped exactly:
  // 10^16 at the scale of 10^-16 is 10^32.
  const struct {
    const char* text;
    std::vector<std::string> decimals;
  } wide[] = {
      {"10000000000000000:10000000000000000:0.0000000000000001", {"10000000000000000"}},
      {"9007199254740990:9007199254740992:1", {"9007199254740990", "9007199254740991", "9007199254740992"}},
  };
  // The first range has equal ends and so a single value, whatever the step. The second reaches
  // 9007199254740992 = 2^53, and its three neighbours must stay distinct.
  for (const auto& c : wide) {
    const experiment::Validated validated = validatedRange(c.text);
    ASSERT_TRUE(validated.plan) << validated.problem.problem;
    EXPECT_EQ(validated.plan->grid.Axes().at(0).texts, c.decimals) << c.text;
  }

  // A JSON number whose shortest decimal is longer than a range steps in
  // is refused where it is read, naming its field.
  const auto tiny = experiment::DescriptionFromJson(
      head + R"("parameters": [{"name": "K", "from": 1e-20, "to": 1, "step": 0.5}]})");
  ASSERT_TRUE(std::holds_alternative<std::string>(tiny));
  EXPECT_NE(std::get<std::string>(tiny).find("parameters[0].from: 1e-20 is not a decimal of at most 17 digits"),
            std::string::npos)
      << std::get<std::string>(tiny);
}

// A value a front end sets is checked in one place, its problem named by
// its field for the front end to open in its own words.
TEST(ParameterValues, AreCheckedWithTheirFieldAndProblem) {
  // An absent problem means that the value is accepted. The value is a double even for L, so 10.5
  // can be handed in and has to be refused as not whole.
  struct Case {
    const char* name;
    double value;
    std::optional<experiment::Problem> problem;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"K", 0.5, std::nullopt},
      {"S", -3, std::nullopt},
      {"L", 64, std::nullopt},
      {"K", 0, experiment::Problem{"parameters.K", "0 is out of range: K must be above 0"}},
      {"K", inf, experiment::Problem{"parameters.K", "'inf' is not a finite number"}},
      {"L", 10.5, experiment::Problem{"parameters.L", "'10.5' is not a whole number"}},
      {"L", 3, experiment::Problem{"parameters.L", "3 is too small: at least 4"}},
      {"L", 9000, experiment::Problem{"parameters.L", "9000 is too large: at most 8192"}},
  };
  const ProgramEntry* program = programs::FindProgram("coordgame-a");
  ASSERT_NE(program, nullptr);
  for (const Case& c : cases) {
    // The optionals are compared as a whole: an accepted value must give no problem at all, and a
    // refused one the exact field and text.
    EXPECT_EQ(experiment::CheckParameterValue(*program, c.name, c.value), c.problem) << c.name << " " << c.value;
  }
}

// Input that is ambiguous (a key twice, two values of one parameter at one
// moment), unbounded (a device without end, a giant field) or beyond every
// range (1e400) is refused with its reason and exit 2, in the runner and in
// merge; nothing is aborted and nothing written.
TEST_F(Experiments, AmbiguousUnboundedAndOutOfRangeInputIsRefused) {
  const auto write = [&](const char* name, const std::string& text) {
    QFile file(QString::fromStdString(Path(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
    return Path(name);
  };
  const std::string head = R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a")";
  // Two values of K for start 1, sweep 5. Neither can be preferred without a silent choice, so the
  // description has to be refused; the text is used both in a run description and inside a
  // sidecar.
  const std::string twice = R"(, "sweeps": 10, "schedule": [{"start": 1, "sweep": 5, "name": "K", "value": 0.3},
                                                         {"start": 1, "sweep": 5, "name": "K", "value": 0.4}])";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // 17 MiB of text, past the 16 MiB a file may have. The next one holds 1 MiB, which passes that
  // limit and meets the one for a single field, 65536 bytes.
  const std::string giant = head + R"(, "start": ")" + std::string(17 << 20, 'a') + "\"}";
  const std::string longText = head + R"(, "start": ")" + std::string(1 << 20, 'a') + "\"}";
  // The device /dev/zero reports no useful size and never ends, so the limit has to be applied
  // while reading. 1e400 is valid JSON but has no finite double, and f.json wraps the run in a
  // sidecar, whose schedule must be held to the same rules.
  const Case cases[] = {
      {{"--run", write("a.json", head + R"(, "program": "coordgame-b"})")},
       R"(the field "program" is given twice in one object)"},
      {{"--run", write("b.json", head + R"(, "parameters": [{"name": "K", "value": 0.3, "value": 0.4}]})")},
       R"(the field "value" is given twice in one object)"},
      {{"--run", write("c.json", head + R"(, "seed": 1e400})")}, "holds a number beyond the range of a double"},
      {{"--run", write("d.json", head + R"(, "task": {"index": 0, "count": 0}})")},
       "task: count 0 is too small: at least 1"},
      {{"--run", write("e.json", head + twice + "}")},
       "schedule: 1:5:K: K is changed twice at this moment (to 0.3 and to 0.4); give one value"},
      {{"--run", write("f.json", R"({"format": "lattice-games/sidecar", "run": )" + head + twice + "}}")},
       "schedule: 1:5:K: K is changed twice at this moment"},
      {{"--run", write("g.json", R"({"format_version": 1, "program": "coordgame-a"})")},
       R"(not a run description: it has no format (a run description's is "lattice-games/run"))"},
      {{"--run", write("h.json", head + R"(, "replicates": 18446744073709551617})")},
       "is too large: at most 9223372036854775807"},
      {{"--run", "/dev/zero"}, "--run /dev/zero: larger than 16 MiB"},
      {{"--run", write("i.json", giant)}, "larger than 16 MiB"},
      {{"--run", write("j.json", longText)}, R"(holds a text longer than any field takes (at most 65536 bytes): "aaa)"},
      {{"coordgame-a", "--task", "0/0"}, "--task: N must be from 1 to 1000000"},
      {{"coordgame-a", "--change", "1:99999999999999999999:K=0.5"},
       "--change: '1:99999999999999999999:K=0.5': SWEEP '99999999999999999999' is too large"},
      {{"coordgame-a", "--change", "1:2:start=all:C"},
       "--change: 1:2:start: start is set up at a Start; only live parameters change during a run"},
      {{"coordgame-a", "--sweeps", "10", "--change", "1:2:K=0.3", "--change", "1:2:K=0.4"},
       "--change: 1:2:K: K is changed twice at this moment (to 0.3 and to 0.4)"},
      {{"coordgame-a", "--sweeps", "2000", "--record-every", "3000"},
       "--sweeps 2000 and --record-every 3000: the only sweep recorded is sweep 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // A summary is asked for in each case, so there is an output whose absence can be checked. It
    // also matters to the last case, where sweep 0 alone would be recorded.
    arguments.insert(arguments.end(), {"--summary", Path("s.csv")});
    const Result r = RunRunner(arguments);
    EXPECT_EQ(r.status, 2) << c.message;
    // The failure text is cut to 300 bytes because a message about the large inputs might repeat
    // much of them.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err.substr(0, 300);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("s.csv")))) << c.message;
  }

  // Changes of one moment to two parameters keep their listed order, and
  // both are in force from that sweep on.
  const Result both = RunRunner({"coordgame-a", "--set", "L=4", "--sweeps", "3", "--change", "1:2:S=-0.2",
                                 "--change", "1:2:K=0.3", "--table", Path("t.csv")});
  ASSERT_EQ(both.status, 0) << both.err;
  const auto table = Csv(Read(Path("t.csv")));
  ASSERT_EQ(table.size(), 5u);
  // Columns 2 and 3 are K and S. Row 2 is sweep 1 and shows the program's defaults; row 3 is sweep
  // 2, the first one played under both changes.
  EXPECT_EQ((std::vector<std::string>{table[2][2], table[2][3]}), (std::vector<std::string>{"0.2", "-0.5"}))
      << "sweep 1, before the changes";
  EXPECT_EQ((std::vector<std::string>{table[3][2], table[3][3]}), (std::vector<std::string>{"0.3", "-0.2"}));

  // A shard's sidecar with a number beyond the doubles or a key twice, or
  // none at all: merge says which and why, exit 2, nothing written.
  const std::vector<std::string> run{"coordgame-a", "--set", "L=4", "--replicates", "2", "--sweeps", "2"};
  for (const char* task : {"1/2", "2/2"}) {
    std::vector<std::string> shard = run;
    // The first character of the task tells the two shards apart: 1/2 goes to a.csv and 2/2 to
    // b.csv.
    shard.insert(shard.end(), {"--task", task, "--table", Path(task[0] == '1' ? "a.csv" : "b.csv")});
    ASSERT_EQ(RunRunner(shard).status, 0);
  }
  const std::string sidecar = Read(Path("b.csv.json"));
  const auto elapsed = sidecar.find("\"elapsed_seconds\": ");
  ASSERT_NE(elapsed, std::string::npos);
  // Finds where the number begins and, at the next comma, line end or brace, where it stops. The
  // edit then replaces that number alone and leaves the rest of the sidecar valid.
  const auto number = elapsed + std::string("\"elapsed_seconds\": ").size();
  const auto end = sidecar.find_first_of(",\n}", number);
  // The same struct is reused for its message; the arguments stay empty because all three merges
  // are run with the same ones.
  const Case merges[] = {
      {{}, "b.csv.json: holds a number beyond the range of a double"},
      {{}, R"(b.csv.json: the field "kind" is given twice in one object)"},
      {{}, "b.csv.json: cannot read: No such file or directory (the sidecar of"},
  };
  // Runs parallel to the messages above, index by index. The second puts another "kind" in front
  // of the first field, and the empty string stands for deleting the sidecar.
  const std::string edits[] = {sidecar.substr(0, number) + "1e400" + sidecar.substr(end),
                               "{\"kind\": \"table\", " + sidecar.substr(sidecar.find('{') + 1), ""};
  for (std::size_t k = 0; k < std::size(merges); ++k) {
    if (edits[k].empty()) {
      QFile::remove(QString::fromStdString(Path("b.csv.json")));
    } else {
      write("b.csv.json", edits[k]);
    }
    const Result r = RunRunner({"merge", Path("m.csv"), Path("a.csv"), Path("b.csv")});
    EXPECT_EQ(r.status, 2) << merges[k].message;
    EXPECT_NE(r.err.find(merges[k].message), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("m.csv"))));
  }
  // The intact sidecar has to be back before the last merge, so that the folder that does not
  // exist is the one reason left to fail.
  write("b.csv.json", sidecar);
  const Result unwritable = RunRunner({"merge", Path("no/such/m.csv"), Path("a.csv"), Path("b.csv")});
  // Status 1 is for an output that cannot be written, as opposed to 2 for input that is refused.
  // The check after it makes sure the command's name is put before the message just once.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err.find("merge: merge:"), std::string::npos) << unwritable.err;
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// The runner goes past the windows' pass limit: its Starts sweep as many
// times as asked, and the lattice is the one sweeping directly gives.
TEST_F(Experiments, RunsGoPastTheWindowsPassLimit) {
  // One sweep more than the windows allow, so a limit left in force would end each Start one sweep
  // early and show in the last recorded sweep.
  const std::int64_t sweeps = std::int64_t(passLimit) + 1;
  const Result r = RunRunner({"coordgame-a", "--set", "L=4", "--sweeps", std::to_string(sweeps), "--starts", "2",
                              "--record-every", std::to_string(sweeps), "--table", Path("t.csv"), "--dump",
                              Path("last.dump")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto table = Csv(Read(Path("t.csv")));
  // The recording period equals the number of sweeps, so each Start leaves two rows: four rows and
  // the header.
  ASSERT_EQ(table.size(), 5u) << "sweep 0 and the last of each Start";
  for (std::size_t row = 1; row < 5; ++row) {
    // Columns 9 and 10 are the start and the sweep. Rows 1 and 2 belong to Start 1, rows 3 and 4
    // to Start 2, and the odd rows are the layouts at sweep 0.
    EXPECT_EQ(table[row][9], row < 3 ? "1" : "2");
    EXPECT_EQ(table[row][10], row % 2 ? "0" : std::to_string(sweeps));
  }

  experiment::RunDescription d;
  d.program = "coordgame-a";
  d.parameters.push_back(experiment::ParameterSetting::Value("L", 4));
  const auto checked = experiment::Validate(d);
  ASSERT_TRUE(checked.plan) << checked.problem.problem;
  SilentHost host;
  const auto simulation = checked.plan->program.Create(host, checked.plan->grid.PointAt(0).settings);
  // Seeded once, ahead of both Starts. The second layout goes on from where the first Start left
  // the random sequence, so seeding again inside the loop would give another lattice than the
  // runner's.
  simulation->SetSeed(startSeed);
  for (int start = 0; start < 2; ++start) {
    simulation->LayOut();
    simulation->Sweeps(sweeps);
  }
  const std::string dump = Read(Path("last.dump"));
  // The dump is 4 * 4 codes at one byte each and nothing else, unlike the .npy form with its
  // header. The codes are 16-bit in memory, so both sides are widened to int for the comparison.
  ASSERT_EQ(dump.size(), 16u);
  for (std::size_t k = 0; k < dump.size(); ++k) EXPECT_EQ(int(dump[k]), int(simulation->CodeData()[k])) << k;
}

TEST_F(Experiments, SidecarsRerunTheirFilesAndChangesKeepTheirPromises) {
  // Two Starts, a change in each, a burn-in and two points, so that the sidecar has a schedule and
  // more to hand on than plain parameter values.
  const std::vector<std::string> run{"coordgame-c", "--set", "L=11", "--set", "K=0.3,0.7", "--replicates", "3",
                                     "--sweeps", "8", "--record-every", "2", "--burn-in", "2", "--starts", "2",
                                     "--change", "1:5:K=0.9", "--change", "2:3:S=-0.2"};
  std::vector<std::string> first = run;
  first.insert(first.end(), {"--table", Path("t.csv"), "--summary", Path("s.csv")});
  ASSERT_EQ(RunRunner(first).status, 0);
  for (const char* file : {"t.csv", "s.csv"}) {
    const std::string again = Path((std::string("again-") + file).c_str());
    // A sidecar is accepted by --run like a description. The first run wrote both files at once,
    // and each is made again here on its own, so neither output may depend on the other being
    // asked for.
    const Result r = RunRunner({"--run", Path(file) + ".json", file[0] == 't' ? "--table" : "--summary", again});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(again), Read(Path(file))) << file;
  }
  const auto summary = Csv(Read(Path("s.csv")));
  // A schedule adds columns after the parameters: the phase, then the start and the sweep at which
  // it begins. Row 3 is point 1 in its third phase, which begins at Start 2, sweep 3.
  ASSERT_EQ(summary.front()[7], "phase");
  // Two points, each in three phases: K as set, K = 0.9, then S = -0.2 too.
  ASSERT_EQ(summary.size(), 1u + 2 * 3);
  EXPECT_EQ(summary[2][2], "0.9");
  EXPECT_EQ(summary[3][3], "-0.2");
  EXPECT_EQ(summary[3][8], "2");
  EXPECT_EQ(summary[3][9], "3");

  const std::vector<std::string> plain{"hawkdove-logit", "--set", "L=10", "--sweeps", "6", "--replicates", "2",
                                       "--burn-in", "1"};
  // Runs with both outputs and returns their texts joined, so that two runs can be compared in one
  // step. The tag keeps the files of different runs apart.
  const auto outputs = [&](std::vector<std::string> arguments, const char* tag) {
    const std::string t = Path((std::string(tag) + "-t.csv").c_str()), s = Path((std::string(tag) + "-s.csv").c_str());
    arguments.insert(arguments.end(), {"--table", t, "--summary", s});
    EXPECT_EQ(RunRunner(arguments).status, 0) << tag;
    return Read(t) + Read(s);
  };
  std::vector<std::string> noOp = plain;
  // These repeat the program's own K and T. The change must neither take a draw nor open a phase,
  // or the table or the summary would differ from those of the run without it.
  noOp.insert(noOp.end(), {"--change", "1:3:K=0.2", "--change", "1:4:T=1.5"});
  EXPECT_EQ(outputs(noOp, "noop"), outputs(plain, "plain")) << "a change to the value in force changes nothing";
  std::vector<std::string> atOne = plain, set = plain;
  atOne.insert(atOne.end(), {"--change", "1:1:K=0.4"});
  set.insert(set.end(), {"--set", "K=0.4"});
  const std::string viaChange = outputs(atOne, "one"), viaSet = outputs(set, "set");
  EXPECT_EQ(viaChange.substr(0, viaChange.find("point,L")), viaSet.substr(0, viaSet.find("point,L")))
      << "the same table";
}

// Each sidecar proves its shard (size, SHA-256, rows): a shard damaged in
// any way is refused before anything is merged, with exit 2 and nothing
// written; so is an output that names an input or another output.
TEST_F(Experiments, MergeRefusesDamagedShardsAndOutputsOntoItsInputs) {
  const std::vector<std::string> run{"paircoord4", "--set", "L=6", "--set", "K=0.5,0.9", "--replicates", "2",
                                     "--sweeps", "3"};
  std::vector<std::string> whole = run;
  whole.insert(whole.end(), {"--table", Path("whole.csv")});
  ASSERT_EQ(RunRunner(whole).status, 0);
  for (const char* task : {"1/2", "2/2"}) {
    std::vector<std::string> shard = run;
    shard.insert(shard.end(), {"--task", task, "--table", Path(task[0] == '1' ? "a.csv" : "b.csv")});
    ASSERT_EQ(RunRunner(shard).status, 0);
  }
  const Result merged = RunRunner({"merge", Path("merged.csv"), Path("a.csv"), Path("b.csv")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(Read(Path("merged.csv")), Read(Path("whole.csv")));
  const auto mergedSidecar = nlohmann::json::parse(Read(Path("merged.csv.json")));
  // The run described must be the whole one, without the shard it was put together from; then the
  // merged file can be run again like the table of a single run.
  EXPECT_EQ(mergedSidecar["run"], nlohmann::json::parse(Read(Path("whole.csv.json")))["run"])
      << "the merged table's sidecar describes the whole run";
  EXPECT_EQ(mergedSidecar["sha256"], nlohmann::json::parse(Read(Path("whole.csv.json")))["sha256"]);

  const std::string good = Read(Path("b.csv"));
  const auto lines = Csv(good);
  // The inverse of Csv for tables without empty last cells: it joins with commas and ends each row
  // with a line feed, so an unchanged table comes out byte for byte as it was.
  const auto text = [](const std::vector<std::vector<std::string>>& rows) {
    std::string t;
    for (const auto& cells : rows) {
      for (std::size_t k = 0; k < cells.size(); ++k) t += (k ? "," : "") + cells[k];
      t += "\n";
    }
    return t;
  };
  auto swappedColumns = lines, swappedRows = lines, duplicated = lines, shortRow = lines;
  for (auto& cells : swappedColumns) std::swap(cells.front(), cells.back());
  // Swaps the rows of sweeps 0 and 1 of task 2. Each row stays valid by itself, so the fault can
  // be found by their sequence alone; the duplicated row made next is of the same kind.
  std::swap(swappedRows[1], swappedRows[2]);
  duplicated.insert(duplicated.begin() + 2, duplicated[1]);
  shortRow[2].pop_back();
  // One cell of line 6 (point 2, K = 0.9, replicate 2, sweep 0) edited.
  const auto edited = [&](std::size_t column, const std::string& cell) {
    auto rows = lines;
    rows[5][column] = cell;
    return text(rows);
  };
  struct Case {
    const char* what;
    std::string table;
  };
  // The densities are in columns 7 to 10, then interface, payoff and order. With 36 sites a
  // density must be k/36: 0.3 gives 10.8 sites, which is no count, and 0.5 in place of 0.25 is 18
  // sites for 9, which brings the total to 45.
  const Case cases[] = {
      {"K of the other point", edited(2, "0.5")},
      {"another L", edited(1, "8")},
      {"the seed of another replicate", edited(4, "2593")},
      {"a density of 1.5", edited(7, "1.5")},
      {"a density of -0.5", edited(7, "-0.5")},
      {"a density of nan", edited(7, "nan")},
      {"a NUL byte", edited(7, lines[5][7] + std::string(1, '\0'))},
      {"a leading space", edited(12, " " + lines[5][12])},
      {"a leading zero", edited(0, "02")},
      {"an exponent", edited(10, "2.5e-1")},
      {"a density of no count", edited(10, "0.3")},
      {"densities of too many sites", edited(10, "0.5")},
      {"an interface of no count", edited(11, "0.7")},
      {"an order of other densities", edited(13, "0.2")},
      {"last rows cut", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"cut mid-number", good.substr(0, good.size() - 4)},
      {"a row cut short", text(shortRow)},
      {"a row duplicated", text(duplicated)},
      {"rows reordered", text(swappedRows)},
      {"columns reordered", text(swappedColumns)},
      {"a cell not a number", good.substr(0, good.size() - 2) + "x\n"},
      {"CR LF line ends", QString::fromStdString(good).replace("\n", "\r\n").toStdString()},
  };
  const std::string goodSidecar = Read(Path("b.csv.json"));
  const auto write = [](const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
  };
  // The same damage once more with a sidecar that proves it (forged, or
  // written by another tool): each is then found by reading the rows.
  const auto reprove = [&](const std::string& table) {
    auto sidecar = nlohmann::json::parse(goodSidecar);
    Sha256 digest;
    digest.Add(table.data(), table.size());
    sidecar["sha256"] = digest.Hex();
    sidecar["bytes"] = table.size();
    sidecar["rows"] = std::count(table.begin(), table.end(), '\n') - 1;
    write(Path("b.csv.json"), sidecar.dump());
  };
  // Expected finds by the name of the case, with line and column where a cell is at fault. An
  // empty text marks damage that is none once the rows are read, as with columns in another order.
  const std::map<std::string, std::string> foundInTheRows{
      {"K of the other point", "b.csv line 6: column 'K' holds '0.5': point 2 of this run has K = 0.9"},
      {"another L", "b.csv line 6: column 'L' holds '8': point 2 of this run has L = 6"},
      {"the seed of another replicate", "b.csv line 6: column 'seed' holds '2593': replicate 2 of this run has seed 2594"},
      {"a density of 1.5", "b.csv line 6: column '1 (pair)' holds '1.5': a density is from 0 to 1"},
      {"a density of -0.5", "b.csv line 6: column '1 (pair)' holds '-0.5': a density is from 0 to 1"},
      {"a density of nan", "b.csv line 6: column '1 (pair)' holds 'nan': a density is from 0 to 1"},
      {"a NUL byte", "b.csv line 6: '" + lines[5][7] + "\\x00' is not a number"},
      {"a leading space", "b.csv line 6: column 'payoff' holds ' 0': not a number as the run writes it"},
      {"a leading zero", "b.csv line 6: column 'point' holds '02': the run writes it '2'"},
      {"an exponent", "b.csv line 6: column '4 (neutral)' holds '2.5e-1': not a number as the run writes it"},
      {"a density of no count", "b.csv line 6: column '4 (neutral)' holds '0.3': not a whole count of sites over L^2 = 36"},
      {"densities of too many sites", "b.csv line 6: the densities count 45 sites, not L^2 = 36"},
      {"an interface of no count",
       "b.csv line 6: column 'interface' holds '0.7': not a whole count of bonds over 2 L^2"},
      {"an order of other densities",
       "b.csv line 6: column 'order' holds '0.2': the densities make it " + lines[5][13]},
      {"last rows cut", "task 4 in shard 2/2 ends at start 1, sweep 2, before its last recorded sweep: rows are missing"},
      {"cut mid-number", "b.csv line 9: the row has no line end: the file is cut short"},
      {"a row cut short", "b.csv line 3: 13 cells, not 14"},
      {"a row duplicated", "b.csv line 3: start 1, sweep 0 is not the next recorded sweep of task 2"},
      {"rows reordered", "b.csv line 2: start 1, sweep 1 is not the next recorded sweep of task 2"},
      {"a cell not a number",
       "b.csv line 9: '" + lines.back().back().substr(0, lines.back().back().size() - 1) + "x' is not a number"},
      {"columns reordered", ""},
      {"CR LF line ends", "b.csv: its lines end in CR LF, which lattice-run never writes"},
  };
  for (const Case& c : cases) {
    // First with the old sidecar, where the digest gives the damage away whatever it is, then with
    // a matching one, where the content of the rows has to.
    for (const bool proven : {false, true}) {
      write(Path("b.csv"), c.table);
      if (proven) reprove(c.table);
      const Result r = RunRunner({"merge", "--summary", Path("bad-s.csv"), Path("bad.csv"), Path("a.csv"), Path("b.csv")});
      // Put back before the result is judged, because reprove has overwritten it and the next
      // unproven case needs the sidecar of the good table.
      write(Path("b.csv.json"), goodSidecar);
      if (!proven) {
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.err.find("b.csv: is not the file its sidecar describes"), std::string::npos) << c.what << "\n" << r.err;
      } else {
        const std::string& found = foundInTheRows.at(c.what);
        if (found.empty()) {
          // Cells are read by column name, so the reordered shard merges and the output is again
          // in the order of the whole run.
          EXPECT_EQ(r.status, 0) << c.what << ": read by column name\n" << r.err;
          EXPECT_EQ(Read(Path("bad.csv")), Read(Path("whole.csv"))) << c.what;
          // The outputs of this successful merge have to go, or the checks that nothing was
          // written would fail for the cases that follow.
          QFile::remove(QString::fromStdString(Path("bad.csv")));
          QFile::remove(QString::fromStdString(Path("bad-s.csv")));
          continue;
        }
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.err.find(found), std::string::npos) << c.what << "\n" << r.err;
      }
      EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("bad.csv")))) << c.what;
      EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("bad-s.csv")))) << c.what;
    }
  }
  write(Path("b.csv"), good);

  // Outputs onto inputs, or onto each other, with their sidecars.
  const std::string a = Path("a.csv"), b = Path("b.csv"), m = Path("m.csv");
  const std::string before = Read(a);
  // Sidecars count as outputs and as inputs: a.csv.json belongs to a shard, and m.csv.json is what
  // the merged table itself will write. Each of these would overwrite a file that the same command
  // reads or writes.
  const std::vector<std::vector<std::string>> collisions = {
      {"merge", "--summary", m, m, a, b},
      {"merge", a + ".json", a, b},
      {"merge", a, a, b},
      {"merge", "--summary", a, m, a, b},
      {"merge", "--summary", m + ".json", m, a, b},
  };
  for (const auto& arguments : collisions) {
    const Result r = RunRunner(arguments);
    EXPECT_EQ(r.status, 2) << arguments[1];
    EXPECT_NE(r.err.find("name the same file"), std::string::npos) << r.err;
  }
  // The input's bytes are compared with the copy taken beforehand, since a refusal that came after
  // opening the output would already have emptied the file.
  EXPECT_EQ(Read(a), before) << "no shard is touched";
}

// More shards than the process may hold open files: merge opens a few at a
// time. A shard that cannot be opened or read is named with the reason.
TEST_F(Experiments, ManyShardsMergeWithinTheLimitOfOpenFiles) {
  // More than the 1024 files the merge is allowed below, so holding all shards open at once could
  // not work.
  constexpr int shards = 1100;
  // One point with 1100 replicates is 1100 tasks, one to a shard. The side of 4 and the single
  // sweep keep so many runs short.
  const std::vector<std::string> run{"coordgame-a", "--set", "L=4", "--replicates", std::to_string(shards),
                                     "--sweeps", "1"};
  std::vector<std::string> whole = run;
  whole.insert(whole.end(), {"--table", Path("whole.csv")});
  ASSERT_EQ(RunRunner(whole).status, 0);
  QStringList merge{"merge", QString::fromStdString(Path("merged.csv"))};
  for (int i = 1; i <= shards; ++i) {
    const std::string shard = dir.filePath(QStringLiteral("s%1.csv").arg(i)).toStdString();
    std::vector<std::string> arguments = run;
    arguments.insert(arguments.end(), {"--task", std::to_string(i) + "/" + std::to_string(shards), "--table", shard});
    ASSERT_EQ(RunRunner(arguments).status, 0) << i;
    merge << QString::fromStdString(shard);
  }
  const auto mergeWithin = [](const QStringList& arguments, rlim_t files) {
    QProcess process;
    // The limit is set in the child, between fork and exec, so it binds the merge and leaves the
    // test's own process as it was. Just system calls are made there, and exit code 125 tells a
    // limit that could not be set from a failure of the merge.
    process.setChildProcessModifier([files] {
      const rlimit limit{files, files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    });
    process.start(LATTICE_RUN, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return std::pair{process.exitCode(), process.readAllStandardError().toStdString()};
  };
  const auto [status, error] = mergeWithin(merge, 1024);
  ASSERT_EQ(status, 0) << error;
  EXPECT_EQ(Read(Path("merged.csv")), Read(Path("whole.csv")));

  // A folder where shard 2 should be, with shard 2's sidecar beside it.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
  // The list starts with the command and the output, so shard 1 is at index 2 and shard 2 at index
  // 3. With its sidecar copied beside the folder, the shard is identified correctly and the fault
  // comes from reading the table.
  ASSERT_TRUE(QFile::copy(merge[3] + ".json", dir.filePath("folder.csv.json")));
  merge[3] = dir.filePath("folder.csv");
  // A shard that cannot be read is a bad argument, as every other.
  const auto [folderStatus, folderError] = mergeWithin(merge, 1024);
  EXPECT_EQ(folderStatus, 2);
  EXPECT_NE(folderError.find("folder.csv: cannot read: Is a directory"), std::string::npos) << folderError;
}

// Two outputs, or an output and another's sidecar, that are one file.
TEST_F(Experiments, AnOutputNamedLikeAnothersSidecarIsRefused) {
  // Neither output is named twice here. The clash is with a.csv.json, which the table would write
  // as its sidecar, so the derived names have to be compared as well.
  const Result r = RunRunner({"coordgame-a", "--sweeps", "1", "--table", Path("a.csv"), "--summary", Path("a.csv.json")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--table's sidecar"), std::string::npos) << r.err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("a.csv"))));
}

// Guards that stop a run before it starts: an empty summary, a grid whose
// points overflow, a 1/1 shard that merges like any other.
TEST_F(Experiments, RunsThatWouldBeSilentlyWrongAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // In the first case sweeps 0, 3, 6 and 9 are recorded and the burn-in starts at 10, which leaves
  // nothing. In the second, four axes of 65536 values are 2^64 points, a product that wraps to 0
  // in 64 bits and would pass a check made after multiplying.
  const Case cases[] = {
      {{"coordgame-a", "--sweeps", "10", "--burn-in", "10", "--record-every", "3", "--summary", Path("s.csv")},
       "no sweep is recorded from sweep 10 to 10, so the summary would be empty"},
      {{"coordgame-a", "--set", "K=1:65536:1", "--set", "S=1:65536:1", "--set", "T=1:65536:1", "--set", "R=1:65536:1"},
       "are too many tasks: at most 100000000"},
      {{"coordgame-a", "--set", "S=0:230079197716545:0.0000000000000001"}, "too many values: at most 100000"},
      {{"coordgame-a", "--set", "K=0x10"}, "'0x10' is not a finite decimal number"},
      {{"coordgame-a", "--set", "K=0.2,0.3", "--change", "1:5:S=-0.2", "--plot", Path("p.png")},
       "with this --change the summary has a row per phase"},
      {{"coordgame-a", "--set", "K=0.1:20:9.0000000000000001"}, "has more digits than a double keeps"},
  };
  for (const Case& c : cases) {
    const Result r = RunRunner(c.arguments);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Decimals in any spelling are numbers, written as the shortest decimal.
  ASSERT_EQ(RunRunner({"coordgame-a", "--set", "L=4", "--sweeps", "0", "--set", "K=.5,5.,+0.5,00.4,5e-1",
                       "--table", Path("t.csv")}).status, 0);
  const auto table = Csv(Read(Path("t.csv")));
  // The value 0.5 comes three times under different spellings and keeps its three points: equal
  // values in a list are not merged.
  EXPECT_EQ((std::vector<std::string>{table[1][2], table[2][2], table[3][2], table[4][2], table[5][2]}),
            (std::vector<std::string>{"0.5", "5", "0.5", "0.4", "0.5"}));
  EXPECT_EQ(nlohmann::json::parse(Read(Path("t.csv.json")))["parameters"]["K"], nlohmann::json::parse("[0.5, 5.0, 0.5, 0.4, 0.5]"));

  ASSERT_EQ(RunRunner({"coordgame-a", "--set", "L=4", "--sweeps", "1", "--task", "1/1", "--table", Path("one.csv")}).status, 0);
  // A single shard that is the whole run goes through the same path as many and must come out
  // unchanged.
  const Result merged = RunRunner({"merge", Path("merged.csv"), Path("one.csv")});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(Read(Path("merged.csv")), Read(Path("one.csv")));
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// A lattice typed in by hand, as the observables see it.
class HandLattice final : public Simulation {
 public:
  // The codes are expected in row order, side * side of them with site (i, j) at i * side + j. The
  // constructor takes them as they are and does not compare the count with the side.
  HandLattice(int side, std::vector<std::int16_t> codes, int strategies = 2)
      : side_(side), strategies_(strategies), codes_(std::move(codes)) {}
  // The overrides that would start, sweep or set something are empty: the lattice is fixed once it
  // is built, and the observables read it through the side, the codes and the payoffs.
  void StartClick() override {}
  void LayOut() override {}
  void Sweeps(std::int64_t) override {}
  void SetParameterValues(std::span<const double>) override {}
  void SetLatticeThreads(int) override {}
  int LatticeThreads() const override { return 1; }
  std::uint32_t DrawCounter() const override { return 0; }
  std::uint64_t DrawsMade() const override { return 0; }
  int LatticeSide() const override { return side_; }
  int StrategyCount() const override { return strategies_; }
  // No wrapping is done here, so i and j must already be within the side; callers that look at
  // neighbours take them modulo the side first.
  std::int16_t Code(int i, int j) const override { return codes_[std::size_t(i * side_ + j)]; }
  void CountCodes(std::span<std::int64_t>) const override {}
  const std::uint32_t* ViewPixels() const override { return nullptr; }
  int PixelSide() const override { return 0; }
  const Palette& ViewPalette() const override { return palette_; }
  const std::int16_t* CodeData() const override { return codes_.data(); }
  // Unequal for every ordered pair, so that a pair counted as another shows.
  double Payoff(int own, int neighbour) const override { return 1.5 * own - 0.25 * neighbour + 0.125 * own * neighbour; }
  bool Frozen() const override { return false; }

 private:
  int side_;
  int strategies_;
  std::vector<std::int16_t> codes_;
  Palette palette_{};
};

TEST(Observables, AgreeWithCountsByHandForEveryStrategyCountAndSide) {
  // A fixed seed, so a failing lattice is the same one at the next run.
  std::mt19937 random(7);
  for (int strategies : {2, 3, 4}) {
    for (int side : {3, 4, 5, 8, 13}) {
      for (int pattern = 0; pattern < 3; ++pattern) {
        // Random codes, then runs of equal codes, then one code everywhere.
        std::vector<std::int16_t> codes(std::size_t(side * side));
        // Runs of five equal codes give many like pairs along the rows and unlike ones at their
        // ends. One code everywhere is the extreme where the interface is 0 and one density is 1.
        for (std::size_t k = 0; k < codes.size(); ++k) {
          codes[k] = std::int16_t(pattern == 0 ? int(random() % unsigned(strategies))
                                 : pattern == 1 ? int(k / 5) % strategies : strategies - 1);
        }
        const HandLattice lattice(side, codes, strategies);
        std::vector<long> counts(static_cast<std::size_t>(strategies));
        long unlike = 0;
        long hawks[2] = {}, sites[2] = {};
        double payoff = 0;
        for (int i = 0; i < side; ++i) {
          for (int j = 0; j < side; ++j) {
            const int a = lattice.Code(i, j);
            ++counts[std::size_t(a)];
            const int right = lattice.Code((i + 1) % side, j), down = lattice.Code(i, (j + 1) % side);
            unlike += (a != right) + (a != down);
            // Each bond is visited once, from the site whose right or lower one it is, and both
            // ends are paid for it. The sum is then the same as that of four neighbours per site.
            payoff += lattice.Payoff(a, right) + lattice.Payoff(right, a) + lattice.Payoff(a, down) + lattice.Payoff(down, a);
            // The two sublattices are counted apart because an odd side makes them unequal: side 3
            // has 5 even sites and 4 odd ones. Dividing both by half the sites would be wrong
            // there.
            ++sites[(i + j) % 2];
            hawks[(i + j) % 2] += a == 0;
          }
        }
        const double n = double(side) * side;
        const experiment::Observation o = experiment::Observe(lattice);
        SCOPED_TRACE(::testing::Message() << strategies << " strategies, side " << side << ", pattern " << pattern);
        // Densities, interface and checkerboard are quotients of whole counts and must agree
        // exactly. The payoff is a sum of doubles whose order may differ, so it gets a tolerance.
        for (int s = 0; s < strategies; ++s) EXPECT_EQ(o.densities[std::size_t(s)], double(counts[std::size_t(s)]) / n);
        EXPECT_EQ(o.interface, double(unlike) / (2 * n));
        EXPECT_NEAR(o.payoff, payoff / n, 1e-12);
        EXPECT_EQ(o.checkerboard, double(hawks[0]) / double(sites[0]) - double(hawks[1]) / double(sites[1]));
      }
    }
  }
}

TEST(Observables, CheckerboardIsHawksOnEvenMinusHawksOnOddSites) {
  // 4 x 4, offset i * 4 + j: hawks (0) on every even site (i + j even) and
  // on the odd site (0, 1); 8 even and 8 odd sites.
  std::vector<std::int16_t> codes(16, 1);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) codes[std::size_t(i * 4 + j)] = (i + j) % 2 == 0 ? 0 : 1;
  }
  // Offset 1 is the site (0, 1), the single hawk on the odd sublattice. It makes both terms of the
  // difference nonzero.
  codes[1] = 0;
  const experiment::Observation o = experiment::Observe(HandLattice(4, codes));
  EXPECT_DOUBLE_EQ(o.checkerboard, 8.0 / 8 - 1.0 / 8);
  EXPECT_DOUBLE_EQ(o.densities[0], 9.0 / 16);
  // The reverse pattern is the negative order.
  for (auto& c : codes) c = std::int16_t(1 - c);
  EXPECT_DOUBLE_EQ(experiment::Observe(HandLattice(4, codes)).checkerboard, 0.0 / 8 - 7.0 / 8);
}

// A game's observables count over the bonds it plays on. On a 4 x 4 torus
// of code 0, three sites of code 1: A = (1, 1), B = (2, 0) (above-right of
// A) and C = (1, 2) (below A). With HandLattice's payoffs p(0,0) = 0,
// p(0,1) = -0.25, p(1,0) = 1.5, p(1,1) = 1.375, each neighbourhood's counts:
// - von Neumann: A-C alone is a bond of two 1s; the 1s' 12 places hold 10
//   zeros, so 10 of 32 bonds differ; payoffs A, C 3 * 1.5 + 1.375, B 4 * 1.5,
//   the zeros 10 * -0.25: 15.25 over 16 sites;
// - Moore (A-B is a diagonal too; B-C, two rows apart, is not): 20 of 64
//   bonds; A 6 * 1.5 + 2 * 1.375, B and C 7 * 1.5 + 1.375, zeros 20 * -0.25:
//   30.5;
// - triangular (A-B is its diagonal (1, -1)): 14 of 48; A 4 * 1.5 +
//   2 * 1.375, B and C 5 * 1.5 + 1.375, zeros 14 * -0.25: 23;
// - honeycomb (A, i + j even, links right, below (C) and left; B, even,
//   right, below, left; C, odd, right, left and above (A)): 7 of 24; A and C
//   2 * 1.5 + 1.375, B 3 * 1.5, zeros 7 * -0.25: 11.5.
// Self-interaction adds each site's p(s, s): 3 * 1.375 = 4.125.
TEST(Observables, AGameCountsOverItsNeighbourhoodsBondsAndItsSelfInteraction) {
  std::vector<std::int16_t> codes(16, 0);
  // Pairs are (i, j), where i counts to the right and j downwards, as in the drawing described
  // above.
  for (const auto& [i, j] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{1, 2}}) codes[std::size_t(i * 4 + j)] = 1;
  const HandLattice lattice(4, codes);
  struct Case {
    const char* neighbourhood;
    bool self;
    // The fractions keep the counts visible: unlike bonds over all bonds, and the summed payoff
    // over the 16 sites.
    double interface, payoff;
  };
  const Case cases[] = {
      {"von-neumann", false, 10.0 / 32, 15.25 / 16}, {"von-neumann", true, 10.0 / 32, (15.25 + 4.125) / 16},
      {"moore", false, 20.0 / 64, 30.5 / 16},        {"moore", true, 20.0 / 64, (30.5 + 4.125) / 16},
      {"triangular", false, 14.0 / 48, 23.0 / 16},   {"triangular", true, 14.0 / 48, (23.0 + 4.125) / 16},
      {"honeycomb", false, 7.0 / 24, 11.5 / 16},     {"honeycomb", true, 7.0 / 24, (11.5 + 4.125) / 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.neighbourhood << (c.self ? " with self-interaction" : ""));
    Game game;
    game.strategies = {"A", "B"};
    // Zeros do here because the payoffs are taken from the lattice and not from the game. Were the
    // game's used, the expected payoffs would all come out as 0.
    game.payoffs = {{0, 0}, {0, 0}};
    game.rule = "voter";
    game.neighbourhood = c.neighbourhood;
    game.selfInteraction = c.self;
    auto entry = programs::GameEntry::Make(game);
    ASSERT_TRUE(std::holds_alternative<programs::GameEntry>(entry));
    // The entry moves into shared ownership, so the runnable keeps it for as long as it needs and
    // the local variant can go.
    const Runnable runnable(std::make_shared<const programs::GameEntry>(std::get<programs::GameEntry>(std::move(entry))));
    const experiment::Observation o = experiment::Observe(lattice, runnable);
    // Three of the sixteen sites hold code 1 whatever the neighbourhood, so the densities are the
    // same in all eight cases.
    EXPECT_EQ(o.densities, (std::vector<double>{13.0 / 16, 3.0 / 16}));
    EXPECT_DOUBLE_EQ(o.interface, c.interface);
    EXPECT_DOUBLE_EQ(o.payoff, c.payoff);
  }
  // A program is observed over its four bonds, as the plain Observe.
  const experiment::Observation program = experiment::Observe(lattice, Runnable(*programs::FindProgram("coordgame-a")));
  // The four-bond count of a program is the von Neumann case: 10 unlike bonds of 32, with no
  // payoff from a site against itself.
  EXPECT_EQ(program.interface, 10.0 / 32);
  EXPECT_EQ(program.payoff, experiment::Observe(lattice).payoff);
}

// The same on random lattices of every side a neighbourhood takes, against
// the plain count: every site's every neighbour, so each bond twice.
TEST(Observables, AGameAgreesWithEveryNeighbourCountedByHand) {
  std::mt19937 random(11);
  // The neighbourhood is passed as a value for its type, from which the offsets come.
  // Self-interaction adds a site's payoff against its own code but no bond, so it does not enter
  // the interface.
  const auto byHand = [](const HandLattice& lattice, auto neighbourhood, bool self) {
    using N = decltype(neighbourhood);
    const int side = lattice.LatticeSide();
    long unlike = 0;
    double payoff = 0;
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const int a = lattice.Code(i, j);
        if (self) payoff += lattice.Payoff(a, a);
        // The offsets are asked for by the parity of the site, because on the honeycomb an even
        // and an odd site have their third link in opposite directions.
        for (const Offset d : OffsetsOfParity<N>(OddSite(i, j))) {
          const int b = lattice.Code((i + d.di + side) % side, (j + d.dj + side) % side);
          unlike += a != b;
          payoff += lattice.Payoff(a, b);
        }
      }
    }
    // Each site has as many links as there are offsets and each bond has two ends, so there are n
    // * offsets / 2 bonds: for Moore on side 4, 16 * 8 / 2 = 64. The unlike pairs were met from
    // both ends and are halved too.
    const double n = double(side) * side, bonds = n * double(N::offsets.size()) / 2;
    return std::pair{double(unlike) / 2 / bonds, payoff / n};
  };
  const auto check = [&](auto neighbourhood, std::initializer_list<int> sides) {
    using N = decltype(neighbourhood);
    for (int strategies : {2, 3, 5}) {
      for (int side : sides) {
        for (bool self : {false, true}) {
          std::vector<std::int16_t> codes(std::size_t(side * side));
          for (auto& code : codes) code = std::int16_t(random() % unsigned(strategies));
          const HandLattice lattice(side, codes, strategies);
          Game game;
          // The strategies are named a, b, c and so on, to give the game as many distinct names as
          // the lattice has codes. The payoff matrix needs the same size but may be zero, as the
          // lattice supplies the payoffs.
          for (int s = 0; s < strategies; ++s) game.strategies.push_back(std::string(1, char('a' + s)));
          game.payoffs.assign(std::size_t(strategies), std::vector<double>(std::size_t(strategies), 0.0));
          game.rule = "voter";
          game.neighbourhood = std::string(N::name);
          game.selfInteraction = self;
          auto entry = programs::GameEntry::Make(game);
          ASSERT_TRUE(std::holds_alternative<programs::GameEntry>(entry));
          const Runnable runnable(
              std::make_shared<const programs::GameEntry>(std::get<programs::GameEntry>(std::move(entry))));
          SCOPED_TRACE(::testing::Message() << N::name << ", " << strategies << " strategies, side " << side << (self ? ", self" : ""));
          const experiment::Observation o = experiment::Observe(lattice, runnable);
          const auto [interface, payoff] = byHand(lattice, neighbourhood, self);
          EXPECT_DOUBLE_EQ(o.interface, interface);
          EXPECT_NEAR(o.payoff, payoff, 1e-12);
        }
      }
    }
  };
  // Side 3 is small enough that the neighbours on opposite sides of a site are next to each other
  // around the torus, which tests the wrapping.
  check(neighbourhoods::VonNeumann{}, {3, 4, 7});
  check(neighbourhoods::Moore{}, {3, 4, 7, 12});
  check(neighbourhoods::Triangular{}, {3, 5, 8});
  // Even sides are used for the honeycomb because its links depend on the parity of i + j: around
  // an odd side the parity would not alternate at the seam, and a link would not be returned by
  // its partner.
  check(neighbourhoods::Honeycomb{}, {4, 6, 10});
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// Every start rule lays out the lattice of its definition, from the seeded
// random source in row order: all:STRATEGY takes no draw, random:FRACTION
// one per site; whichever program, at its own side and another.
TEST(StartRules, LayOutTheirLatticeFromTheSeededSource) {
  for (const ProgramEntry& program : programs::Catalog()) {
    for (const char* text : {"all:0", "all:1", "random:0.3", "random:1"}) {
      // Side 0 stands for the program's own side, and 13 is odd and unlikely to be mistaken for a
      // default.
      for (int side : {0, 13}) {
        const auto rule = experiment::StartRuleOf(program, text);
        ASSERT_TRUE(std::holds_alternative<StartRule>(rule)) << text;
        testing::ScriptedHost host;
        RunSettings settings{{}, side};
        // The settings begin with no values, so the program's defaults are filled in by index, in
        // the order in which it lists its parameters.
        for (std::size_t k = 0; k < program.parameters.size(); ++k) settings.values[k] = program.parameters[k].value;
        auto simulation = program.createWith(host, settings);
        // The seed is set before the layout, which draws from it. The second source below gets the
        // same seed and has to be read in step with the first.
        simulation->SetSeed(977);
        simulation->SetStartRule(std::get<StartRule>(rule));
        host.Attach(*simulation);
        simulation->LayOut();
        RandomSource random;
        random.SeedRandomTable(977);
        const int L = simulation->LatticeSide();
        int wrong = 0;
        for (int i = 0; i < L; ++i) {
          for (int j = 0; j < L; ++j) {
            // The draw stands in the branch for random:FRACTION, so the all:STRATEGY rules take
            // none and the sequence moves on by one per site otherwise. The text after the seventh
            // character is the fraction, and u below it gives code 1; with random:1 that is each
            // site.
            const int expected = text[0] == 'a' ? std::get<StartRule>(rule).code
                                 : random.NextRandom() * RandomSource::scale < std::stod(text + 7) ? 1 : 0;
            // The mismatches are counted and reported once for the lattice, as a wrong rule would
            // otherwise print a failure for site after site.
            wrong += simulation->Code(i, j) != expected;
          }
        }
        EXPECT_EQ(wrong, 0) << program.name << " " << text << " L " << L;
      }
    }
  }
  // A strategy by its name, its first word, or its code; names first.
  const ProgramEntry& pairs = *programs::FindProgram("paircoord4");
  const ProgramEntry& coordination = *programs::FindProgram("coordgame-a");
  EXPECT_EQ(std::get<StartRule>(experiment::StartRuleOf(pairs, "all:1")).code, 0) << "'1 (pair)' is code 0";
  // No strategy of this program goes by the name 0, so the text falls through to the code. Both
  // all:0 and all:1 therefore mean code 0 here.
  EXPECT_EQ(std::get<StartRule>(experiment::StartRuleOf(pairs, "all:0")).code, 0);
  EXPECT_EQ(std::get<StartRule>(experiment::StartRuleOf(coordination, "all:C")).code, 1);
  EXPECT_EQ(std::get<StartRule>(experiment::StartRuleOf(coordination, "own")).kind, StartRule::Kind::own);
  // With two strategies the codes end at 1, so all:2 is refused, as are fractions outside 0 to 1
  // and words that are no rule. The result then holds a reason in place of a rule.
  for (const char* bad : {"all:X", "all:2", "random:1.5", "random:-0.1", "random:x", "ordered", "some:C"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(experiment::StartRuleOf(coordination, bad))) << bad;
  }
}

}  // namespace
}  // namespace lattice
