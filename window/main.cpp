// SPDX-License-Identifier: MIT
// The entry point of every window program; the build compiles it once per
// catalog entry with LATTICE_PROGRAM set to the program's name.
#include "window/window_program.hpp"
#include "programs/catalog.hpp"

static_assert(lattice::programs::HasProgram(LATTICE_PROGRAM), "LATTICE_PROGRAM names no program");

// The programs take no arguments; whatever the command line holds is ignored.
int main(int, char** argv) {
  return lattice::RunWindowProgram(*lattice::programs::FindProgram(LATTICE_PROGRAM), argv[0]);
}
