// SPDX-License-Identifier: MIT
#pragma once

// A lattice-run run's checkpoint: FILE holds a header line of JSON (format,
// versions, the description and its SHA-256, the generation, the partial
// outputs beside it with their lengths and SHA-256), then the run's own
// words and folder, its running sums, every task begun and not yet taken
// (experiment/checkpoint.hpp), and last the SHA-256 of all that. Beside it,
// FILE.G.census, FILE.G.table and FILE.G.summary hold what those outputs
// had when the last task taken was taken, and FILE.G.records the records of
// the tasks begun. Each checkpoint is a new generation G: its parts are
// written and put in place first, then FILE itself, and only then do the
// last generation's parts go, so whenever a run is killed FILE and the parts
// it names are whole. docs/run-descriptions.md gives the layout.

#include <csignal>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "experiment/checkpoint.hpp"
#include "experiment/results.hpp"
#include "tools/lattice-run/density_chart.hpp"
#include "tools/lattice-run/output_file.hpp"
#include "tools/lattice-run/run_options.hpp"

namespace lattice {

// The exit status of a run stopped by SIGTERM once its checkpoint is
// written: a temporary failure, to be resumed (sysexits' EX_TEMPFAIL).
inline constexpr int preemptedStatus = 75;

// What the run sums as it takes its tasks, which a checkpoint keeps.
struct RunSums {
  experiment::Summary& summary;
  DensitySeries& series;
  std::shared_ptr<const experiment::LatticeSnapshot>& first;
  std::vector<std::int64_t>& total;
  std::uint64_t& draws;
  std::uint64_t& updates;
  int& latticeThreads;
  std::vector<std::pair<std::size_t, std::int64_t>>& stops;
};

// A checkpoint as --resume reads it: first what the run was (its words and
// folder), then, once they have made the run's options again, the rest.
class SavedRun {
 public:
  // Reads FILE; nothing, with the reason in `error`, when it is no
  // checkpoint of this format and engine version, or is damaged.
  static std::optional<SavedRun> Read(const std::string& path, std::string& error);
  const std::vector<std::string>& Arguments() const { return arguments_; }
  const std::string& Folder() const { return folder_; }
  std::uint64_t Generation() const { return generation_; }
  // Puts the saved sums in `sums`, what the streamed outputs had in them,
  // and gives where the tasks take up; an empty string, or why the
  // checkpoint does not fit the run (another description, damaged parts).
  std::string Restore(const RunOptions& options, const std::vector<std::pair<std::string, OutputFile*>>& streamed,
                      RunSums sums, experiment::Resumption& resumption);

 private:
  std::string path_;
  std::string header_;  // the JSON line
  std::string body_;    // after it, the digest left out
  std::size_t at_ = 0;  // in body_, past the words and the folder
  std::vector<std::string> arguments_;
  std::string folder_;
  std::uint64_t generation_ = 0;
};

// Keeps a run's checkpoints in FILE, every `sweeps` sweeps made or every
// `seconds` seconds, and at once on SIGTERM, after which the run stops.
class RunCheckpoint final : public experiment::Checkpointer {
 public:
  // `streamed`: the outputs that are written as the tasks are taken, by
  // kind (census, table, summary); `generation`: the last one written.
  RunCheckpoint(const RunOptions& options, std::vector<std::string> arguments, std::string folder,
                std::vector<std::pair<std::string, OutputFile*>> streamed, RunSums sums,
                std::uint64_t generation);
  ~RunCheckpoint() override;

  // After the outputs' headers or restored parts, and after each take.
  void Taken();
  bool Due(std::int64_t sweepsDone) override;
  std::string Write(std::size_t taken, const std::vector<experiment::SavedTask>& tasks) override;
  std::string StopAfterWrite() override;
  bool Preempted() const { return preempted_; }
  // The checkpoints this run has written, those before a resume counted.
  std::uint64_t Generation() const { return generation_; }
  // Once the outputs are in place: the checkpoint and its parts go.
  void Remove();

 private:
  std::string PartPath(std::uint64_t generation, const std::string& kind) const;
  // Removes the parts beside the checkpoint, but for this generation's
  // when `keepCurrent`.
  void RemoveParts(bool keepCurrent);
  const RunOptions& options_;
  std::vector<std::string> arguments_;
  std::string folder_;
  std::vector<std::pair<std::string, OutputFile*>> streamed_;
  RunSums sums_;
  std::uint64_t generation_;
  std::vector<std::uint64_t> takenBytes_;  // per streamed output
  std::int64_t lastSweeps_ = 0;
  std::chrono::steady_clock::time_point last_;
  bool preempted_ = false;
  struct sigaction previous_ {};
};

// With --checkpoint: why the run cannot keep one (an output it cannot put
// back, a checkpoint there already) with the exit status, 2 or 1 when the
// path cannot be looked at; or 0.
std::pair<int, std::string> CheckpointProblem(const RunOptions& options, const std::vector<OutputFile*>& outputs);

}  // namespace lattice
