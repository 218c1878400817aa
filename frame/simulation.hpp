// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "frame/banded_sweep.hpp"
#include "frame/frame.hpp"
#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/model.hpp"
#include "frame/random_source.hpp"
#include "frame/site_keys.hpp"
#include "frame/sweep.hpp"
#include "frame/synchronous_sweep.hpp"

namespace lattice {

// A layout that takes no draws: the code of each site from its place alone
// (a shape, a saved lattice). Its text names it, so that two patterns of one
// text lay out the same lattice.
class StartPattern {
 public:
  virtual ~StartPattern() = default;
  // The code of site (i, j) of a lattice of `side` sites a row.
  virtual int CodeAt(int i, int j, int side) const = 0;
  virtual const std::string& Text() const = 0;
};

// How a Start lays out its lattice, site by site in row order: the
// program's own rule; every site one code; each site, from one draw u of
// the random source, code 1 when u < fraction and code 0 otherwise (C and D
// in the coordination games); or a pattern's codes, without a draw.
struct StartRule {
  enum class Kind { own, all, random, pattern };
  Kind kind = Kind::own;
  int code = 0;          // for all
  double fraction = 0;   // for random
  std::shared_ptr<const StartPattern> pattern = nullptr;  // for pattern
  bool operator==(const StartRule& other) const {
    return kind == other.kind && code == other.code && fraction == other.fraction &&
           (pattern == other.pattern || (pattern && other.pattern && pattern->Text() == other.pattern->Text()));
  }
};

// Simulation: one program's whole state and its run control, as front ends
// see it.
//
// StartClick, StopContinueClick and ExitClick are the three buttons. StartClick
// calls StartRun: from idle it runs a whole run (the start sequence, then the
// run loop) and returns when it has ended; from inside a run (that is, from
// the host's ProcessMessages) it performs the start sequence at once and lets
// the loop already running begin the new run's passes, so runs never nest.
// Running and ExitRequested are plain 0/1 flags; ExitRequested is a latch that
// nothing clears. Nothing is allocated during a sweep or a run's passes:
// the lattice and its tables are made at construction, and the threads of a
// banded sweep only by SetLatticeThreads, between sweeps.
class Simulation {
 public:
  virtual ~Simulation() = default;

  virtual void StartClick() = 0;
  // For scripts and notebooks, which drive a run step by step instead of
  // through the run loop: LayOut does what a Start click does before the
  // first pass (reseeding, the layout, every payoff set-up), Sweeps makes
  // that many sweeps. The same draws, so the same lattice, as the window.
  virtual void LayOut() = 0;
  virtual void Sweeps(std::int64_t count) = 0;
  void StopContinueClick() { Running = 1 - Running; }
  void ExitClick() { ExitRequested = 1; }

  // True from the start of a run loop until it returns.
  bool InRun() const { return inRun_; }
  // True once a Start has laid out a lattice (before that the view is blank).
  bool Started() const { return started_; }

  virtual std::uint32_t DrawCounter() const = 0;
  // The draws made since construction, counted in 64 bits (DrawCounter,
  // like the frame's counter, wraps at 2^32).
  virtual std::uint64_t DrawsMade() const = 0;
  virtual int LatticeSide() const = 0;
  virtual int StrategyCount() const = 0;
  // The strategy code of site (i, j).
  virtual std::int16_t Code(int i, int j) const = 0;
  // counts[s] = number of sites holding code s; counts has exactly
  // StrategyCount() entries (std::invalid_argument otherwise).
  virtual void CountCodes(std::span<std::int64_t> counts) const = 0;
  // The view image: PixelSide() squared pixels, 0xFFRRGGBB, row after row,
  // brought up to date with the lattice by this call (sweeps leave the
  // painting to the next reader). The buffer stays at this address.
  virtual const std::uint32_t* ViewPixels() const = 0;
  virtual int PixelSide() const = 0;
  virtual const Palette& ViewPalette() const = 0;
  // The codes of all sites, the code of (i, j) at offset i * LatticeSide() + j.
  virtual const std::int16_t* CodeData() const = 0;
  // What a player holding `own` earns from one neighbour holding `neighbour`.
  virtual double Payoff(int own, int neighbour) const = 0;
  // Whether no site can change under the rule any more (only strict
  // improvement can come to that; ProgramEntry::canFreeze says which).
  virtual bool Frozen() const = 0;
  // Elementary updates made since construction.
  std::uint64_t UpdateCount() const { return updates_; }

