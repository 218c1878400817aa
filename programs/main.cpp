// The entry point of every window program; the build compiles it once per
// catalog entry with LATTICE_PROGRAM set to the program's name.
#include "frame/window/window_program.hpp"
#include "programs/catalog.hpp"

static_assert(lattice::programs::HasProgram(LATTICE_PROGRAM), "LATTICE_PROGRAM names no program");

int main(int argc, char** argv) {
  return lattice::RunWindowProgram(*lattice::programs::FindProgram(LATTICE_PROGRAM), argc, argv);
}
