// SPDX-License-Identifier: MIT
// Sweeps per second of each program in its real window against the same
// program headless, over the same number of sweeps of the first run.
// Run under an X server (bench/window_rate runs it in Xvfb):
//   window_rate [SWEEPS] [PROGRAM...]
//
// Each rate is the best of three alternating rounds.
// Both rates time the run loop from the top of its first pass to its end:
// the layout and the settle sleep are left out, message handling and
// painting are in.

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "window/form.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using Clock = std::chrono::steady_clock;

// Marks the first pass and ends the run after `sweeps` sweeps.
struct Stopwatch {
  explicit Stopwatch(std::int64_t sweeps) : sweeps(sweeps) {}
  // Called at the top of every pass; true once the run should end.
  bool AtPass(const Simulation& simulation) {
    if (simulation.PassCounter == 1 && !began) {
      began = true;
      first = Clock::now();
    }
    if (simulation.PassCounter - 1 < sweeps) return false;
    last = Clock::now();
    return true;
  }
  double Rate() const { return double(sweeps) / std::chrono::duration<double>(last - first).count(); }

  std::int64_t sweeps;
  bool began = false;
  Clock::time_point first, last;
};

class StopwatchHost final : public Host {
 public:
  explicit StopwatchHost(std::int64_t sweeps) : watch(sweeps) {}
  void ProcessMessages() override {
    if (watch.AtPass(*simulation)) simulation->ExitClick();
  }
  void Sleep(int) override {}
  void ShowView(ViewMoment) override {}
  Stopwatch watch;
  Simulation* simulation = nullptr;
};

double HeadlessRate(const ProgramEntry& program, std::int64_t sweeps) {
  StopwatchHost host(sweeps);
  const auto simulation = program.create(host);
  host.simulation = simulation.get();
  simulation->StartClick();
  return host.watch.Rate();
}

double WindowRate(const ProgramEntry& program, std::int64_t sweeps) {
  TForm1 form(program);
  form.show();
  Stopwatch watch(sweeps);
  // A zero-interval timer fires at every round of message handling, that is
  // at the top of every pass.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (form.GetSimulation().InRun() && watch.AtPass(form.GetSimulation())) form.ExitClick();
  });
  timer.start(0);
  QApplication::processEvents();
  form.StartClick();
  return watch.Rate();
}

}  // namespace
}  // namespace lattice

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::int64_t sweeps = argc > 1 ? std::stoll(argv[1]) : 300;
  constexpr int rounds = 3;
  std::printf("%-18s %12s %12s %7s   (%lld sweeps, platform %s)\n", "program", "headless/s",
              "window/s", "window", static_cast<long long>(sweeps),
              qPrintable(QApplication::platformName()));
  for (const lattice::ProgramEntry& program : lattice::programs::Catalog()) {
    if (argc > 2) {
      bool named = false;
      for (int k = 2; k < argc; ++k) named |= program.name == argv[k];
      if (!named) continue;
    }
    // Alternating rounds, the best of each kind: a slow spell of the machine
    // then spoils neither side alone.
    double headless = 0, window = 0;
    for (int round = 0; round < rounds; ++round) {
      headless = std::max(headless, lattice::HeadlessRate(program, sweeps));
      window = std::max(window, lattice::WindowRate(program, sweeps));
    }
    std::printf("%-18.*s %12.1f %12.1f %6.0f%%\n", int(program.name.size()), program.name.data(),
                headless, window, 100.0 * window / headless);
    std::fflush(stdout);
  }
  return 0;
}
