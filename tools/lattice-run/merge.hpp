// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lattice {

// `lattice-run merge [--summary FILE] TABLE SHARD_TABLE...`: the tables that
// `--task I/N` runs wrote, checked by their sidecars to be the N shards of
// one experiment, each exactly once, put together as the unsharded run
// writes its table (and, with --summary, its summary), byte for byte.
// Returns the exit status: 0, 1 when a file cannot be read or written, 2
// when the shards do not make one experiment.
int MergeMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace lattice
