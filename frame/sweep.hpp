// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "frame/frame.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"

namespace lattice {

// Whether sweeps check every update's draws against its model's
// drawsPerUpdate, and the kept keys against the lattice. On in builds
// without NDEBUG; the tests also ask for it.
#ifdef NDEBUG
inline constexpr bool checkDraws = false;
#else
inline constexpr bool checkDraws = true;
#endif

// Thrown by a checked sweep when an update did not take its site first, or
// took another number of draws than its model declares, or when the kept
// keys do not match the lattice.
class DrawOrderError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// BlockDraws<F, checked, keyed>: a frame whose draws come from a block made
// in advance.
//
// It offers a model exactly what F offers (the lattice, NextRandom, DrawSite,
// InView, PaintCell, and through SiteKey and WriteSite the keys), so the
// model's update is the same code either way; only where a draw comes from
// differs. Keyed (as the sweep uses it), SiteKey reads the key kept per site
// and WriteSite patches the keys and leaves the painting for later; not
// keyed (as tests use it, to script an update's draws), both work on the
// lattice as on F. Checked, DrawSite also verifies that it is the update's
// first draw.
template <class F, bool checked = false, bool keys = false>
struct BlockDraws {
  static constexpr bool keyed = keys;

  std::int32_t NextRandom() { return *next++; }
  Site DrawSite() {
    if constexpr (checked) {
      if (next != updateBegin) throw DrawOrderError("an update drew a number before its site");
    }
    next += 2;
    return *site++;
  }
  bool InView(int i, int j) const { return frame.InView(i, j); }
  void PaintCell(int i, int j, int s) { frame.PaintCell(i, j, s); }
  F& Base() { return frame; }

  F& frame;
  decltype(F::lattice)& lattice;
  const std::int32_t* next;
  const Site* site;
  const std::int32_t* updateBegin = nullptr;  // read only when checked
};

// VariableDraws<F, checked>: the blocked frame of a model whose updates take
// a varying number of draws (at most `most` of them).
//
// Draws are made a block ahead, and an update takes them one by one. When
// fewer than `most` are left, the counter is set back to the first unused
// draw and a fresh block is made from there, so the unused draws are made
// again, and come out the same. Setting the counter back is sound because
// making draws ahead writes into the ring only values that the sequence
// would write there anyway: a draw n is x(n), a function of the draws before
// it alone, and the old values it replaced, 16384 draws old, are never read
// again (the longest lag is 9689). At the end of the sweep the counter is
// set back to the last draw taken, exactly where plain updates leave it.
template <class F, bool checked = false>
struct VariableDraws {
  static constexpr bool keyed = true;
  static constexpr int blockSize = RandomSource::longestBlock;

  // The block is left uninitialised: nothing reads it before Reserve has
  // made draws into it, and clearing its 64 KB at every sweep would be waste.
  VariableDraws(F& frame, decltype(F::lattice)& lattice) : frame(frame), lattice(lattice) {}

  std::int32_t NextRandom() { return *next++; }
  Site DrawSite() {
    if constexpr (checked) {
      if (next != updateBegin) throw DrawOrderError("an update drew a number before its site");
    }
    const Site site{int(lattice.Reduce(std::uint32_t(next[0]))), int(lattice.Reduce(std::uint32_t(next[1])))};
    next += 2;
    return site;
  }
  F& Base() { return frame; }

  // Makes sure the next update finds `most` draws in the block.
  void Reserve(int most) {
    if (end - next >= most) return;
    ReturnUnused();
    frame.random.DrawBlock(block, blockSize);
    next = block;
    end = block + blockSize;
  }
  // Sets the counter back to the first draw not taken.
  void ReturnUnused() {
    frame.random.SetBack(std::uint32_t(end - next));
    end = next;
  }

