// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace lattice {

// RandomSource: the one random-number stream of a simulation.
//
// A four-tap XOR shift register (x(n) = x(n-471) ^ x(n-1586) ^ x(n-6988) ^ x(n-9689))
// over a ring of 16384 entries, filled from a seed by the minimal standard
// multiplicative generator. Every value in the ring, and so every draw, is a
// non-negative 31-bit number.
//
// DrawCounter counts draws since construction and is never reset: reseeding
// leaves it where it is, so a later seeding continues at another ring position
// and yields another sequence (unless the count is a multiple of 16384).
// Only its low 14 bits matter; it wraps modulo 2^32 without a break in the
// sequence.
class RandomSource {
 public:
  static constexpr int ringSize = 16384;
  static constexpr std::uint32_t ringMask = ringSize - 1;
  // Scale turning a draw into a uniform number in [0, 1): exactly 2^-31, so
  // the product with a 31-bit draw is exact.
  static constexpr double scale = 1.0 / 2147483648.0;

  // Fills the whole ring from seed; DrawCounter is left as it is.
  //
  // The generator's rule is x <- fmod(x * 16807, 2^31 - 1) on doubles. The
  // product stays below 2^46, so the double holds it exactly and fmod is the
  // exact integer remainder, with the sign of x; here it is taken in
  // integers instead, some thirty times faster (fmod is most of a Start's
  // cost on small lattices). With m = 2^31 - 1, p = (p >> 31) * 2^31 +
  // (p & m) is congruent to (p >> 31) + (p & m), which for p < 2^46 is below
  // 2m, so one subtraction finishes the remainder. A negative seed keeps its
  // sign throughout, as fmod's remainders do: the same numbers, negated.
  void SeedRandomTable(std::int32_t seed) {
    constexpr std::int64_t m = 2147483647;
    const bool negative = seed < 0;
    std::int64_t x = negative ? -std::int64_t(seed) : std::int64_t(seed);
    for (int k = 0; k < ringSize; ++k) {
      const std::int64_t p = x * 16807;
      x = (p & m) + (p >> 31);
      if (x >= m) x -= m;
      table_[k] = static_cast<std::int32_t>(negative ? -x : x);
    }
  }

  std::int32_t NextRandom() {
    const auto n = static_cast<std::uint32_t>(++counter_);
    const std::int32_t v = table_[(n - 471u) & ringMask] ^ table_[(n - 1586u) & ringMask] ^
                           table_[(n - 6988u) & ringMask] ^ table_[(n - 9689u) & ringMask];
    table_[n & ringMask] = v;
    return v;
  }

  // The most draws that one block may hold: every draw of a block then reads
  // only values written before the block began.
  static constexpr int longestBlock = 471;

  // Makes the next `count` draws (at most longestBlock) into out[0..count).
  // The same draws, in the same order, as `count` calls of NextRandom.
  //
  // Within a block the five ring positions of a draw (four read, one written)
  // each move on by one per draw, and no written position is read again in
  // the same block. So the block splits into a few runs in which none of the
  // positions wraps round the ring, and each run is plain array arithmetic
  // that the compiler vectorises.
  [[gnu::always_inline]] void DrawBlock(std::int32_t* out, int count) {
    std::int32_t* const ring = table_.data();
    int k = 0;
    while (k < count) {
      const std::uint32_t n = static_cast<std::uint32_t>(counter_) + 1u;
      const std::uint32_t w = n & ringMask;
      const std::uint32_t a = (n - 471u) & ringMask;
      const std::uint32_t b = (n - 1586u) & ringMask;
      const std::uint32_t c = (n - 6988u) & ringMask;
      const std::uint32_t d = (n - 9689u) & ringMask;
      std::uint32_t run = static_cast<std::uint32_t>(count - k);
      for (std::uint32_t position : {w, a, b, c, d}) {
        if (ringSize - position < run) run = ringSize - position;
      }
      XorRun(ring + w, ring + a, ring + b, ring + c, ring + d, out + k, static_cast<int>(run));
      counter_ += run;
      k += static_cast<int>(run);
    }
  }

  std::uint32_t DrawCounter() const { return static_cast<std::uint32_t>(counter_); }
  // Every draw made since construction, without the wrap of DrawCounter:
  // what a report of a long or large run counts.
  std::uint64_t DrawsMade() const { return counter_; }
  const std::array<std::int32_t, ringSize>& RandomTable() const { return table_; }

  // Takes back the last `draws` draws: the counter moves back by as many,
  // and the next draws are those same draws again (the ring still holds
  // what they read: see VariableDraws in frame/sweep.hpp).
  void SetBack(std::uint32_t draws) { counter_ -= draws; }

  // Puts the counter at a given count, as if that many draws had been made.
  // Lets a test or a tool place the ring position (for instance just before
  // the 2^32 wrap) without making billions of draws.
  void SetDrawCounter(std::uint32_t count) { counter_ = count; }

  // Puts back a ring and a draw count saved from another source: its next
  // draws are then exactly those that source would have made.
  void Restore(const std::array<std::int32_t, ringSize>& table, std::uint64_t draws) {
    table_ = table;
    counter_ = draws;
  }

 private:
  [[gnu::always_inline]] static void XorRun(std::int32_t* __restrict written, const std::int32_t* __restrict a,
                     const std::int32_t* __restrict b, const std::int32_t* __restrict c,
                     const std::int32_t* __restrict d, std::int32_t* __restrict out, int run) {
    for (int k = 0; k < run; ++k) {
      const std::int32_t v = a[k] ^ b[k] ^ c[k] ^ d[k];
      written[k] = v;
      out[k] = v;
    }
  }

  std::array<std::int32_t, ringSize> table_{};
  // Held wider than the 32 bits it is read as: its low bits advance exactly the
  // same, and a 64-bit counter cannot alias the 32-bit ring, so the compiler
  // keeps it in a register across draws.
  std::uint64_t counter_ = 0;
};

}  // namespace lattice
