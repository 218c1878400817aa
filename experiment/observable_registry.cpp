// SPDX-License-Identifier: MIT
#include "experiment/observable_registry.hpp"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

namespace lattice::experiment {
namespace {

// Holds the tables of what is measured on a lattice and derives column names, values and JSON from
// them. Each entry carries a predicate that decides whether it applies to a program, and an
// observable also carries the function that reads its value from an Observation. QuantityColumns
// walks the registry to lay out the columns, and the names, the JSON and the order parameter's
// index all come from that layout. QuantitiesOf repeats the walk for values alone, so the two must
// keep the same order and conditions.
bool Always(const Runnable&) { return true; }
bool WithCheckerboard(const Runnable& program) { return program.Checkerboard(); }
// The exact opposite of WithCheckerboard: the two order parameter entries use one each, so a
// program gets one of them and never both.
bool WithoutCheckerboard(const Runnable& program) { return !program.Checkerboard(); }
bool WithNoise(const Runnable& program) { return program.ParameterIndex("K") >= 0; }

// The table's columns come in this order: changing it changes every table.
constexpr std::array registry{
    Observable{"densities", "densities", "the share of the sites holding each strategy", ChartScale::share, true,
               false, Always, [](const Observation& o, int code) { return o.densities[std::size_t(code)]; }},
    Observable{"interface", "interface density", "the share of the neighbourhood's bonds whose ends differ",
               ChartScale::share, false, false, Always, [](const Observation& o, int) { return o.interface; }},
    Observable{"payoff", "mean payoff", "the mean payoff per site, by the game's own payoffs", ChartScale::payoff,
               false, false, Always, [](const Observation& o, int) { return o.payoff; }},
    Observable{"checkerboard", "checkerboard order",
               "the order parameter m of Hawk-Dove: hawks on even minus hawks on odd sites (i + j), each as a share",
               ChartScale::signedShare, false, true, WithCheckerboard,
               [](const Observation& o, int) { return o.checkerboard; }},
    Observable{"order", "order parameter",
               "the order parameter m: for two strategies the density of code 1 minus that of code 0, for q more "
               "sqrt(q/(q-1) * sum of (density - 1/q)^2), 1 when one strategy holds every site",
               ChartScale::signedShare, false, true, WithoutCheckerboard,
               [](const Observation& o, int) { return OrderParameter(o.densities); }},
};

// The sign of m is lost in all three, so lattices at m = 1 and m = -1 average to 1 here, where m
// itself would average to 0.
constexpr std::array moments{
    DerivedQuantity{"order_abs", "the mean of |m|", Always},
    DerivedQuantity{"order2", "the mean of m^2", Always},
    DerivedQuantity{"order4", "the mean of m^4", Always},
};

// Only names and words, with no value function as an Observable has. When every lattice is
// uniform, m^2 and m^4 are both 1 and the Binder cumulant is 1 - 1/3 = 2/3.
constexpr std::array figures{
    DerivedQuantity{"binder", "the Binder cumulant 1 - <m^4> / (3 <m^2>^2)", Always},
    DerivedQuantity{"susceptibility", "L^2 (<m^2> - <|m|>^2) / K", WithNoise},
};

}  // namespace

std::string_view ScaleName(ChartScale scale) {
  // Without a default case, a compiler that checks switches over enums can point out a scale that
  // has no word yet.
  switch (scale) {
    case ChartScale::share: return "share";
    case ChartScale::signedShare: return "signed share";
    case ChartScale::payoff: return "payoff";
  }
  return "";
}

// The spans view constant arrays of static storage, so they, and pointers to their entries, stay
// valid throughout the run.
std::span<const Observable> Observables() { return registry; }
std::span<const DerivedQuantity> OrderMoments() { return moments; }
std::span<const DerivedQuantity> OrderFigures() { return figures; }

// A per-strategy entry spreads into one column per strategy, in code order. A program with three
// strategies and no checkerboard gets three densities, interface, payoff and order: six columns.
std::vector<QuantityColumn> QuantityColumns(const Runnable& program) {
  std::vector<QuantityColumn> columns;
  for (const Observable& observable : registry) {
    if (!observable.appliesTo(program)) continue;
    if (observable.perStrategy) {
      for (int s = 0; s < program.StrategyCount(); ++s) columns.push_back({&observable, s, std::string(program.StrategyName(s))});
    } else {
      // The code -1 stands for no strategy; the value functions of these entries ignore it.
      columns.push_back({&observable, -1, std::string(observable.name)});
    }
  }
  return columns;
}

// The ordered JSON type keeps the keys as inserted, where the default one would sort them by name.
std::string ObservablesJson(const Runnable& program) {
  // From the table's own columns, each entry's in a run.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  const Observable* last = nullptr;
  for (QuantityColumn& column : QuantityColumns(program)) {
    const Observable& observable = *column.observable;
    // Columns of one entry are always adjacent, so comparing with the previous entry is enough to
    // group them.
    if (&observable != last) {
      entries.push_back({{"name", std::string(observable.name)},
                         {"label", std::string(observable.label)},
                         {"meaning", std::string(observable.meaning)},
                         {"scale", std::string(ScaleName(observable.scale))},
                         {"per_strategy", observable.perStrategy},
                         {"columns", nlohmann::ordered_json::array()}});
      last = &observable;
    }
    // The name can be moved out because the column list is a temporary of this loop.
    entries.back()["columns"].push_back(std::move(column.name));
  }
  return entries.dump();
}

// With two strategies the densities take columns 0 and 1, interface 2 and payoff 3, so the result
// is 4. If no column were marked as order, the result would be the column count, which is no valid
// index.
std::size_t OrderColumn(const Runnable& program) {
  const std::vector<QuantityColumn> columns = QuantityColumns(program);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].observable->order) return c;
  }
  return columns.size();
}

std::vector<std::string> QuantityNames(const Runnable& program) {
  std::vector<std::string> names;
  for (QuantityColumn& column : QuantityColumns(program)) names.push_back(std::move(column.name));
  return names;
}

// The observation needs a density for every strategy of the program, since the densities entry
// indexes them by code without a check.
std::vector<double> QuantitiesOf(const Runnable& program, const Observation& observation) {
  // Called for every row: the registry walked as QuantityColumns walks it,
  // without naming the columns.
  std::vector<double> values;
  // An upper bound that avoids regrowth: with two strategies it reserves 2 + 5 places for 5
  // values.
  values.reserve(observation.densities.size() + Observables().size());
  for (const Observable& observable : Observables()) {
    if (!observable.appliesTo(program)) continue;
    if (observable.perStrategy) {
      for (int s = 0; s < program.StrategyCount(); ++s) values.push_back(observable.value(observation, s));
    } else {
      values.push_back(observable.value(observation, -1));
    }
  }
  return values;
}

// Expects at least two densities, as the general formula divides by q - 1. With three strategies
// and one holding every site, the squares add up to 4/9 + 1/9 + 1/9 = 2/3, and 3/2 of that is 1.
double OrderParameter(const std::vector<double>& densities) {
  const std::size_t q = densities.size();
  // The general formula would give the same size without the sign: densities 0.75 and 0.25 yield
  // -0.5 here but 0.5 there. For more than two strategies the result is never negative.
  if (q == 2) return densities[1] - densities[0];
  double squares = 0;
  for (double d : densities) squares += (d - 1.0 / double(q)) * (d - 1.0 / double(q));
  return std::sqrt(double(q) / double(q - 1) * squares);
}

}  // namespace lattice::experiment
