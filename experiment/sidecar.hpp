// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "experiment/run.hpp"

namespace lattice::experiment {

// A sidecar's fields, written as JSON beside every file a run writes.
struct SidecarInfo {
  std::string file, kind;
  const Plan* plan = nullptr;
  std::vector<std::string> commandLine;
  // The words of the last --resume that carried the run on, if one did
  // (command_line is then the words the run began with).
  std::vector<std::string> resumedWith;
  // The SHA-256 of the state a run carried on from, if it did: its "run"
  // then describes only the state's setup, and replays from that state.
  std::string fromStateSha256;
  std::string version, commit, compiler, flags;
  std::string startTime;  // ISO 8601, UTC
  double elapsedSeconds = 0;
  int cores = 0;
  // With `until`: the sweep at which each Start of a task stopped, as
  // (task, sweep), so that a merge of shards can summarise them.
  std::vector<std::pair<std::size_t, std::int64_t>> stops;
  // The proof of the file: its size and SHA-256, and for a CSV file its
  // rows below the header (-1: not a CSV).
  std::uint64_t bytes = 0;
  std::string sha256;
  std::int64_t rows = -1;
};
std::string SidecarJson(const SidecarInfo& info);

}  // namespace lattice::experiment
