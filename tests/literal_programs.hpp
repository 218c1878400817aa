#pragma once

// Literal<P>: program P's layout and update as the oracle writes them out,
// with P's parameters and payoffs typed in from the games' descriptions (not
// read from the model). For the tests and benchmarks that go over the whole
// catalog.

#include <array>
#include <type_traits>

#include "models/coordination_game/coordination_game.hpp"
#include "models/hawk_dove/hawk_dove.hpp"
#include "models/pair_coordination/pair_coordination.hpp"
#include "models/potts_cyclic/potts_cyclic.hpp"
#include "oracle.hpp"

namespace lattice::oracle {

template <class P>
struct Literal {
  using Model = typename P::Model;
  static constexpr auto parameters = P::parameters;

  template <class F>
  static int Initial(F& frame) {
    if constexpr (std::is_same_v<Model, CoordinationGame>) {
      return CoordinationInitial(frame, parameters.start == CoordinationStart::mostlyD);
    } else if constexpr (std::is_same_v<Model, PottsCyclic>) {
      return frame.NextRandom() % 3;
    } else if constexpr (std::is_same_v<Model, PairCoordination>) {
      return frame.NextRandom() % 4;
    } else {
      return frame.NextRandom() % 2;  // Hawk-Dove
    }
  }

  template <class F>
  static void Update(F& frame) {
    if constexpr (std::is_same_v<Model, CoordinationGame>) {
      const double s = parameters.S;
      CoordinationUpdate(frame, {0, 0.5, s, 1, 0, 0.5, s, 1}, parameters.beta);
    } else if constexpr (std::is_same_v<Model, PottsCyclic>) {
      PottsCyclicUpdate(frame, {1, 0.1, -0.1, -0.1, 1, 0.1, 0.1, -0.1, 1}, parameters.beta);
    } else if constexpr (std::is_same_v<Model, PairCoordination>) {
      PairCoordinationUpdate(frame, {{{1, -1, 0, 0}, {-1, 1, 0, 0}, {}, {}}}, parameters.logitFactor);
    } else {
      HawkDoveUpdate(frame, {0, 1.5, 0.4, 1}, std::is_same_v<Model, HawkDove<HawkDoveRule::logit>>,
                     parameters.beta);
    }
  }
};

}  // namespace lattice::oracle
