#pragma once

// Neighbourhood keys per site: what a model's decision looks up, kept beside
// the lattice so that an update that does not switch reads one key and one
// table entry instead of five codes.
//
// A model names its key with a scheme, a struct of
//   radix, prefixes                 as for its NeighbourhoodTable
//   Own(code, i, j)                 the prefix: what the key holds of the
//                                   site itself (0 <= Own < prefixes)
//   Digit(code)                     a neighbour's code as the decision
//                                   counts it (0 <= Digit < radix)
// and the key of site (i, j) is NeighbourhoodTable::Key(Own(its code, i, j),
// the Digits of its neighbours in visiting order). Every key is below 256.
//
// Models read a key with SiteKey and change a site with WriteSite (or with
// RecodeSite, where its keys stay as they are); on a plain
// frame the first computes the key from the lattice and the second writes and
// paints at once, on the blocked sweep's frame the first reads the kept key
// and the second patches the five keys that depend on the site and notes the
// site for the view's bringing up to date.

#include <cstdint>

#include "frame/frame.hpp"
#include "frame/model.hpp"

namespace lattice {

// The scheme of a model whose decision depends on the site's own code and its
// neighbours' codes as they are, each below `codes`.
template <int codes>
struct CodeKeys {
  static constexpr int radix = codes;
  static constexpr int prefixes = codes;
  static constexpr int Own(int code, int, int) { return code; }
  static constexpr int Digit(int code) { return code; }
};

template <class Keys, class LatticeT>
int ComputeKey(const LatticeT& lattice, int i, int j) {
  using Table = NeighbourhoodTable<char, Keys::radix, Keys::prefixes>;
  const NeighbourCodes n = lattice.Neighbours(i, j);
  return Table::Key(Keys::Own(lattice(i, j), i, j),
                    {Keys::Digit(n[0]), Keys::Digit(n[1]), Keys::Digit(n[2]), Keys::Digit(n[3])});
}

// Every site's key from the lattice, in one pass.
template <class Keys, class F>
void BuildKeys(F& frame) {
  using Table = NeighbourhoodTable<char, Keys::radix, Keys::prefixes>;
  static_assert(Table::size <= 256, "a key must fit in a byte");
  const int L = frame.Side();
  for (int i = 0; i < L; ++i) {
    for (int j = 0; j < L; ++j) {
      frame.keys[std::size_t(i * L + j)] = static_cast<SiteKeyByte>(ComputeKey<Keys>(frame.lattice, i, j));
    }
  }
  frame.keysValid = true;
}

template <class Keys, class F>
[[gnu::always_inline]] inline int SiteKey(F& frame, int i, int j) {
  if constexpr (F::keyed) {
    return int(frame.Base().keys[std::size_t(i * frame.lattice.Side() + j)]);
  } else {
    return ComputeKey<Keys>(frame.lattice, i, j);
  }
}

// Writes `to` at (i, j), which held `from`.
template <class Keys, class F>
[[gnu::always_inline]] inline void WriteSite(F& frame, int i, int j, int from, int to) {
  auto& lattice = frame.lattice;
  lattice(i, j) = static_cast<std::int16_t>(to);
  if constexpr (F::keyed) {
    // The site is the left neighbour of the site to its right, the one above
    // the site below it, the right one of the site to its left and the one
    // below the site above it: in each of those keys it is one digit, of the
    // weight of that place in the visiting order (right r^3, below r^2, left
    // r, above 1).
    constexpr int r = Keys::radix;
    const int L = lattice.Side();
    SiteKeyByte* keys = frame.Base().keys.data();
    const int digit = Keys::Digit(to) - Keys::Digit(from);
    const int column = i * L;
    const auto add = [keys](int offset, int change) {
      keys[offset] = static_cast<SiteKeyByte>(int(keys[offset]) + change);
    };
    add(column + j, (Keys::Own(to, i, j) - Keys::Own(from, i, j)) * (r * r * r * r));
    add(lattice.NextColumn[i] + j, digit * r);
    add(column + lattice.NextIndex[j], digit);
    add(lattice.PrevColumn[i] + j, digit * (r * r * r));
    add(column + lattice.PrevIndex[j], digit * (r * r));
    frame.Base().view.NoteChange(i, j);
  } else {
    frame.Base().keysValid = false;
    if (frame.InView(i, j)) frame.PaintCell(i, j, to);
  }
}

// Writes `to` at (i, j) where no key changes with it (the model's keys
// count the old and the new code alike): the lattice and the picture only.
template <class F>
[[gnu::always_inline]] inline void RecodeSite(F& frame, int i, int j, int to) {
  frame.lattice(i, j) = static_cast<std::int16_t>(to);
  if constexpr (F::keyed) {
    frame.Base().view.NoteChange(i, j);
  } else {
    frame.Base().keysValid = false;
    if (frame.InView(i, j)) frame.PaintCell(i, j, to);
  }
}

}  // namespace lattice
