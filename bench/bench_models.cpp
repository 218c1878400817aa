// SPDX-License-Identifier: MIT
// Cost of one sweep with its painting, and so of one elementary update, for
// each program: the literal update (the tests' oracle, its arithmetic done
// afresh in every update) against the real model; and the cost of a Start's
// seeding and layout. Run: build/bench/bench_models
//
// Every iteration starts from the same snapshot (the first Start's lattice
// after a few sweeps), and the two updates are bit-identical, so literal and
// real process exactly the same sequence of updates and decisions.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/simulation.hpp"
#include "frame/sweep.hpp"
#include "literal_programs.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

constexpr int warmSweeps = 10;

// The counter every benchmark reports: its time per iteration over `sites` updates.
void SetNsPerUpdate(benchmark::State& state, double sites) {
  state.counters["ns_per_update"] =
      benchmark::Counter(sites, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first Start's lattice after a few sweeps; `sized`, on a frame whose
// side is given at run time (the program's own side all the same).
template <class P, bool sized = false>
struct Snapshot {
  using FrameType = typename ProgramSimulation<P, sized>::FrameType;
  static constexpr int sites = P::constants.latticeSide * P::constants.latticeSide;

  Snapshot() : start(Make()), frame(Make()), model(P::parameters) {
    model.SetUpPayoffs();
    model.WritePalette(start->view.palette);
    oracle::LayOut(*start, [this](FrameType& f) { return model.InitialStrategy(f); });
    for (int k = 0; k < warmSweeps * sites; ++k) model.ElementaryUpdate(*start);
    // A run builds the keys once per Start; every sweep after keeps them.
    BuildKeys<typename P::Model::Keys>(*start);
    start->view.BringUpToDate(start->lattice);
  }
  static std::unique_ptr<FrameType> Make() {
    if constexpr (sized) {
      return std::make_unique<FrameType>(P::constants.latticeSide);
    } else {
      return std::make_unique<FrameType>();
    }
  }
  void Restore(benchmark::State& state) {
    state.PauseTiming();
    *frame = *start;
    state.ResumeTiming();
  }
  static void Report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * sites);
    SetNsPerUpdate(state, double(sites));
  }

  std::unique_ptr<FrameType> start;
  std::unique_ptr<FrameType> frame;
  typename P::Model model;
};

// Times `sweep`, one whole sweep of the snapshot's frame, from the snapshot.
template <class P, bool sized = false, class SweepOnce>
void SweepWith(benchmark::State& state, SweepOnce sweep) {
  Snapshot<P, sized> s;
  for (auto _ : state) {
    s.Restore(state);
    sweep(s);
    benchmark::DoNotOptimize(s.frame->view.Pixels());
  }
  Snapshot<P, sized>::Report(state);
}

// A sweep of the literal `update`, called once per site.
template <class P, class Update>
void LiteralSweep(benchmark::State& state, Update update) {
  SweepWith<P>(state, [update](Snapshot<P>& s) {
    for (int k = 0; k < Snapshot<P>::sites; ++k) update(s);
  });
}

template <class P>
void Literal(benchmark::State& state) {
  LiteralSweep<P>(state, [](Snapshot<P>& s) { oracle::Literal<P>{}.Update(*s.frame); });
}

template <class P, bool sized = false>
void Real(benchmark::State& state) {
  // The picture brought up to date after every sweep, as a window showing
  // every sweep would: the literal update paints as it goes.
  SweepWith<P, sized>(state, [](Snapshot<P, sized>& s) {
    Sweep(s.model, *s.frame);
    s.frame->view.BringUpToDate(s.frame->lattice);
  });
}

// The same as real, in one chosen copy of the sweep (generic, AVX2 or
// AVX-512) instead of the one the processor picks.
template <class P>
void RealIn(benchmark::State& state, SweepCopy copy) {
  SweepWith<P>(state, [copy](Snapshot<P>& s) {
    SweepIn<false, false>(copy, s.model, *s.frame);
    s.frame->view.BringUpToDate(s.frame->lattice);
  });
}

// Seeding, wrap tables, palette and the layout of a whole lattice: what a
// Start costs before its first pass.
template <class P>
void StartLayout(benchmark::State& state) {
  Snapshot<P> s;
  for (auto _ : state) {
    oracle::LayOut(*s.frame, [&s](typename Snapshot<P>::FrameType& f) {
      return s.model.InitialStrategy(f);
    });
    benchmark::DoNotOptimize(s.frame->view.Pixels());
  }
}

