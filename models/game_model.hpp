// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "frame/acceptance.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"
#include "frame/view_image.hpp"
#include "models/games/game_parameters.hpp"

namespace lattice {

// GameModel<Rule, N, n, mutation>: any game of n strategies, as data
// (GameParameters), under the update rule Rule (models/rules/) on the
// neighbourhood N (models/neighbourhoods/), with or without mutation.
//
// Rule and neighbourhood are compile-time, so the update inlines into the
// sweep as the seven programs' do; the game's numbers come at run time into
// the rule's tables, which SetUpPayoffs fills with the literal arithmetic of
// the decision and the update looks up. The keys are OffsetKeys of N where
// they fit a byte per site (2 or 3 strategies, and 4 on the honeycomb
// lattice: three strategies on Moore take 243 keys). Where they would not,
// and where the rule reads no payoff, a site's key is its own code
// (OwnKeys), and a rule that reads payoffs looks its decision up by a
// wider index of the codes around the site (WideIndex in
// models/rules/payoff_sums.hpp), in tables filled with the very arithmetic
// of its byte-keyed ones.
//
// An update: the site (two draws); with mutation, a draw a and a draw b,
// and when a * 2^-31 < mu the site takes strategy b mod n and the rule's
// fixed draws are made and not read; otherwise the rule's own draws and
// decision. Without mutation (mu = 0 is run without it) no draw is spent on
// it, so a game that is one of the seven programs makes that program's
// draws. The updates written out in full are oracle::GameUpdate in the tests.
template <template <class> class Rule, class N, int n, bool mutation = false>
class GameModel {
 public:
  using Parameters = GameParameters;
  // A rule that reads no payoff (the voter model) keys a site by its own
  // code alone, and so does one whose neighbourhood keys would not fit a
  // byte.
  static constexpr bool tabled = Rule<OwnKeys<N, n>>::readsPayoffs && OffsetKeys<N, n>::count <= 256;
  using Keys = std::conditional_t<tabled, OffsetKeys<N, n>, OwnKeys<N, n>>;
  using RuleType = Rule<Keys>;
  static_assert(n >= 2 && n <= maxStrategies, "a game has 2 to 8 strategies");
  static constexpr int strategyCount = n;
  static constexpr std::array<std::string_view, maxStrategies> allNames{"0", "1", "2", "3", "4", "5", "6", "7"};
  static constexpr auto strategyNames = [] {
    std::array<std::string_view, n> names{};
    for (int s = 0; s < n; ++s) names[std::size_t(s)] = allNames[std::size_t(s)];
    return names;
  }();
  static constexpr int mutationDraws = mutation ? 2 : 0;
  static constexpr int drawsPerUpdate =
      RuleType::draws == varyingDraws ? varyingDraws : 2 + mutationDraws + RuleType::draws;
  static constexpr int mostDraws = [] {
    if constexpr (RuleType::draws == varyingDraws) {
      return 2 + mutationDraws + RuleType::mostDraws;
    } else {
      return 2 + mutationDraws + RuleType::draws;
    }
  }();
  // Whether a site can change is a function of its key only where the keys
  // are tabled; untabled, a run is not told that it has come to rest.
  static constexpr bool canFreeze = RuleType::canFreeze && !mutation && Keys::tabled;

  explicit GameModel(const Parameters& parameters) : parameters_(parameters) {}

  void SetUpPayoffs() {
    rule_.Fill(parameters_);
    mutationThreshold_ = AcceptanceThreshold(parameters_.mu);
  }

  void WritePalette(Palette& palette) const {
    for (int s = 0; s < n; ++s) palette[std::size_t(s)] = parameters_.colours[std::size_t(s)];
  }

  // Uniform: the draw mod n (for two strategies its lowest bit).
  template <class F>
  int InitialStrategy(F& frame) const {
    return int(std::uint32_t(frame.NextRandom()) % std::uint32_t(n));
  }

  template <class F>
  [[gnu::always_inline]] void ElementaryUpdate(F& frame) const {
    const auto [i, j] = frame.DrawSite();
    UpdateAt(frame, i, j);
  }

  // The update of site (i, j) in a synchronous sweep (SynchronousSweep):
  // the same draws and decision but for the site's two, on the previous
  // sweep's lattice.
  template <class F>
  [[gnu::always_inline]] void SynchronousUpdate(F& frame, int i, int j) const {
    UpdateAt(frame, i, j);
  }

 private:
  template <class F>
  [[gnu::always_inline]] void UpdateAt(F& frame, int i, int j) const {
    const int key = SiteKey<Keys>(frame, i, j);
    if constexpr (mutation) {
      const auto a = std::uint32_t(frame.NextRandom());
      const int b = int(std::uint32_t(frame.NextRandom()) % std::uint32_t(n));
      if (a < mutationThreshold_) {
        for (int k = 0; k < RuleType::fixedDraws; ++k) frame.NextRandom();
        const int own = Keys::OwnOf(key);
        if (b != own) WriteSite<Keys>(frame, i, j, own, b);
        return;
      }
    }
    rule_.Apply(frame, i, j, key);
  }

 public:
  double Payoff(int own, int neighbour) const { return parameters_.Payoff(own, neighbour); }
  bool CanChange(int key) const {
    if constexpr (canFreeze) {
      return rule_.CanChange(key);
    } else {
      return true;
    }
  }

  // Empty when the rule can run these numbers (death-birth's fitness must
  // stay within the doubles); after SetUpPayoffs.
  std::string Problem() const {
    if constexpr (requires { rule_.Problem(); }) {
      return rule_.Problem();
    } else {
      return {};
    }
  }

  const Parameters& GetParameters() const { return parameters_; }

 private:
  Parameters parameters_;
  RuleType rule_;
  std::uint32_t mutationThreshold_ = 0;
};

}  // namespace lattice
