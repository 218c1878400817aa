// SPDX-License-Identifier: MIT
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/lattice-run/lattice_run.hpp"

int main(int argc, char** argv) {
  // A reader that goes away (a closed pipe or FIFO) must show as a failed
  // write, reported and exited with 1, not as a silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return lattice::LatticeRunMain(arguments, std::cout, std::cerr);
}