  F& frame;
  decltype(F::lattice)& lattice;
  std::int32_t block[blockSize];
  const std::int32_t* next = block;
  const std::int32_t* end = block;
  const std::int32_t* updateBegin = nullptr;  // read only when checked
};

// Builds the frame's keys where a write outside a sweep left them invalid;
// `checked`, verifies them against the lattice (a DrawOrderError otherwise).
template <bool checked, class Keys, class F>
void ReadyKeys(F& frame) {
  const int L = frame.Side();
  if (!frame.keysValid) BuildKeys<Keys>(frame);
  if constexpr (checked) {
    for (int i = 0; i < L; ++i) {
      for (int j = 0; j < L; ++j) {
        if (int(frame.keys[std::size_t(i * L + j)]) != ComputeKey<Keys>(frame.lattice, i, j)) {
          throw DrawOrderError("a kept key does not match the lattice");
        }
      }
    }
  }
}

// The sites from which a sweep of varying draws prefetches: below, the
// lattice stays in the caches and a prefetch per draw costs more than it
// saves.
inline constexpr int prefetchVaryingFrom = 2048 * 2048;
// The sites from which a sweep of fixed draws prefetches the keys ahead:
// below, they stay in the caches (a megabyte of keys at most) and the
// prefetch's index and issue cost more than they save.
inline constexpr int prefetchFrom = 1024 * 1024;

// The prefetches of an update on a big lattice: the keys of the update at
// `later`, and the lines a switch of the update at `soon`, nearer, would
// write (its code, the keys of the rows above and below).
template <class F>
[[gnu::always_inline]] inline void PrefetchAhead(F& frame, const SiteKeyByte* keys, Site later, Site soon) {
  const int L = frame.Side();
  __builtin_prefetch(keys + later.i * L + later.j);
  __builtin_prefetch(&frame.lattice(soon.i, soon.j), 1);
  __builtin_prefetch(keys + frame.lattice.PrevColumn[soon.i] + soon.j, 1);
  __builtin_prefetch(keys + frame.lattice.NextColumn[soon.i] + soon.j, 1);
}

// The body of one sweep: L*L elementary updates in a row.
//
// The sweep keeps every site's neighbourhood key (frame/site_keys.hpp),
// building them when a write outside a sweep has left them invalid, and
// defers painting to the view's next reader. A model with a fixed
// drawsPerUpdate has its draws made in blocks: the shortest lag of the
// generator is 471, so a block of up to 471 draws reads only values from
// before the block, and is plain array arithmetic that vectorises. The sites
// are reduced for the whole block at once, and with `prefetch` (a lattice
// too big for the caches) the keys of the update a few places ahead are
// prefetched, and the lines its switch would write. A model whose draws
// vary takes them from blocks made ahead too (VariableDraws). The draws,
// their order and every decision are those of plain updates. With `checked`, every update is
// verified to have taken its site first and exactly drawsPerUpdate draws,
// and the kept keys to match the lattice (a DrawOrderError otherwise).
template <bool checked, bool prefetch, class Model, class F>
[[gnu::always_inline]] inline void SweepBody(Model& model, F& frame) {
  const int L = frame.Side();
  const int sites = L * L;
  ReadyKeys<checked, typename Model::Keys>(frame);
  const SiteKeyByte* keys = frame.keys.data();

  if constexpr (Model::drawsPerUpdate != varyingDraws) {
    constexpr int draws = Model::drawsPerUpdate;
    constexpr int blockUpdates = RandomSource::longestBlock / draws;
    // How many updates ahead the keys are prefetched: far enough that the
    // line has arrived from memory when the update reads it, near enough
    // that it is still in L1 then. Half as far ahead, the lines a switch
    // writes (the site's code, the keys of the rows above and below) are
    // fetched too: on a big lattice a switch missed three lines besides
    // its key, and paid for each in turn.
    constexpr int ahead = 16;
    std::int32_t block[blockUpdates * draws];
    // The sites of the block's updates, then `ahead` sites (0, 0) for the
    // last updates to prefetch in vain: the loop then needs no counter of
    // its own and no test before the prefetch, which keeps its state in
    // registers.
    Site site[blockUpdates + ahead];
    BlockDraws<F, checked, true> blocked{frame, frame.lattice, block, site};
    const auto reduce = frame.lattice.Remainders();
    for (int done = 0; done < sites; done += blockUpdates) {
      const int updates = sites - done < blockUpdates ? sites - done : blockUpdates;
      frame.random.DrawBlock(block, updates * draws);
      for (int u = 0; u < updates; ++u) {
        site[u].i = static_cast<int>(reduce(static_cast<std::uint32_t>(block[u * draws])));
        site[u].j = static_cast<int>(reduce(static_cast<std::uint32_t>(block[u * draws + 1])));
      }
      for (int u = updates; u < updates + ahead; ++u) site[u] = {0, 0};
      blocked.next = block;
      blocked.site = site;
      for (const Site* const last = site + updates; blocked.site != last;) {
        if constexpr (prefetch) PrefetchAhead(frame, keys, blocked.site[ahead], blocked.site[ahead / 2]);
        if constexpr (checked) {
          const auto u = blocked.site - site;
          blocked.updateBegin = block + u * draws;
          model.ElementaryUpdate(blocked);
          if (blocked.next != block + (u + 1) * draws || blocked.site != site + u + 1) {
            throw DrawOrderError("an update took another number of draws than its drawsPerUpdate");
          }
        } else {
          model.ElementaryUpdate(blocked);
        }
      }
    }
  } else {
    static_assert(Model::mostDraws <= RandomSource::longestBlock);
    VariableDraws<F, checked> varying(frame, frame.lattice);
    if constexpr (!prefetch) {
      for (int k = 0; k < sites; ++k) {
        varying.Reserve(Model::mostDraws);
        if constexpr (checked) varying.updateBegin = varying.next;
        model.ElementaryUpdate(varying);
      }
    } else {
      // On a lattice too big for the caches. Each update takes two or
      // three draws, so where a later update will draw its site is not
      // known; but it draws it at one of the coming draws. So for the draw
      // `aheadDraws` on, the key of the site that would begin there is
      // prefetched: one prefetch per draw, about two per update, and
      // whichever draws begin the later updates, their keys are on their
      // way. The others fetch a line in vain, never a wrong result. The
      // block is renewed while `aheadDraws` draws are still left in it
      // (VariableDraws makes the unused ones again), so the draws ahead are
      // always there. (Fetching as well the lines a later update would
      // write, where its prefetched key says that it will switch, gains a
      // little on the first sweeps from a layout and loses more on the later
      // ones: it reads keys ahead.)
      constexpr int aheadDraws = 40;
      constexpr int reserve = std::max(Model::mostDraws, aheadDraws + 1);
      static_assert(reserve <= RandomSource::longestBlock / 2);
      const auto reduce = frame.lattice.Remainders();
      int fetched = 0;  // the draws past `next` whose sites are prefetched
      for (int k = 0; k < sites; ++k) {
        varying.Reserve(reserve);
        for (; fetched < aheadDraws; ++fetched) {
          const std::uint32_t i = reduce(std::uint32_t(varying.next[fetched]));
          const std::uint32_t j = reduce(std::uint32_t(varying.next[fetched + 1]));
          __builtin_prefetch(keys + i * std::uint32_t(L) + j);
        }
        const std::int32_t* const begin = varying.next;
        if constexpr (checked) varying.updateBegin = begin;
        model.ElementaryUpdate(varying);
        fetched -= int(varying.next - begin);
      }
    }
    varying.ReturnUnused();
  }
}

// The copies of a sweep: one for any x86-64 (and any other processor), one
// with AVX2, and one with AVX-512 (its foundation, byte and word, double and
// quadword, and vector-length parts, with the population count that every
// such processor has) at 512-bit vectors. All run the same
// updates on the same draws; the wider the vectors, the more draws a block
// makes and the more sites' remainders it takes at a time (four, eight,
// sixteen). SweepBody, DrawBlock and the updates are inlined into each, so a
// wide copy never calls generic code. Each has a variant that prefetches,
// for big lattices, and one that does not (for a model whose draws vary, a
// loop beside the other made it slower).
//
// Each copy starts on a 64-byte line. The update loop's place relative to
// the lines the processor fetches and caches its decoded instructions in
// then follows from the copy's own code, not from whatever other code the
// linker happened to put before it, which any change elsewhere moves (left
// to a 16-byte start, an unchanged loop could lose speed to an unrelated
// change; docs/performance.md).
enum class SweepCopy { generic, avx2, avx512 };

#if defined(__x86_64__) && defined(__GNUC__)
// The target of the AVX-512 copies, here and in the banded sweep: the parts
// WidestSweepCopy asks the processor for.
#define LATTICE_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,popcnt,prefer-vector-width=512"

template <bool checked, bool prefetch, class Model, class F>
[[gnu::target("avx2"), gnu::noinline, gnu::aligned(64)]] void SweepWithAvx2(Model& model, F& frame) {
  SweepBody<checked, prefetch>(model, frame);
}

template <bool checked, bool prefetch, class Model, class F>
[[gnu::target(LATTICE_AVX512_TARGET), gnu::noinline, gnu::aligned(64)]] void SweepWithAvx512(Model& model, F& frame) {
  SweepBody<checked, prefetch>(model, frame);
}
#endif

// The widest copy this processor runs, looked up once.
inline SweepCopy WidestSweepCopy() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const SweepCopy widest = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                                          __builtin_cpu_supports("popcnt")
                                      ? SweepCopy::avx512
                                  : __builtin_cpu_supports("avx2") ? SweepCopy::avx2
                                                                   : SweepCopy::generic;
  return widest;
#else
  return SweepCopy::generic;
#endif
}

// One sweep in the given copy, which the processor must run.
template <bool checked, bool prefetch, class Model, class F>
[[gnu::aligned(64)]] void SweepIn(SweepCopy copy, Model& model, F& frame) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (copy == SweepCopy::avx512) return SweepWithAvx512<checked, prefetch>(model, frame);
  if (copy == SweepCopy::avx2) return SweepWithAvx2<checked, prefetch>(model, frame);
#endif
  (void)copy;
  SweepBody<checked, prefetch>(model, frame);
}

template <bool checked = checkDraws, class Model, class F>
void Sweep(Model& model, F& frame) {
  constexpr int from = Model::drawsPerUpdate == varyingDraws ? prefetchVaryingFrom : prefetchFrom;
  const SweepCopy copy = WidestSweepCopy();
  if (std::int64_t(frame.Side()) * frame.Side() >= from) return SweepIn<checked, true>(copy, model, frame);
  SweepIn<checked, false>(copy, model, frame);
}

}  // namespace lattice
