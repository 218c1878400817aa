// SPDX-License-Identifier: MIT
#pragma once

// What a lattice model is: the contract between the frame and a game.
//
// A model is a small class (one per game, in models/<game>/) that the frame
// drives at four points of a run. The frame owns everything else: the random
// source, the lattice with its wrap tables, the view image and its palette,
// the run flags, the start sequence and the run loop.
//
// Traits, all static constexpr:
//   strategyCount    the codes the model uses are 0 .. strategyCount - 1;
//                    1 to paletteSize, so every code has a palette entry and a
//                    slot in the census.
//   strategyNames    std::array<std::string_view, strategyCount>, for legends
//                    and column names.
//   drawsPerUpdate   how many draws every ElementaryUpdate takes, the site's
//                    two included; or varyingDraws when the count depends on
//                    the neighbourhood, and then mostDraws, the most one
//                    update takes. The sweep makes the draws in blocks ahead
//                    of the updates (frame/sweep.hpp).
//   Keys             the scheme of a site's neighbourhood key: what of the
//                    site itself and of its neighbours the decision depends
//                    on (frame/site_keys.hpp); the sweep keeps one key byte
//                    per site, so every key is below 256.
//   canFreeze        whether the rule can come to a lattice where no site can
//                    change; then CanChange(key) tells whether a site with
//                    that key still can.
//   Parameters       the type of the model's parameters; the model is
//                    constructed from a const Parameters&. A program of the
//                    catalog supplies its values.
//
// Hooks, called by the frame in this order at every Start:
//   SetUpPayoffs()             fills the payoff table and whatever the update
//                              looks up (once per Start, before the first
//                              pass; where exactly is the program's choice,
//                              see PayoffSetUp).
//   WritePalette(Palette&)     const (static in the seven programs, whose
//                              colours are fixed); one 0xRRGGBB colour per
//                              code, before the first cell is painted.
//   InitialStrategy(frame)     the code of one site of a fresh lattice, from
//                              the model's own draws; asked site by site, i in
//                              the outer loop, j in the inner.
//   ElementaryUpdate(frame)    one update: L*L of them make a sweep. Mark
//                              it [[gnu::always_inline]]: left to itself,
//                              the compiler keeps some updates out of line,
//                              a call per update and no AVX2 in it.
//   Payoff(own, neighbour)     what a player earns from one neighbour, for
//                              the observables of experiments.
//
// What `frame` offers (Frame in frame/frame.hpp, or the sweep's frames in
// frame/sweep.hpp with the same members): DrawSite() for the site, then
// NextRandom() for every further draw; `lattice` to read, with
// Neighbours(i, j) in visiting order (right, below, left, above) and the
// wrap tables; and through SiteKey<Keys>(frame, i, j) the site's key and
// through WriteSite<Keys>(frame, i, j, from, to) the one way to change a
// site, which keeps the keys and the picture right. Nothing else: no clock,
// no allocation, no other state.
//
// The draw order is part of the result. Every update's first draws are the
// two of DrawSite (i, then j); a model with a fixed drawsPerUpdate then makes
// exactly drawsPerUpdate - 2 further draws, whether or not the site changes.
// The blocked sweep hands out draws by position, so an update that took one
// draw too few or too many would silently read another update's numbers:
// builds without NDEBUG, and the tests, check every update for it.
//
// An update writes only its own site, with WriteSite, and only when its code
// changes: in a sweep every write patches five keys and notes the site for
// the picture, which a write of the same code would do in vain. InitialStrategy and ElementaryUpdate
// are const: a model keeps nothing from one update to the next but what the
// lattice holds.
//
// What the contract asks of a decision is only that it be the model's own
// rule, draw for draw. In every model of this suite the arithmetic of a
// decision (payoff sums in visiting order, the rule's exponential) depends
// only on the site's own small numbers and its four neighbours' codes, so
// each writes that arithmetic once, literally, as its Decision function,
// fills a NeighbourhoodTable from it in SetUpPayoffs, and looks the result
// up in ElementaryUpdate: bit for bit the same decisions as the literal
// update, which lives in tests/oracle.hpp and is run side by side with the
// model over many sweeps. The key table is one way to meet the contract, not
// the contract itself. A model whose decision needs more than a key can
// hold (a neighbour's own payoff, which depends on the neighbours'
// neighbours; a larger neighbourhood; more than 256 neighbourhoods) reads
// the codes it needs from `lattice` in its update, computes the decision
// there (or looks it up by a wider key of its own), and declares Keys as
// the smallest honest scheme, since WriteSite still patches them. A scheme
// may also pack its keys itself from a neighbourhood's list of offsets
// (OffsetKeys in frame/site_keys.hpp): then its KeyOf and Patch are what
// SiteKey and WriteSite use, so a neighbourhood of any size within the rows
// i - 1 to i + 1 keeps the sweep, its prefetch and the lattice threads'
// zones as they are. GameModel (models/game_model.hpp) plays any game on
// such keys.
//
// Parameters are live or setup. The values of Parameters feed only the
// tables that SetUpPayoffs fills, so a front end may change them between
// two sweeps (Simulation::SetParameterValues): a new model from the new
// values, its tables rebuilt, and the same lattice, keys and random stream.
// The lattice side, the seed and a start rule shape the lattice or the
// draws, and take effect only at a Start.

