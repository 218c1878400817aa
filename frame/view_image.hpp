#pragma once

#include <array>
#include <cstdint>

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
  static constexpr int pixelSide = V * C;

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
    for (int i = 0; i < V; ++i) {
      for (int j = 0; j < V; ++j) {
        const int code = lattice(i, j);
        if (code != painted_[i * V + j]) Fill(i, j, code);
      }
    }
    stale_ = false;
  }

  // The pixels as painted; callers bring the picture up to date first.
  std::uint32_t Pixel(int x, int y) const { return pixels_[y * pixelSide + x]; }
  const std::uint32_t* Pixels() const { return pixels_.data(); }

  Palette palette{};

 private:
  void Fill(int i, int j, int s) const {
    painted_[i * V + j] = static_cast<std::int8_t>(s);
    const std::uint32_t pixel = 0xFF000000u | palette[s];
    std::uint32_t* row = pixels_.data() + j * C * pixelSide + i * C;
    for (int y = 0; y < C; ++y, row += pixelSide) {
      for (int x = 0; x < C; ++x) row[x] = pixel;
    }
  }

  // The picture is a cache of the lattice: bringing it up to date changes
  // nothing that a reader of the simulation could tell, so it may happen in
  // a const reader.
  mutable std::array<std::uint32_t, pixelSide * pixelSide> pixels_{};
  mutable std::array<std::int8_t, V * V> painted_ = [] {
    std::array<std::int8_t, V * V> none;
    none.fill(-1);
    return none;
  }();
  mutable bool stale_ = false;
};

}  // namespace lattice
