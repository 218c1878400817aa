// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace lattice::experiment {

// Bytes as UTF-8 text: valid UTF-8 as it is, every other byte as the code
// point of the same number (U+0080 to U+00FF), so that a path that is not
// UTF-8 can stand in a JSON string and be read back byte for byte.
std::string Utf8OfBytes(const std::string& bytes);

}  // namespace lattice::experiment
