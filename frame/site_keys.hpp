// SPDX-License-Identifier: MIT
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
#include <utility>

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

// A neighbour's place relative to its site: di columns to the right and dj
// rows below, each -1, 0 or 1, so that every neighbour is in the rows i - 1
// to i + 1 that the sweep's prefetch and the lattice threads' zones assume.
struct Offset {
  int di;
  int dj;
};

// A neighbourhood whose offsets alternate with the site: N::offsets are
// those of the sites with i + j even, N::oddOffsets those with i + j odd (the
// honeycomb lattice in its brick-wall drawing). Such a lattice needs an even
// side, so that the parity of i + j agrees across the wrap.
template <class N>
concept Alternating = requires { N::oddOffsets; };

// The offsets of the sites of parity `odd`, and of site (i, j).
template <class N>
constexpr const auto& OffsetsOfParity(bool odd) {
  if constexpr (Alternating<N>) {
    return odd ? N::oddOffsets : N::offsets;
  } else {
    return N::offsets;
  }
}
[[gnu::always_inline]] constexpr bool OddSite(int i, int j) { return ((i + j) & 1) != 0; }

// Calls visit(std::integral_constant<int, m>, offset) for each neighbour m of
// site (i, j) in visiting order, the offsets known at compile time (for an
// alternating neighbourhood, one branch on the site's parity).
template <class N, class Visit>
[[gnu::always_inline]] inline void ForEachOffset(int i, int j, Visit&& visit) {
  const auto walk = [&]<bool odd>() {
    static constexpr auto& offsets = OffsetsOfParity<N>(odd);
    [&]<std::size_t... m>(std::index_sequence<m...>) {
      (visit(std::integral_constant<int, int(m)>(), offsets[m]), ...);
    }(std::make_index_sequence<offsets.size()>());
  };
  if constexpr (Alternating<N>) {
    if (OddSite(i, j)) {
      walk.template operator()<true>();
    } else {
      walk.template operator()<false>();
    }
  } else {
    walk.template operator()<false>();
  }
}

// The column (or row) k + d through the wrap tables, for d in -1, 0, 1.
template <class LatticeT>
[[gnu::always_inline]] inline int Wrapped(const LatticeT& lattice, int k, int d) {
  return d > 0 ? lattice.NextIndex[std::size_t(k)] : d < 0 ? lattice.PrevIndex[std::size_t(k)] : k;
}

// OffsetKeys<N, codes>: the key scheme of a neighbourhood given as data.
//
// N::offsets lists a site's k neighbours in visiting order; codes are below
// `codes`. With N::ordered the key is the site's code and its neighbours'
// codes in visiting order, as digits of radix `codes`, own first (for the
// four neighbours right, below, left, above, the packing of CodeKeys); so a
// decision may add its payoffs in visiting order. Otherwise the key is the
// site's code and how many neighbours hold each code but 0, as digits of
// radix k + 1, so that a larger neighbourhood keeps a small table; a
// decision then adds its payoffs by counts. Keying, patching at a write and
// decoding are all derived from the offsets here, so they cannot disagree.
template <class N, int codes>
struct OffsetKeys {
  using Neighbourhood = N;
  static constexpr int neighbours = int(N::offsets.size());
  static constexpr bool ordered = N::ordered;
  static constexpr int Power(int base, int exponent) { return exponent == 0 ? 1 : base * Power(base, exponent - 1); }
  // The weight of the site's own code, and the number of keys.
  static constexpr int ownWeight = ordered ? Power(codes, neighbours) : Power(neighbours + 1, codes - 1);
  static constexpr int count = codes * ownWeight;
  // For the contract's checks (frame/model.hpp); the packing is this
  // scheme's own.
  static constexpr int radix = codes;
  static constexpr int prefixes = codes;
  static constexpr int Own(int code, int, int) { return code; }
  static constexpr int Digit(int code) { return code; }

  // What a neighbour holding `code` at place m adds to the key.
  static constexpr int Weight(int m, int code) {
    if constexpr (ordered) {
      return code * Power(codes, neighbours - 1 - m);
    } else {
      return code == 0 ? 0 : Power(neighbours + 1, code - 1);
    }
  }

  // The rules look their decisions up in tables of these keys.
  static constexpr bool tabled = true;
  static_assert(!Alternating<N> || !ordered, "an alternating neighbourhood's places differ by parity: count it");

  template <class LatticeT>
  static int KeyOf(const LatticeT& lattice, int i, int j) {
    int key = lattice(i, j) * ownWeight;
    const auto& offsets = OffsetsOfParity<N>(OddSite(i, j));
    for (int m = 0; m < neighbours; ++m) {
      const Offset d = offsets[std::size_t(m)];
      key += Weight(m, lattice(Wrapped(lattice, i, d.di), Wrapped(lattice, j, d.dj)));
    }
    return key;
  }

