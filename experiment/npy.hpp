// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace lattice::experiment {

// NumPy's .npy format of a lattice: shape (L, L), index [i, j], one unsigned
// byte per site (every code fits), C order.
std::string NpyOf(int side, const std::int16_t* codes);

}  // namespace lattice::experiment
