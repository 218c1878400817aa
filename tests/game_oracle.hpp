// SPDX-License-Identifier: MIT
#pragma once

// The general engine's rules written out literally: each update walks the
// site's neighbourhood on the lattice, adds the payoffs as the rule's
// description says and takes its exponentials afresh, one decision at a
// time. GameModel's tabulated updates must give the same lattice and the
// same draws.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "models/games/game_parameters.hpp"
#include "oracle.hpp"

namespace lattice::oracle {

// A game of 2 to 8 strategies whose payoffs are not sums of powers of two,
// so that the order of the additions shows in the last bits; a noise that
// leaves most decisions open; games of an odd number of strategies play
// themselves too. From four strategies the entries are the first rows and
// columns of one 8 x 8 matrix, with no two entries of a row alike.
inline GameParameters TestGame(int n, double mu) {
  GameParameters game;
  const double two[2][2] = {{1.0, -0.3}, {1.3, 0.1}};
  const double three[3][3] = {{0.2, 1.1, -0.9}, {-0.7, 0.3, 1.2}, {1.05, -1.0, 0.1}};
  const double eight[8][8] = {
      {0.3, -0.7, 1.1, 0.05, -1.3, 0.9, -0.2, 0.6},  {1.2, 0.1, -0.9, 0.7, 0.35, -0.4, 1.05, -1.1},
      {-0.6, 1.3, 0.2, -1.05, 0.8, 0.15, -0.35, 0.95}, {0.75, -0.25, 0.45, 0.1, -0.85, 1.15, 0.55, -1.2},
      {-1.0, 0.65, -0.15, 1.25, 0.2, -0.55, 0.85, 0.4},  {0.5, -1.15, 0.95, -0.45, 1.35, 0.05, -0.75, 0.25},
      {0.85, 0.3, -1.25, 0.6, -0.1, 1.0, 0.15, -0.65}, {-0.3, 1.05, 0.7, -0.8, 0.45, -1.35, 0.9, 0.1}};
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      game.payoffs[std::size_t(a * maxStrategies + b)] = n == 2 ? two[a][b] : n == 3 ? three[a][b] : eight[a][b];
    }
  }
  game.colours = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFF00FF, 0x00FFFF};
  game.selfInteraction = n % 2 == 1;
  game.beta = 1.0 / 0.4;
  game.w = 0.7;
  game.mu = mu;
  return game;
}


struct LiteralGame {
  std::string_view rule;
  std::vector<std::array<int, 2>> offsets;  // (di, dj) in visiting order
  // Where not empty, the offsets of the sites with i + j odd, `offsets`
  // those of the even ones (the honeycomb lattice).
  std::vector<std::array<int, 2>> oddOffsets;
  bool ordered = true;                      // payoffs in visiting order, else by counts
  int n = 2;
  GameParameters game;
  bool mutation = false;
  std::int64_t writes = 0;  // sites changed, to show that a run was not idle

  // The rule's name read once, not at every update (a benchmark times the
  // literal rule's arithmetic, not string comparisons).
  enum class Kind { unread, glauber, improve, logit, fermi, voter, imitateBest, bestResponse, deathBirth };
  Kind kind = Kind::unread;
  Kind KindOf() const {
    constexpr std::pair<std::string_view, Kind> kinds[] = {
        {"glauber", Kind::glauber}, {"improve", Kind::improve}, {"logit", Kind::logit},
        {"fermi", Kind::fermi}, {"voter", Kind::voter}, {"imitate-best", Kind::imitateBest},
        {"best-response", Kind::bestResponse}, {"death-birth", Kind::deathBirth}};
    for (const auto& [name, k] : kinds) {
      if (name == rule) return k;
    }
    return Kind::unread;
  }

  template <class L>
  std::array<int, 2> Neighbour(const L& lattice, int i, int j, int m) const {
    const int side = lattice.Side();
    const auto& mine = !oddOffsets.empty() && (i + j) % 2 == 1 ? oddOffsets : offsets;
    return {(i + mine[m][0] + side) % side, (j + mine[m][1] + side) % side};
  }

  // What a player holding s at (i, j) earns against its neighbours.
  template <class L>
  double U(const L& lattice, int s, int i, int j) const {
    double u = 0.0;
    if (game.selfInteraction) u = u + game.Payoff(s, s);
    if (ordered) {
      for (int m = 0; m < int(offsets.size()); ++m) {
        const auto [a, b] = Neighbour(lattice, i, j, m);
        u = u + game.Payoff(s, lattice(a, b));
      }
    } else {
      int count[8] = {};
      for (int m = 0; m < int(offsets.size()); ++m) {
        const auto [a, b] = Neighbour(lattice, i, j, m);
        ++count[lattice(a, b)];
      }
      for (int t = 0; t < n; ++t) {
        for (int c = 0; c < count[t]; ++c) u = u + game.Payoff(s, t);
      }
    }
    return u;
  }
  template <class L>
  double P(const L& lattice, int i, int j) const {
    return U(lattice, lattice(i, j), i, j);
  }

