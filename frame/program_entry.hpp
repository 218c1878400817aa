#pragma once

#include <memory>
#include <string_view>

#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"

namespace lattice {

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
  // Makes the program's one simulation, talking to the given host.
  std::unique_ptr<Simulation> (*create)(Host& host);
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
      [](Host& host) -> std::unique_ptr<Simulation> {
        return std::make_unique<ProgramSimulation<P>>(host);
      },
  };
}

}  // namespace lattice
