// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"
#include "frame/view_image.hpp"

namespace lattice {

struct PairCoordinationParameters {
  double logitFactor = 0.0;  // 1/K: a strategy's weight is exp(logitFactor * payoff)
};

// PairCoordination: four strategies. Codes 0 (white) and 1 (black) form a
// coordinating pair (+1 from a neighbour of the same code, -1 from one of the
// other); codes 2 (red) and 3 (green) are neutral and earn 0 against all, and
// all earn 0 against them. A drawn site chooses anew by the logit rule over
// the four, whatever it held: 0 with probability w0 / W, 1 with w1 / W and
// each neutral code with 1 / W, where W = w0 + w1 + 2. Which neutral code is
// offered is a fair draw made in every update.
//
// Decision is the rule written out (payoff sums in visiting order, the
// weights, the normaliser, the two thresholds); SetUpPayoffs fills
// PayoffTable and tabulates it for every ordered neighbourhood, codes above 1
// counting as 2. The update written out in full is
// oracle::PairCoordinationUpdate in the tests.
class PairCoordination {
 public:
  using Parameters = PairCoordinationParameters;
  static constexpr int strategyCount = 4;
  static constexpr std::array<std::string_view, strategyCount> strategyNames{
      "1 (pair)", "2 (pair)", "3 (neutral)", "4 (neutral)"};
  // Every update draws i, j, the neutral candidate and u, in that order.
  static constexpr int drawsPerUpdate = 4;
  // From this side on, an update reads the site's code only where its key
  // leaves it open: the code is then a second miss, dearer than the
  // branches that avoid it. Below, the lattice stays in the caches and the
  // update reads the code and chooses without those branches.
  static constexpr int keyAloneFrom = 512;

  // A site's key: its own code and its neighbours' codes, as counted. Its
  // own plays no part in the decision; it is there so that an update reads
  // the site's code only when both it and the choice are neutral.
  struct Keys {
    static constexpr int radix = 3;
    static constexpr int prefixes = 3;
    static constexpr int Own(int code, int, int) { return Counted(code); }
    static constexpr int Digit(int code) { return Counted(code); }
  };

  explicit constexpr PairCoordination(const Parameters& parameters) : parameters_(parameters) {}

  struct Thresholds {
    std::uint32_t below0;   // a draw below this chooses 0
    std::uint32_t below01;  // else below this chooses 1, else the neutral candidate
  };

  void SetUpPayoffs() {
    PayoffTable = {};
    PayoffTable[0][0] = 1.0;
    PayoffTable[0][1] = -1.0;
    PayoffTable[1][0] = -1.0;
    PayoffTable[1][1] = 1.0;
    thresholds_.Fill([this](int, const NeighbourCodes& n) {
      const Probabilities p = Decision(n);
      return Thresholds{AcceptanceThreshold(p.p0), AcceptanceThreshold(p.p01)};
    });
  }

  static void WritePalette(Palette& palette) {
    palette[0] = 0xFFFFFF;
    palette[1] = 0x000000;
    palette[2] = 0xFF0000;
    palette[3] = 0x00FF00;
  }

  template <class F>
  int InitialStrategy(F& frame) const {
    return frame.NextRandom() & 3;
  }

  template <class F>
  [[gnu::always_inline]] void ElementaryUpdate(F& frame) const {
    const auto [i, j] = frame.DrawSite();
    const int key = SiteKey<Keys>(frame, i, j);
    const Thresholds& t = thresholds_[key];
    const int candidateBit = frame.NextRandom() & 1;
    const auto r = static_cast<std::uint32_t>(frame.NextRandom());
    // 0 below below0, 1 below below01, else the candidate 2 + bit: without a
    // branch, since the choice is a toss-up about half the time. Whether the
    // code changes is far easier to foresee (about one update in nine), so
    // the write, with its five keys, is made only then.
    const int past0 = r >= t.below0;
    const int past01 = r >= t.below01;
    const int next = past0 + past01 * (1 + candidateBit);
    if (frame.lattice.Side() < keyAloneFrom) {
      const int s = frame.lattice(i, j);
      if (next != s) WriteSite<Keys>(frame, i, j, s, next);
      return;
    }
    // What the key holds of the site: 0, 1, or 2 for either neutral code.
    const int own = Table::PrefixOf(key);
    if (past0 + past01 != own) {
      // A change of counted code, so of keys. From either neutral code the
      // keys change alike: `own` stands for both.
      WriteSite<Keys>(frame, i, j, own, next);
    } else if (own == 2) {
      // Neutral to neutral: which of the two only the lattice and the
      // picture tell, and no key changes.
      if (const int s = frame.lattice(i, j); s != next) RecodeSite(frame, i, j, next);
    }
  }

  struct Probabilities {
    double p0;   // u below this chooses 0
    double p01;  // else u below this chooses 1, else the neutral candidate
  };

  // The literal decision: the choice thresholds for neighbours' codes in
  // visiting order, each already counted (0, 1, or 2 for either neutral code).
  Probabilities Decision(const NeighbourCodes& neighbours) const {
    double u0 = 0.0;
    double u1 = 0.0;
    const double uNeutral = 0.0;  // neutral payoffs receive no terms
    for (int n : neighbours) {
      u0 = u0 + PayoffTable[0][n];
      u1 = u1 + PayoffTable[1][n];
    }
    const double w0 = std::exp(parameters_.logitFactor * u0);
    const double w1 = std::exp(parameters_.logitFactor * u1);
    const double wNeutral = std::exp(parameters_.logitFactor * uNeutral);
    const double w = (w0 + w1) + 2.0 * wNeutral;
    const double p0 = w0 / w;
    const double p01 = p0 + w1 / w;
    if (std::isfinite(p0) && std::isfinite(p01)) return {p0, p01};
    // At a noise so small that a weight leaves exp's range (inf / inf), or
    // 1/K itself is infinite: the same distribution from the weights
    // divided by the largest, whose exponents are then at most 0.
    const double e0 = NoiseExponent(parameters_.logitFactor, u0);
    const double e1 = NoiseExponent(parameters_.logitFactor, u1);
    const double eNeutral = NoiseExponent(parameters_.logitFactor, uNeutral);
    const double top = std::max({e0, e1, eNeutral});
    const auto weight = [top](double e) { return e == top ? 1.0 : std::exp(e - top); };
    const double v0 = weight(e0), v1 = weight(e1), vNeutral = weight(eNeutral);
    const double v = (v0 + v1) + 2.0 * vNeutral;
    return {v0 / v, v0 / v + v1 / v};
  }

  // A neighbour's code as the payoff table reads it: the neutral codes alike.
  static constexpr int Counted(int code) { return code > 1 ? 2 : code; }

  double Payoff(int own, int neighbour) const {
    return PayoffTable[std::size_t(own)][std::size_t(neighbour)];
  }
  static constexpr bool canFreeze = false;

  std::array<std::array<double, 4>, 4> PayoffTable{};

 private:
  Parameters parameters_;
  // The site's own code and its neighbours' counted 0, 1, 2; the decision
  // depends on the neighbours alone.
  using Table = NeighbourhoodTable<Thresholds, Keys::radix, Keys::prefixes>;
  Table thresholds_;
};

}  // namespace lattice
