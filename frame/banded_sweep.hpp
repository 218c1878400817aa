// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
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
//
// The price of this is a meeting at almost every zone update: the two
// zones that face each other take turns at the pace of their updates, some
// 4 L B zone updates in a sweep of B bands, and a few thousand of them
// find the facing zone not yet past and wait (coordgame-a at L = 1024:
// 8190 zone updates and some 950 waits per sweep on two threads, 16400 and
// 3000 on four). So the bands go in step, a few microseconds apart, and a
// member that loses its core stops every other. A wait that sleeps pays a
// wake-up (tens of microseconds) at each of those thousands of meetings,
// and once one member sleeps its neighbours soon wait for it and sleep
// too: a sleeping waiter made the sweep 15 to 70 times slower than one
// thread on a quiet machine. A wait that spins costs nothing while every
// member has a core, and everything when one has not: on cores shared with
// other work, four spinning members were 170 times slower than one thread.
// So the members spin (and offer their core after a while), and the sweep
// has a budget of time: once it is spent, the members stop where they are,
// and the caller makes the rest of the sweep alone (what the bands have
// made is, update by update, a beginning of the serial sweep near every
// site, so the rest is the serial sweep with those updates left out). The
// team's Pace (below) sets the budget from the time of a sweep on one
// thread, and chooses, sweep by sweep, how many bands sweep, or whether
// the caller sweeps alone.
// Everything is allocated when the team is made; a sweep allocates nothing.
class LatticeTeam {
 public:
  static constexpr int chunkUpdates = 1 << 16;
  using Clock = std::chrono::steady_clock;

  // A team of `threads` for lattices of side `side` and models of `draws`
  // draws per update. Threads that would leave a band thinner than three
  // rows are not made: Threads() says how many there are.
  LatticeTeam(int threads, int side, int draws)
      : threads_(std::max(1, std::min(threads, side / 3))),
        side_(side),
        zone_(std::size_t(side)),
        bandOfRow_(std::size_t(side)),
        lists_(std::size_t(threads_)),
        zoneNext_(std::size_t(2 * threads_)) {
    // A chunk holds no more updates than a sweep has.
    const std::size_t room = std::size_t(std::min<std::int64_t>(chunkUpdates, std::int64_t(side) * side));
    for (Band& band : lists_) {
      band.sites.resize(room + std::size_t(std::max(prefetchAhead, storeSlack)));
      band.draws.resize(room * std::size_t(draws) + std::size_t(storeSlack));
      band.zone.resize(room + 1);
    }
    SetBands(threads_);
    for (int k = 1; k < threads_; ++k) helpers_.emplace_back([this, k] { Serve(k); });
  }
  ~LatticeTeam() {
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (auto& helper : helpers_) helper.join();
  }
  LatticeTeam(const LatticeTeam&) = delete;
  LatticeTeam& operator=(const LatticeTeam&) = delete;

  int Threads() const { return threads_; }
  // The bands that sweep, one per member from the first: 2 to Threads().
  int Bands() const { return bands_; }
  // The first row of band b (band Bands() ends the lattice).
  int BandStart(int b) const { return int(std::int64_t(b) * side_ / bands_); }
  int BandOfRow(int i) const { return bandOfRow_[std::size_t(i)]; }
  // Sweeps on the first `bands` members (at least 2, at most Threads()),
  // from the next sweep on; the others idle.
  void SetBands(int bands) {
    bands = std::max(std::min(2, threads_), std::min(bands, threads_));
    if (bands == bands_) return;
    bands_ = bands;
    for (int b = 0; b < bands_; ++b) {
      const int first = BandStart(b), end = BandStart(b + 1);
      for (int i = first; i < end; ++i) {
        zone_[std::size_t(i)] = std::uint8_t((i < first + zoneRows ? 1 : 0) | (i >= end - zoneRows ? 2 : 0));
        bandOfRow_[std::size_t(i)] = std::uint16_t(b);
      }
    }
  }