  // The draws a rule makes after the site whatever happens.
  int FixedDraws() const {
    if (kind == Kind::glauber) return n == 2 ? 1 : 2;
    if (kind == Kind::fermi) return 2;
    if (kind == Kind::improve) return n == 2 ? 0 : 1;
    if (kind == Kind::logit || kind == Kind::voter || kind == Kind::deathBirth) return 1;
    return 0;
  }

  template <class F>
  void Write(F& frame, int i, int j, int t) {
    if (frame.lattice(i, j) == t) return;
    frame.lattice(i, j) = std::int16_t(t);
    ++writes;
    if (i < frame.ViewSide() && j < frame.ViewSide()) frame.PaintCell(i, j, t);
  }

  // One update at random: the site, then its decision on the lattice as
  // it stands.
  template <class F>
  void Update(F& frame) {
    const int L = frame.Side();
    const int i = frame.NextRandom() % L;
    const int j = frame.NextRandom() % L;
    UpdateAt(frame, frame.lattice, i, j);
  }

  // One synchronous sweep: every site in the order i outer, j inner,
  // deciding on a copy of the lattice as the sweep found it.
  template <class F>
  void SynchronousSweep(F& frame) {
    const auto previous = frame.lattice;
    for (int i = 0; i < frame.Side(); ++i) {
      for (int j = 0; j < frame.Side(); ++j) UpdateAt(frame, previous, i, j);
    }
  }

  // The decision of site (i, j) from the codes of `lattice`, written into
  // the frame's.
  template <class F, class L>
  void UpdateAt(F& frame, const L& lattice, int i, int j) {
    if (kind == Kind::unread) kind = KindOf();
    const int k = int(offsets.size());
    const int s = lattice(i, j);
    if (mutation) {
      const double a = Uniform(frame.NextRandom());
      const int b = frame.NextRandom() % n;
      if (a < game.mu) {
        for (int d = 0; d < FixedDraws(); ++d) frame.NextRandom();
        Write(frame, i, j, b);
        return;
      }
    }
    if (kind == Kind::glauber || kind == Kind::improve) {
      int t = 1 - s;
      if (n > 2) t = (s + 1 + frame.NextRandom() % (n - 1)) % n;
      const double deltaU = U(lattice, t, i, j) - U(lattice, s, i, j);
      if (kind == Kind::glauber) {
        const double p = 1.0 / (1.0 + std::exp(-game.beta * deltaU));
        if (Uniform(frame.NextRandom()) < p) Write(frame, i, j, t);
      } else if (deltaU > 0) {
        if (Uniform(frame.NextRandom()) < 1.0) Write(frame, i, j, t);
      }
    } else if (kind == Kind::logit) {
      double w[8], total = 0.0;
      for (int t = 0; t < n; ++t) w[t] = std::exp(game.beta * U(lattice, t, i, j));
      for (int t = 0; t < n; ++t) total = total + w[t];
      const double u = Uniform(frame.NextRandom());
      double c = 0.0;
      int next = n - 1;
      for (int t = 0; t < n - 1; ++t) {
        c = t == 0 ? w[0] / total : c + w[t] / total;
        if (u < c) {
          next = t;
          break;
        }
      }
      Write(frame, i, j, next);
    } else if (kind == Kind::fermi || kind == Kind::voter) {
      const int m = frame.NextRandom() % k;
      const auto [a, b] = Neighbour(lattice, i, j, m);
      if (kind == Kind::voter) return Write(frame, i, j, lattice(a, b));
      const double u = Uniform(frame.NextRandom());
      const double p = 1.0 / (1.0 + std::exp(-game.beta * (P(lattice, a, b) - P(lattice, i, j))));
      if (u < p) Write(frame, i, j, lattice(a, b));  // no change where the two agree
    } else if (kind == Kind::imitateBest) {
      double best = P(lattice, i, j);
      int next = s;
      for (int m = 0; m < k; ++m) {
        const auto [a, b] = Neighbour(lattice, i, j, m);
        if (P(lattice, a, b) > best) {
          best = P(lattice, a, b);
          next = lattice(a, b);
        }
      }
      Write(frame, i, j, next);
    } else if (kind == Kind::bestResponse) {
      double best = U(lattice, s, i, j);
      int next = s;
      for (int t = 0; t < n; ++t) {
        if (U(lattice, t, i, j) > best) {
          best = U(lattice, t, i, j);
          next = t;
        }
      }
      Write(frame, i, j, next);
    } else if (kind == Kind::deathBirth) {
      double f[8], running[8], total = 0.0;
      int code[8];
      for (int m = 0; m < k; ++m) {
        const auto [a, b] = Neighbour(lattice, i, j, m);
        f[m] = std::exp(game.w * P(lattice, a, b));
        total = total + f[m];
        running[m] = total;
        code[m] = lattice(a, b);
      }
      const double u = Uniform(frame.NextRandom());
      int chosen = k - 1;
      for (int m = 0; m < k; ++m) {
        if (u * total < running[m]) {
          chosen = m;
          break;
        }
      }
      Write(frame, i, j, code[chosen]);
    }
  }
};

}  // namespace lattice::oracle
