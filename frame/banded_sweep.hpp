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
// draws 471 to 9689 before it. One thread of the team, the drawer, makes
// them, chunk after chunk, into two buffers in turn, while the updaters work
// on the chunk before: the same draws in the same order as a plain sweep, so
// the draw counter ends where it would. In a small team the drawer updates
// a band as well. The drawer also notes the band of every update, a byte;
// each updater scans those bytes, eight at a time, and copies out its band's
// updates, and the buffer is free for the drawer again once every band has
// done so. Between two of its zone updates, a band runs the
// plain sweep's own loop. No barrier holds the bands together: one may be a
// chunk ahead of another, the zones keep them in order.
// Everything is allocated when the team is made; a sweep allocates nothing.
class LatticeTeam {
 public:
  static constexpr int chunkUpdates = 1 << 16;
  static constexpr int noBand = 255;  // the number of no band: there are fewer
  // In a team of up to this many threads the drawer updates a band too;
  // in a larger one it only draws. (A band's updates cost about as much as
  // all the draws once there are five bands or so.)
  static constexpr int mostDrawingBands = 4;

  // A team of `threads` (fewer than noBand bands) for lattices of side `side`
  // and models of `draws` draws per update. Updaters that would leave a band
  // thinner than three rows are not made: Threads() says how many threads
  // there are.
  LatticeTeam(int threads, int side, int draws)
      : bands_(std::max(1, std::min({threads <= mostDrawingBands ? threads : threads - 1, side / 3, noBand}))),
        drawerUpdates_(threads <= mostDrawingBands),
        threads_(drawerUpdates_ ? bands_ : bands_ + 1),
        side_(side),
        zone_(std::size_t(side)),
        lists_(std::size_t(bands_)),
        zoneNext_(std::size_t(2 * bands_)),
        selected_(std::size_t(bands_)) {
    // A chunk holds no more updates than a sweep has.
    const std::size_t room = std::size_t(std::min<std::int64_t>(chunkUpdates, std::int64_t(side) * side));
    for (auto& chunk : chunks_) chunk.resize(room * std::size_t(draws));
    // Past the last update, bytes of no band: a band reads them eight at a time.
    for (auto& bands : chunkBands_) bands.assign(room + 8, std::uint8_t(noBand));
    for (Band& band : lists_) {
      band.sites.resize(room + std::size_t(prefetchAhead));
      band.draws.resize(room * std::size_t(draws));
      band.zone.resize(room + 1);
    }
    for (int b = 0; b < bands_; ++b) {
      const int first = BandStart(b), end = BandStart(b + 1);
      for (int i = first; i < end; ++i) {
        zone_[std::size_t(i)] = std::uint8_t((i < first + 2 ? 1 : 0) | (i >= end - 2 ? 2 : 0));
      }
    }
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
  int Bands() const { return bands_; }
  // Whether member 0 updates band 0 besides making the draws.
  bool DrawerUpdates() const { return drawerUpdates_; }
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
    for (int spins = 0; finished_.load(std::memory_order_acquire) != threads_ - 1; ++spins) Relax(spins);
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

  // Chunk c's draws: its updates' draws one after the other; and the band
  // of each update's site.
  std::int32_t* ChunkAt(std::int64_t c) { return chunks_[std::size_t(c & 1)].data(); }
  std::uint8_t* ChunkBands(std::int64_t c) { return chunkBands_[std::size_t(c & 1)].data(); }
  // How many chunks of the sweep have their draws made.
  std::atomic<std::int64_t>& Drawn() { return drawn_.value; }
  // How many chunks band b has taken its updates from.
  std::atomic<std::int64_t>& Selected(int b) { return selected_[std::size_t(b)].value; }
  // Whether every band has taken its updates from the first `chunks` chunks.
  bool AllSelected(std::int64_t chunks) {
    for (Counter& band : selected_) {
      if (band.value.load(std::memory_order_acquire) < chunks) return false;
    }
    return true;
  }
  // Bit 0: the row is within two rows of the band above; bit 1: of the band below.
  int ZoneOf(int i) const { return zone_[std::size_t(i)]; }
  // How many updates ahead the keys are prefetched; half as far ahead, the
  // lines a switch writes, as in the plain sweep.
  static constexpr int prefetchAhead = 16;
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
  // draws, and those in a zone. Past a chunk's last site, prefetchAhead more
  // are read by the prefetch alone: sites of an earlier chunk, or (0, 0).
  // Each has room for a whole chunk (some 3.4 MB on a big lattice), since
  // nothing bounds the share of one band but the chunk.
  struct Band {
    std::vector<Site> sites;
    std::vector<std::int32_t> draws;
    std::vector<ZoneUpdate> zone;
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
  const bool drawerUpdates_;
  const int threads_;
  const int side_;
  std::vector<std::int32_t> chunks_[2];
  std::vector<std::uint8_t> chunkBands_[2];
  Counter drawn_;
  std::vector<std::uint8_t> zone_;
  std::vector<Band> lists_;
  std::vector<Counter> zoneNext_;
  std::vector<Counter> selected_;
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

// Waits until `counter` reaches `at`, and keeps what it last read.
inline void Await(const LatticeTeam& team, const std::atomic<std::int64_t>& counter, std::int64_t at,
                  std::int64_t& known) {
  for (int spins = 0; (known = counter.load(std::memory_order_acquire)) < at; ++spins) team.Pause(spins);
}

template <bool checked, class Model, class F>
struct Sweeping {
  Model& model;
  F& frame;
  LatticeTeam& team;
};

// Chunk c's draws, from `random`, into the buffer the updaters left two
// chunks ago, and the band of each update: the band of row i is the last
// b whose first row, floor(b * L / B), is at most i, that is
// floor(((i + 1) * B - 1) / L).
template <class Model, class Reduce>
[[gnu::always_inline]] inline void DrawChunk(RandomSource& random, LatticeTeam& team, std::int64_t c, int count,
                                             const Reduce& reduce) {
  constexpr int draws = Model::drawsPerUpdate;
  constexpr int blockUpdates = RandomSource::longestBlock / draws;
  std::int32_t* const raw = team.ChunkAt(c);
  std::uint8_t* const bands = team.ChunkBands(c);
  const std::uint32_t B = std::uint32_t(team.Bands());
  for (int done = 0; done < count; done += blockUpdates) {
    const int updates = std::min(blockUpdates, count - done);
    std::int32_t* const block = raw + std::size_t(done) * draws;
    random.DrawBlock(block, updates * draws);
    for (int u = 0; u < updates; ++u) {
      const std::uint32_t i = reduce(std::uint32_t(block[u * draws]));
      bands[done + u] = std::uint8_t(reduce.Quotient((i + 1) * B - 1));
    }
  }
  std::fill(bands + count, bands + count + 8, std::uint8_t(LatticeTeam::noBand));
  team.Drawn().store(c + 1, std::memory_order_release);
}

inline int ChunkCount(std::int64_t sites, std::int64_t base) {
  return int(std::min<std::int64_t>(LatticeTeam::chunkUpdates, sites - base));
}

// The drawer of a team whose drawer only draws: every chunk's draws, each
// once the buffer it goes into is free.
template <class Model, class F>
[[gnu::always_inline]] inline void Draw(F& frame, LatticeTeam& team) {
  const std::int64_t sites = std::int64_t(frame.Side()) * frame.Side();
  // The draws are made in a copy of the source, put back at the end: its
  // counter shares a cache line with the lattice's fields, which every
  // update reads, and writing it there all the time would make each of
  // those reads a miss.
  RandomSource random = frame.random;
  for (std::int64_t c = 0, base = 0; base < sites; ++c, base += LatticeTeam::chunkUpdates) {
    for (int spins = 0; c >= 2 && !team.AllSelected(c - 1); ++spins) team.Pause(spins);
    DrawChunk<Model>(random, team, c, ChunkCount(sites, base), frame.lattice.Remainders());
  }
  frame.random = random;
}

// Updater b: for every chunk, band b's updates copied out of it, then made.
// Given `drawing` (band 0 of a team whose drawer updates), it also makes
// the draws: the first chunk's before all, and each next chunk's once it has
// copied out its updates of the chunk before, into the buffer every band is
// through with.
template <bool checked, class Model, class F>
[[gnu::always_inline]] inline void Update(Sweeping<checked, Model, F>& s, int b, RandomSource* drawing) {
  constexpr int draws = Model::drawsPerUpdate;
  constexpr int ahead = LatticeTeam::prefetchAhead;
  LatticeTeam& team = s.team;
  F& frame = s.frame;
  const int B = team.Bands();
  const int L = frame.Side();
  const std::int64_t sites = std::int64_t(L) * L;
  const int up = (b + B - 1) % B, down = (b + 1) % B;
  const auto reduce = frame.lattice.Remainders();
  const SiteKeyByte* const keys = frame.keys.data();
  LatticeTeam::Band& mine = team.BandList(b);
  Site* const mySites = mine.sites.data();
  std::int32_t* const myDraws = mine.draws.data();
  LatticeTeam::ZoneUpdate* const myZone = mine.zone.data();
  std::atomic<std::int64_t>& top = team.ZoneNext(b, 0);
  std::atomic<std::int64_t>& bottom = team.ZoneNext(b, 1);
  const std::atomic<std::int64_t>& above = team.ZoneNext(up, 1);
  const std::atomic<std::int64_t>& below = team.ZoneNext(down, 0);
  std::int64_t knownDrawn = 0, knownAbove = 0, knownBelow = 0;

  if (drawing) DrawChunk<Model>(*drawing, team, 0, ChunkCount(sites, 0), reduce);
  for (std::int64_t c = 0, base = 0; base < sites; ++c, base += LatticeTeam::chunkUpdates) {
    const int count = ChunkCount(sites, base);
    const std::int32_t* const raw = team.ChunkAt(c);
    if (knownDrawn < c + 1) Await(team, team.Drawn(), c + 1, knownDrawn);

    // The band's updates, in the sweep's order, and those of them in a
    // zone, found eight band bytes at a time: a byte of x ^ (b in every
    // byte) is 0 where the update is the band's, and the high bit of
    // ~((x & 0x7f..) + 0x7f.. | x | 0x7f..) is set in exactly those bytes.
    std::uint32_t n = 0, zones = 0;
    const std::uint8_t* const bands = team.ChunkBands(c);
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t pattern = 0x0101010101010101ULL * std::uint64_t(b);
    for (int u = 0; u < count; u += 8) {
      std::uint64_t word;
      std::memcpy(&word, bands + u, 8);
      const std::uint64_t x = word ^ pattern;
      for (std::uint64_t hits = ~(((x & low7) + low7) | x | low7); hits != 0; hits &= hits - 1) {
        const int at = u + (__builtin_ctzll(hits) >> 3);
        const std::int32_t* const d = raw + std::size_t(at) * draws;
        const Site here{int(reduce(std::uint32_t(d[0]))), int(reduce(std::uint32_t(d[1])))};
        mySites[n] = here;
        for (int k = 0; k < draws; ++k) myDraws[std::size_t(n) * draws + std::size_t(k)] = d[k];
        if (const int bits = team.ZoneOf(here.i)) myZone[zones++] = {n, std::uint32_t(bits), base + at, 0, 0};
        ++n;
      }
    }
    team.Selected(b).store(c + 1, std::memory_order_release);
    // A sentinel past the last, then the next update of each zone after
    // every zone update, found from the end.
    const std::int64_t past = base + count;
    myZone[zones] = {n, 0, past, past, past};
    for (std::int64_t nextTop = past, nextBottom = past, z = std::int64_t(zones) - 1; z >= 0; --z) {
      myZone[z].nextTop = nextTop;
      myZone[z].nextBottom = nextBottom;
      if (myZone[z].bits & 1) nextTop = myZone[z].index;
      if (myZone[z].bits & 2) nextBottom = myZone[z].index;
    }
    // The next update of each zone is announced before the first and after
    // each one of them is made. Between two zone updates the updates touch
    // no row another band touches, and run as in the plain sweep.
    {
      std::int64_t firstTop = past, firstBottom = past;
      for (std::uint32_t z = 0; z < zones && (firstTop == past || firstBottom == past); ++z) {
        if ((myZone[z].bits & 1) && firstTop == past) firstTop = myZone[z].index;
        if ((myZone[z].bits & 2) && firstBottom == past) firstBottom = myZone[z].index;
      }
      top.store(firstTop, std::memory_order_release);
      bottom.store(firstBottom, std::memory_order_release);
    }
    if (drawing && base + count < sites) {
      for (int spins = 0; c >= 1 && !team.AllSelected(c); ++spins) team.Pause(spins);
      DrawChunk<Model>(*drawing, team, c + 1, ChunkCount(sites, base + count), reduce);
    }
    BlockDraws<F, checked, true> blocked{frame, frame.lattice, myDraws, mySites};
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
}

// Member 0 draws, and in a small team updates band 0 too; the other
// members update the other bands.
template <bool checked, class Model, class F>
[[gnu::always_inline]] inline void MemberBody(Sweeping<checked, Model, F>& s, int k) {
  if (!s.team.DrawerUpdates()) {
    if (k == 0) {
      Draw<Model>(s.frame, s.team);
    } else {
      Update(s, k - 1, nullptr);
    }
  } else if (k == 0) {
    RandomSource random = s.frame.random;  // a copy, as in Draw
    Update(s, 0, &random);
    s.frame.random = random;
  } else {
    Update(s, k, nullptr);
  }
}

template <bool checked, class Model, class F>
void Member(void* context, int k) {
  MemberBody(*static_cast<Sweeping<checked, Model, F>*>(context), k);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool checked, class Model, class F>
[[gnu::target("avx2")]] void MemberWithAvx2(void* context, int k) {
  MemberBody(*static_cast<Sweeping<checked, Model, F>*>(context), k);
}
#endif

}  // namespace banded

// One sweep of a model with a fixed number of draws per update on the
// team's threads: the same lattice, keys, picture notes and draw counter as
// Sweep. The team must be made for this lattice's side.
template <bool checked = checkDraws, class Model, class F>
void BandedSweep(Model& model, F& frame, LatticeTeam& team) {
  static_assert(Model::drawsPerUpdate != varyingDraws, "an update whose draws vary cannot be made ahead of its turn");
  ReadyKeys<checked, typename Model::Keys>(frame);
  team.Drawn().store(0, std::memory_order_relaxed);
  for (int b = 0; b < team.Bands(); ++b) {
    team.Selected(b).store(0, std::memory_order_relaxed);
    team.ZoneNext(b, 0).store(0, std::memory_order_relaxed);
    team.ZoneNext(b, 1).store(0, std::memory_order_relaxed);
  }
  banded::Sweeping<checked, Model, F> sweeping{model, frame, team};
  auto* member = &banded::Member<checked, Model, F>;
#if defined(__x86_64__) && defined(__GNUC__)
  if (WidestSweepCopy() != SweepCopy::generic) member = &banded::MemberWithAvx2<checked, Model, F>;
#endif
  team.Run(member, &sweeping);
}

}  // namespace lattice
