#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <ostream>

#include "frame/frame_constants.hpp"
#include "frame/program_entry.hpp"

namespace lattice {

// What one lattice-run invocation asks for, checked and complete.
struct RunOptions {
  const ProgramEntry* program = nullptr;
  std::int64_t sweeps = 100;    // before each next click
  std::int64_t starts = 1;      // Start clicks
  std::int32_t seed = startSeed;  // of the first replicate; replicate r has seed + r
  int replicates = 1;
  int jobs = 1;                 // threads
  std::int64_t every = 0;       // snapshot period in sweeps; 0 for none
  QString snapshots;            // the folder of the snapshots
  QString dump, png, latticePng, census, plot;  // empty: not asked for
};

// The outcome of parsing: options to run, or an exit status (0 after --help
// or --list, 2 after bad use, its message already written to err).
struct ParsedOptions {
  std::optional<RunOptions> options;
  int status = 0;
};

ParsedOptions ParseRunOptions(const QStringList& arguments, std::ostream& out, std::ostream& err);

}  // namespace lattice
