// SPDX-License-Identifier: MIT
#include "frame/random_source.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "frame/frame.hpp"
#include "oracle.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

std::vector<std::int32_t> Draws(RandomSource& source, int count) {
  std::vector<std::int32_t> draws(count);
  for (auto& d : draws) d = source.NextRandom();
  return draws;
}

TEST(RandomSource, SeedingWith2593FillsTheReferenceTableAndLeavesTheCounter) {
  RandomSource source;
  source.SetDrawCounter(12345);
  source.SeedRandomTable(2593);
  EXPECT_EQ(source.RandomTable()[0], 43580551);
  EXPECT_EQ(source.RandomTable()[1], 166397030);
  EXPECT_EQ(source.RandomTable()[16383], 2091184182);
  EXPECT_EQ(source.DrawCounter(), 12345u);
  for (std::int32_t v : source.RandomTable()) {
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 2147483646);
  }
}

// The seeding in integers fills the very table of the literal one on
// doubles, for every kind of seed: the windows', the smallest and largest
// valid ones, those whose products come near the modulus or a power of two,
// 0 and the modulus itself (a table of zeros), negative ones (the
// remainders keep their sign), and a sample of others.
TEST(RandomSource, SeedingIsTheLiteralGeneratorForEverySeed) {
  std::vector<std::int32_t> seeds{2593, 1, 2, 16807, 127773, 127774, 2147483646, 2147483647, 0, -1, -2593,
                                  -2147483647, INT32_MIN, 1 << 30, (1 << 30) - 1, 1 << 16, 65535, 1043618065};
  std::mt19937 sample(42);
  for (int k = 0; k < 200; ++k) seeds.push_back(std::int32_t(sample()));
  for (std::int32_t seed : seeds) {
    RandomSource source;
    source.SeedRandomTable(seed);
    std::array<std::int32_t, RandomSource::ringSize> literal{};
    oracle::SeedRandomTable(literal, seed);
    ASSERT_EQ(source.RandomTable(), literal) << "seed " << seed;
  }
}