// The same sweeps of a run at lattice sides far from the programs' own:
// from the layout of the first Start (seed 2593), sweeps 10, 11 and 12 are
// timed, one per iteration, on a lattice sized at run time. How the cost of
// an update grows once the lattice no longer fits in the caches; and the
// same on `threads` threads.
template <class P>
void SweepsOf(benchmark::State& state, int side, int threads) {
  SilentHost host;
  ProgramSimulation<P, true> simulation(host, P::parameters, side);
  simulation.SetLatticeThreads(threads);
  simulation.LayOut();
  simulation.Sweeps(9);
  for (auto _ : state) simulation.Sweeps(1);
  const double sites = double(side) * double(side);
  SetNsPerUpdate(state, sites);
  state.counters["threads"] = simulation.LatticeThreads();
}

template <class P>
void OverL(benchmark::State& state) {
  SweepsOf<P>(state, int(state.range(0)), 1);
}

// The same sweeps of one lattice on T threads (the wall-clock time): how
// the sweep scales with the threads of one lattice at sides 1024 to 8192.
template <class P>
void OverThreads(benchmark::State& state) {
  SweepsOf<P>(state, int(state.range(0)), int(state.range(1)));
}

// The first three sweeps from the first Start's layout (seed 2593) at side
// L, one per iteration, on a lattice sized at run time: the literal update,
// which paints as it goes, against the program's own, whose picture is
// brought up to date after each sweep. The same updates and decisions.
template <class P>
void LiteralFromLayout(benchmark::State& state) {
  using FrameType = typename ProgramSimulation<P, true>::FrameType;
  const int side = int(state.range(0));
  const auto frame = std::make_unique<FrameType>(side);
  const oracle::Literal<P> literal;
  oracle::LayOut(*frame, [&literal](FrameType& f) { return literal.Initial(f); });
  const std::int64_t sites = std::int64_t(side) * side;
  for (auto _ : state) {
    for (std::int64_t k = 0; k < sites; ++k) literal.Update(*frame);
    benchmark::DoNotOptimize(frame->view.Pixels());
  }
  SetNsPerUpdate(state, double(sites));
}
template <class P>
void RealFromLayout(benchmark::State& state) {
  const int side = int(state.range(0));
  SilentHost host;
  ProgramSimulation<P, true> simulation(host, P::parameters, side);
  simulation.LayOut();
  for (auto _ : state) {
    simulation.Sweeps(1);
    benchmark::DoNotOptimize(simulation.ViewPixels());
  }
  SetNsPerUpdate(state, double(side) * side);
}

// The floor of an update on a big lattice: the draws and sites of a sweep
// of three draws per update, and one read of each site's key, prefetched as
// the sweep prefetches; no decision and no write. One random line per
// update, on the sweep's own allocation of keys. With T threads, each makes
// a T-th of the sweep's updates from a source of its own, on the same keys:
// the rate at which this machine's cores together read random lines, which
// the banded sweep's updates (a line each at least) run against.
void OneLineFloor(benchmark::State& state, int threads) {
  using FrameType = ProgramSimulation<programs::CoordgameA, true>::FrameType;
  const int side = int(state.range(0));
  const auto frame = std::make_unique<FrameType>(side);
  frame->lattice.FillWrapTables();
  const auto reduce = frame->lattice.Remainders();
  const SiteKeyByte* const keys = frame->keys.data();
  const std::int64_t sites = std::int64_t(side) * side;
  std::vector<RandomSource> sources(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) sources[std::size_t(t)].SeedRandomTable(2593 + t);
  const auto part = [&](RandomSource& random, std::int64_t updates) {
    constexpr int draws = 3, blockUpdates = RandomSource::longestBlock / draws, ahead = 16;
    std::int32_t block[blockUpdates * draws];
    std::uint32_t at[blockUpdates + ahead] = {};
    std::uint32_t sum = 0;
    for (std::int64_t done = 0; done < updates; done += blockUpdates) {
      const int count = int(std::min<std::int64_t>(blockUpdates, updates - done));
      random.DrawBlock(block, count * draws);
      for (int u = 0; u < count; ++u) {
        at[u] = reduce(std::uint32_t(block[u * draws])) * std::uint32_t(side) +
                reduce(std::uint32_t(block[u * draws + 1]));
      }
      for (int u = 0; u < count; ++u) {
        __builtin_prefetch(keys + at[u + ahead]);
        sum += std::uint32_t(keys[at[u]]) ^ std::uint32_t(block[u * draws + 2]);
      }
    }
    benchmark::DoNotOptimize(sum);
  };
  for (auto _ : state) {
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(part, std::ref(sources[std::size_t(t)]), sites / threads);
    part(sources[0], sites - (threads - 1) * (sites / threads));
    for (auto& helper : helpers) helper.join();
  }
  SetNsPerUpdate(state, double(sites));
}

