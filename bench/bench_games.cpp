// SPDX-License-Identifier: MIT
// The general engine's rules: the cost of one elementary update, the literal
// rule (the tests' oracle: every payoff sum and exponential afresh) against
// GameModel's update, for each rule x neighbourhood at L = 256 and 1024,
// with two and three strategies and, with four and eight (where the keys of
// all but the honeycomb lattice's four no longer fit a byte and the rules
// look their decisions up by a wider index of the codes around the site),
// the same; and coordgame-a's own update at the same
// sides, which the rules without an exponential are measured against. Run: build/bench/bench_games,
// or bench/game_ratios for the table.
//
// Every iteration starts from the same snapshot (the layout after a few
// sweeps), and literal and real are bit-identical, so both process the same
// sequence of updates and decisions.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame/sweep.hpp"
#include "game_oracle.hpp"
#include "models/game_model.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "models/rules/best_response.hpp"
#include "models/rules/death_birth.hpp"
#include "models/rules/fermi.hpp"
#include "models/rules/glauber.hpp"
#include "models/rules/imitate_best.hpp"
#include "models/rules/improve.hpp"
#include "models/rules/logit.hpp"
#include "models/rules/voter.hpp"
#include "oracle.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using FrameType = Frame<0, 200, 1>;
constexpr int warmSweeps = 5;

void SetNsPerUpdate(benchmark::State& state, double sites) {
  state.counters["ns_per_update"] =
      benchmark::Counter(sites, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A laid-out lattice of `side` after a few sweeps of `model`, restored
// before each timed sweep.
template <class Model>
struct Snapshot {
  Snapshot(const Model& m, int side) : side(side), start(std::make_unique<FrameType>(side)),
                                       frame(std::make_unique<FrameType>(side)), model(m) {
    model.SetUpPayoffs();
    model.WritePalette(start->view.palette);
    oracle::LayOut(*start, [this](FrameType& f) { return model.InitialStrategy(f); });
    for (int sweep = 0; sweep < warmSweeps; ++sweep) Sweep(model, *start);
    start->view.BringUpToDate(start->lattice);
  }
  void Restore(benchmark::State& state) {
    state.PauseTiming();
    *frame = *start;
    state.ResumeTiming();
  }
  int side;
  std::unique_ptr<FrameType> start, frame;
  Model model;
};

// The share of sites one sweep from the snapshot changes, untimed: the
// rules differ in it by an order of magnitude, and every change costs a
// write of its keys and a cell of the picture.
template <class Model>
double ChangedShare(Snapshot<Model>& s) {
  *s.frame = *s.start;
  Sweep(s.model, *s.frame);
  long changed = 0;
  for (std::size_t k = 0; k < s.frame->lattice.Codes().size(); ++k) {
    changed += s.frame->lattice.Codes()[k] != s.start->lattice.Codes()[k];
  }
  return double(changed) / double(s.frame->lattice.Codes().size());
}

template <class Model>
void Real(benchmark::State& state, Model model) {
  Snapshot<Model> s(model, int(state.range(0)));
  state.counters["changed"] = ChangedShare(s);
  for (auto _ : state) {
    s.Restore(state);
    Sweep(s.model, *s.frame);
    s.frame->view.BringUpToDate(s.frame->lattice);
    benchmark::DoNotOptimize(s.frame->view.Pixels());
  }
  SetNsPerUpdate(state, double(s.side) * s.side);
}

template <class Model>
void Literal(benchmark::State& state, Model model, oracle::LiteralGame literal) {
  Snapshot<Model> s(model, int(state.range(0)));
  const long sites = long(s.side) * s.side;
  for (auto _ : state) {
    s.Restore(state);
    for (long k = 0; k < sites; ++k) literal.Update(*s.frame);
    benchmark::DoNotOptimize(s.frame->view.Pixels());
  }
  SetNsPerUpdate(state, double(sites));
}

// The offsets of the sites of one parity, or none where they do not
// alternate and `odd` is asked for.
template <class N>
std::vector<std::array<int, 2>> OffsetsOf(bool odd) {
  std::vector<std::array<int, 2>> offsets;
  if (odd && !Alternating<N>) return offsets;
  for (const Offset d : OffsetsOfParity<N>(odd)) offsets.push_back({d.di, d.dj});
  return offsets;
}

void Register(const std::string& name, auto function) {
  benchmark::RegisterBenchmark(name.c_str(), function)->ArgName("L")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
}

// game/RULE/NEIGHBOURHOOD/literal/L:... and .../real/L:... with the
// two-strategy test game, game/RULE/NEIGHBOURHOOD/n:N/... with the test game
// of n strategies.
template <template <class> class Rule, class N, int n>
void RegisterRule() {
  using Model = GameModel<Rule, N, n>;
  const GameParameters game = oracle::TestGame(n, 0.0);
  const std::string base = "game/" + std::string(Model::RuleType::name) + "/" + std::string(N::name) +
                           (n == 2 ? "" : "/n:" + std::to_string(n));
  Register(base + "/real", [game](benchmark::State& state) { Real(state, Model(game)); });
  const oracle::LiteralGame literal{Model::RuleType::name, OffsetsOf<N>(false), OffsetsOf<N>(true), N::ordered, n,
                                    game, false};
  Register(base + "/literal", [game, literal](benchmark::State& state) { Literal(state, Model(game), literal); });
}

template <class N, int n>
void RegisterNeighbourhood() {
  RegisterRule<rules::Glauber, N, n>();
  RegisterRule<rules::Logit, N, n>();
  RegisterRule<rules::Fermi, N, n>();
  RegisterRule<rules::DeathBirth, N, n>();
  RegisterRule<rules::Voter, N, n>();
  RegisterRule<rules::ImitateBest, N, n>();
  RegisterRule<rules::BestResponse, N, n>();
  RegisterRule<rules::Improve, N, n>();
}

void RegisterAll() {
  RegisterNeighbourhood<neighbourhoods::VonNeumann, 2>();
  RegisterNeighbourhood<neighbourhoods::Moore, 2>();
  RegisterNeighbourhood<neighbourhoods::Triangular, 2>();
  RegisterNeighbourhood<neighbourhoods::Honeycomb, 2>();
  RegisterNeighbourhood<neighbourhoods::VonNeumann, 3>();
  RegisterNeighbourhood<neighbourhoods::Moore, 3>();
  RegisterNeighbourhood<neighbourhoods::Triangular, 3>();
  RegisterNeighbourhood<neighbourhoods::Honeycomb, 3>();
  RegisterNeighbourhood<neighbourhoods::VonNeumann, 4>();
  RegisterNeighbourhood<neighbourhoods::Moore, 4>();
  RegisterNeighbourhood<neighbourhoods::Triangular, 4>();
  RegisterNeighbourhood<neighbourhoods::Honeycomb, 4>();
  RegisterNeighbourhood<neighbourhoods::VonNeumann, 8>();
  RegisterNeighbourhood<neighbourhoods::Moore, 8>();
  RegisterNeighbourhood<neighbourhoods::Triangular, 8>();
  RegisterNeighbourhood<neighbourhoods::Honeycomb, 8>();
  Register("coordgame-a/real", [](benchmark::State& state) {
    Real(state, programs::CoordgameA::Model(programs::CoordgameA::parameters));
  });
}

}  // namespace
}  // namespace lattice

int main(int argc, char** argv) {
  lattice::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