TEST(RandomSource, FirstDrawsAfterTheFirstSeeding) {
  RandomSource source;
  source.SeedRandomTable(2593);
  const std::array<std::int32_t, 5> expected{1410465904, 119687804, 1223888154, 683885211,
                                             1330009053};
  const std::int32_t entry0 = source.RandomTable()[0];
  for (int k = 0; k < 5; ++k) {
    const std::int32_t r = source.NextRandom();
    EXPECT_EQ(r, expected[k]) << "draw " << k + 1;
    if (k == 0) {
      EXPECT_EQ(source.RandomTable()[1], expected[0]) << "draw 1 replaces entry 1";
    }
  }
  // The same draws as a lattice of side 600 reduces them to sites, i then j,
  // each the draw modulo 600, and as the lowest bits a two-strategy layout
  // takes.
  auto frame = std::make_unique<Frame<600, 300, 1>>();
  frame->random.SeedRandomTable(2593);
  const Site first = frame->DrawSite();
  const Site second = frame->DrawSite();
  EXPECT_EQ(first.i, 304);
  EXPECT_EQ(first.j, 404);
  EXPECT_EQ(second.i, 354);
  EXPECT_EQ(second.j, 411);
  EXPECT_EQ(frame->lattice.Reduce(std::uint32_t(frame->NextRandom())), 453u);
  RandomSource bits;
  bits.SeedRandomTable(2593);
  const programs::HawkdoveLogit::Model layout(programs::HawkdoveLogit::parameters);
  const std::array<int, 5> lowestBits{0, 0, 0, 1, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(layout.InitialStrategy(bits), lowestBits[k]) << "draw " << k + 1;
  EXPECT_EQ(source.DrawCounter(), 5u);
  for (int k = 5; k < 16383; ++k) source.NextRandom();
  EXPECT_EQ(source.RandomTable()[0], entry0) << "entry 0 survives draws 1 to 16383";
  const std::int32_t draw16384 = source.NextRandom();
  EXPECT_EQ(source.RandomTable()[0], draw16384);
}

TEST(RandomSource, ReseedingRepeatsTheFirstRunOnlyAtMultiplesOfTheRingSize) {
  RandomSource first;
  first.SeedRandomTable(2593);
  const auto reference = Draws(first, 1000);

  for (std::uint32_t count : {16384u, 3u * 16384u}) {
    RandomSource source;
    source.SetDrawCounter(count);
    source.SeedRandomTable(2593);
    EXPECT_EQ(Draws(source, 1000), reference) << "count " << count;
  }
  RandomSource other;
  other.SeedRandomTable(2593);
  Draws(other, 360000);  // a whole layout, then a new Start
  other.SeedRandomTable(2593);
  EXPECT_NE(Draws(other, 1000), reference);
}

TEST(RandomSource, CounterWrapLeavesTheSequenceUnbroken) {
  // Only the counter's value mod 16384 matters, so a counter that wraps past
  // 2^32 must behave exactly like one that sits at the same ring position.
  const std::uint32_t nearWrap = 0xFFFFFFFFu - 40u;
  RandomSource wrapping;
  wrapping.SetDrawCounter(nearWrap);
  wrapping.SeedRandomTable(2593);
  RandomSource plain;
  plain.SetDrawCounter(nearWrap & RandomSource::ringMask);
  plain.SeedRandomTable(2593);
  EXPECT_EQ(Draws(wrapping, 20000), Draws(plain, 20000));
  EXPECT_EQ(wrapping.DrawCounter(), nearWrap + 20000u);  // wrapped modulo 2^32
}

TEST(RandomSource, ABlockOfDrawsIsTheSameAsSingleDraws) {
  // Blocks that start anywhere on the ring, across its end and across the
  // counter's wrap, of every length up to the longest.
  for (std::uint32_t count : {0u, 16384u - 100u, 16384u - 471u, 9689u - 5u, 0xFFFFFFFFu - 50u}) {
    for (int length : {1, 2, 157, 470, 471}) {
      RandomSource single, blocked;
      single.SetDrawCounter(count);
      blocked.SetDrawCounter(count);
      single.SeedRandomTable(2593);
      blocked.SeedRandomTable(2593);
      for (int round = 0; round < 40; ++round) {
        std::vector<std::int32_t> block(length);
        blocked.DrawBlock(block.data(), length);
        ASSERT_EQ(block, Draws(single, length)) << "count " << count << ", length " << length;
      }
      EXPECT_EQ(blocked.DrawCounter(), single.DrawCounter());
      EXPECT_EQ(blocked.RandomTable(), single.RandomTable());
    }
  }
}

TEST(RandomSource, DrawsAreNonNegativeAndUniformsStayBelowOne) {
  RandomSource source;
  source.SeedRandomTable(2593);
  for (int k = 0; k < 200000; ++k) {
    const std::int32_t r = source.NextRandom();
    ASSERT_GE(r, 0);
    ASSERT_LT(r * RandomSource::scale, 1.0);
    ASSERT_EQ(r * RandomSource::scale, oracle::Uniform(r)) << "draw " << r;
  }
  EXPECT_EQ(2147483647 * RandomSource::scale, 0.9999999995343387);
  EXPECT_EQ(RandomSource::scale, static_cast<double>(4.656612873077393e-10f));
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// The counter that places the ring wraps at 2^32 by design; the count of
// draws that reports give does not.
TEST(RandomSource, DrawsMadeGoOnPastTheCountersWrap) {
  RandomSource source;
  source.SeedRandomTable(2593);
  source.SetDrawCounter(0xFFFFFFFFu - 5u);
  for (int k = 0; k < 10; ++k) source.NextRandom();
  EXPECT_EQ(source.DrawCounter(), 4u);
  EXPECT_EQ(source.DrawsMade(), std::uint64_t{0xFFFFFFFFu} + 5u);
}

}  // namespace
}  // namespace lattice
