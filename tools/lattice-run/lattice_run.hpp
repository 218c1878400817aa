// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lattice {

// The headless runner: `lattice-run PROGRAM [options]`, arguments without the
// program's own name, as the bytes the shell passed. Writes its report to
// `out` and every complaint to `err`; returns the process's exit status (0
// done, 1 an output failed, 2 bad use). Every output, the report included,
// is complete and flushed before the first file replaces its target; on any
// failure no file is replaced.
int LatticeRunMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace lattice