  // Changes the model's live parameters between two sweeps: `values` are the
  // program's parameter values in the order of its parameter list (its
  // catalog entry's). The model's decision tables are rebuilt from them and
  // nothing else changes: not the lattice, its keys or the picture, and no
  // draw is taken or skipped, so the run goes on in the same random stream.
  // The values stay in force for later Starts too. Not to be called during a
  // sweep (from a host's ProcessMessages is fine).
  virtual void SetParameterValues(std::span<const double> values) = 0;

  // The seed of the random table at every Start: 2593, as in the windows,
  // unless a headless run asks for another (1 to 2147483646).
  void SetSeed(std::int32_t seed) { seed_ = seed; }
  // The layout of every later Start: the program's own unless a headless
  // run asks for another (a code below StrategyCount, a fraction in [0, 1]).
  void SetStartRule(const StartRule& rule) { startRule_ = rule; }
  std::int32_t Seed() const { return seed_; }
  // Between two sweeps: fills the random table afresh from `seed` (and
  // keeps it for later Starts), the count of draws going on, as replicates
  // branching from one past do.
  virtual void Reseed(std::int32_t seed) { seed_ = seed; }
  const StartRule& StartRuleInForce() const { return startRule_; }

  // The random source, as a saved state keeps it. A simulation that keeps
  // none of its own (a test's hand-made lattice) cannot be saved.
  virtual const RandomSource& Random() const { throw std::logic_error("this simulation cannot be saved"); }
  // Puts back a saved state after a Start: the ring and its draw count, the
  // code of every site (codes.size() == side * side, each below
  // StrategyCount; std::invalid_argument otherwise) and the updates made.
  // What a Start derives (wrap tables, payoff tables, palette, picture) is
  // made afresh, and the next sweep builds the keys, so the sweeps that
  // follow are those the saved simulation would have made.
  virtual void Restore(const RandomSource&, std::span<const std::int16_t>, std::uint64_t) {
    throw std::logic_error("this simulation cannot be restored");
  }
  // After Restore: runs the loop on from pass `pass` of its run, as if it
  // had got there itself (the host's ProcessMessages of that pass first),
  // and returns when the run has ended, as StartClick from idle does.
  virtual void ContinueRun(std::int64_t) { throw std::logic_error("this simulation cannot be restored"); }

  // Sets the sites of `sites` (offsets i * LatticeSide() + j, each below
  // side * side) to `code` (below StrategyCount; std::invalid_argument
  // otherwise) between two sweeps, as a user's edit: no draw is taken, the
  // picture follows and the next sweep builds its keys afresh. Not to be
  // called during a sweep.
  virtual void SetSites(std::span<const std::int64_t>, int) {
    throw std::logic_error("this simulation cannot be edited");
  }

  // Sweeps on `threads` threads, each updating a band of the lattice: the
  // same lattice, draws, picture and observables as on one. Programs whose
  // updates take a varying number of draws sweep on one thread whatever is
  // asked, and so do a synchronous game (its sweep reads the previous
  // lattice in one order) and a lattice too small for more (three rows a band).
  // The threads are made here; not to be called during a sweep.
  virtual void SetLatticeThreads(int threads) = 0;
  // The threads each sweep runs on.
  virtual int LatticeThreads() const = 0;

  // A run ends by itself after this many passes: the windows' passLimit,
  // unless a headless run that clicks Exit itself asks for more.
  void SetPassLimit(std::int64_t passes) { passLimit_ = passes; }

  std::int32_t Running = 0;
  std::int32_t ExitRequested = 0;
  // Counted in 64 bits, so that a headless run may go past any int32.
  std::int64_t PassCounter = 0;

