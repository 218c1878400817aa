// SPDX-License-Identifier: MIT
#include "experiment/npy.hpp"

#include <cstddef>

namespace lattice::experiment {

std::string NpyOf(int side, const std::int16_t* codes) {
  // Version 1.0: magic, version, a little-endian header length, and a
  // Python dict padded with blanks to a multiple of 64 bytes, ending in \n.
  std::string header = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + std::to_string(side) +
                       ", " + std::to_string(side) + "), }";
  const std::size_t prefix = 10;
  while ((prefix + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string bytes("\x93NUMPY\x01\x00", 8);
  bytes += char(header.size() & 0xFF);
  bytes += char(header.size() >> 8);
  bytes += header;
  const std::size_t sites = std::size_t(side) * std::size_t(side);
  bytes.reserve(bytes.size() + sites);
  for (std::size_t k = 0; k < sites; ++k) bytes += char(codes[k]);
  return bytes;
}

}  // namespace lattice::experiment
