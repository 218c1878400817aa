// SPDX-License-Identifier: MIT
#pragma once

// What a run keeps of itself so that it can be carried on after it was
// stopped: the state of every task begun and not yet taken, between two of
// its sweeps, and the records its sink was handed so far. A task's sink is
// made again by handing it the same records in the same order, so whatever
// it sums comes out as the very same doubles; only the simulations' states
// and the front end's own running sums are saved as they stand.
//
// The bytes are written in one byte order, doubles as their bit patterns, so
// that a run goes on exactly on another machine.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/description_json.hpp"
#include "experiment/run.hpp"
#include "experiment/simulation_state.hpp"

namespace lattice::experiment {

inline constexpr const char* checkpointFormat = "lattice-games/checkpoint";
inline constexpr int checkpointVersion = 2;

// Little-endian fields, appended to `bytes`.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& into) : bytes(into) {}
  void U64(std::uint64_t value);
  void I64(std::int64_t value) { U64(std::uint64_t(value)); }
  void F64(double value);
  void Text(std::string_view text);  // its length, then its bytes
  void I64s(const std::vector<std::int64_t>& values);
  void F64s(const std::vector<double>& values);
  std::string& bytes;
};

// Reads what ByteWriter wrote; a read past the end, or a length beyond what
// is left, throws CheckpointDamage.
struct CheckpointDamage : std::runtime_error {
  using std::runtime_error::runtime_error;
};
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t U64();
  std::int64_t I64() { return std::int64_t(U64()); }
  double F64();
  std::string Text();
  // A count of items of at least `itemBytes` bytes each: never more than
  // the bytes left could hold, so a damaged count allocates nothing large.
  std::size_t Count(std::size_t itemBytes);
  std::vector<std::int64_t> I64s();
  std::vector<double> F64s();
  bool AtEnd() const { return at_ == bytes_.size(); }
  std::size_t At() const { return at_; }

 private:
  std::string_view Take(std::size_t n);
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A task's records as a log: appended as they are handed to its sink, handed
// again to a new sink by Replay.
void LogCensus(std::string& log, const Record& record);
void LogObserved(std::string& log, const Record& record);
// Hands every record of `log` to `sink` in order: the sink's first failure,
// or an empty string. A log that does not read throws CheckpointDamage.
std::string Replay(std::string_view log, TaskSink& sink);

// One task of a checkpoint, begun and not yet taken.
struct SavedTask {
  std::size_t index = 0;  // in the shard
  bool ended = false;
  // Under way: its simulation at the top of a pass (state.sweep sweeps made
  // of its Start state.start), the schedule's moments made by then, and the
  // sweeps at which its Starts stopped early so far.
  SimulationState state;
  std::size_t moments = 0;
  std::vector<std::int64_t> stops;
  // Ended: the outcome's totals.
  std::vector<std::int64_t> counts;
  std::uint64_t draws = 0, updates = 0;
  int latticeThreads = 1;
  std::string records;  // every record its sink was handed, as a log
};

// A task's fields but its records, which a checkpoint keeps beside it.
void WriteTask(ByteWriter& out, const SavedTask& task);
// Reads a task of the plan's run, and the length of its records;
// CheckpointDamage when it is not one.
SavedTask ReadTask(ByteReader& in, const Plan& plan, std::uint64_t& recordBytes);

// What a run that keeps checkpoints asks its front end, which writes them.
class Checkpointer {
 public:
  virtual ~Checkpointer() = default;
  // Asked between passes on the calling thread: whether to take one now.
  virtual bool Due(std::int64_t sweepsDone) = 0;
  // Called with every task under way paused at the top of a pass and no
  // outcome being taken: the shard's first `taken` tasks have been taken,
  // and `tasks` are the others begun, in order. An empty string, or why the
  // checkpoint could not be written (which stops the run).
  virtual std::string Write(std::size_t taken, const std::vector<SavedTask>& tasks) = 0;
  // Asked after each Write: an empty string to go on, or why the run ends
  // there (a scheduler's SIGTERM, say).
  virtual std::string StopAfterWrite() = 0;
};

// Where a resumed run takes up: the tasks taken already, and those begun.
struct Resumption {
  std::size_t taken = 0;
  std::map<std::size_t, SavedTask> tasks;  // by index in the shard
};

// A checkpoint's bytes as every front end reads them: a header line of
// JSON, the body, and the SHA-256 of both. The body opens with the front
// end's own words, folder and running sums, each one length-prefixed field,
// so that a reader that carries on one task alone passes over them; then
// the count of tasks taken and the tasks begun (WriteTask).
struct CheckpointFile {
  Json header;
  std::string_view body;  // between the header's line and the digest
};
// Whether `bytes` open as a checkpoint's header does (its "format").
bool LooksLikeCheckpoint(std::string_view bytes);
// The header and body, or why `bytes` are no intact checkpoint of this
// format and engine version.
std::variant<CheckpointFile, std::string> CheckpointFileOf(std::string_view bytes);

// A task that a checkpoint holds, named as the table numbers it: its point
// and replicate from 1.
struct CheckpointTask {
  std::size_t point = 0;
  int replicate = 0;
  std::string values;  // the point's values of the axes that vary, "K=0.2 b=1.5"
  bool ended = false;
  SimulationState state;  // of a task under way
  std::string Name() const;  // "point 2, replicate 1 (K=0.2)"
};
// The tasks begun and not yet taken that a checkpoint holds, or why it
// holds none that can be read (another format or version, damage, a
// description that no longer validates here).
std::variant<std::vector<CheckpointTask>, std::string> CheckpointTasksOf(std::string_view bytes);

// A state file, or one task's state from a checkpoint: `task` as (point,
// replicate) picks it; without one, a checkpoint with one task under way
// gives that one. Where a pick is needed or fails, the message lists the
// tasks it holds and ends with `howToPick` (the front end's own spelling).
struct TaskPick {
  std::size_t point = 0;
  int replicate = 0;
};
std::variant<SimulationState, std::string> StateOrTaskOf(std::string_view bytes, std::optional<TaskPick> task,
                                                         const std::string& howToPick);

}  // namespace lattice::experiment
