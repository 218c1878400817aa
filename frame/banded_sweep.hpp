// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "frame/frame.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"
#include "frame/sweep.hpp"

namespace lattice {

// One lattice swept by several threads, with exactly the serial result.
//
// A sweep of a model with a fixed number of draws per update is known before
// the lattice is read: its sites and numbers are the next L*L*D draws. And
// two updates commute unless their sites are near: an update at (i, j) reads
// the key and code of its site and writes that code and the keys of the site
// and its four neighbours, rows i - 1 to i + 1. So the lattice is cut into
// bands of whole rows i, one per updating thread, and each makes the
// updates whose site is in its band, in the sweep's order. An update in the
// two rows at either edge of a band (its "zone") can meet an update of the
// next band within two rows, in the facing zone. So every thread announces,
// for each of its two zones, the index in the sweep of its next update
// there; before an update in a zone, a thread waits until the facing zone
// has come past the update's own index. Of every two updates that could
// meet, the earlier is then made first, and every update sees the lattice
// that the serial sweep shows it. Updates elsewhere in the bands run at the
// same time, on rows no other thread touches.
//
// No deadlock: the earliest update not yet made never waits, since every
// neighbour's next zone update comes later.
//
// The draws are the one serial part: a chain in which every draw depends on
// draws 471 to 9689 before it. But they are cheap (four reads of a 64 KB
// ring) and the same for every band. So every thread makes all of them,
// from its own copy of the random source, block by block, and keeps its
// band's updates (Finder). Each thread pays for a pass over the whole
// sweep, whatever the number of threads; in exchange nothing passes
// between the threads but the zones' announcements. (One thread drawing for
// all, the others reading its draws, is slower: each band still looks at
// every update, and reads lines another core has written. Nor does sharing
// the making of the draws pay: the register's polynomial squared k times
// gives x(n) = x(n-471m) ^ x(n-1586m) ^ x(n-6988m) ^ x(n-9689m) for
// m = 2^k, so T threads could each make every T-th stretch of the
// sequence; but then each draw reads four values from megabytes back, out
// of the shared cache, where one thread reads its own ring in its own
// cache. docs/performance.md has the measurements.) Between two
// of its zone updates, a band runs the plain sweep's own loop. No barrier
// holds the bands together: one may be a chunk ahead of another, the zones
// keep them in order. Every copy of the source ends where the serial
// sweep's would; the first member's is kept.
// Everything is allocated when the team is made; a sweep allocates nothing.
class LatticeTeam {
 public:
  static constexpr int chunkUpdates = 1 << 16;

  // A team of `threads` for lattices of side `side` and models of `draws`
  // draws per update. Threads that would leave a band thinner than three
  // rows are not made: Threads() says how many there are.
  LatticeTeam(int threads, int side, int draws)
      : bands_(std::max(1, std::min(threads, side / 3))),
        side_(side),
        zone_(std::size_t(side)),
        lists_(std::size_t(bands_)),
        zoneNext_(std::size_t(2 * bands_)) {
    // A chunk holds no more updates than a sweep has.
    const std::size_t room = std::size_t(std::min<std::int64_t>(chunkUpdates, std::int64_t(side) * side));
    for (Band& band : lists_) {
      band.sites.resize(room + std::size_t(std::max(prefetchAhead, storeSlack)));
      band.draws.resize(room * std::size_t(draws) + std::size_t(storeSlack));
      band.zone.resize(room + 1);
    }
    for (int b = 0; b < bands_; ++b) {
      const int first = BandStart(b), end = BandStart(b + 1);
      for (int i = first; i < end; ++i) {
        zone_[std::size_t(i)] = std::uint8_t((i < first + zoneRows ? 1 : 0) | (i >= end - zoneRows ? 2 : 0));
      }
    }
    for (int k = 1; k < bands_; ++k) helpers_.emplace_back([this, k] { Serve(k); });
  }
  ~LatticeTeam() {
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (auto& helper : helpers_) helper.join();
  }
  LatticeTeam(const LatticeTeam&) = delete;
  LatticeTeam& operator=(const LatticeTeam&) = delete;

