// SPDX-License-Identifier: MIT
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

template <class>
inline constexpr bool noLiteralRule = false;

// The parameters are P's own, or those given. A model without a literal
// rule here does not compile: every model must have one.
template <class P>
struct Literal {
  using Model = typename P::Model;
  typename Model::Parameters parameters = P::parameters;

  template <class F>
  int Initial(F& frame) const {
    if constexpr (std::is_same_v<Model, CoordinationGame>) {
      return CoordinationInitial(frame, parameters.start == CoordinationStart::mostlyD);
    } else if constexpr (std::is_same_v<Model, PottsCyclic>) {
      return frame.NextRandom() % 3;
    } else if constexpr (std::is_same_v<Model, PairCoordination>) {
      return frame.NextRandom() % 4;
    } else if constexpr (std::is_same_v<Model, HawkDove<HawkDoveRule::logit>> ||
                         std::is_same_v<Model, HawkDove<HawkDoveRule::improvement>>) {
      return frame.NextRandom() % 2;
    } else {
      static_assert(noLiteralRule<Model>, "no literal layout for this model: write one in tests/oracle.hpp");
      return 0;
    }
  }

  template <class F>
  void Update(F& frame) const {
    if constexpr (std::is_same_v<Model, CoordinationGame>) {
      const auto& p = parameters;
      CoordinationUpdate(frame, {p.P, p.T, p.S, p.R, p.P, p.T, p.S, p.R}, p.beta);
    } else if constexpr (std::is_same_v<Model, PottsCyclic>) {
      const double c = parameters.cyclic;
      PottsCyclicUpdate(frame, {1, c, -c, -c, 1, c, c, -c, 1}, parameters.beta);
    } else if constexpr (std::is_same_v<Model, PairCoordination>) {
      PairCoordinationUpdate(frame, {{{1, -1, 0, 0}, {-1, 1, 0, 0}, {}, {}}}, parameters.logitFactor);
    } else if constexpr (std::is_same_v<Model, HawkDove<HawkDoveRule::logit>> ||
                         std::is_same_v<Model, HawkDove<HawkDoveRule::improvement>>) {
      const auto& p = parameters;
      HawkDoveUpdate(frame, {p.P, p.T, p.S, p.R}, std::is_same_v<Model, HawkDove<HawkDoveRule::logit>>,
                     p.beta);
    } else {
      static_assert(noLiteralRule<Model>, "no literal update for this model: write one in tests/oracle.hpp");
    }
  }
};

}  // namespace lattice::oracle
