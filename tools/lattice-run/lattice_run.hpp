#pragma once

#include <QStringList>
#include <ostream>

namespace lattice {

// The headless runner: `lattice-run PROGRAM [options]`, arguments without the
// program's own name. Writes its report to `out` and every complaint to `err`;
// returns the process's exit status (0 done, 1 an output failed, 2 bad use).
int LatticeRunMain(const QStringList& arguments, std::ostream& out, std::ostream& err);

}  // namespace lattice