  int Threads() const { return bands_; }
  int Bands() const { return bands_; }
  // The first row of band b (band Bands() ends the lattice).
  int BandStart(int b) const { return int(std::int64_t(b) * side_ / bands_); }

  // Calls work(context, k) on every member k, the caller being member 0,
  // and returns once all have returned. The helpers spin a while after a
  // job before they sleep, so that the next sweep finds them awake.
  // If a member throws, the others give up at their next wait, and Run
  // throws what the first one threw, in the caller's thread.
  void Run(void (*work)(void*, int), void* context) {
    work_ = work;
    context_ = context;
    failure_ = nullptr;
    failed_.store(false, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    Attempt(0);
    for (int spins = 0; finished_.load(std::memory_order_acquire) != bands_ - 1; ++spins) Relax(spins);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  // A turn of a member's wait for another member: Relax, or out of the
  // job once a member has failed (what it waits for may never come).
  void Pause(int spins) const {
    if (failed_.load(std::memory_order_relaxed)) throw Abandoned{};
    Relax(spins);
  }

  // One turn of a wait that is expected to be short: a pause for the first
  // spins, then the core is offered to other threads (one of the team may
  // be waiting for it).
  static void Relax(int spins) {
    if (spins < (1 << 20)) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  // The rows at either edge of a band that an update of the next band can
  // touch: an update writes the rows next to its own.
  static constexpr int zoneRows = 2;
  // Bit 0: the row is within zoneRows of the band above; bit 1: of the band below.
  int ZoneOf(int i) const { return zone_[std::size_t(i)]; }
  // How many updates ahead the keys are prefetched; half as far ahead, the
  // lines a switch writes, as in the plain sweep.
  static constexpr int prefetchAhead = 16;
  // Entries past a list's end that the finder's whole-vector stores may
  // write: sixteen ints, or eight sites.
  static constexpr int storeSlack = 16;
  // An update of a band in one of its zones: where it is in the band's
  // list, its index in the sweep, its zone bits, and the indices of the
  // band's next update in each zone after it.
  struct ZoneUpdate {
    std::uint32_t at;
    std::uint32_t bits;
    std::int64_t index;
    std::int64_t nextTop, nextBottom;
  };
  // Band b's updates of a chunk, in the sweep's order: their sites, their
  // draws, and those in a zone, then a sentinel past the last. Past a
  // chunk's last site, prefetchAhead more are read by the prefetch alone:
  // sites of an earlier chunk, or (0, 0). Each has room for a whole chunk,
  // since nothing bounds the share of one band but the chunk, and
  // storeSlack more.
  struct Band {
    std::vector<Site> sites;
    std::vector<std::int32_t> draws;
    std::vector<ZoneUpdate> zone;
    std::uint32_t zones = 0;  // zone updates before the sentinel
    // The index in the sweep of the first update in each zone (past the
    // chunk where there is none).
    std::int64_t firstTop = 0, firstBottom = 0;
  };
  Band& BandList(int b) { return lists_[std::size_t(b)]; }
  // ZoneNext(b, z): the index in the sweep of band b's next update in its
  // zone z (0 the top two rows, 1 the bottom two): every update of that
  // zone before it is made.
  std::atomic<std::int64_t>& ZoneNext(int b, int z) { return zoneNext_[std::size_t(2 * b + z)].value; }

 private:
  void Serve(int k) {
    constexpr int spinsBeforeSleep = 1 << 16;
    std::uint64_t seen = 0;
    for (;;) {
      for (int spins = 0; generation_.load(std::memory_order_acquire) == seen; ++spins) {
        if (spins < spinsBeforeSleep) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        } else {
          generation_.wait(seen, std::memory_order_acquire);
        }
      }
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      Attempt(k);
      finished_.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  // What Pause throws: the job is given up because of another failure.
  struct Abandoned {};
  void Attempt(int k) {
    try {
      work_(context_, k);
    } catch (const Abandoned&) {
    } catch (...) {
      const std::lock_guard lock(failureMutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }

  struct alignas(64) Counter {
    std::atomic<std::int64_t> value{0};
  };

  const int bands_;
  const int side_;
  std::vector<std::uint8_t> zone_;
  std::vector<Band> lists_;
  std::vector<Counter> zoneNext_;
  std::vector<std::thread> helpers_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> finished_{0};
  void (*work_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};
};

namespace banded {

template <bool checked, class Model, class F>
struct Sweeping {
  Model& model;
  F& frame;
  LatticeTeam& team;
  const RandomSource& start;  // the source as the sweep begins
  RandomSource& end;          // where the first member leaves its copy
};

#if defined(__x86_64__) && defined(__GNUC__)
namespace wide {

// The lanes of a group of sixteen updates of `draws` draws each, whose
// draws lie in up to four vectors of sixteen ints.
template <int draws>
struct Lanes {
  // Where draw k (0 or 1) of each update lies, for a permutation of two
  // vectors: among the group's first 32 ints (index[k][0]) or the 32 after
  // them (index[k][1], in the lanes of `high[k]`).
  alignas(64) std::int32_t index[2][2][16] = {};
  std::uint16_t high[2] = {};
  // Of vector v's lanes, the update each draw belongs to.
  alignas(64) std::int32_t updateOf[draws][16] = {};
  // The rows and columns of updates 0 to 7 (pairs[0]) and 8 to 15
  // (pairs[1]), paired into sites.
  alignas(64) std::int32_t pairs[2][16] = {};
  constexpr Lanes() {
    for (int k = 0; k < 2; ++k) {
      for (int u = 0; u < 16; ++u) {
        const int at = draws * u + k;
        index[k][at >= 32 ? 1 : 0][u] = at % 32;
        if (at >= 32) high[k] = std::uint16_t(high[k] | (1u << u));
      }
    }
    for (int v = 0; v < draws; ++v) {
      for (int lane = 0; lane < 16; ++lane) updateOf[v][lane] = (16 * v + lane) / draws;
    }
    for (int half = 0; half < 2; ++half) {
      for (int u = 0; u < 8; ++u) {
        pairs[half][2 * u] = 8 * half + u;
        pairs[half][2 * u + 1] = 16 + 8 * half + u;
      }
    }
  }
};

// Draw k of the sixteen updates of a group.
template <int draws>
[[gnu::target(LATTICE_AVX512_TARGET), gnu::always_inline]] inline __m512i DrawOfEach(const Lanes<draws>& lanes, int k,
                                                                                   __m512i v0, __m512i v1,
                                                                                   __m512i v2, __m512i v3) {
  const __m512i low = _mm512_permutex2var_epi32(v0, _mm512_load_si512(lanes.index[k][0]), v1);
  const __m512i high = _mm512_permutex2var_epi32(v2, _mm512_load_si512(lanes.index[k][1]), v3);
  return _mm512_mask_blend_epi32(__mmask16(lanes.high[k]), low, high);
}

// Sixteen draws mod L, the same remainders as Remainder's: the quotient is
// the high half of draw * multiplier shifted by shift - 32 (shift is at
// least 32).
// (The zero-masked forms, with every lane kept, because g++ 12 warns of
// the plain forms' undefined first value.)
template <class Reduce>
[[gnu::target(LATTICE_AVX512_TARGET), gnu::always_inline]] inline __m512i Remainders(__m512i d,
                                                                                   const Reduce& reduce) {
  constexpr __mmask8 all = 0xFF;
  const __m512i multiplier = _mm512_set1_epi32(std::int32_t(reduce.multiplier));
  const __m512i even =
      _mm512_maskz_srl_epi64(all, _mm512_maskz_mul_epu32(all, d, multiplier), _mm_cvtsi32_si128(reduce.shift));
  const __m512i odd = _mm512_and_si512(
      _mm512_maskz_srl_epi64(all, _mm512_maskz_mul_epu32(all, _mm512_maskz_srli_epi64(all, d, 32), multiplier),
                             _mm_cvtsi32_si128(reduce.shift - 32)),
      _mm512_set1_epi64(std::int64_t(0xFFFFFFFF00000000ULL)));
  const __m512i quotient = _mm512_or_si512(even, odd);
  return _mm512_sub_epi32(d, _mm512_mullo_epi32(quotient, _mm512_set1_epi32(std::int32_t(reduce.side))));
}

// What Finder::Block does with a block's draws, sixteen updates at a time
// and without a branch on which of them are the band's: their sites' rows
// and columns, the test of each row against the band's [low, low + height),
// and the band's updates' sites and draws packed onto the ends of its lists
// (each store a whole vector, so up to LatticeTeam::storeSlack entries past
// a list's end are written; the unused lanes hold zeros). Only its zone updates, a few in a
// hundred, are taken one at a time. Up to 64 ints past the block's draws
// are read, and what they hold does not matter. Called, not inlined: the
// finder that calls it is compiled for any processor.
template <int draws, class Reduce>
[[gnu::target(LATTICE_AVX512_TARGET), gnu::noinline]] void Keep(
    const std::int32_t* drawn, int updates, std::int64_t from, const Reduce& reduce, std::uint32_t low,
    std::uint32_t height, LatticeTeam::Band& list, std::uint32_t& n, std::uint32_t& zones) {
  static_assert(draws >= 2 && draws <= 4);
  static constexpr Lanes<draws> lanes;
  const __m512i first = _mm512_set1_epi32(std::int32_t(low)), span = _mm512_set1_epi32(std::int32_t(height));
  const __m512i zoneRows = _mm512_set1_epi32(LatticeTeam::zoneRows);
  const __m512i lastZone = _mm512_set1_epi32(std::int32_t(height) - LatticeTeam::zoneRows);
  Site* const sites = list.sites.data();
  std::int32_t* const kept = list.draws.data();
  LatticeTeam::ZoneUpdate* const zone = list.zone.data();
  std::uint32_t found = n, inZones = zones;
  for (int g = 0; 16 * g < updates; ++g) {
    const std::int32_t* const group = drawn + 16 * draws * g;
    const __m512i v[4] = {_mm512_loadu_si512(group), _mm512_loadu_si512(group + 16), _mm512_loadu_si512(group + 32),
                          _mm512_loadu_si512(group + 48)};
    const __m512i i = Remainders(DrawOfEach(lanes, 0, v[0], v[1], v[2], v[3]), reduce);
    const __m512i j = Remainders(DrawOfEach(lanes, 1, v[0], v[1], v[2], v[3]), reduce);
    const __m512i rowInBand = _mm512_sub_epi32(i, first);
    const int left = updates - 16 * g;
    const __mmask16 present = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
    const __mmask16 mine = _mm512_mask_cmplt_epu32_mask(present, rowInBand, span);
    // The sites, as (i, j) pairs of ints, eight and eight.
    const __m512i pairsLow = _mm512_permutex2var_epi32(i, _mm512_load_si512(lanes.pairs[0]), j);
    const __m512i pairsHigh = _mm512_permutex2var_epi32(i, _mm512_load_si512(lanes.pairs[1]), j);
    const __mmask8 mineLow = __mmask8(mine), mineHigh = __mmask8(mine >> 8);
    // Zone updates: rows within zoneRows of either edge of the band, as ZoneOf has them.
    const __mmask16 top = _mm512_mask_cmplt_epu32_mask(mine, rowInBand, zoneRows);
    const __mmask16 bottom = _mm512_mask_cmpge_epu32_mask(mine, rowInBand, lastZone);
    for (std::uint32_t inZone = std::uint32_t(top | bottom); inZone != 0; inZone &= inZone - 1) {
      const int u = __builtin_ctz(inZone);
      const std::uint32_t position = found + std::uint32_t(_mm_popcnt_u32(std::uint32_t(mine) & ((1u << u) - 1)));
      const std::uint32_t bits = ((top >> u) & 1u) | (((bottom >> u) & 1u) << 1);
      zone[inZones++] = {position, bits, from + 16 * g + u, 0, 0};
    }
    _mm512_storeu_si512(sites + found, _mm512_maskz_compress_epi64(mineLow, pairsLow));
    const std::uint32_t afterLow = found + std::uint32_t(_mm_popcnt_u32(mineLow));
    _mm512_storeu_si512(sites + afterLow, _mm512_maskz_compress_epi64(mineHigh, pairsHigh));
    // The draws, vector by vector: a lane is kept where its update is.
    const __m512i whose = _mm512_movm_epi32(mine);
    std::int32_t* out = kept + std::size_t(found) * draws;
    for (int k = 0; k < draws; ++k) {
      const __mmask16 keep =
          _mm512_movepi32_mask(_mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_load_si512(lanes.updateOf[k]), whose));
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(keep, v[k]));
      out += _mm_popcnt_u32(keep);
    }
    found = afterLow + std::uint32_t(_mm_popcnt_u32(mineHigh));
  }
  n = found;
  zones = inZones;
}

}  // namespace wide
#endif

// How a band finds its updates: the sweep's draws from the member's own
// copy of the source, a block at a time, and of each block the updates
// whose site is in the band, put in the band's list with their draws: in
// the AVX-512 copy sixteen updates at a time (wide::Keep), otherwise a
// byte per update in a loop that vectorises, then one found update at a
// time.
template <class Model, class Reduce, SweepCopy copy = SweepCopy::generic>
struct Finder {
  static constexpr int draws = Model::drawsPerUpdate;
  static constexpr int blockUpdates = RandomSource::longestBlock / draws;
#if defined(__x86_64__) && defined(__GNUC__)
  static constexpr bool wideKeep = copy == SweepCopy::avx512 && draws >= 2 && draws <= 4;
#else
  static constexpr bool wideKeep = false;
#endif

  Finder(const RandomSource& start, const Reduce& reduce, const LatticeTeam& team, int b)
      : random(start),
        reduce(reduce),
        team(team),
        first(std::uint32_t(team.BandStart(b))),
        rows(std::uint32_t(team.BandStart(b + 1) - team.BandStart(b))) {}

  // The band's updates of the chunk of `count` updates from `base`, then
  // the sentinel, and the next update of each zone after every zone
  // update, found from the end: where that walk ends, the first of each.
  void Find(LatticeTeam::Band& list, std::int64_t base, int count) {
    std::uint32_t n = 0, zones = 0;
    for (int done = 0; done < count; done += blockUpdates) {
      Block(list, base + done, std::min(blockUpdates, count - done), n, zones);
    }
    LatticeTeam::ZoneUpdate* const zone = list.zone.data();
    const std::int64_t past = base + count;
    zone[zones] = {n, 0, past, past, past};
    std::int64_t nextTop = past, nextBottom = past;
    for (std::int64_t z = std::int64_t(zones) - 1; z >= 0; --z) {
      zone[z].nextTop = nextTop;
      zone[z].nextBottom = nextBottom;
      if (zone[z].bits & 1) nextTop = zone[z].index;
      if (zone[z].bits & 2) nextBottom = zone[z].index;
    }
    list.zones = zones;
    list.firstTop = nextTop;
    list.firstBottom = nextBottom;
  }

  // The `updates` updates from `from` on. (It works on locals: its stores
  // could otherwise change the members, for all the compiler knows, and it
  // would read them again after each.)
  void Block(LatticeTeam::Band& list, std::int64_t from, int updates, std::uint32_t& n, std::uint32_t& zones) {
    std::int32_t* const drawn = block;
    random.DrawBlock(drawn, updates * draws);
    const Reduce r = reduce;
    const std::uint32_t low = first, height = rows;
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (wideKeep) {
      wide::Keep<draws>(drawn, updates, from, r, low, height, list, n, zones);
      return;
    }
#endif
    // Whether each update is the band's, a byte each (a loop that
    // vectorises), gathered into a bit each, 64 updates at a time: the
    // product of eight 0-or-1 bytes with 0x0102040810204080 has them, in
    // order, in its top byte.
    std::uint8_t* const flags = mine;
    for (int u = 0; u < updates; ++u) flags[u] = std::uint8_t(r(std::uint32_t(drawn[u * draws])) - low < height);
    Site* const sites = list.sites.data();
    std::int32_t* const kept = list.draws.data();
    LatticeTeam::ZoneUpdate* const zone = list.zone.data();
    std::uint32_t found = n, inZones = zones;
    for (int u0 = 0; u0 < updates; u0 += 64) {
      std::uint64_t mask = 0;
      for (int k = 0; k < 8; ++k) {
        std::uint64_t bytes;
        std::memcpy(&bytes, flags + u0 + 8 * k, 8);
        mask |= ((bytes * 0x0102040810204080ULL) >> 56) << (8 * k);
      }
      if (updates - u0 < 64) mask &= ~std::uint64_t(0) >> (64 - (updates - u0));
      for (; mask != 0; mask &= mask - 1) {
        const int at = u0 + __builtin_ctzll(mask);
        const std::int32_t* const d = drawn + at * draws;
        const Site here{int(r(std::uint32_t(d[0]))), int(r(std::uint32_t(d[1])))};
        sites[found] = here;
        for (int k = 0; k < draws; ++k) kept[std::size_t(found) * draws + std::size_t(k)] = d[k];
        if (const int bits = team.ZoneOf(here.i)) zone[inZones++] = {found, std::uint32_t(bits), from + at, 0, 0};
        ++found;
      }
    }
    n = found;
    zones = inZones;
  }
  RandomSource random;
  const Reduce reduce;
  const LatticeTeam& team;
  const std::uint32_t first, rows;
  // Room for 64 ints past a block's last update, which wide::Keep reads.
  alignas(64) std::int32_t block[blockUpdates * draws + 64] = {};
  // Room for whole words of 64 past a block's last update.
  alignas(64) std::uint8_t mine[wideKeep ? 1 : (blockUpdates + 63) / 64 * 64] = {};
};

// Waits until `counter` reaches `at`, and keeps what it last read.
inline void Await(const LatticeTeam& team, const std::atomic<std::int64_t>& counter, std::int64_t at,
                  std::int64_t& known) {
  for (int spins = 0; (known = counter.load(std::memory_order_acquire)) < at; ++spins) team.Pause(spins);
}

inline int ChunkCount(std::int64_t sites, std::int64_t base) {
  return int(std::min<std::int64_t>(LatticeTeam::chunkUpdates, sites - base));
}

// Band b: for every chunk, its updates found, then made.
template <bool checked, SweepCopy copy, class Model, class F>
[[gnu::always_inline]] inline void Update(Sweeping<checked, Model, F>& s, int b) {
  constexpr int draws = Model::drawsPerUpdate;
  constexpr int ahead = LatticeTeam::prefetchAhead;
  LatticeTeam& team = s.team;
  F& frame = s.frame;
  const int B = team.Bands();
  const int L = frame.Side();
  const std::int64_t sites = std::int64_t(L) * L;
  const int up = (b + B - 1) % B, down = (b + 1) % B;
  const SiteKeyByte* const keys = frame.keys.data();
  std::atomic<std::int64_t>& top = team.ZoneNext(b, 0);
  std::atomic<std::int64_t>& bottom = team.ZoneNext(b, 1);
  const std::atomic<std::int64_t>& above = team.ZoneNext(up, 1);
  const std::atomic<std::int64_t>& below = team.ZoneNext(down, 0);
  std::int64_t knownAbove = 0, knownBelow = 0;
  // Its own copy of the source, kept off the frame: the source's counter
  // shares a cache line with the lattice's fields, which every update reads.
  Finder<Model, decltype(frame.lattice.Remainders()), copy> finder(s.start, frame.lattice.Remainders(), team, b);

  LatticeTeam::Band& mine = team.BandList(b);
  LatticeTeam::ZoneUpdate* const myZone = mine.zone.data();
  const Site* const mySites = mine.sites.data();
  for (std::int64_t base = 0; base < sites; base += LatticeTeam::chunkUpdates) {
    const int count = ChunkCount(sites, base);
    finder.Find(mine, base, count);
    const std::uint32_t zones = mine.zones;
    // The next update of each zone is announced before the first and after
    // each one of them is made. Between two zone updates the updates touch
    // no row another band touches, and run as in the plain sweep.
    top.store(mine.firstTop, std::memory_order_release);
    bottom.store(mine.firstBottom, std::memory_order_release);
    BlockDraws<F, checked, true> blocked{frame, frame.lattice, mine.draws.data(), mine.sites.data()};
    // Inlined, so that the draws' and sites' pointers stay in registers.
    const auto updateOne = [&]() __attribute__((always_inline)) {
      PrefetchAhead(frame, keys, blocked.site[ahead], blocked.site[ahead / 2]);
      if constexpr (checked) {
        const std::int32_t* const begin = blocked.next;
        const Site* const beginSite = blocked.site;
        blocked.updateBegin = begin;
        s.model.ElementaryUpdate(blocked);
        if (blocked.next != begin + draws || blocked.site != beginSite + 1) {
          throw DrawOrderError("an update took another number of draws than its drawsPerUpdate");
        }
      } else {
        s.model.ElementaryUpdate(blocked);
      }
    };
    for (std::uint32_t z = 0;; ++z) {
      const LatticeTeam::ZoneUpdate& zone = myZone[z];
      for (const Site* const stop = mySites + zone.at; blocked.site != stop;) updateOne();
      if (z == zones) break;
      const std::int64_t t = zone.index;
      if ((zone.bits & 1) && knownAbove < t) Await(team, above, t, knownAbove);
      if ((zone.bits & 2) && knownBelow < t) Await(team, below, t, knownBelow);
      updateOne();
      if (zone.bits & 1) top.store(zone.nextTop, std::memory_order_release);
      if (zone.bits & 2) bottom.store(zone.nextBottom, std::memory_order_release);
    }
  }
  if (b == 0) s.end = finder.random;
}

template <bool checked, class Model, class F>
void Member(void* context, int k) {
  Update<checked, SweepCopy::generic>(*static_cast<Sweeping<checked, Model, F>*>(context), k);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool checked, class Model, class F>
[[gnu::target("avx2")]] void MemberWithAvx2(void* context, int k) {
  Update<checked, SweepCopy::avx2>(*static_cast<Sweeping<checked, Model, F>*>(context), k);
}
template <bool checked, class Model, class F>
[[gnu::target(LATTICE_AVX512_TARGET)]] void MemberWithAvx512(void* context, int k) {
  Update<checked, SweepCopy::avx512>(*static_cast<Sweeping<checked, Model, F>*>(context), k);
}
#endif

}  // namespace banded

// One sweep of a model with a fixed number of draws per update on the
// team's threads: the same lattice, keys, picture notes and draw counter as
// Sweep. The team must be made for this lattice's side, and the processor
// must run the copy (by default the widest it runs).
template <bool checked = checkDraws, class Model, class F>
void BandedSweep(Model& model, F& frame, LatticeTeam& team, SweepCopy copy = WidestSweepCopy()) {
  static_assert(Model::drawsPerUpdate != varyingDraws, "an update whose draws vary cannot be made ahead of its turn");
  ReadyKeys<checked, typename Model::Keys>(frame);
  for (int b = 0; b < team.Bands(); ++b) {
    team.ZoneNext(b, 0).store(0, std::memory_order_relaxed);
    team.ZoneNext(b, 1).store(0, std::memory_order_relaxed);
  }
  // The members copy the frame's source and leave it as it is; the first
  // one's copy, at the end, takes its place.
  RandomSource end;
  banded::Sweeping<checked, Model, F> sweeping{model, frame, team, frame.random, end};
  auto* member = &banded::Member<checked, Model, F>;
#if defined(__x86_64__) && defined(__GNUC__)
  if (copy == SweepCopy::avx2) member = &banded::MemberWithAvx2<checked, Model, F>;
  if (copy == SweepCopy::avx512) member = &banded::MemberWithAvx512<checked, Model, F>;
#else
  (void)copy;
#endif
  team.Run(member, &sweeping);
  frame.random = end;
}

}  // namespace lattice
