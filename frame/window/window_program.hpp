#pragma once

#include "frame/program_entry.hpp"

namespace lattice {

// The entry point of a window program: makes the application and the one
// form, shows it and runs the message loop until the window closes. An
// exception that escapes is shown in an error box, and the program then ends;
// the result is 0 in every case but one: without a display to open the window
// on, it says so and returns 1.
int RunWindowProgram(const ProgramEntry& program, int argc, char** argv);

}  // namespace lattice
