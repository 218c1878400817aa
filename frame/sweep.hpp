#pragma once

#include <cstdint>

#include "frame/frame.hpp"

namespace lattice {

// BlockDraws<F>: a frame whose draws come from a block made in advance.
//
// It offers a model exactly what F offers (the lattice, NextRandom, DrawSite,
// InView, PaintCell), so the model's update is the
// same code either way; only where a draw comes from differs. The sites of
// the block's updates are reduced in advance too.
template <class F>
struct BlockDraws {
  static constexpr int latticeSide = F::latticeSide;
  static constexpr int viewSide = F::viewSide;
  static constexpr int cellPixels = F::cellPixels;

  std::int32_t NextRandom() { return *next++; }
  Site DrawSite() {
    next += 2;
    return *site++;
  }
  static constexpr bool InView(int i, int j) { return F::InView(i, j); }
  void PaintCell(int i, int j, int s) { frame.PaintCell(i, j, s); }

  F& frame;
  decltype(F::lattice)& lattice;
  const std::int32_t* next;
  const Site* site;
};

// One sweep: L*L elementary updates in a row.
//
// A model whose every update takes the same number of draws, the first two
// giving its site through DrawSite, declares that number as `drawsPerUpdate`.
// Its draws are then made in blocks (the shortest lag is 471, so a block of up
// to 471 draws reads only values from before the block, and vectorises), the
// sites are reduced for the whole block at once, and the lattice lines of an
// update a few places ahead are prefetched, so the update rarely waits for
// memory. The draws, their order and every decision are those of plain
// updates.
template <class Model, class F>
void Sweep(Model& model, F& frame) {
  constexpr int sites = F::latticeSide * F::latticeSide;
  if constexpr (Model::drawsPerUpdate > 0) {
    constexpr int draws = Model::drawsPerUpdate;
    constexpr int blockUpdates = RandomSource::longestBlock / draws;
    constexpr int ahead = 8;
    constexpr std::uint32_t L = F::latticeSide;
    std::int32_t block[blockUpdates * draws];
    Site site[blockUpdates];
    auto& lattice = frame.lattice;
    BlockDraws<F> blocked{frame, lattice, block, site};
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
          const Site s = site[u + ahead];
          __builtin_prefetch(&lattice(s.i, s.j));
          __builtin_prefetch(&lattice(lattice.NextIndex[s.i], s.j));
          __builtin_prefetch(&lattice(lattice.PrevIndex[s.i], s.j));
        }
        model.ElementaryUpdate(blocked);
      }
    }
  } else {
    for (int k = 0; k < sites; ++k) model.ElementaryUpdate(frame);
  }
}

}  // namespace lattice
