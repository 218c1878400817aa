// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"

namespace lattice {

// Whether a value may change during a run. Live values (payoffs, noise, the
// cyclic strength) only feed the model's decision tables, which are rebuilt
// between two sweeps without a draw; setup values (the lattice side, the
// seed, the start rule) shape the lattice or the random stream and can only
// take effect at a Start.
enum class ParameterRole { live, setup };

// The values of a parameter worth exploring, from `low` to `high`: where its
// game changes character, for a slider to span and a listing to suggest. Not
// a bound: a value outside it is as valid as any other.
struct ExploreRange {
  double low = 0;
  double high = 0;
};

// One parameter of a program that a run may set, as front ends show it.
struct ParameterInfo {
  std::string_view name;
  double value;  // the program's own
  std::string_view meaning;
  bool positive = false;  // must be above 0 (a noise K); otherwise any finite value
  ParameterRole role = ParameterRole::live;
  ExploreRange explore{};
};

// Whether every parameter's range to explore is a range (low below high)
// that holds the program's own value and, for a value that must be above 0,
// lies above 0.
template <std::size_t N>
constexpr bool ExploreRangesHold(const std::array<ParameterInfo, N>& infos) {
  for (const ParameterInfo& info : infos) {
    const ExploreRange& r = info.explore;
    if (!(r.low < r.high && r.low <= info.value && info.value <= r.high)) return false;
    if (info.positive && !(r.low > 0)) return false;
  }
  return true;
}

// How a parameter's value reaches its field of the model's parameters: as it
// is, or as its inverse (a noise K sets the factor 1.0 / K that the rules
// multiply by; the programs' own factors are exactly these doubles).
enum class Applied { asIs, inverse };

// A parameter bound by name to the field it sets.
template <class Fields>
struct Binding {
  ParameterInfo info;
  double Fields::*field;
  Applied applied = Applied::asIs;
};

// The most parameters a run may have: a game of 8 strategies has 64 payoff
// entries, its rule's constant and the mutation.
inline constexpr int maxParameters = 8 * 8 + 3;
// Values of a program's parameters, in the order of its parameter list;
// those beyond the list are unused.
using ParameterValues = std::array<double, maxParameters>;

// The model's parameters: `fixed` (what no parameter sets, such as a start
// rule) with every bound field set from `values`. The one place where a
// value becomes a field.
template <class Fields, std::size_t N>
constexpr Fields Bind(Fields fields, const std::array<Binding<Fields>, N>& list,
                      std::span<const double> values) {
  for (std::size_t k = 0; k < N; ++k) {
    fields.*(list[k].field) = list[k].applied == Applied::inverse ? 1.0 / values[k] : values[k];
  }
  return fields;
}

// The program's own values of its parameters.
template <class Fields, std::size_t N>
constexpr ParameterValues OwnValues(const std::array<Binding<Fields>, N>& list) {
  static_assert(N <= maxParameters);
  ParameterValues values{};
  for (std::size_t k = 0; k < N; ++k) values[k] = list[k].info.value;
  return values;
}

// The infos of a parameter list, for front ends.
template <class Fields, std::size_t N>
constexpr std::array<ParameterInfo, N> InfosOf(const std::array<Binding<Fields>, N>& list) {
  std::array<ParameterInfo, N> infos{};
  for (std::size_t k = 0; k < N; ++k) infos[k] = list[k].info;
  return infos;
}
template <class P>
inline constexpr auto parameterInfos = InfosOf(P::parameterList);

// What a run sets at a Start: every parameter's value, and the lattice side
// (0 for the program's own).
struct RunSettings {
  ParameterValues values{};
  int side = 0;
};

// The lattice sides a run may ask for.
inline constexpr int smallestSide = 4;
inline constexpr int largestSide = 8192;

// One program of the suite as seen at run time: what a front end needs to
// show it (name, caption, window) and to make its simulation.
struct ProgramEntry {
  std::string_view name;
  std::string_view caption;
  std::string_view title;    // a short name, for menus
  std::string_view summary;  // one line for listings
  FrameConstants constants;
  WindowLayout window;
  int strategyCount;
  const std::string_view* strategyNames;  // strategyCount of them, for legends
  std::span<const ParameterInfo> parameters;
  bool checkerboard;  // whether the checkerboard order (Hawk-Dove) is an observable
  bool canFreeze;     // whether the rule can come to rest (strict improvement)
  void (*writePalette)(Palette& palette);
  // Makes the program's one simulation, talking to the given host.
  std::unique_ptr<Simulation> (*create)(Host& host);
  // The same with other parameter values or another lattice side. With the
  // program's own side the lattice is of compile-time size, as in the
  // window; with another it is sized at run time, through the same code.
  std::unique_ptr<Simulation> (*createWith)(Host& host, const RunSettings& settings);

  // The index of a parameter in `parameters`, or -1.
  int ParameterIndex(std::string_view parameter) const {
    for (std::size_t k = 0; k < parameters.size(); ++k) {
      if (parameters[k].name == parameter) return int(k);
    }
    return -1;
  }
};

// The entry of program P, a struct of compile-time constants: name, caption,
// title, summary, frame constants, window, Model and its bound parameters.
template <class P>
constexpr ProgramEntry MakeProgramEntry() {
  static_assert(ExploreRangesHold(parameterInfos<P>),
                "each parameter's range to explore runs from low to high, holds its own value, and stays above 0 "
                "where the value must");
  return ProgramEntry{
      P::name,
      P::caption,
      P::title,
      P::summary,
      P::constants,
      P::window,
      P::Model::strategyCount,
      P::Model::strategyNames.data(),
      std::span<const ParameterInfo>(parameterInfos<P>),
      [] {
        if constexpr (requires { P::checkerboard; }) {
          return P::checkerboard;
        } else {
          return false;
        }
      }(),
      P::Model::canFreeze,
      &P::Model::WritePalette,
      [](Host& host) -> std::unique_ptr<Simulation> {
        return std::make_unique<ProgramSimulation<P>>(host);
      },
      [](Host& host, const RunSettings& settings) -> std::unique_ptr<Simulation> {
        const auto parameters = P::ParametersFrom(settings.values);
        if (settings.side == 0 || settings.side == P::constants.latticeSide) {
          return std::make_unique<ProgramSimulation<P>>(host, parameters);
        }
        return std::make_unique<ProgramSimulation<P, true>>(host, parameters, settings.side);
      },
  };
}

}  // namespace lattice
