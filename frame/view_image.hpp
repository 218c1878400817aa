// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "frame/lattice.hpp"

namespace lattice {

// Palette: one 0xRRGGBB colour per strategy code, as many as a game may
// have strategies. Models write their entries at every Start, before the
// first cell is painted.
inline constexpr int paletteSize = 8;
using Palette = std::array<std::uint32_t, paletteSize>;

// ViewImage<V, C>: the picture of the top-left V x V sites, C pixels a cell.
//
// A fixed buffer of (V*C)^2 pixels, each 0xFFRRGGBB (opaque, the layout of
// QImage::Format_RGB32), row after row. PaintCell is the only writer, and it
// remembers which code each cell shows.
//
// A sweep does not paint as it goes: nothing looks at the picture during a
// sweep (the window shows it between sweeps, the runner after them), so the
// sweep only notes which cells it has changed, one bit each, and the first
// reader after it brings the picture up to date from the lattice, filling
// each noted cell in row order exactly as PaintCell fills it. What anyone
// sees is therefore exactly what painting every write at once would show,
// and a run that nobody looks at paints nothing. Against comparing every
// cell with the code it shows, the bits save a pass over the whole view
// and a mispredicted branch per changed cell.
template <int V, int C>
class ViewImage {
 public:
  static constexpr bool dynamic = V == 0;

  ViewImage() requires(!dynamic) = default;
  // A view of `side` x `side` sites, for a frame whose sizes are known only
  // at run time.
  explicit ViewImage(int side) requires(dynamic)
      : side_(side),
        pixels_(std::size_t(side * C) * std::size_t(side * C)),
        changed_(std::size_t(side) * std::size_t(WordsPerRow(side))) {}

  int Side() const {
    if constexpr (dynamic) {
      return side_;
    } else {
      return V;
    }
  }
  int PixelSide() const { return Side() * C; }

  // Fills the C x C square whose top-left pixel is (i*C, j*C); i is the
  // horizontal coordinate. Callers pass only sites in the view.
  void PaintCell(int i, int j, int s) { Fill(i, j, s); }

  // Site (i, j) has changed without being painted; a site outside the view
  // is ignored.
  void NoteChange(int i, int j) {
    const unsigned side = unsigned(Side());
    if (unsigned(i) < side && unsigned(j) < side) {
      changed_[std::size_t(i * WordsPerRow(int(side)) + (j >> 6))] |= std::uint64_t{1} << (j & 63);
    }
  }

  // Every cell may have changed: the next reader paints them all. For a
  // rule that changes a large share of its sites at random, a flag per
  // update instead of a note per change: the note's read and write of a
  // word, on a change known only late, cost more than the whole repaint.
  // Lattice threads call it at once, so the flag is written only while it
  // is clear, and afterwards they all only read its line.
  // (The compiler's atomic built-ins: not every standard library here has
  // std::atomic_ref.)
  void NoteEveryCell() {
    if (!__atomic_load_n(&everyCell_, __ATOMIC_RELAXED)) __atomic_store_n(&everyCell_, true, __ATOMIC_RELAXED);
  }

  // Paints every noted cell with its site's code in `lattice`.
  template <class LatticeT>
  void BringUpToDate(const LatticeT& lattice) const {
    const int side = Side();
    const int words = WordsPerRow(side);
    if (everyCell_) {
      for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) Fill(i, j, lattice(i, j));
      }
      std::fill(changed_.begin(), changed_.end(), std::uint64_t{0});
      everyCell_ = false;
      return;
    }
    for (int i = 0; i < side; ++i) {
      std::uint64_t* row = &changed_[std::size_t(i * words)];
      for (int w = 0; w < words; ++w) {
        for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
          const int j = 64 * w + std::countr_zero(bits);
          Fill(i, j, lattice(i, j));
        }
        row[w] = 0;
      }
    }
  }

  // The pixels as painted; callers bring the picture up to date first.
  std::uint32_t Pixel(int x, int y) const { return pixels_[std::size_t(y * PixelSide() + x)]; }
  const std::uint32_t* Pixels() const { return pixels_.data(); }

  Palette palette{};

 private:
  static constexpr int WordsPerRow(int side) { return (side + 63) / 64; }

  void Fill(int i, int j, int s) const {
    const int pixelSide = PixelSide();
    const std::uint32_t pixel = 0xFF000000u | palette[std::size_t(s)];
    std::uint32_t* row = pixels_.data() + j * C * pixelSide + i * C;
    for (int y = 0; y < C; ++y, row += pixelSide) {
      for (int x = 0; x < C; ++x) row[x] = pixel;
    }
  }

  int side_ = V;
  // Set by NoteEveryCell, cleared by the repaint.
  mutable bool everyCell_ = false;
  // The picture is a cache of the lattice: bringing it up to date changes
  // nothing that a reader of the simulation could tell, so it may happen in
  // a const reader.
  mutable Buffer<std::uint32_t, V * C * V * C> pixels_{};
  // Bit j % 64 of word i * WordsPerRow + j / 64: cell (i, j) is noted.
  mutable Buffer<std::uint64_t, V * WordsPerRow(V)> changed_{};
};

}  // namespace lattice
