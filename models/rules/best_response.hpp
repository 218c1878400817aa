// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/site_keys.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// Best response: the site takes the strategy s of the highest U(s) over its
// neighbourhood (PayoffIn), among all n. Ties: it keeps its own when U(own)
// is the highest, else it takes the first such s in strategy order. No draw
// after the site. The rule can come to rest: then no site has a better
// reply than its own.
//
// The table: each key's reply, at most 256 bytes; where the keys are not
// tabled, each WideIndex's reply, at most 51480 bytes.
template <class Keys>
class BestResponse {
 public:
  static constexpr std::string_view name = "best-response";
  static constexpr int n = Keys::radix;
  static constexpr int draws = 0;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = true;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      wide_.assign(std::size_t(Wide::count), 0);
      Wide::ForEach([&](int index, int own, const Around<Keys>& around) {
        wide_[std::size_t(index)] = std::uint8_t(Reply(own, [&](int s) { return PayoffAmong<Keys>(game, s, around); }));
      });
    } else {
      for (int key = 0; key < Keys::count; ++key) {
        if (!Keys::Possible(key)) continue;
        reply_[std::size_t(key)] = std::uint8_t(Reply(Keys::OwnOf(key), [&](int s) { return PayoffIn<Keys>(game, s, key); }));
      }
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    const int own = Keys::OwnOf(key);
    int reply;
    if constexpr (!Keys::tabled) {
      reply = wide_[std::size_t(Wide::At(frame.lattice, i, j, own))];
    } else {
      reply = reply_[std::size_t(key)];
    }
    if (reply != own) WriteSite<Keys>(frame, i, j, own, reply);
  }

  bool CanChange(int key) const { return reply_[std::size_t(key)] != Keys::OwnOf(key); }

 private:
  // Only a strictly higher payoff displaces the best so far, which begins
  // as the site's own: so ties go as the rule says.
  template <class Payoff>
  [[gnu::always_inline]] static int Reply(int own, const Payoff& payoff) {
    double best = payoff(own);
    int reply = own;
    for (int s = 0; s < n; ++s) {
      const double u = payoff(s);
      if (u > best) {
        best = u;
        reply = s;
      }
    }
    return reply;
  }

  using Wide = WideIndex<Keys>;
  std::array<std::uint8_t, std::size_t(Keys::count)> reply_{};
  // Untabled: each wide index's reply.
  std::vector<std::uint8_t> wide_;
};

}  // namespace lattice::rules
