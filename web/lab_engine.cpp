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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "experiment/description_json.hpp"
#include "experiment/observables.hpp"
#include "experiment/point.hpp"
#include "experiment/run_description.hpp"
#include "experiment/setup.hpp"
#include "programs/catalog.hpp"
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
    Json colours = Json::array();
    for (int s = 0; s < entry.strategyCount; ++s) colours.push_back(palette[std::size_t(s)]);
    program["palette"] = colours;
    Json parameters = Json::array();
    for (const ParameterInfo& info : entry.parameters) {
      parameters.push_back({{"name", TextOf(info.name)},
                            {"value", info.value},
                            {"meaning", TextOf(info.meaning)},
                            {"positive", info.positive},
                            {"explore", {info.explore.low, info.explore.high}},
                            {"live", info.role == ParameterRole::live}});
    }
    program["parameters"] = parameters;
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
    changes_.clear();
    image_.assign(std::size_t(simulation_->LatticeSide()) * std::size_t(simulation_->LatticeSide()), 0);
    return {};
  }

  // A Start: reseeded, a fresh lattice; the live values in force stay, and
  // the schedule's changes at this Start's first sweep come first.
  void Start() {
    ++startsMade_;
    sweep_ = 0;
    changes_.clear();
    ApplyMoments();
    simulation_->LayOut();
    startValues_ = values_;
  }

  // n sweeps, each after the schedule's changes that come before it.
  void Sweep(int n) {
    for (int k = 0; k < n; ++k) {
      ApplyMoments();
      simulation_->Sweeps(1);
      ++sweep_;
    }
  }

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
    return experiment::DescriptionJson(d);
  }

  // The codes in picture order: row j, column i holds site (i, j), as the
  // window and lattice-run's pictures show it; one byte a site.
  emscripten::val Image() {
    const int side = simulation_->LatticeSide();
    const std::int16_t* codes = simulation_->CodeData();
    for (int i = 0; i < side; ++i) {
      const std::int16_t* column = codes + std::size_t(i) * std::size_t(side);
      for (int j = 0; j < side; ++j) image_[std::size_t(j) * std::size_t(side) + std::size_t(i)] = std::uint8_t(column[j]);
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

  // Counts of each code, the interface density and the mean payoff (and
  // for Hawk-Dove the checkerboard order), from the lattice as it stands.
  emscripten::val Observe() const {
    const experiment::Observation o = experiment::Observe(*simulation_);
    emscripten::val result = emscripten::val::object();
    emscripten::val densities = emscripten::val::array();
    for (double density : o.densities) densities.call<void>("push", density);
    result.set("densities", densities);
    result.set("interface", o.interface);
    result.set("payoff", o.payoff);
    result.set("checkerboard", o.checkerboard);
    return result;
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
  // What the page shows of a game (GameInfoJson), or "" for a program.
  std::string Info() const { return program_.GameOf() ? GameInfoJson(*program_.GameOf()) : std::string(); }
  int Side() const { return simulation_->LatticeSide(); }
  int Seed() const { return plan_.seed; }
  std::string StartRuleText() const { return plan_.description->start; }
  double StartsMade() const { return double(startsMade_); }
  double SweepsDone() const { return double(sweep_); }
  double Draws() const { return double(simulation_->DrawsMade()); }
  double Updates() const { return double(simulation_->UpdateCount()); }

 private:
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
  std::vector<Change> changes_;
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
      .function("image", &Lab::Image)
      .function("observe", &Lab::Observe)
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