  static constexpr int OwnOf(int key) { return key / ownWeight; }
  // Ordered: the code of the neighbour at place m.
  static constexpr int CodeAt(int key, int m) { return key / Power(codes, neighbours - 1 - m) % codes; }
  // Counted: how many neighbours hold code c.
  static constexpr int CountOf(int key, int c) {
    if (c > 0) return key / Power(neighbours + 1, c - 1) % (neighbours + 1);
    int others = 0;
    for (int t = 1; t < codes; ++t) others += CountOf(key, t);
    return neighbours - others;
  }
  // Whether some lattice has a site of this key (a counted key's counts
  // may add up to more than k).
  static constexpr bool Possible(int key) { return ordered || CountOf(key, 0) >= 0; }

  // Site (i, j) changes from `from` to `to`: every site that has it as a
  // neighbour, at (i, j) minus an offset, has that place's weight changed.
  template <class LatticeT>
  [[gnu::always_inline]] static void Patch(SiteKeyByte* keys, const LatticeT& lattice, int i, int j, int from,
                                           int to) {
    const int L = lattice.Side();
    const auto add = [keys](int offset, int change) {
      keys[offset] = static_cast<SiteKeyByte>(int(keys[offset]) + change);
    };
    add(i * L + j, (to - from) * ownWeight);
    if constexpr (Alternating<N>) {
      // The sites whose keys count (i, j) are its own neighbours, and a
      // counted key weighs a code alike at every place.
      const int change = Weight(0, to) - Weight(0, from);
      ForEachOffset<N>(i, j, [&](auto, Offset d) {
        add(Wrapped(lattice, i, d.di) * L + Wrapped(lattice, j, d.dj), change);
      });
      return;
    }
    [&]<std::size_t... m>(std::index_sequence<m...>) {
      (add(Wrapped(lattice, i, -N::offsets[m].di) * L + Wrapped(lattice, j, -N::offsets[m].dj),
           Weight(int(m), to) - Weight(int(m), from)),
       ...);
    }(std::make_index_sequence<std::size_t(neighbours)>());
  }
};

// OwnKeys<N, codes>: a site's key is its own code alone, so that a write
// patches one key instead of k + 1: the scheme of a rule that reads no
// payoff on the neighbourhood N, and of one whose OffsetKeys would not fit a
// byte (more strategies), which then reads its neighbours' codes.
template <class N, int codes>
struct OwnKeys {
  using Neighbourhood = N;
  static constexpr int neighbours = int(N::offsets.size());
  static constexpr bool ordered = N::ordered;
  // A rule that reads payoffs with these keys adds them up from the
  // neighbours' codes on the lattice at each update.
  static constexpr bool tabled = false;
  static constexpr int count = codes;
  static constexpr int radix = codes;
  static constexpr int prefixes = codes;
  static constexpr int Own(int code, int, int) { return code; }
  static constexpr int Digit(int code) { return code; }
  static constexpr int OwnOf(int key) { return key; }
  static constexpr bool Possible(int) { return true; }
  template <class LatticeT>
  static int KeyOf(const LatticeT& lattice, int i, int j) {
    return lattice(i, j);
  }
  template <class LatticeT>
  [[gnu::always_inline]] static void Patch(SiteKeyByte* keys, const LatticeT& lattice, int i, int j, int, int to) {
    keys[i * lattice.Side() + j] = static_cast<SiteKeyByte>(to);
  }
};

// A scheme that packs its keys itself (OffsetKeys, OwnKeys), and the frame
// of a synchronous sweep: each has functions of its own below, beside the
// ones the seven programs' schemes and frames use.
template <class Keys, class LatticeT>
concept PacksItsKeys = requires(const LatticeT& lattice) { Keys::KeyOf(lattice, 0, 0); };
template <class F>
concept SynchronousFrame = F::synchronous;

template <class Keys, class LatticeT>
  requires PacksItsKeys<Keys, LatticeT>
int ComputeKey(const LatticeT& lattice, int i, int j) {
  return Keys::KeyOf(lattice, i, j);
}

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
  static_assert(KeyCount<Keys>() <= 256, "a key must fit in a byte");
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

// The same for a scheme that packs its keys itself: the patches are the
// scheme's own (OffsetKeys::Patch).
template <class Keys, class F>
  requires PacksItsKeys<Keys, decltype(F::lattice)>
[[gnu::always_inline]] inline void WriteSite(F& frame, int i, int j, int from, int to) {
  auto& lattice = frame.lattice;
  lattice(i, j) = static_cast<std::int16_t>(to);
  if constexpr (F::keyed) {
    Keys::Patch(frame.Base().keys.data(), lattice, i, j, from, to);
    frame.Base().view.NoteChange(i, j);
  } else {
    frame.Base().keysValid = false;
    if (frame.InView(i, j)) frame.PaintCell(i, j, to);
  }
}

// The write of a synchronous sweep, which reads the previous lattice and
// its keys and writes the new one (frame/synchronous_sweep.hpp).
template <class Keys, class F>
  requires PacksItsKeys<Keys, decltype(F::lattice)> && SynchronousFrame<F>
[[gnu::always_inline]] inline void WriteSite(F& frame, int i, int j, int, int to) {
  frame.Base().lattice(i, j) = static_cast<std::int16_t>(to);
  frame.Base().view.NoteChange(i, j);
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
