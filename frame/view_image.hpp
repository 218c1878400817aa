#pragma once

#include <array>
#include <cstdint>

#include "frame/lattice.hpp"

namespace lattice {

// Palette: one 0xRRGGBB colour per strategy code. Models write their entries
// at every Start, before the first cell is painted.
inline constexpr int paletteSize = 4;
using Palette = std::array<std::uint32_t, paletteSize>;

// ViewImage<V, C>: the picture of the top-left V x V sites, C pixels a cell.
//
// A fixed buffer of (V*C)^2 pixels, each 0xFFRRGGBB (opaque, the layout of
// QImage::Format_RGB32), row after row. PaintCell is the only writer, and it
// remembers which code each cell shows.
//
// A sweep does not paint as it goes: nothing looks at the picture during a
// sweep (the window shows it between sweeps, the runner after them), so the
// sweep only marks the picture stale, and the first reader after it brings
// it up to date from the lattice, filling each cell whose code has changed
// exactly as PaintCell fills it. What anyone sees is therefore exactly what painting every
// write at once would show, and a run that nobody looks at paints nothing.
template <int V, int C>
class ViewImage {
 public:
  static constexpr bool dynamic = V == 0;

  ViewImage() requires(!dynamic) { painted_.fill(-1); }
  // A view of `side` x `side` sites, for a frame whose sizes are known only
  // at run time.
  explicit ViewImage(int side) requires(dynamic)
      : side_(side),
        pixels_(std::size_t(side * C) * std::size_t(side * C)),
        painted_(std::size_t(side) * std::size_t(side), std::int8_t(-1)) {}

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

  // The lattice has changed without being painted.
  void MarkStale() { stale_ = true; }

  // Paints every cell whose site's code in `lattice` differs from the one it
  // shows; nothing when the picture is not stale.
  template <class LatticeT>
  void BringUpToDate(const LatticeT& lattice) const {
    if (!stale_) return;
    const int side = Side();
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const int code = lattice(i, j);
        if (code != painted_[std::size_t(i * side + j)]) Fill(i, j, code);
      }
    }
    stale_ = false;
  }

  // The pixels as painted; callers bring the picture up to date first.
  std::uint32_t Pixel(int x, int y) const { return pixels_[std::size_t(y * PixelSide() + x)]; }
  const std::uint32_t* Pixels() const { return pixels_.data(); }

  Palette palette{};

 private:
  void Fill(int i, int j, int s) const {
    const int pixelSide = PixelSide();
    painted_[std::size_t(i * Side() + j)] = static_cast<std::int8_t>(s);
    const std::uint32_t pixel = 0xFF000000u | palette[std::size_t(s)];
    std::uint32_t* row = pixels_.data() + j * C * pixelSide + i * C;
    for (int y = 0; y < C; ++y, row += pixelSide) {
      for (int x = 0; x < C; ++x) row[x] = pixel;
    }
  }

  int side_ = V;
  // The picture is a cache of the lattice: bringing it up to date changes
  // nothing that a reader of the simulation could tell, so it may happen in
  // a const reader.
  mutable Buffer<std::uint32_t, V * C * V * C> pixels_{};
  mutable Buffer<std::int8_t, V * V> painted_{};
  mutable bool stale_ = false;
};

}  // namespace lattice
