// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/observables.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

// How a chart draws an observable: a share on an axis from 0 to 1, a signed
// share on one from -1 to 1, or a payoff on an axis of its own.
enum class ChartScale { share, signedShare, payoff };
std::string_view ScaleName(ChartScale scale);

// Observable: one entry of the registry of what is measured on a lattice.
// The table's quantity columns, the summary's quantities, the runner's
// chart names and the lab's plot choices and CSV columns are all made from
// the registry, in its order, so a new observable is one entry here: its
// column, its words, its chart scale, where it applies and its value.
struct Observable {
  std::string_view name;     // the column's name; a per-strategy entry's columns are the strategies' names
  std::string_view label;    // what a chart or a legend calls it
  std::string_view meaning;  // one line: what it measures
  ChartScale scale;
  // One column per strategy (the densities) rather than one.
  bool perStrategy = false;
  // The order parameter m, whose moments the summary takes (order_abs,
  // order2, order4, the Binder cumulant and the susceptibility): exactly one
  // entry that applies to a program is.
  bool order = false;
  bool (*appliesTo)(const Runnable& program);
  // Its value, of the strategy `code` for a per-strategy entry.
  double (*value)(const Observation& observation, int code);
};

// The registry, in the table's column order.
std::span<const Observable> Observables();

// One of the quantity columns of a program's table: its entry, the
// strategy for a per-strategy one (else -1), and its name.
struct QuantityColumn {
  const Observable* observable;
  int code;
  std::string name;
};
// The program's quantity columns, in the table's order: every entry that
// applies to it.
std::vector<QuantityColumn> QuantityColumns(const Runnable& program);
// The same columns' names, and their values for an observation. Today: one
// density per strategy (named by the strategy), interface, payoff, and last
// the order parameter m: for Hawk-Dove the staggered one, `checkerboard`;
// else `order` (see OrderParameter).
std::vector<std::string> QuantityNames(const Runnable& program);
std::vector<double> QuantitiesOf(const Runnable& program, const Observation& observation);
// The program's observables as JSON, for the lab's plot and CSV: an array,
// in the table's order, of each entry that applies as {"name", "label",
// "meaning", "scale" (ScaleName), "per_strategy", "columns"}, the columns
// being its names in the table (a per-strategy entry's the strategies').
std::string ObservablesJson(const Runnable& program);
// The index among them of the order parameter.
std::size_t OrderColumn(const Runnable& program);

// The order parameter of the densities rho_s of q strategies: for two,
// rho_1 - rho_0 (C minus D in the coordination games); for more, the
// distance from the uniform densities scaled to 1 when one strategy holds
// every site: sqrt(q / (q - 1) * sum_s (rho_s - 1/q)^2).
double OrderParameter(const std::vector<double>& densities);

// A quantity the summary makes of the order parameter's series: its name
// and meaning, and whether it applies (the susceptibility divides by a
// noise K, so only a program with one has it).
struct DerivedQuantity {
  std::string_view name;
  std::string_view meaning;
  bool (*appliesTo)(const Runnable& program);
};
// The moments of m, averaged like the table's quantities: order_abs (|m|),
// order2 (m^2), order4 (m^4), in this order.
std::span<const DerivedQuantity> OrderMoments();
// What the summary makes of the pooled moments: binder, susceptibility.
std::span<const DerivedQuantity> OrderFigures();

}  // namespace lattice::experiment
