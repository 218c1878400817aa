// SPDX-License-Identifier: MIT
#pragma once

// The runner as the unit tests drive it: lattice-run's whole command line
// run in the test's process, its exit status and what it wrote to standard
// output and error; and the files it leaves, read and written as bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lattice-run/lattice_run.hpp"

namespace lattice::testing {

struct Result {
  int status;
  std::string out, err;
};

inline Result RunRunner(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = LatticeRunMain(arguments, out, err);
  return {status, out.str(), err.str()};
}

// A file's bytes; a file that cannot be read fails the test.
inline std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace lattice::testing
