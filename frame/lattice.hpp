// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lattice {

// Storage that asks for huge pages where it is large: a big lattice is read
// at random, one line per update, and with 4 KB pages nearly every such read
// also misses the address translation cache. Blocks of 2 MB and more are
// aligned to 2 MB and offered to the kernel's transparent huge pages
// (madvise); where the system has none, they are plain memory and every run
// is the same, only slower. Smaller blocks come from the usual allocator.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t hugePage = std::size_t(2) << 20;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < hugePage) return std::allocator<T>().allocate(n);
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* p = std::aligned_alloc(hugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < hugePage) {
      std::allocator<T>().deallocate(p, n);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
};

// Fixed storage of N elements, or a vector sized at construction when N is 0
// (a size known only at run time).
template <class T, int N>
using Buffer = std::conditional_t<(N > 0), std::array<T, std::size_t(N > 0 ? N : 1)>,
                                  std::vector<T, HugePageAllocator<T>>>;

// Lattice<L>: the L x L strategy codes of a simulation with its periodic wrap.
//
// Site (i, j) has i horizontal (the screen column) and j vertical (the screen
// row); the codes of one i lie together, j running fastest, so the code of
// (i, j) sits at offset i*L + j. NextIndex and PrevIndex serve both
// coordinates and make the lattice a torus; FillWrapTables writes them and is
// called at every Start. The programs' sides are compile-time constants, so
// that the storage is fixed and index arithmetic by L compiles to multiplies;
// Lattice<0> takes its side at construction (for experiments), with the same
// code and a remainder by multiplication as well.
template <int L>
class Lattice {
 public:
  static_assert(L == 0 || L > 1);
  static constexpr bool dynamic = L == 0;

  Lattice() requires(!dynamic) = default;
  explicit Lattice(int side) requires(dynamic)
      : side_(side),
        reciprocal_(Reciprocal(side)),
        NextIndex(std::size_t(side)),
        PrevIndex(std::size_t(side)),
        NextColumn(std::size_t(side)),
        PrevColumn(std::size_t(side)),
        codes_(std::size_t(side) * std::size_t(side)) {}

  int Side() const {
    if constexpr (dynamic) {
      return side_;
    } else {
      return L;
    }
  }

  // draw mod L for a non-negative 31-bit draw. For a run-time side this is
  // the product with a rounded-up reciprocal: with p = 31 + ceil(log2 L) and
  // m = ceil(2^p / L), floor(draw * m / 2^p) is the exact quotient of every
  // draw below 2^31, since m * L exceeds 2^p by less than L <= 2^(p - 31).
  std::uint32_t Reduce(std::uint32_t draw) const { return Remainders()(draw); }

  // The remainder by L as a small value of its own: a loop that keeps it in
  // a local cannot have its multiplier reloaded after every int it stores.
  // Its multiplier and shift are the reciprocal's for either kind of side,
  // for code that takes sixteen remainders at a time.
  struct Remainder {
    std::uint32_t multiplier;
    int shift;
    std::uint32_t side;
    std::uint32_t operator()(std::uint32_t draw) const {
      if constexpr (dynamic) {
        return draw - Quotient(draw) * side;
      } else {
        return draw % std::uint32_t(L);
      }
    }
    // draw / L, for a draw below 2^31.
    std::uint32_t Quotient(std::uint32_t draw) const {
      if constexpr (dynamic) {
        return std::uint32_t((std::uint64_t(draw) * std::uint64_t(multiplier)) >> shift);
      } else {
        return draw / std::uint32_t(L);
      }
    }
  };
  Remainder Remainders() const { return {reciprocal_.multiplier, reciprocal_.shift, std::uint32_t(Side())}; }

  std::int16_t& operator()(int i, int j) { return codes_[std::size_t(i * Side() + j)]; }
  std::int16_t operator()(int i, int j) const { return codes_[std::size_t(i * Side() + j)]; }

  void FillWrapTables() {
    const int side = Side();
    for (int k = 0; k < side; ++k) {
      NextIndex[std::size_t(k)] = k + 1;
      PrevIndex[std::size_t(k)] = k - 1;
    }
    NextIndex[std::size_t(side - 1)] = 0;
    PrevIndex[0] = side - 1;
    for (int k = 0; k < side; ++k) {
      NextColumn[std::size_t(k)] = NextIndex[std::size_t(k)] * side;
      PrevColumn[std::size_t(k)] = PrevIndex[std::size_t(k)] * side;
    }
  }

  // The codes of the four neighbours of (i, j) in the order every update
  // visits them: right, below, left, above, wrapping at the edges.
  std::array<int, 4> Neighbours(int i, int j) const {
    const int column = i * Side();
    return {codes_[std::size_t(NextColumn[std::size_t(i)] + j)],
            codes_[std::size_t(column + NextIndex[std::size_t(j)])],
            codes_[std::size_t(PrevColumn[std::size_t(i)] + j)],
            codes_[std::size_t(column + PrevIndex[std::size_t(j)])]};
  }

  const Buffer<std::int16_t, L * L>& Codes() const { return codes_; }

 private:
  // The multiplier fits in 32 bits, so that the product is one widening
  // multiply (which vectorises).
  struct ReciprocalOf {
    std::uint32_t multiplier = 0;
    int shift = 0;
  };
  static constexpr ReciprocalOf Reciprocal(int side) {
    int bits = 0;
    while ((1 << bits) < side) ++bits;
    const int shift = 31 + bits;
    return {std::uint32_t(((std::uint64_t(1) << shift) + std::uint64_t(side) - 1) / std::uint64_t(side)),
            shift};
  }

  int side_ = L;
  // Kept for a compile-time side too: a vectorised remainder takes it.
  ReciprocalOf reciprocal_ = dynamic ? ReciprocalOf{} : Reciprocal(L);

 public:
  Buffer<std::int32_t, L> NextIndex{};
  Buffer<std::int32_t, L> PrevIndex{};
  // NextIndex[k] * L and PrevIndex[k] * L: the offsets of the columns to the
  // right and to the left of column k.
  Buffer<std::int32_t, L> NextColumn{};
  Buffer<std::int32_t, L> PrevColumn{};

 private:
  Buffer<std::int16_t, L * L> codes_{};
};

}  // namespace lattice