#include <array>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "frame/random_source.hpp"
#include "frame/view_image.hpp"

namespace lattice {

// drawsPerUpdate of a model whose updates do not all take the same number of
// draws (hawkdove-improve draws u only when a switch pays).
inline constexpr int varyingDraws = -1;

// The codes of a site's four neighbours in visiting order: right, below,
// left, above.
using NeighbourCodes = std::array<int, 4>;

// NeighbourhoodTable<Entry, radix, prefixes>: one Entry for every prefix and
// every ordered neighbourhood.
//
// The prefix is what an update knows of the site itself (its own code, its
// sublattice, a candidate bit: whatever the model composes into 0 <=
// prefix < prefixes); each neighbour's code, as the decision counts it, is
// below radix. Key() packs them as the digits of one number, prefix first,
// then right, below, left, above; Fill computes every entry from the model's
// literal decision, and the update reads the entry of the same key. Packing
// and unpacking are here only, so they cannot disagree.
template <class Entry, int radix, int prefixes = 1>
class NeighbourhoodTable {
 public:
  static_assert(radix >= 2 && prefixes >= 1);
  static constexpr int neighbourhoods = radix * radix * radix * radix;
  static constexpr int size = prefixes * neighbourhoods;

  // A sum of independent products rather than Horner's nesting: the update
  // waits for this key, and the products can be formed side by side.
  static constexpr int Key(int prefix, const NeighbourCodes& n) {
    return prefix * neighbourhoods + n[0] * (radix * radix * radix) + n[1] * (radix * radix) +
           n[2] * radix + n[3];
  }
  static constexpr int PrefixOf(int key) { return key / neighbourhoods; }
  static constexpr NeighbourCodes NeighboursOf(int key) {
    return {key / (radix * radix * radix) % radix, key / (radix * radix) % radix,
            key / radix % radix, key % radix};
  }

  // entry[key] = decide(prefix, neighbours) for every key.
  template <class Decide>
  void Fill(Decide decide) {
    for (int key = 0; key < size; ++key) entries_[key] = decide(PrefixOf(key), NeighboursOf(key));
  }

  const Entry& operator[](int key) const { return entries_[key]; }
  const Entry& At(int prefix, const NeighbourCodes& n) const { return entries_[Key(prefix, n)]; }

 private:
  std::array<Entry, size> entries_{};
};

// How many keys a scheme has: its own `count` where it packs its keys itself
// (frame/site_keys.hpp, OffsetKeys), else a NeighbourhoodTable's size.
template <class Keys>
constexpr int KeyCount() {
  if constexpr (requires { Keys::count; }) {
    return Keys::count;
  } else {
    return Keys::prefixes * Keys::radix * Keys::radix * Keys::radix * Keys::radix;
  }
}

// The contract above, as far as the compiler can check it; F is the frame
// type the model runs on. ProgramSimulation asserts it for every program.
template <class M, class F>
concept LatticeModel =
    requires(M model, const M& constModel, F& frame, Palette& palette) {
      { M::strategyCount } -> std::convertible_to<int>;
      { M::drawsPerUpdate } -> std::convertible_to<int>;
      { M::strategyNames[0] } -> std::convertible_to<std::string_view>;
      typename M::Parameters;
      typename M::Keys;
      { M::Keys::Own(0, 0, 0) } -> std::convertible_to<int>;
      { M::Keys::Digit(0) } -> std::convertible_to<int>;
      { model.SetUpPayoffs() };
      { constModel.WritePalette(palette) };
      { constModel.InitialStrategy(frame) } -> std::convertible_to<int>;
      { constModel.ElementaryUpdate(frame) };
      { constModel.Payoff(0, 0) } -> std::convertible_to<double>;
      { M::canFreeze } -> std::convertible_to<bool>;
    } &&
    std::constructible_from<M, const typename M::Parameters&> &&
    (M::strategyCount >= 1 && M::strategyCount <= paletteSize) &&
    (M::strategyNames.size() == std::size_t(M::strategyCount)) &&
    (M::Keys::radix >= 2 && M::Keys::prefixes >= 1 && KeyCount<typename M::Keys>() <= 256) &&
    (M::drawsPerUpdate == varyingDraws ||
     (M::drawsPerUpdate >= 2 && M::drawsPerUpdate <= RandomSource::longestBlock)) &&
    (M::drawsPerUpdate != varyingDraws || requires {
      { M::mostDraws } -> std::convertible_to<int>;
    });

}  // namespace lattice