 protected:
  bool inRun_ = false;
  bool started_ = false;
  bool restartRequested_ = false;
  std::uint64_t updates_ = 0;
  std::int32_t seed_ = startSeed;
  std::int64_t passLimit_ = passLimit;
  StartRule startRule_;
};

// ProgramSimulation<P, sized>: the simulation of program P, whose constants
// (frame constants, model type and parameters) are compile-time members of
// P. The model's update is called directly, so it inlines into Sweep. The
// parameters may be given at construction (for experiments), and with
// `sized` the lattice side too; the model code is the same.
//
// A game run as data (programs/game_entry.hpp) is a P too: its
// `synchronous` says whether every site updates at once from the previous
// sweep's lattice, and its ParametersFrom(current, values) keeps what no
// parameter sets (colours, self-interaction) from the model in force.
template <class P, bool sized = false>
class ProgramSimulation final : public Simulation {
 public:
  static constexpr FrameConstants constants = P::constants;
  using Model = typename P::Model;
  using Parameters = typename Model::Parameters;
  using FrameType = Frame<sized ? 0 : constants.latticeSide, constants.viewSide, constants.cellPixels>;
  static_assert(LatticeModel<Model, FrameType>, "the model does not meet frame/model.hpp");
  static_assert(Model::drawsPerUpdate == varyingDraws || LatticeModel<Model, BlockDraws<FrameType>>);
  static constexpr bool synchronous = [] {
    if constexpr (requires { P::synchronous; }) {
      return P::synchronous;
    } else {
      return false;
    }
  }();

  // The payoff table is filled at once, for observers (Payoff) before the
  // first Start; every Start fills it again with the same values, where the
  // program does.
  explicit ProgramSimulation(Host& host, const Parameters& parameters = P::parameters) requires(!sized)
      : host_(host), model_(parameters) {
    model_.SetUpPayoffs();
    if constexpr (synchronous) previous_ = std::make_unique<LatticeType>(frame_.lattice);
  }
  ProgramSimulation(Host& host, const Parameters& parameters, int side) requires(sized)
      : host_(host), model_(parameters), frame_(side) {
    model_.SetUpPayoffs();
    if constexpr (synchronous) previous_ = std::make_unique<LatticeType>(frame_.lattice);
  }

  // A new model from the new values, its tables filled: the keys the sweep
  // keeps depend on the codes alone, so they stay valid. A game's is made
  // apart first, so that where its numbers leave the rule's range
  // (death-birth's fitness) the model in force stays.
  void SetParameterValues(std::span<const double> values) override {
    if constexpr (requires { P::ParametersFrom(model_.GetParameters(), values); }) {
      auto next = std::make_unique<Model>(P::ParametersFrom(model_.GetParameters(), values));
      next->SetUpPayoffs();
      if (const std::string problem = next->Problem(); !problem.empty()) throw std::invalid_argument(problem);
      model_ = *next;
    } else if constexpr (requires { P::ParametersFrom(values); }) {
      model_ = Model(P::ParametersFrom(values));
      model_.SetUpPayoffs();
    } else {
      throw std::logic_error("this program has no parameter list");
    }
  }

  void StartClick() override { StartRun(); }
  void LayOut() override {
    LayOutAndSettle();
    BeginPasses();
  }
  void Sweeps(std::int64_t count) override {
    for (std::int64_t k = 0; k < count; ++k) Sweep();
  }