  // Calls work(context, k) on every member k of the bands, the caller
  // being member 0, and returns once all have returned. The helpers spin a
  // while after a job before they sleep, so that the next sweep finds them
  // awake. If a member throws, the others give up at their next wait, and
  // Run throws what the first one threw, in the caller's thread.
  void Run(void (*work)(void*, int), void* context) {
    work_ = work;
    context_ = context;
    failure_ = nullptr;
    failed_.store(false, std::memory_order_relaxed);
    givingUp_.store(false, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    Attempt(0);
    const int helpers = threads_ - 1;
    for (int spins = 0;; ++spins) {
      const int finished = finished_.load(std::memory_order_acquire);
      if (finished == helpers) break;
      if (spins < spinsBeforeSleep) {
        if ((spins & 63) == 63 && Clock::now() > deadline_) givingUp_.store(true, std::memory_order_relaxed);
        Relax(0);
      } else {
        finished_.wait(finished, std::memory_order_acquire);
      }
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  // A turn of a member's wait for another member: a pause at first, then
  // the core offered to other threads (one of the team may be waiting for
  // it). False once the sweep is given up: when its time is spent, or when
  // another member has stopped. Out of the job (Abandoned) once a member
  // has failed (what it waits for may never come).
  bool KeepWaiting(int spins) {
    if (failed_.load(std::memory_order_relaxed)) throw Abandoned{};
    if (givingUp_.load(std::memory_order_relaxed)) return false;
    if ((spins & 63) == 63 && Clock::now() > deadline_) {
      givingUp_.store(true, std::memory_order_relaxed);
      return false;
    }
    Relax(spins);
    return true;
  }
  static void Relax(int spins) {
    if (spins < spinsBeforeYield) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  // The budget of the sweeps from now on: the members stop at their next
  // wait once `deadline` has passed, or at their first zone update at or
  // past `index`.
  void GiveUpAt(Clock::time_point deadline, std::int64_t index = std::numeric_limits<std::int64_t>::max()) {
    deadline_ = deadline;
    giveUpFrom_ = index;
  }
  bool GivingUp() const { return givingUp_.load(std::memory_order_relaxed); }
  bool GivesUpAt(std::int64_t index) {
    if (index < giveUpFrom_) return false;
    givingUp_.store(true, std::memory_order_relaxed);
    return true;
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
    // Where the member stopped: the first update of the chunk it was in
    // (the sweep's size once it is through) and how many of the band's
    // updates of that chunk it had made.
    std::int64_t stoppedAt = 0;
    std::uint32_t made = 0;
    std::uint32_t seen = 0;  // the caller's count while it makes the rest
  };
  Band& BandList(int b) { return lists_[std::size_t(b)]; }
  // ZoneNext(b, z): the index in the sweep of band b's next update in its
  // zone z (0 the top two rows, 1 the bottom two): every update of that
  // zone before it is made.
  std::atomic<std::int64_t>& ZoneNext(int b, int z) { return zoneNext_[std::size_t(2 * b + z)].value; }

  // How the team is used, sweep by sweep, from the times of the sweeps
  // before: on how many bands, or by the caller alone (where the members
  // would be slower). A banded sweep may spend half the time of the last
  // sweep alone (the caller's estimate until one is timed). One given up,
  // or no faster than a sweep alone, is followed by 1, 2, 4 ... 64 sweeps
  // alone, the count doubling at each such sweep in a row, and the next
  // try has half the bands (two at least). One given up on the estimate
  // alone says nothing of the bands (the first sweeps from a layout are the
  // dearest, and the estimate may be wrong for this machine): it is
  // followed by one sweep alone, to time one, and every band tries again
  // on that budget. After every 128 banded sweeps
  // one is made alone, so that the budget follows the lattice's own pace,
  // and the try after it has every band again. So each try costs at most
  // its budget more than a sweep alone, tries thin out as they fail, and
  // where the cores are free the team loses one sweep in 128.
  class Pace {
   public:
    static constexpr double budgetShare = 0.5;
    static constexpr int mostAlone = 64, retimeEvery = 128;

    bool Alone() const { return alone_ > 0 || banded_ >= retimeEvery; }
    // The budget of the next banded sweep: `estimate` while no sweep alone
    // has been timed.
    Clock::duration Budget(Clock::duration estimate) const {
      if (single_ == Clock::duration::zero()) return estimate;
      return std::chrono::duration_cast<Clock::duration>(single_ * budgetShare);
    }
    // Sweeps made on the bands, of them given up, and made alone.
    struct Tally {
      std::int64_t banded = 0, givenUp = 0, alone = 0;
    };
    const Tally& Counts() const { return tally_; }

    // Returns the bands for the next banded sweep.
    int SweptAlone(Clock::duration took, int bands, int threads) {
      ++tally_.alone;
      single_ = took;
      if (alone_ > 0) {
        --alone_;
        return bands;
      }
      banded_ = 0;
      return threads;
    }
    int SweptBanded(Clock::duration took, bool gaveUp, int bands) {
      ++banded_;
      ++tally_.banded;
      tally_.givenUp += gaveUp;
      const bool timed = single_ != Clock::duration::zero();
      if (!gaveUp && (!timed || took < single_)) {
        away_ = 1;
        return bands;
      }
      if (!timed) {
        alone_ = 1;
        return bands;
      }
      alone_ = away_;
      away_ = std::min(2 * away_, mostAlone);
      return bands / 2;
    }

   private:
    Clock::duration single_ = Clock::duration::zero();
    int alone_ = 0, away_ = 1, banded_ = 0;
    Tally tally_;
  };
  Pace& Pacing() { return pace_; }

 private:
  // Pauses before a waiting member offers its core; before an idle helper,
  // or the caller waiting for the helpers, sleeps.
  static constexpr int spinsBeforeYield = 1 << 12;
  static constexpr int spinsBeforeSleep = 1 << 14;

  void Serve(int k) {
    std::uint64_t seen = 0;
    for (;;) {
      for (int spins = 0; generation_.load(std::memory_order_acquire) == seen; ++spins) {
        if (spins < spinsBeforeSleep) {
          Relax(0);
        } else {
          generation_.wait(seen, std::memory_order_acquire);
        }
      }
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_acquire)) return;
      if (k < bands_) Attempt(k);
      finished_.fetch_add(1, std::memory_order_acq_rel);
      finished_.notify_one();
    }
  }

  // What KeepWaiting throws: the job is given up because of another failure.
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

  const int threads_;
  int bands_ = 0;
  const int side_;
  std::vector<std::uint8_t> zone_;
  std::vector<std::uint16_t> bandOfRow_;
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
  alignas(64) std::atomic<bool> givingUp_{false};
  Clock::time_point deadline_ = Clock::time_point::max();
  std::int64_t giveUpFrom_ = std::numeric_limits<std::int64_t>::max();
  Pace pace_;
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

// Waits until `counter` reaches `at`, and keeps what it last read; false
// where the sweep is given up first.
inline bool Await(LatticeTeam& team, const std::atomic<std::int64_t>& counter, std::int64_t at, std::int64_t& known) {
  for (int spins = 0; (known = counter.load(std::memory_order_acquire)) < at; ++spins) {
    if (!team.KeepWaiting(spins)) return false;
  }
  return true;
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
  // Where the member stops, when the sweep is given up.
  const auto stop = [&](std::int64_t base, const Site* made) {
    mine.stoppedAt = base;
    mine.made = std::uint32_t(made - mySites);
  };
  for (std::int64_t base = 0; base < sites; base += LatticeTeam::chunkUpdates) {
    if (team.GivingUp()) return stop(base, mySites);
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
      if (((zone.bits & 1) && knownAbove < t && !Await(team, above, t, knownAbove)) ||
          ((zone.bits & 2) && knownBelow < t && !Await(team, below, t, knownBelow)) || team.GivesUpAt(t)) {
        return stop(base, blocked.site);
      }
      updateOne();
      if (zone.bits & 1) top.store(zone.nextTop, std::memory_order_release);
      if (zone.bits & 2) bottom.store(zone.nextBottom, std::memory_order_release);
    }
  }
  mine.stoppedAt = sites;
  if (b == 0) s.end = finder.random;
}

// The rest of a sweep given up, made by the caller alone: the sweep's
// updates in order from the earliest chunk a member stopped in, less those
// the bands have made. Leaves `random` where the serial sweep would.
template <bool checked, class Model, class F>
void MakeTheRest(Model& model, F& frame, LatticeTeam& team, RandomSource& random) {
  constexpr int draws = Model::drawsPerUpdate;
  constexpr int blockUpdates = RandomSource::longestBlock / draws;
  const int B = team.Bands();
  const std::int64_t sites = std::int64_t(frame.Side()) * frame.Side();
  std::int64_t from = sites;
  for (int b = 0; b < B; ++b) from = std::min(from, team.BandList(b).stoppedAt);
  std::int32_t block[blockUpdates * draws];
  for (std::int64_t skip = from * draws; skip > 0; skip -= blockUpdates * draws) {
    random.DrawBlock(block, int(std::min<std::int64_t>(skip, blockUpdates * draws)));
  }
  const auto reduce = frame.lattice.Remainders();
  for (std::int64_t base = from; base < sites; base += LatticeTeam::chunkUpdates) {
    for (int b = 0; b < B; ++b) team.BandList(b).seen = 0;
    const int count = ChunkCount(sites, base);
    for (int done = 0; done < count; done += blockUpdates) {
      const int updates = std::min(blockUpdates, count - done);
      random.DrawBlock(block, updates * draws);
      for (int u = 0; u < updates; ++u) {
        const std::int32_t* const d = block + u * draws;
        Site here{int(reduce(std::uint32_t(d[0]))), int(reduce(std::uint32_t(d[1])))};
        LatticeTeam::Band& band = team.BandList(team.BandOfRow(here.i));
        if (base < band.stoppedAt || (base == band.stoppedAt && band.seen++ < band.made)) continue;
        BlockDraws<F, checked, true> one{frame, frame.lattice, d, &here};
        if constexpr (checked) one.updateBegin = d;
        model.ElementaryUpdate(one);
        if constexpr (checked) {
          if (one.next != d + draws || one.site != &here + 1) {
            throw DrawOrderError("an update took another number of draws than its drawsPerUpdate");
          }
        }
      }
    }
  }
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
// must run the copy (by default the widest it runs). Where the team gives
// the sweep up (LatticeTeam::GiveUpAt), the caller makes the rest alone,
// with the same result, and it returns true.
template <bool checked = checkDraws, class Model, class F>
bool BandedSweep(Model& model, F& frame, LatticeTeam& team, SweepCopy copy = WidestSweepCopy()) {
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
  bool gaveUp = false;
  for (int b = 0; b < team.Bands(); ++b) gaveUp |= team.BandList(b).stoppedAt < std::int64_t(frame.Side()) * frame.Side();
  if (!gaveUp) {
    frame.random = end;
    return false;
  }
  end = frame.random;
  banded::MakeTheRest<checked>(model, frame, team, end);
  frame.random = end;
  return true;
}

}  // namespace lattice
