// SPDX-License-Identifier: MIT
#pragma once

#include "programs/program_entry.hpp"

namespace lattice {

// The entry point of a window program: makes the application and the one
// form, shows it and runs the message loop until the window closes. The
// program takes no arguments; its command line is not looked at. An
// exception that escapes is shown in an error box, and the program then ends;
// the result is 0 in every case but two: without a display to open the window
// on it says so and returns 1, and a window destroyed from outside ends the
// program with 1, as a broken X connection does.
int RunWindowProgram(const ProgramEntry& program, char* programPath);

}  // namespace lattice
