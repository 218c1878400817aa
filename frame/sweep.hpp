#pragma once

#include <cstdint>
#include <stdexcept>

#include "frame/frame.hpp"
#include "frame/model.hpp"

namespace lattice {

// Whether blocked sweeps check every update's draws against its model's
// drawsPerUpdate. On in builds without NDEBUG; the tests also ask for it.
#ifdef NDEBUG
inline constexpr bool checkDraws = false;
#else
inline constexpr bool checkDraws = true;
#endif

// Thrown by a checked sweep when an update did not take its site first, or
// took another number of draws than its model declares.
class DrawOrderError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// BlockDraws<F, checked>: a frame whose draws come from a block made in
// advance.
//
// It offers a model exactly what F offers (the lattice, NextRandom, DrawSite,
// InView, PaintCell), so the model's update is the same code either way; only
// where a draw comes from differs. The sites of the block's updates are
// reduced in advance too. Checked, DrawSite also verifies that it is the
// update's first draw.
template <class F, bool checked = false>
struct BlockDraws {
  std::int32_t NextRandom() { return *next++; }
  Site DrawSite() {
    if constexpr (checked) {
      if (next != updateBegin) throw DrawOrderError("an update drew a number before its site");
    }
    next += 2;
    return *site++;
  }
  static constexpr bool InView(int i, int j) { return F::InView(i, j); }
  void PaintCell(int i, int j, int s) { frame.PaintCell(i, j, s); }

  F& frame;
  decltype(F::lattice)& lattice;
  const std::int32_t* next;
  const Site* site;
  const std::int32_t* updateBegin = nullptr;  // read only when checked
};

// One sweep: L*L elementary updates in a row.
//
// A model with a fixed drawsPerUpdate has its draws made in blocks: the
// shortest lag of the generator is 471, so a block of up to 471 draws reads
// only values from before the block, and is plain array arithmetic that
// vectorises. The sites are reduced for the whole block at once, and the
// lattice lines of the update a few places ahead are prefetched. The draws,
// their order and every decision are those of plain updates. With `checked`,
// every update is verified to have taken its site first and exactly
// drawsPerUpdate draws (a DrawOrderError otherwise).
template <bool checked = checkDraws, class Model, class F>
void Sweep(Model& model, F& frame) {
  constexpr int sites = F::latticeSide * F::latticeSide;
  if constexpr (Model::drawsPerUpdate != varyingDraws) {
    constexpr int draws = Model::drawsPerUpdate;
    constexpr int blockUpdates = RandomSource::longestBlock / draws;
    // How many updates ahead the lattice is prefetched: far enough that the
    // lines have arrived from memory when the update reads them, near enough
    // that they are still in L1 then.
    constexpr int ahead = 8;
    constexpr std::uint32_t L = F::latticeSide;
    std::int32_t block[blockUpdates * draws];
    Site site[blockUpdates];
    auto& lattice = frame.lattice;
    BlockDraws<F, checked> blocked{frame, lattice, block, site};
    for (int done = 0; done < sites; done += blockUpdates) {
      const int updates = sites - done < blockUpdates ? sites - done : blockUpdates;
      frame.random.DrawBlock(block, updates * draws);
      for (int u = 0; u < updates; ++u) {
        site[u].i = static_cast<int>(static_cast<std::uint32_t>(block[u * draws]) % L);
        site[u].j = static_cast<int>(static_cast<std::uint32_t>(block[u * draws + 1]) % L);
      }
      blocked.next = block;
      blocked.site = site;
      for (int u = 0; u < updates; ++u) {
        if (u + ahead < updates) {
          // The site's own line nearly always holds its neighbours above and
          // below too (j runs fastest); the columns to the right and left are
          // two more lines.
          const Site s = site[u + ahead];
          __builtin_prefetch(&lattice(s.i, s.j));
          __builtin_prefetch(&lattice(lattice.NextIndex[s.i], s.j));
          __builtin_prefetch(&lattice(lattice.PrevIndex[s.i], s.j));
        }
        if constexpr (checked) blocked.updateBegin = block + u * draws;
        model.ElementaryUpdate(blocked);
        if constexpr (checked) {
          if (blocked.next != block + (u + 1) * draws || blocked.site != site + u + 1) {
            throw DrawOrderError("an update took another number of draws than its drawsPerUpdate");
          }
        }
      }
    }
  } else {
    for (int k = 0; k < sites; ++k) model.ElementaryUpdate(frame);
  }
}

}  // namespace lattice
