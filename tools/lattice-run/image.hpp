// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lattice {

// A colour as the palettes hold it: 0xRRGGBB.
using Rgb = std::uint32_t;

// An opaque picture the runner writes: width x height pixels, row after
// row, each 0xRRGGBB in the low three bytes; the top byte is not read (the
// view image's 0xFF there copies in as it is).
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  Image() = default;
  Image(int w, int h, Rgb fill = 0) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}
  std::uint32_t& At(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The PNG encoding of width x height pixels laid out as in Image (8-bit RGB,
// no alpha: every picture is opaque), or empty when it cannot be encoded.
std::string PngOf(const std::uint32_t* pixels, int width, int height);
inline std::string PngOf(const Image& image) { return PngOf(image.pixels.data(), image.width, image.height); }

}  // namespace lattice
