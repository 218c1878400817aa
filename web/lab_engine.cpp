// SPDX-License-Identifier: MIT
// The engine as the lab's Web Worker sees it, compiled to WebAssembly.
//
// A Lab holds one simulation, of a program or of a game given as data, and
// the run as the lab shows it: which Start it is at, how many sweeps that
// Start has made, the values in force, and every live change made since the
// Start, so that the run can be written out as a description that
// lattice-run replays to the same lattice.
// JavaScript never draws from the random source: every draw is made here, by
// the same code as the windows and lattice-run.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "experiment/checkpoint.hpp"
#include "experiment/description_json.hpp"
#include "experiment/observable_registry.hpp"
#include "experiment/observables.hpp"
#include "experiment/point.hpp"
#include "experiment/run_description.hpp"
#include "experiment/setup.hpp"
#include "experiment/simulation_state.hpp"
#include "programs/catalog.hpp"
#include "programs/game_entry.hpp"
#include "web/lab_game.hpp"

namespace lattice::lab {
namespace {

using experiment::RunDescription;
using Json = nlohmann::ordered_json;

std::string TextOf(const std::string_view view) { return std::string(view); }

// What the lab tells a class of each program, by name.
Json Explanations() {
  Json all = Json::object();
  programs::ForEachProgram([&]<class P>() {
    Json tries = Json::array();
    std::string_view rest = P::thingsToTry;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      tries.push_back(TextOf(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    all[TextOf(P::name)] = {{"models", TextOf(P::models)},
                            {"colours", TextOf(P::colours)},
                            {"parameters", TextOf(P::parametersExplained)},
                            {"try", tries}};
  });
  return all;
}

// Every program, with what the lab's panels show of it.
std::string CatalogJson() {
  const Json explanations = Explanations();
  Json programs = Json::array();
  for (const ProgramEntry& entry : programs::Catalog()) {
    Json program;
    program["name"] = TextOf(entry.name);
    program["title"] = TextOf(entry.title);
    program["caption"] = TextOf(entry.caption);
    program["summary"] = TextOf(entry.summary);
    program["explanation"] = explanations.at(TextOf(entry.name));
    program["side"] = entry.constants.latticeSide;
    program["view_side"] = entry.constants.viewSide;
    program["cell_pixels"] = entry.constants.cellPixels;
    program["checkerboard"] = entry.checkerboard;
    Json strategies = Json::array();
    for (int s = 0; s < entry.strategyCount; ++s) strategies.push_back(TextOf(entry.strategyNames[s]));
    program["strategies"] = strategies;
    Palette palette{};
    entry.writePalette(palette);
    program["palette"] = PaletteJson(palette, entry.strategyCount);
    program["parameters"] = ParametersJson(entry.parameters);
    program["observables"] = Json::parse(experiment::ObservablesJson(Runnable(entry)));
    programs.push_back(program);
  }
  return programs.dump();
}

// The setup values' bounds and own values, as the page's fields check and
// show them: {"L": {"least", "most"}, "seed": {"value", "least", "most"},
// "sweeps": {"most"}} (the most a Step or Run to asks for, the windows' pass
// limit).
std::string SetupJson() {
  Json setup = Json::object();
  for (const experiment::SetupParameter& parameter : experiment::SetupParameters(programs::Catalog().front())) {
    if (!parameter.whole) continue;
    Json bounds = {{"least", parameter.least}, {"most", parameter.most}};
    // L's own value is each program's (the catalogue's side).
    if (parameter.info.name != "L") bounds["value"] = parameter.info.value;
    setup[TextOf(parameter.info.name)] = bounds;
  }
  setup["sweeps"] = {{"most", passLimit}};
  return setup.dump();
}

// One live change as the lab made or replayed it: before sweep `sweep` of
// the Start it belongs to.
struct Change {
  std::int64_t sweep;
  int index;
  double value;
};

// The most edits a Start may hold, and the most sites its lists of sites
// may name: a drawing beyond them would make a run too large to export,
// link or import (the page replays at most 10000 entries of a schedule).
constexpr std::size_t mostEdits = 5000;
constexpr std::size_t mostListedSites = 250000;

class Lab {
 public:
  // Sets the lab up for a run described in JSON (the file format lattice-run
  // reads): the program, one value per parameter, the seed, the layout and
  // the schedule. Returns the problem, or "" once set up; on a problem
  // nothing changes.
  std::string Configure(const std::string& json) {
    auto read = experiment::DescriptionFromJson(json);
    if (auto* problem = std::get_if<std::string>(&read)) return *problem;
    RunDescription description = std::get<RunDescription>(std::move(read));
    if (description.taskCount != 0) return "a description of one shard cannot be replayed here; give the whole run";
    if (description.replicates != 1) return "the lab runs one replicate; this description has " +
                                           std::to_string(description.replicates);
    // The lab's Start is one; Run to replays the first of a description's.
    if (description.starts != 1) return "the lab replays one Start; this description has " +
                                        std::to_string(description.starts);
    if (description.until != experiment::Until::never) {
      return std::string("the lab runs every sweep; this description stops early, when the lattice is ") +
             (description.until == experiment::Until::uniform ? "uniform" : "frozen") + " (until)";
    }
    auto validated = experiment::Validate(description);
    if (!validated.plan) return experiment::JsonMessage(validated.problem);
    experiment::Plan plan = std::move(*validated.plan);
    if (plan.grid.PointCount() != 1) return "the lab runs one point; give one value per parameter";
    const experiment::Point point = plan.grid.PointAt(0);
    // The page sweeps on its one thread, whatever the description asks.
    plan.latticeThreads = 1;
    program_ = plan.program;
    plan_ = std::move(plan);
    values_ = point.settings.values;
    simulation_ = experiment::PointSimulation(plan_, point, plan_.seed, host_);
    startsMade_ = 0;
    sweep_ = 0;
    momentsMade_ = 0;
    eventsMade_ = 0;
    changes_.clear();
    edits_.clear();
    strokes_.clear();
    swept_.reset();
    fromState_ = false;
    image_.assign(std::size_t(simulation_->LatticeSide()) * std::size_t(simulation_->LatticeSide()), 0);
    return {};
  }

  // A Start: reseeded, a fresh lattice; the live values in force stay, and
  // the schedule's changes at this Start's first sweep come first.
  void Start() {
    ++startsMade_;
    sweep_ = 0;
    changes_.clear();
    edits_.clear();
    strokes_.clear();
    swept_.reset();
    fromState_ = false;
    ApplyMoments();
    simulation_->LayOut();
    startValues_ = values_;
    MakeEvents();
  }

  // n sweeps, each after the schedule's changes that come before it; the
  // schedule's edits and branch before the next sweep are made at once, so
  // that the lattice shown is the one that sweep will start from (and the
  // one lattice-run ends with when this is its last sweep). The sweep's
  // observation is of the lattice it left, as lattice-run records it, so
  // it is taken before them.
  void Sweep(int n) {
    for (int k = 0; k < n; ++k) {
      KeepStrokes();
      ApplyMoments();
      simulation_->Sweeps(1);
      ++sweep_;
      swept_.reset();
      if (EventsDue()) swept_ = experiment::Observe(*simulation_, program_);
      MakeEvents();
    }
  }

  // A stroke drawn before the next sweep: `shape` "disc" (centre (a, b),
  // `radius`), "rect" (corners (a, b) and (c, d)) or "all" (every site), set
  // to strategy `code`. With `more`, a brush's dab that goes on the stroke
  // before it (one drag is one stroke, its sites one list). Returns the
  // problem, or "" once drawn.
  std::string Draw(const std::string& shape, int a, int b, int c, int d, double radius, int code, bool more) {
    if (startsMade_ == 0) return "press Start first: a drawing is made on a Start's lattice";
    if (code < 0 || code >= simulation_->StrategyCount()) return "a strategy code from 0 to " + std::to_string(simulation_->StrategyCount() - 1);
    const int side = simulation_->LatticeSide();
    experiment::SiteEdit edit;
    // By code: a name may hold spaces, which the command line would split.
    edit.strategy = std::to_string(code);
    if (shape == "disc") {
      edit.shape = experiment::SiteEdit::Shape::disc;
      edit.centre = {a, b};
      edit.radius = radius;
    } else if (shape == "rect") {
      edit.shape = experiment::SiteEdit::Shape::rect;
      edit.from = {std::min(a, c), std::min(b, d)};
      edit.to = {std::max(a, c), std::max(b, d)};
    } else if (shape == "all") {
      edit.shape = experiment::SiteEdit::Shape::rect;
      edit.to = {side - 1, side - 1};
    } else {
      return "no shape '" + shape + "'";
    }
    if (std::string problem = experiment::EditProblem(edit, side); !problem.empty()) return problem;
    const std::vector<std::int64_t> sites = experiment::EditSites(edit, side);
    Stroke* stroke = nullptr;
    if (more && !strokes_.empty() && strokes_.back().code == code) {
      stroke = &strokes_.back();
    } else {
      if (EditCount() + 1 > mostEdits) {
        return "this Start holds " + std::to_string(mostEdits) +
               " drawn strokes, the most it may: Step on (strokes of one sweep merge), or Restart";
      }
      strokes_.push_back({edit, {}, {}, {}, code});
      stroke = &strokes_.back();
    }
    // A dab's sites join its stroke's list, each once, and keep the code
    // they had for Undo.
    const bool listed = more;
    std::size_t added = 0;
    for (std::int64_t site : sites) added += stroke->seen.count(site) == 0;
    if (listed && ListedSites() + added > mostListedSites) {
      if (stroke->sites.empty()) strokes_.pop_back();
      return "this Start's drawing names " + std::to_string(mostListedSites) +
             " sites, the most it may: draw discs and rectangles, or Step on";
    }
    const std::int16_t* codes = simulation_->CodeData();
    for (std::int64_t site : sites) {
      if (!stroke->seen.insert(site).second) continue;
      stroke->sites.push_back(site);
      stroke->before.push_back(codes[site]);
    }
    if (listed) stroke->edit = SitesEdit(stroke->edit.strategy);
    simulation_->SetSites(sites, code);
    return {};
  }

  // Takes back the last stroke drawn since the last sweep; false when
  // there is none.
  bool Undo() {
    if (strokes_.empty()) return false;
    const Stroke& stroke = strokes_.back();
    std::vector<std::int64_t> sites;
    for (int code = 0; code < simulation_->StrategyCount(); ++code) {
      sites.clear();
      for (std::size_t k = 0; k < stroke.sites.size(); ++k) {
        if (stroke.before[k] == code) sites.push_back(stroke.sites[k]);
      }
      if (!sites.empty()) simulation_->SetSites(sites, code);
    }
    strokes_.pop_back();
    return true;
  }
  int Strokes() const { return int(strokes_.size()); }

  // A live parameter changed by hand, from the next sweep on. Returns the
  // problem, or "" once in force.
  std::string Set(const std::string& name, double value) {
    const int index = program_.ParameterIndex(name);
    if (index < 0) return std::string(program_.Name()) + " has no parameter '" + name + "'";
    if (program_.Parameters()[std::size_t(index)].role != ParameterRole::live) return name + " is set up at a Start";
    if (const std::string problem = ValueProblem(name, value); !problem.empty()) return name + ": " + problem;
    if (values_[std::size_t(index)] == value) return {};
    values_[std::size_t(index)] = value;
    program_.SetValues(*simulation_, values_);
    // Before the first sweep a change is the Start's own value: the layout
    // reads no live value, so the run is the same.
    if (sweep_ == 0) {
      startValues_ = values_;
    } else {
      changes_.push_back({sweep_ + 1, index, value});
    }
    return {};
  }

  // The value `text` gives `name` (L, seed, start or one of the program's
  // parameters), read here once: {value} (a number, or the layout's text),
  // or {error} saying why it cannot be.
  emscripten::val Check(const std::string& name, const std::string& text) const {
    emscripten::val reply = emscripten::val::object();
    const auto refuse = [&](const std::string& error) {
      reply.set("error", error);
      return reply;
    };
    if (name == "start") {
      auto rule = experiment::StartRuleOf(program_, text);
      if (auto* problem = std::get_if<std::string>(&rule)) return refuse("start: " + *problem);
      reply.set("value", text);
      return reply;
    }
    const auto number = experiment::ParseNumber(text);
    if (!number) return refuse(name + ": '" + text + "' is not a number");
    if (name == "seed") {
      if (*number != double(std::int64_t(*number)) || *number < 1 || *number > experiment::largestSeed) {
        return refuse("seed: '" + text + "' is not a whole number from 1 to " + std::to_string(experiment::largestSeed));
      }
    } else if (name != "L" && program_.ParameterIndex(name) < 0) {
      return refuse(std::string(program_.Name()) + " has no parameter '" + name + "'");
    } else if (const std::string problem = ValueProblem(name, *number); !problem.empty()) {
      return refuse(name + ": " + problem);
    }
    reply.set("value", *number);
    return reply;
  }

  // This Start, replayable: lattice-run runs it as its first Start, with the
  // values in force at its layout and every change since that has applied,
  // to the lattice the lab shows now.
  std::string Export() const {
    if (fromState_) return {};
    RunDescription d;
    // A game is written whole, a preset's too, so that the file replays
    // whatever the presets become.
    if (program_.GameOf()) {
      d.game = program_.GameOf()->GetGame();
    } else {
      d.program = std::string(program_.Name());
    }
    d.parameters.push_back(experiment::ParameterSetting::Value("L", simulation_->LatticeSide()));
    const auto parameters = program_.Parameters();
    for (std::size_t k = 0; k < parameters.size(); ++k) {
      d.parameters.push_back(experiment::ParameterSetting::Value(std::string(parameters[k].name), startValues_[k]));
    }
    d.sweeps = sweep_;
    d.starts = 1;
    d.seed = plan_.seed;
    d.start = plan_.description->start;
    for (const Change& change : changes_) {
      // A value typed while paused comes before the next sweep, which this
      // run has not made: left out, the file replays to the lattice shown.
      if (change.sweep > sweep_) continue;
      d.schedule.push_back({1, change.sweep, std::string(parameters[std::size_t(change.index)].name), change.value});
    }
    // The edits and the branch made so far, the strokes since the last
    // sweep last: each at its moment, and those before the next sweep
    // (sweep_ + 1) apply in lattice-run after its last sweep.
    for (const experiment::ScheduleChange& edit : edits_) d.schedule.push_back(edit);
    for (const experiment::SiteEdit& edit : MergedStrokes()) d.schedule.push_back({1, sweep_ + 1, "", 0, edit, false});
    return experiment::DescriptionJson(d);
  }

  // The simulation as it stands, as a state file (the format Python's
  // Simulation.save writes): the strokes since the last sweep and the
  // values typed are in it, as they are in the lattice and the values in
  // force.
  emscripten::val SaveState() {
    saved_ = experiment::StateBytes(experiment::StateOf(*simulation_, program_, values_, startsMade_, sweep_));
    return emscripten::val(emscripten::typed_memory_view(saved_.size(), reinterpret_cast<const std::uint8_t*>(saved_.data())));
  }

  // Carries on from the state `bytes` hold, a state file or a lattice-run
  // checkpoint with one task under way. Returns the problem, or "" once
  // loaded; on a problem nothing changes. A description of the state's
  // setup stands in for the run's, so a Start from it is a run of its own,
  // but what went before the state is no description's: Export refuses it
  // until the next Start.
  std::string LoadState(const std::string& bytes) {
    auto read = experiment::StateOrTaskOf(
        bytes, std::nullopt,
        "the lab carries on one task: take one out with Python's Simulation.load(path, task=(point, replicate)) "
        "and save it, or carry the whole run on with lattice-run --resume");
    if (auto* problem = std::get_if<std::string>(&read)) return *problem;
    const experiment::SimulationState state = std::get<experiment::SimulationState>(std::move(read));
    const RunDescription d = experiment::SetupDescriptionOf(state, std::max<std::int64_t>(1, state.sweep));
    auto validated = experiment::Validate(d);
    if (!validated.plan) return experiment::JsonMessage(validated.problem);
    validated.plan->latticeThreads = 1;
    plan_ = std::move(*validated.plan);
    program_ = plan_.program;
    values_ = state.values;
    startValues_ = state.values;
    simulation_ = experiment::SimulationOf(state, host_, 1);
    startsMade_ = state.start;
    sweep_ = state.sweep;
    // The state's own schedule is none: no moment or event is left to make.
    momentsMade_ = plan_.moments.size();
    eventsMade_ = plan_.events.size();
    changes_.clear();
    edits_.clear();
    strokes_.clear();
    swept_.reset();
    fromState_ = state.start > 0;
    image_.assign(std::size_t(state.side) * std::size_t(state.side), 0);
    return {};
  }
  bool FromState() const { return fromState_; }

  // The codes in picture order: row j, column i holds site (i, j), as the
  // window and lattice-run's pictures show it; one byte a site.
  emscripten::val Image() {
    const std::size_t side = std::size_t(simulation_->LatticeSide());
    const std::int16_t* codes = simulation_->CodeData();
    // Tile by tile, so that the rows written stay in cache while the
    // columns are read: a picture of a large lattice costs a fraction of a
    // sweep, not most of one.
    constexpr std::size_t tile = 64;
    for (std::size_t i0 = 0; i0 < side; i0 += tile) {
      const std::size_t i1 = std::min(side, i0 + tile);
      for (std::size_t j0 = 0; j0 < side; j0 += tile) {
        const std::size_t j1 = std::min(side, j0 + tile);
        for (std::size_t i = i0; i < i1; ++i) {
          const std::int16_t* column = codes + i * side;
          for (std::size_t j = j0; j < j1; ++j) image_[j * side + i] = std::uint8_t(column[j]);
        }
      }
    }
    return emscripten::val(emscripten::typed_memory_view(image_.size(), image_.data()));
  }

  // The codes as the engine keeps them: site (i, j) at i * L + j, as
  // lattice-run's --dump writes them.
  emscripten::val Codes() const {
    const std::size_t n = std::size_t(simulation_->LatticeSide()) * std::size_t(simulation_->LatticeSide());
    return emscripten::val(emscripten::typed_memory_view(n, simulation_->CodeData()));
  }

  // Site (i, j): its code and its payoff, what it earns from its four
  // neighbours by the model's own payoffs (the sum whose mean is the
  // observed mean payoff); a game's from its own lattice's neighbours.
  emscripten::val Site(int i, int j) const {
    if (const programs::GameEntry* game = program_.GameOf()) {
      emscripten::val site = emscripten::val::object();
      site.set("code", int(simulation_->CodeData()[std::size_t(i) * std::size_t(simulation_->LatticeSide()) + std::size_t(j)]));
      site.set("payoff", GameSitePayoff(game->GetGame(), *simulation_, i, j));
      return site;
    }
    const int side = simulation_->LatticeSide();
    const std::int16_t* codes = simulation_->CodeData();
    const auto code = [&](int a, int b) {
      const std::size_t row = std::size_t((a + side) % side), column = std::size_t((b + side) % side);
      return int(codes[row * std::size_t(side) + column]);
    };
    const int own = code(i, j);
    const double payoff = simulation_->Payoff(own, code(i - 1, j)) + simulation_->Payoff(own, code(i + 1, j)) +
                          simulation_->Payoff(own, code(i, j - 1)) + simulation_->Payoff(own, code(i, j + 1));
    emscripten::val site = emscripten::val::object();
    site.set("code", own);
    site.set("payoff", payoff);
    return site;
  }

  emscripten::val Counts() const {
    std::vector<std::int64_t> counts(std::size_t(simulation_->StrategyCount()));
    simulation_->CountCodes(counts);
    emscripten::val list = emscripten::val::array();
    for (std::int64_t count : counts) list.call<void>("push", double(count));
    return list;
  }

  // The densities of the codes (for the status line) and the values of the
  // table's quantity columns (experiment::ObservablesJson's, in its order)
  // of the lattice the last sweep left, as lattice-run records it: the
  // schedule's edits after it are not in it, nor strokes drawn once it was
  // observed (Current has both).
  emscripten::val Observe() const {
    return ObservationValue(swept_ ? *swept_ : experiment::Observe(*simulation_, program_));
  }

  emscripten::val ObservationValue(const experiment::Observation& o) const {
    emscripten::val result = emscripten::val::object();
    emscripten::val densities = emscripten::val::array();
    for (double density : o.densities) densities.call<void>("push", density);
    result.set("densities", densities);
    emscripten::val values = emscripten::val::array();
    for (double value : experiment::QuantitiesOf(program_, o)) values.call<void>("push", value);
    result.set("values", values);
    return result;
  }

  // The lattice as it stands, observed, where edits (strokes drawn, or the
  // schedule's) changed it since its sweep was observed; null where the
  // sweep's observation is of this very lattice.
  emscripten::val Current() const {
    if (strokes_.empty() && !swept_) return emscripten::val::null();
    return ObservationValue(experiment::Observe(*simulation_, program_));
  }

  emscripten::val Values() const {
    emscripten::val values = emscripten::val::object();
    const auto parameters = program_.Parameters();
    for (std::size_t k = 0; k < parameters.size(); ++k) values.set(std::string(parameters[k].name), values_[k]);
    return values;
  }

  // The live changes since this Start: [{sweep, name, value}], the sweep
  // being the one they came before.
  emscripten::val Changes() const {
    emscripten::val list = emscripten::val::array();
    for (const Change& change : changes_) {
      emscripten::val item = emscripten::val::object();
      item.set("sweep", double(change.sweep));
      item.set("name", std::string(program_.Parameters()[std::size_t(change.index)].name));
      item.set("value", change.value);
      list.call<void>("push", item);
    }
    return list;
  }

  std::string Program() const { return std::string(program_.Name()); }
  // What the page shows of a game (GameInfoJson, with its observables), or
  // "" for a program.
  // A program's observables are in its catalogue entry; a game's are here.
  std::string Info() const {
    if (!program_.GameOf()) return {};
    Json info = Json::parse(GameInfoJson(*program_.GameOf()));
    info["observables"] = Json::parse(experiment::ObservablesJson(program_));
    return info.dump();
  }
  int Side() const { return simulation_->LatticeSide(); }
  int Seed() const { return plan_.seed; }
  std::string StartRuleText() const { return plan_.description->start; }
  double StartsMade() const { return double(startsMade_); }
  double SweepsDone() const { return double(sweep_); }
  double Draws() const { return double(simulation_->DrawsMade()); }
  double Updates() const { return double(simulation_->UpdateCount()); }

 private:
  // A stroke since the last sweep, with the codes its sites had before it.
  struct Stroke {
    experiment::SiteEdit edit;
    std::vector<std::int64_t> sites;
    std::vector<std::int16_t> before;
    std::unordered_set<std::int64_t> seen;
    int code;
  };

  static experiment::SiteEdit SitesEdit(const std::string& strategy) {
    experiment::SiteEdit edit;
    edit.shape = experiment::SiteEdit::Shape::sites;
    edit.strategy = strategy;
    return edit;
  }

  // The strokes since the last sweep as edits: a stroke of one disc or
  // rectangle as that shape; brush strokes as lists of sites, one list for
  // strokes in a row of one strategy (the same sites, set in the same order
  // of strategies).
  std::vector<experiment::SiteEdit> MergedStrokes() const {
    std::vector<experiment::SiteEdit> merged;
    const int side = simulation_->LatticeSide();
    bool open = false;  // the last of `merged` is a list that may grow
    std::unordered_set<std::int64_t> inList;
    for (const Stroke& stroke : strokes_) {
      if (stroke.edit.shape != experiment::SiteEdit::Shape::sites) {
        merged.push_back(stroke.edit);
        open = false;
        continue;
      }
      if (!open || merged.back().strategy != stroke.edit.strategy) {
        merged.push_back(SitesEdit(stroke.edit.strategy));
        inList.clear();
        open = true;
      }
      for (std::int64_t site : stroke.sites) {
        if (inList.insert(site).second) merged.back().sites.push_back({site / side, site % side});
      }
    }
    return merged;
  }

  // The strokes since the last sweep go into the run, merged, before it.
  void KeepStrokes() {
    for (const experiment::SiteEdit& edit : MergedStrokes()) edits_.push_back({1, sweep_ + 1, "", 0, edit, false});
    strokes_.clear();
  }

  std::size_t EditCount() const { return edits_.size() + strokes_.size(); }
  std::size_t ListedSites() const {
    std::size_t listed = 0;
    for (const auto& edit : edits_) {
      if (edit.edit) listed += edit.edit->sites.size();
    }
    for (const Stroke& stroke : strokes_) {
      if (stroke.edit.shape == experiment::SiteEdit::Shape::sites) listed += stroke.sites.size();
    }
    return listed;
  }

  // Whether the schedule holds an edit or the branch before the next sweep.
  bool EventsDue() const {
    for (std::size_t e = eventsMade_; e < plan_.events.size(); ++e) {
      const experiment::LatticeEvent& event = plan_.events[e];
      if (event.start > startsMade_ || (event.start == startsMade_ && event.sweep > sweep_ + 1)) return false;
      if (event.start == startsMade_ && event.sweep == sweep_ + 1) return true;
    }
    return false;
  }

  // Makes the schedule's edits and branch before the next sweep, as
  // lattice-run makes them; the branch reseeds with the lab's one seed, as
  // the first replicate's is.
  void MakeEvents() {
    eventsMade_ = experiment::MakeEvents(plan_, startsMade_, sweep_ + 1, eventsMade_, plan_.seed, *simulation_,
                                         [&](const experiment::LatticeEvent& event) {
                                           edits_.push_back({1, sweep_ + 1, "", 0,
                                                             event.branch ? std::nullopt : std::optional(event.edit),
                                                             event.branch});
                                         });
  }

  // Why `name` (L or a parameter) cannot take `value` with the other values
  // in force (a game checks them together), or "".
  std::string ValueProblem(const std::string& name, double value) const {
    if (const auto problem = experiment::CheckParameterValue(program_, name, value)) return problem->problem;
    if (name == "L") return program_.SideProblem(int(value));
    ParameterValues changed = values_;
    changed[std::size_t(program_.ParameterIndex(name))] = value;
    const auto problems = program_.ValueProblems(std::span<const double>(changed).first(program_.Parameters().size()));
    return problems.empty() ? std::string() : problems.front().problem;
  }

  // Applies the schedule's changes that come before the next sweep.
  void ApplyMoments() {
    const std::size_t made = momentsMade_;
    momentsMade_ = experiment::MakeMoments(plan_, startsMade_, sweep_ + 1, made, values_, *simulation_);
    // Those after the layout are changes of this Start, as the lab shows them.
    if (sweep_ == 0) return;
    for (std::size_t m = made; m < momentsMade_; ++m) {
      for (const auto& [index, value] : plan_.moments[m].changes) changes_.push_back({sweep_ + 1, index, value});
    }
  }

  SilentHost host_;
  Runnable program_;
  experiment::Plan plan_;
  ParameterValues values_{};
  ParameterValues startValues_{};
  std::unique_ptr<Simulation> simulation_;
  std::int64_t startsMade_ = 0;
  std::int64_t sweep_ = 0;
  std::size_t momentsMade_ = 0;
  std::size_t eventsMade_ = 0;
  std::vector<Change> changes_;
  std::vector<experiment::ScheduleChange> edits_;  // this Start's edits and branch made, in order
  std::vector<Stroke> strokes_;                     // drawn since the last sweep
  std::optional<experiment::Observation> swept_;    // of the last sweep's lattice, when edits followed it
  bool fromState_ = false;                          // carrying on from a loaded state, not yet started again
  std::string saved_;
  std::vector<std::uint8_t> image_;
};

}  // namespace
}  // namespace lattice::lab

EMSCRIPTEN_BINDINGS(lattice_lab) {
  using lattice::lab::Lab;
  emscripten::function("catalog", &lattice::lab::CatalogJson);
  emscripten::function("setup", &lattice::lab::SetupJson);
  emscripten::class_<Lab>("Lab")
      .constructor<>()
      .function("configure", &Lab::Configure)
      .function("start", &Lab::Start)
      .function("sweep", &Lab::Sweep)
      .function("set", &Lab::Set)
      .function("check", &Lab::Check)
      .function("exportRun", &Lab::Export)
      .function("draw", &Lab::Draw)
      .function("undo", &Lab::Undo)
      .function("strokes", &Lab::Strokes)
      .function("saveState", &Lab::SaveState)
      .function("loadState", &Lab::LoadState)
      .function("fromState", &Lab::FromState)
      .function("image", &Lab::Image)
      .function("observe", &Lab::Observe)
      .function("current", &Lab::Current)
      .function("codes", &Lab::Codes)
      .function("counts", &Lab::Counts)
      .function("site", &Lab::Site)
      .function("values", &Lab::Values)
      .function("changes", &Lab::Changes)
      .function("program", &Lab::Program)
      .function("info", &Lab::Info)
      .function("side", &Lab::Side)
      .function("seed", &Lab::Seed)
      .function("startRule", &Lab::StartRuleText)
      .function("startsMade", &Lab::StartsMade)
      .function("sweepsDone", &Lab::SweepsDone)
      .function("draws", &Lab::Draws)
      .function("updates", &Lab::Updates);
}
