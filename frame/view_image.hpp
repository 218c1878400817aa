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
// QImage::Format_RGB32), row after row. PaintCell is the only writer; the
// window shows this buffer as it stands and the runner saves it, so both see
// exactly the pixels the simulation painted.
template <int V, int C>
class ViewImage {
 public:
  static constexpr int pixelSide = V * C;

  // Fills the C x C square whose top-left pixel is (i*C, j*C); i is the
  // horizontal coordinate. Callers pass only sites in the view.
  void PaintCell(int i, int j, int s) {
    const std::uint32_t pixel = 0xFF000000u | palette[s];
    std::uint32_t* row = pixels_.data() + j * C * pixelSide + i * C;
    for (int y = 0; y < C; ++y, row += pixelSide) {
      for (int x = 0; x < C; ++x) row[x] = pixel;
    }
  }

  std::uint32_t Pixel(int x, int y) const { return pixels_[y * pixelSide + x]; }
  const std::uint32_t* Pixels() const { return pixels_.data(); }

  Palette palette{};

 private:
  std::array<std::uint32_t, pixelSide * pixelSide> pixels_{};
};

}  // namespace lattice