// The seeding of the random table alone, literally (fmod on doubles) and
// as the source does it (in integers): the same table.
void SeedingLiteral(benchmark::State& state) {
  std::array<std::int32_t, RandomSource::ringSize> table{};
  std::int32_t seed = 2593;
  for (auto _ : state) {
    oracle::SeedRandomTable(table, seed++);
    benchmark::DoNotOptimize(table.data());
  }
}
void SeedingReal(benchmark::State& state) {
  RandomSource source;
  std::int32_t seed = 2593;
  for (auto _ : state) {
    source.SeedRandomTable(seed++);
    benchmark::DoNotOptimize(source.RandomTable().data());
  }
}

// Benchmarks per program of the catalog: NAME/literal, NAME/real,
// NAME/real-sized (the same on a frame sized at run time), NAME/real-generic,
// NAME/real-avx2 and NAME/real-avx512 (each copy of the sweep that this
// processor runs), NAME/start,
// NAME/over-L/L:..., NAME/literal-from-layout/L:... and
// NAME/real-from-layout/L:...; NAME/over-T/L:.../T:... for the programs whose
// lattices sweep on several threads; the seeding, seeding/literal and
// seeding/real; floor/one-line/L:..., an update's floor on a big lattice,
// and floor/one-line-over-T/L:.../T:..., the same on T threads at once.
void RegisterAll() {
  benchmark::RegisterBenchmark("seeding/literal", SeedingLiteral)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("seeding/real", SeedingReal)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("floor/one-line", OneLineFloor, 1)
      ->ArgName("L")
      ->Arg(4096)
      ->Arg(8192)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("floor/one-line-over-T",
                               [](benchmark::State& state) { OneLineFloor(state, int(state.range(1))); })
      ->ArgNames({"L", "T"})
      ->ArgsProduct({{4096, 8192}, {1, 2, 4, 8, 15}})
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  programs::ForEachProgram([]<class P>() {
    const auto add = [](const char* kind, auto function) {
      const std::string name = std::string(P::name) + kind;
      benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond);
    };
    add("/literal", Literal<P>);
    add("/real", Real<P>);
    add("/real-sized", Real<P, true>);
    for (const auto& [kind, copy] : {std::pair{"/real-generic", SweepCopy::generic},
                                     std::pair{"/real-avx2", SweepCopy::avx2},
                                     std::pair{"/real-avx512", SweepCopy::avx512}}) {
      if (copy > WidestSweepCopy()) continue;
      benchmark::RegisterBenchmark((std::string(P::name) + kind).c_str(), RealIn<P>, copy)
          ->Unit(benchmark::kMillisecond);
    }
    add("/start", StartLayout<P>);
    const std::string overL = std::string(P::name) + "/over-L";
    benchmark::RegisterBenchmark(overL.c_str(), OverL<P>)
        ->ArgName("L")
        ->Arg(64)
        ->Arg(256)
        ->Arg(1024)
        ->Arg(4096)
        ->Arg(8192)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    using Body = void (*)(benchmark::State&);
    for (const auto& [kind, function] : {std::pair<const char*, Body>{"/literal-from-layout", LiteralFromLayout<P>},
                                         std::pair<const char*, Body>{"/real-from-layout", RealFromLayout<P>}}) {
      benchmark::RegisterBenchmark((std::string(P::name) + kind).c_str(), function)
          ->ArgName("L")
          ->Arg(4096)
          ->Arg(8192)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
    if constexpr (P::Model::drawsPerUpdate != varyingDraws) {
      const std::string overT = std::string(P::name) + "/over-T";
      benchmark::RegisterBenchmark(overT.c_str(), OverThreads<P>)
          ->ArgNames({"L", "T"})
          ->ArgsProduct({{1024, 2048, 4096, 8192}, {1, 2, 3, 4, 6, 8, 12, 15}})
          ->Iterations(3)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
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
