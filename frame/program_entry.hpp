#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"

namespace lattice {

// One parameter of a program that an experiment may set.
struct ParameterInfo {
  std::string_view name;
  double value;  // the program's own
  std::string_view meaning;
  bool positive = false;  // must be above 0 (a noise K); otherwise any finite value
};

inline constexpr int maxParameters = 5;
// Values of a program's parameters, in the order of its parameter list.
using ParameterValues = std::array<double, maxParameters>;

// The program's own values of its parameters.
template <std::size_t N>
constexpr ParameterValues OwnValues(const std::array<ParameterInfo, N>& list) {
  static_assert(N <= maxParameters);
  ParameterValues values{};
  for (std::size_t k = 0; k < N; ++k) values[k] = list[k].value;
  return values;
}

// What an experiment sets for one run: every parameter's value, and the
// lattice side (0 for the program's own).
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
};

// The entry of program P, a struct of compile-time constants: name, caption,
// summary, frame constants, window, Model and parameters.
template <class P>
constexpr ProgramEntry MakeProgramEntry() {
  return ProgramEntry{
      P::name,
      P::caption,
      P::summary,
      P::constants,
      P::window,
      P::Model::strategyCount,
      P::Model::strategyNames.data(),
      std::span<const ParameterInfo>(P::parameterList),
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
