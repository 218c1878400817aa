// SPDX-License-Identifier: MIT
#include "tools/lattice-run/pictures.hpp"

#include <algorithm>

namespace lattice {

namespace {

// Turns lattice states into images that own their pixels, and names the picture files. Both view
// overloads share one square copy, while the lattice image is coloured site by site through the
// palette.
Image ViewOf(const std::uint32_t* pixels, int side) {
  Image image;
  image.width = image.height = side;
  // Widening before multiplying keeps the pixel count from overflowing int.
  image.pixels.assign(pixels, pixels + std::size_t(side) * std::size_t(side));
  return image;
}

}  // namespace

Image ViewImageOf(const Simulation& simulation) { return ViewOf(simulation.ViewPixels(), simulation.PixelSide()); }

Image ViewImageOf(const experiment::LatticeSnapshot& snapshot) {
  return ViewOf(snapshot.pixels.data(), snapshot.pixelSide);
}

Image LatticeImageOf(const experiment::LatticeSnapshot& snapshot) {
  const int side = snapshot.side;
  Image image(side, side);
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      // Codes are stored with i as the slow index: at side 3, the site i = 1, j = 2 is code 5.
      image.At(i, j) = snapshot.palette[std::size_t(snapshot.codes[std::size_t(i) * std::size_t(side) + std::size_t(j)])];
    }
  }
  return image;
}

std::string SnapshotName(std::string_view program, int replicates, std::int64_t starts, int replicate,
                         std::int64_t start, std::int64_t sweep, std::int64_t sweeps) {
  // The value must not have more digits than the largest, or the unsigned subtraction wraps and
  // the string constructor throws.
  const auto padded = [](std::int64_t value, std::int64_t largest) {
    std::string text = std::to_string(value);
    return std::string(std::to_string(largest).size() - text.size(), '0') + text;
  };
  std::string name(program);
  // Replicates count from 0 but are named from 1: the first of 12 is "-r01".
  if (replicates > 1) name += "-r" + padded(replicate + 1, replicates);
  if (starts > 1) name += "-k" + padded(start, starts);
  return name + "-s" + padded(sweep, std::max<std::int64_t>(999999, sweeps)) + ".png";
}

}  // namespace lattice
