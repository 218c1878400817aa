// SPDX-License-Identifier: MIT
#pragma once

// Starts from a saved lattice, `file:PATH`: a dump as --dump writes it (one
// byte a site, the code of (i, j) at offset i * L + j), a NumPy .npy of
// codes (uint8 or int16, shape (L, L)), or a PNG of one pixel per site in the
// program's palette, site (i, j) at x = i, y = j, as --lattice-png draws it.
// The kind is told by the file's first bytes, not by its name.

#include <string>
#include <variant>

#include "frame/simulation.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

// The most bytes a start file may have: an int16 .npy of the largest side,
// and room for its header.
inline constexpr std::size_t largestStartFileBytes = std::size_t(2) * largestSide * largestSide + 65536;

struct StartFile {
  StartRule rule;     // a pattern of the file's codes
  int side = 0;       // the file's lattice side
  std::string path;   // the file read, made absolute
  std::string sha256; // of its bytes, 64 lower-case hexadecimal digits
};

// Reads the start file at `path`, relative to `directory` when it is
// relative and `directory` is not empty (else to the working directory).
// Refuses, with a message that opens with "file:PATH: ", a file it cannot
// read, of no kind above, of another side than a lattice may have, with a
// code outside the program's strategies or a colour outside its palette, and
// one whose SHA-256 is not `expectedSha256` when that is given.
std::variant<StartFile, std::string> ReadStartFile(const Runnable& program, const std::string& path,
                                                  const std::string& directory, const std::string& expectedSha256);

}  // namespace lattice::experiment
