#include "tools/lattice-run/pictures.hpp"

#include <algorithm>

namespace lattice {

QImage ViewImageOf(const Simulation& simulation) {
  const int side = simulation.PixelSide();
  // A view of the simulation's own buffer: saving it reads the pixels as they are.
  return QImage(reinterpret_cast<const uchar*>(simulation.ViewPixels()), side, side, side * 4,
                QImage::Format_RGB32);
}

QImage ViewImageOf(const experiment::LatticeSnapshot& snapshot) {
  const int side = snapshot.pixelSide;
  return QImage(reinterpret_cast<const uchar*>(snapshot.pixels.data()), side, side, side * 4, QImage::Format_RGB32);
}

QImage LatticeImageOf(const experiment::LatticeSnapshot& snapshot) {
  const int side = snapshot.side;
  QImage image(side, side, QImage::Format_RGB32);
  for (int j = 0; j < side; ++j) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(j));
    for (int i = 0; i < side; ++i) {
      row[i] = 0xFF000000u | snapshot.palette[std::size_t(snapshot.codes[std::size_t(i) * std::size_t(side) + std::size_t(j)])];
    }
  }
  return image;
}

std::string SnapshotName(std::string_view program, int replicates, std::int64_t starts, int replicate,
                         std::int64_t start, std::int64_t sweep, std::int64_t sweeps) {
  const auto padded = [](std::int64_t value, std::int64_t largest) {
    std::string text = std::to_string(value);
    return std::string(std::to_string(largest).size() - text.size(), '0') + text;
  };
  std::string name(program);
  if (replicates > 1) name += "-r" + padded(replicate + 1, replicates);
  if (starts > 1) name += "-k" + padded(start, starts);
  return name + "-s" + padded(sweep, std::max<std::int64_t>(999999, sweeps)) + ".png";
}

}  // namespace lattice