  std::uint32_t DrawCounter() const override { return frame_.random.DrawCounter(); }
  std::uint64_t DrawsMade() const override { return frame_.random.DrawsMade(); }
  int LatticeSide() const override { return frame_.Side(); }
  int StrategyCount() const override { return Model::strategyCount; }
  std::int16_t Code(int i, int j) const override { return frame_.lattice(i, j); }
  void CountCodes(std::span<std::int64_t> counts) const override {
    if (counts.size() != std::size_t(Model::strategyCount)) {
      throw std::invalid_argument("CountCodes: one count per strategy");
    }
    for (auto& c : counts) c = 0;
    for (std::int16_t code : frame_.lattice.Codes()) ++counts[code];
  }
  const std::uint32_t* ViewPixels() const override {
    frame_.view.BringUpToDate(frame_.lattice);
    return frame_.view.Pixels();
  }
  int PixelSide() const override { return frame_.view.PixelSide(); }
  const std::int16_t* CodeData() const override { return frame_.lattice.Codes().data(); }
  double Payoff(int own, int neighbour) const override { return model_.Payoff(own, neighbour); }
  bool Frozen() const override {
    if constexpr (Model::canFreeze) {
      const int side = frame_.Side();
      for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
          const int key = frame_.keysValid ? int(frame_.keys[std::size_t(i * side + j)])
                                           : ComputeKey<typename Model::Keys>(frame_.lattice, i, j);
          if (model_.CanChange(key)) return false;
        }
      }
      return true;
    } else {
      return false;
    }
  }
  const Palette& ViewPalette() const override { return frame_.view.palette; }

  const RandomSource& Random() const override { return frame_.random; }
  void Restore(const RandomSource& random, std::span<const std::int16_t> codes, std::uint64_t updates) override {
    const int side = frame_.Side();
    if (codes.size() != std::size_t(side) * std::size_t(side)) {
      throw std::invalid_argument("Restore: one code per site");
    }
    for (std::int16_t code : codes) {
      if (code < 0 || code >= Model::strategyCount) throw std::invalid_argument("Restore: a code outside the game");
    }
    frame_.random = random;
    frame_.lattice.FillWrapTables();
    model_.SetUpPayoffs();
    model_.WritePalette(frame_.view.palette);
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const std::int16_t s = codes[std::size_t(i) * std::size_t(side) + std::size_t(j)];
        frame_.lattice(i, j) = s;
        if (frame_.InView(i, j)) frame_.PaintCell(i, j, s);
      }
    }
    frame_.keysValid = false;
    updates_ = updates;
    started_ = true;
    Running = 1;
    PassCounter = 1;
  }

  void Reseed(std::int32_t seed) override {
    seed_ = seed;
    frame_.random.SeedRandomTable(seed);
  }

  void SetSites(std::span<const std::int64_t> sites, int code) override {
    const int side = frame_.Side();
    const std::int64_t count = std::int64_t(side) * side;
    if (code < 0 || code >= Model::strategyCount) throw std::invalid_argument("SetSites: a code outside the game");
    for (std::int64_t site : sites) {
      if (site < 0 || site >= count) throw std::invalid_argument("SetSites: a site outside the lattice");
    }
    for (std::int64_t site : sites) {
      const int i = int(site / side), j = int(site % side);
      frame_.lattice(i, j) = static_cast<std::int16_t>(code);
      if (frame_.InView(i, j)) frame_.PaintCell(i, j, code);
    }
    if (!sites.empty()) frame_.keysValid = false;
  }

  void ContinueRun(std::int64_t pass) override {
    inRun_ = true;
    PassCounter = pass;
    Passes();
  }

  void SetLatticeThreads(int threads) override {
    team_.reset();
    if constexpr (Model::drawsPerUpdate != varyingDraws && !synchronous) {
      if (threads > 1) {
        team_ = std::make_unique<LatticeTeam>(threads, frame_.Side(), Model::drawsPerUpdate);
        if (team_->Threads() < 2) team_.reset();
      }
    }
  }
  int LatticeThreads() const override { return team_ ? team_->Threads() : 1; }

  const FrameType& GetFrame() const { return frame_; }
  const Model& GetModel() const { return model_; }

 private:
  // Reseed, fresh wrap tables, palette, the lattice laid out column by
  // column and painted where it is in view, the settle sleep, Running = 1;
  // then the run loop, unless one is already running (a Start clicked during
  // a run), which then begins the new run's passes itself.
  void StartRun() {
    LayOutAndSettle();
    if (inRun_) {
      restartRequested_ = true;
      return;
    }
    RunLoop();
  }

  void LayOutAndSettle() {
    frame_.random.SeedRandomTable(seed_);
    frame_.lattice.FillWrapTables();
    if constexpr (constants.payoffSetUp == PayoffSetUp::inStartRun) model_.SetUpPayoffs();
    model_.WritePalette(frame_.view.palette);
    const int side = frame_.Side();
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const int s = InitialCode(i, j, side);
        frame_.lattice(i, j) = static_cast<std::int16_t>(s);
        if (frame_.InView(i, j)) frame_.PaintCell(i, j, s);
      }
    }
    frame_.keysValid = false;
    started_ = true;
    host_.ShowView(ViewMoment::laidOut);
    if constexpr (constants.settleSleep > 0) host_.Sleep(constants.settleSleep);
    Running = 1;
  }

  int InitialCode(int i, int j, int side) {
    switch (startRule_.kind) {
      case StartRule::Kind::pattern:
        return startRule_.pattern->CodeAt(i, j, side);
      case StartRule::Kind::all:
        return startRule_.code;
      case StartRule::Kind::random:
        return frame_.NextRandom() * RandomSource::scale < startRule_.fraction ? 1 : 0;
      case StartRule::Kind::own:
        break;
    }
    return model_.InitialStrategy(frame_);
  }

  void BeginPasses() {
    if constexpr (constants.payoffSetUp == PayoffSetUp::onRunLoopEntry) model_.SetUpPayoffs();
    PassCounter = 1;
  }

  void RunLoop() {
    inRun_ = true;
    BeginPasses();
    Passes();
  }

  void Passes() {
    while (PassCounter <= passLimit_) {
      host_.ProcessMessages();
      if (restartRequested_) {
        // A Start click during this pass has laid out a new run; its passes
        // begin here, with the message handling of its own first pass.
        restartRequested_ = false;
        BeginPasses();
        continue;
      }
      if (ExitRequested == 1) break;
      if (Running == 1) {
        Sweep();
        host_.ShowView(ViewMoment::swept);
      } else {
        host_.ShowView(ViewMoment::pausing);
        host_.Sleep(constants.pauseSleep);
      }
      ++PassCounter;
    }
    inRun_ = false;
    host_.ShowView(ViewMoment::runEnded);
  }

  void Sweep() {
    if constexpr (synchronous) {
      SynchronousSweep(model_, frame_, *previous_);
    } else if constexpr (Model::drawsPerUpdate != varyingDraws) {
      if (team_) {
        PacedSweep();
      } else {
        lattice::Sweep(model_, frame_);
      }
    } else {
      lattice::Sweep(model_, frame_);
    }
    updates_ += static_cast<std::uint64_t>(frame_.Side()) * std::uint64_t(frame_.Side());
  }

  // A sweep on the team, as its pace has it: alone, or on its bands within
  // a budget of time. Until a sweep alone is timed, the budget is what an
  // update costs at its dearest on one thread today, for half the sweep.
  void PacedSweep() {
    using Clock = LatticeTeam::Clock;
    LatticeTeam::Pace& pace = team_->Pacing();
    // The keys a layout or an edit left to build are built before the
    // clock starts: on a big lattice they take a good part of a banded
    // sweep's budget, and a sweep alone would build them all the same.
    ReadyKeys<checkDraws, typename Model::Keys>(frame_);
    const auto begin = Clock::now();
    if (pace.Alone()) {
      lattice::Sweep(model_, frame_);
      team_->SetBands(pace.SweptAlone(Clock::now() - begin, team_->Bands(), team_->Threads()));
      return;
    }
    constexpr auto dearestUpdate = std::chrono::nanoseconds(20);
    const auto sites = std::int64_t(frame_.Side()) * frame_.Side();
    team_->GiveUpAt(begin + pace.Budget(dearestUpdate * sites / 2));
    const bool gaveUp = BandedSweep(model_, frame_, *team_);
    team_->SetBands(pace.SweptBanded(Clock::now() - begin, gaveUp, team_->Bands()));
  }

  Host& host_;
  Model model_;
  FrameType frame_;
  std::unique_ptr<LatticeTeam> team_;
  // The lattice a synchronous sweep reads, made once.
  using LatticeType = decltype(FrameType::lattice);
  std::unique_ptr<LatticeType> previous_;
};

}  // namespace lattice
