// SPDX-License-Identifier: MIT
#include "experiment/checkpoint.hpp"

#include <cstring>
#include <variant>

#include "experiment/results.hpp"
#include "experiment/run_description.hpp"

namespace lattice::experiment {
namespace {

// Turns a run's progress into bytes and back, so that an interrupted run can be carried on.
// ByteWriter and ByteReader define the low-level encoding; the task, record and summary functions
// are built on them as writer and reader pairs that must name the same fields in the same order,
// as the bytes carry no field names. A checkpoint file is one line of JSON header, a binary body
// and a SHA-256 digest; CheckpointFileOf checks this envelope before CheckpointTasksOf decodes the
// body against the plan validated from the header's description. Content that does not fit is
// thrown as CheckpointDamage inside the decoders, and the functions that take a whole file's bytes
// return their problems as text.
constexpr char censusTag = 'c';
constexpr char observedTag = 'o';
// The length of a SHA-256 digest, which closes the file as raw bytes, not as hex text.
constexpr std::size_t digestBytes = 32;

}  // namespace

// Writes the lowest byte first whatever the machine's own byte order, so 258 (0x0102) becomes 02
// 01 and six zero bytes. ByteReader::U64 relies on this order.
void ByteWriter::U64(std::uint64_t value) {
  for (int b = 0; b < 8; ++b) bytes += char(std::uint8_t(value >> (8 * b)));
}
// A double's bit pattern by copy: the WebAssembly build's library has no
// std::bit_cast.
void ByteWriter::F64(double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  U64(bits);
}
// The length goes first, so the text may hold newlines or zero bytes and needs no terminator.
void ByteWriter::Text(std::string_view text) {
  U64(text.size());
  bytes.append(text);
}
void ByteWriter::I64s(const std::vector<std::int64_t>& values) {
  U64(values.size());
  for (std::int64_t v : values) I64(v);
}
void ByteWriter::F64s(const std::vector<double>& values) {
  U64(values.size());
  for (double v : values) F64(v);
}

// Every read in this file goes through here, so it is the one place that checks the end of the
// bytes. Since at_ moves only after the check, it never passes the size and the subtraction cannot
// wrap, whereas at_ + n could for a huge n.
std::string_view ByteReader::Take(std::size_t n) {
  if (n > bytes_.size() - at_) throw CheckpointDamage("it ends before its last field");
  const std::string_view piece = bytes_.substr(at_, n);
  at_ += n;
  return piece;
}
std::uint64_t ByteReader::U64() {
  const std::string_view piece = Take(8);
  std::uint64_t value = 0;
  // Starts from the last byte, the highest one, and shifts it up as the lower ones follow. The
  // cast to an unsigned byte keeps a char above 127 from being sign-extended over the bits already
  // read.
  for (int b = 7; b >= 0; --b) value = value << 8 | std::uint8_t(piece[std::size_t(b)]);
  return value;
}
double ByteReader::F64() {
  const std::uint64_t bits = U64();
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
// Reads a count and refuses one that the remaining bytes cannot hold, so that a damaged count
// throws here instead of asking for a huge allocation. `itemBytes` is the least an item takes:
// with 40 bytes left and items of 8, a count of 5 passes and 6 throws. Dividing the rest, rather
// than multiplying the count, avoids overflow.
std::size_t ByteReader::Count(std::size_t itemBytes) {
  const std::uint64_t count = U64();
  if (count > (bytes_.size() - at_) / (itemBytes == 0 ? 1 : itemBytes)) {
    throw CheckpointDamage("a count of " + std::to_string(count) + " items runs past its end");
  }
  return std::size_t(count);
}
std::string ByteReader::Text() { return std::string(Take(Count(1))); }
std::vector<std::int64_t> ByteReader::I64s() {
  std::vector<std::int64_t> values(Count(8));
  for (std::int64_t& v : values) v = I64();
  return values;
}
std::vector<double> ByteReader::F64s() {
  std::vector<double> values(Count(8));
  for (double& v : values) v = F64();
  return values;
}

// Appends one census record to the log: its tag, then its fields. No length is stored for the
// whole record, so Replay finds the next one only by reading exactly these fields; a field added
// here must be added there too.
void LogCensus(std::string& log, const Record& record) {
  ByteWriter out(log);
  out.bytes += censusTag;
  out.I64(record.start);
  out.I64(record.sweep);
  out.U64(record.moments);
  out.I64s(record.counts);
}

// The observed counterpart of LogCensus: the same first three fields, then the densities and three
// single figures in place of the counts.
void LogObserved(std::string& log, const Record& record) {
  ByteWriter out(log);
  out.bytes += observedTag;
  out.I64(record.start);
  out.I64(record.sweep);
  out.U64(record.moments);
  out.F64s(record.observation.densities);
  out.F64(record.observation.interface);
  out.F64(record.observation.payoff);
  out.F64(record.observation.checkerboard);
}

// Feeds the logged records to the sink in the order they were written. It stops at the first one
// the sink reports a failure for and returns that message; the records before it have been
// delivered by then. An empty log gives an empty string, which means success.
std::string Replay(std::string_view log, TaskSink& sink) {
  // One record serves the whole loop, so the fields of the other kind still hold what an earlier
  // record left in them: a census record's observation is not its own.
  Record record;
  std::size_t at = 0;
  while (at < log.size()) {
    const char tag = log[at];
    if (tag != censusTag && tag != observedTag) throw CheckpointDamage("a task's records hold an unknown record");
    ByteReader in(log.substr(at + 1));
    record.start = in.I64();
    record.sweep = in.I64();
    record.moments = std::size_t(in.U64());
    if (tag == censusTag) {
      record.counts = in.I64s();
    } else {
      record.observation.densities = in.F64s();
      record.observation.interface = in.F64();
      record.observation.payoff = in.F64();
      record.observation.checkerboard = in.F64();
    }
    // The reader began just after the tag, so the tag's byte is added to what it consumed.
    at += 1 + in.At();
    const std::string failure = tag == censusTag ? sink.Census(record) : sink.Observed(record);
    if (!failure.empty()) return failure;
  }
  return {};
}

// Writes one of two layouts, chosen by the `ended` field: a task under way needs its state to go
// on, an ended one just its results. Of the records, the size alone is written here, not their
// bytes; ReadTask hands that size back through `recordBytes`.
void WriteTask(ByteWriter& out, const SavedTask& task) {
  out.U64(task.index);
  out.U64(task.ended ? 1 : 0);
  if (!task.ended) {
    out.Text(StateBytes(task.state));
    out.U64(task.moments);
  } else {
    out.I64s(task.counts);
    out.U64(task.draws);
    out.U64(task.updates);
    out.I64(task.latticeThreads);
  }
  out.I64s(task.stops);
  out.U64(task.records.size());
}

namespace {

// The same program, or a game equal to the plan's (a state loads its own
// entry of the game it holds).
bool SameRunnable(const Runnable& state, const Runnable& plan) {
  if (state.GameOf() && plan.GameOf()) return state.GameOf()->GetGame() == plan.GameOf()->GetGame();
  // A game never equals a program: unless both sides hold a game, neither may, and their programs
  // must match.
  return !state.GameOf() && !plan.GameOf() && state.Program() == plan.Program();
}

}  // namespace

// Reads what WriteTask wrote and holds it against the plan, throwing CheckpointDamage where the
// two disagree. The records of the returned task stay empty; their length goes to the caller.
SavedTask ReadTask(ByteReader& in, const Plan& plan, std::uint64_t& recordBytes) {
  SavedTask task;
  task.index = std::size_t(in.U64());
  // Checked before the index is used to look up the shard's task below.
  if (task.index >= plan.ShardTaskCount()) {
    throw CheckpointDamage("it holds task " + std::to_string(task.index) + " of a shard of " +
                           std::to_string(plan.ShardTaskCount()));
  }
  const std::uint64_t ended = in.U64();
  if (ended > 1) throw CheckpointDamage("a task is neither under way nor ended");
  task.ended = ended == 1;
  // Tasks are numbered with the replicate running fastest: with 4 replicates, task 10 is point 10
  // / 4 = 2 and replicate 10 % 4 = 2, both counted from zero.
  const std::size_t k = plan.ShardTask(task.index);
  const int replicate = int(k % std::size_t(plan.replicates));
  const Point point = plan.grid.PointAt(k / std::size_t(plan.replicates));
  if (!task.ended) {
    auto state = StateOfBytes(in.Text());
    if (const auto* problem = std::get_if<std::string>(&state)) throw CheckpointDamage("a task's state: " + *problem);
    task.state = std::get<SimulationState>(std::move(state));
    task.moments = std::size_t(in.U64());
    // Until a branched run's branch every replicate draws from the first
    // one's seed; from it, from its own.
    const bool seedOfTheRun =
        task.state.seed == plan.seed + replicate || (plan.branched && task.state.seed == plan.seed);
    // Starts count from 1 to the plan's last. The number of moments may equal the plan's, which is
    // a task that has passed them all.
    if (!SameRunnable(task.state.program, plan.program) || task.state.side != point.settings.side || !seedOfTheRun ||
        task.state.start < 1 || task.state.start > plan.starts ||
        task.moments > plan.moments.size()) {
      throw CheckpointDamage("a task's state is not one of this run's");
    }
  } else {
    task.counts = in.I64s();
    task.draws = in.U64();
    task.updates = in.U64();
    task.latticeThreads = int(in.I64());
    if (task.counts.size() != std::size_t(plan.program.StrategyCount())) {
      throw CheckpointDamage("an ended task's counts are not of this program");
    }
  }
  task.stops = in.I64s();
  recordBytes = in.U64();
  return task;
}

namespace {

// A checkpoint's header holds its description, which is bounded, and a few
// fields beside it.
constexpr std::size_t longestCheckpointHeader = 2 * largestDescriptionBytes;

}  // namespace

// A quick test of the first line alone: neither digest nor version is looked at, so a damaged
// checkpoint or one of another version still counts as one and gets its precise message from
// CheckpointFileOf. The search for the newline is bounded, so a large file of another kind is not
// scanned to its end.
bool LooksLikeCheckpoint(std::string_view bytes) {
  const std::size_t newline = bytes.substr(0, longestCheckpointHeader).find('\n');
  if (newline == std::string_view::npos) return false;
  const auto parsed = ParseJson(std::string(bytes.substr(0, newline)));
  const Json* header = std::get_if<Json>(&parsed);
  return header && header->is_object() && header->contains("format") && (*header)["format"] == checkpointFormat;
}

// Checks in an order that gives the most telling message: first the format, then the digest, then
// the versions. A version is thus compared only once the header naming it is known to be
// undamaged.
std::variant<CheckpointFile, std::string> CheckpointFileOf(std::string_view bytes) {
  const std::string notOurs = "not a lattice-games checkpoint (its first line is not a checkpoint's header)";
  const std::size_t newline = bytes.substr(0, longestCheckpointHeader).find('\n');
  CheckpointFile file;
  if (newline != std::string_view::npos) {
    auto parsed = ParseJson(std::string(bytes.substr(0, newline)));
    if (auto* value = std::get_if<Json>(&parsed)) file.header = std::move(*value);
  }
  Json& header = file.header;
  if (!header.is_object() || !header.contains("format") || !header["format"].is_string()) return notOurs;
  if (header["format"] != checkpointFormat) {
    return "a " + header["format"].get<std::string>() + " file, not a lattice-games checkpoint";
  }
  // The size is checked first, as the digest is taken from the last 32 bytes. It covers everything
  // before them, the header line included.
  if (bytes.size() < newline + 1 + digestBytes ||
      std::memcmp(Sha256Of(bytes.substr(0, bytes.size() - digestBytes)).data(),
                  bytes.data() + bytes.size() - digestBytes, digestBytes) != 0) {
    return "damaged: its SHA-256 does not match its content";
  }
  if (!header.contains("format_version") || header["format_version"] != checkpointVersion) {
    return "a lattice-games checkpoint of format version " + header.value("format_version", Json()).dump() +
           "; this engine reads version " + std::to_string(checkpointVersion);
  }
  if (!header.contains("engine_version") || header["engine_version"] != engineVersion) {
    return "a checkpoint of engine version " + header.value("engine_version", Json()).dump() +
           "; this engine is version " + std::to_string(engineVersion) + ", whose sweeps would not carry it on exactly";
  }
  // What lies between the newline and the digest: in a file of 1000 bytes with its newline at 199,
  // the body starts at 200 and is 768 bytes long.
  file.body = bytes.substr(newline + 1, bytes.size() - newline - 1 - digestBytes);
  return file;
}

std::string CheckpointTask::Name() const {
  std::string name = "point " + std::to_string(point) + ", replicate " + std::to_string(replicate);
  if (!values.empty()) name += " (" + values + ")";
  return name;
}

// Lists the tasks a checkpoint holds without resuming the run. The plan is rebuilt from the
// header's own description, because ReadTask needs it to check and number the tasks.
std::variant<std::vector<CheckpointTask>, std::string> CheckpointTasksOf(std::string_view bytes) {
  auto read = CheckpointFileOf(bytes);
  if (auto* problem = std::get_if<std::string>(&read)) return *problem;
  const CheckpointFile& file = std::get<CheckpointFile>(read);
  if (!file.header.contains("description")) return "damaged: its header holds no description";
  auto description = DescriptionOfValue(file.header["description"], "description");
  if (auto* problem = std::get_if<std::string>(&description)) return "its " + *problem;
  const Validated validated = Validate(std::get<RunDescription>(description));
  if (!validated.plan) return "its description: " + JsonMessage(validated.problem);
  const Plan& plan = *validated.plan;
  const std::vector<std::string> columns = plan.grid.ColumnNames();
  // The columns of the axes that vary, found by name, so that a task's label leaves out the values
  // all points share.
  std::vector<std::size_t> varying;
  for (const Axis* axis : plan.grid.Varying()) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == axis->name) varying.push_back(c);
    }
  }
  std::vector<CheckpointTask> tasks;
  try {
    ByteReader in(file.body);
    // These fields are not needed here, but must be read to reach the tasks behind them.
    in.Text();  // the folder
    for (std::size_t n = in.Count(8); n > 0; --n) in.Text();  // the words
    in.Text();  // the front end's sums
    const std::uint64_t taken = in.U64();
    if (taken > plan.ShardTaskCount()) throw CheckpointDamage("it has taken more tasks than the run has");
    for (std::size_t n = in.Count(16); n > 0; --n) {
      // Read and dropped: the next task follows directly in the body, so there is nothing to skip.
      std::uint64_t recordBytes = 0;
      SavedTask saved = ReadTask(in, plan, recordBytes);
      const std::size_t k = plan.ShardTask(saved.index);
      CheckpointTask task;
      // Counted from 1 for people, as is the replicate, hence the 1 taken off again for PointAt.
      task.point = k / std::size_t(plan.replicates) + 1;
      task.replicate = int(k % std::size_t(plan.replicates)) + 1;
      const Point point = plan.grid.PointAt(task.point - 1);
      for (std::size_t c : varying) {
        task.values += (task.values.empty() ? "" : " ") + columns[c] + "=" + point.texts[c];
      }
      task.ended = saved.ended;
      task.state = std::move(saved.state);
      tasks.push_back(std::move(task));
    }
    // Bytes left over mean that the fields were not read as they were written, so the whole list
    // is refused.
    if (!in.AtEnd()) throw CheckpointDamage("it holds more than a checkpoint");
  } catch (const CheckpointDamage& damage) {
    return std::string("damaged: ") + damage.what();
  }
  return tasks;
}

// Gives the one state to carry on from either kind of file: a plain state, or a run's checkpoint.
// Without a pick, a checkpoint must have exactly one task under way; with several, the message
// lists them and ends with `howToPick`, the caller's words on how to choose.
std::variant<SimulationState, std::string> StateOrTaskOf(std::string_view bytes, std::optional<TaskPick> pick,
                                                         const std::string& howToPick) {
  if (!LooksLikeCheckpoint(bytes)) {
    if (pick) return "a task is picked only from a run's checkpoint, and this is none";
    return StateOfBytes(bytes);
  }
  auto read = CheckpointTasksOf(bytes);
  if (auto* problem = std::get_if<std::string>(&read)) return "a lattice-run checkpoint, " + *problem;
  std::vector<CheckpointTask>& tasks = std::get<std::vector<CheckpointTask>>(read);
  std::vector<const CheckpointTask*> underWay;
  std::string listed;
  for (const CheckpointTask& task : tasks) {
    if (!task.ended) underWay.push_back(&task);
    listed += (listed.empty() ? "" : "; ") + task.Name() + (task.ended ? ", ended" : "");
  }
  const std::string holds =
      "a lattice-run checkpoint of " + std::to_string(tasks.size()) + (tasks.size() == 1 ? " task" : " tasks") +
      " begun, " + std::to_string(underWay.size()) + " under way" + (listed.empty() ? "" : ": " + listed);
  if (!pick) {
    if (underWay.size() == 1) return underWay.front()->state;
    if (underWay.empty()) {
      return holds + "; an ended task is no state to carry on";
    }
    return holds + "; " + howToPick;
  }
  for (CheckpointTask& task : tasks) {
    // Both numbers count from 1, as in CheckpointTask::Name, so a pick can be copied from the
    // listing.
    if (task.point != pick->point || task.replicate != pick->replicate) continue;
    if (task.ended) {
      return task.Name() + " has ended: it is no state to carry on";
    }
    return std::move(task.state);
  }
  return "point " + std::to_string(pick->point) + ", replicate " + std::to_string(pick->replicate) +
         " is not under way in " + holds;
}

// Writes the sums as they stand, including those of a point whose replicates are not all in, so
// that a resumed run goes on adding to the same figures. Doubles go out as bit patterns, so
// nothing is rounded.
void Summary::Save(ByteWriter& out) const {
  const auto running = [&](const Running& r) {
    out.I64(r.n);
    out.F64(r.mean);
    out.F64(r.squares);
  };
  out.U64(current_.size());
  for (const auto& [phase, at] : current_) {
    out.U64(phase);
    out.U64(at.quantities.size());
    for (const Running& r : at.quantities) running(r);
    out.U64(at.taus.size());
    for (const Running& r : at.taus) running(r);
    out.F64s(at.errors);
    out.U64(at.erred.size());
    for (bool erred : at.erred) out.U64(erred ? 1 : 0);
    out.U64(at.moments.size());
    for (const auto& m : at.moments) {
      for (double v : m) out.F64(v);
    }
    out.U64(at.bins.size());
    for (const auto& bins : at.bins) out.F64s(bins);
  }
  running(stops_);
  out.I64(replicatesIn_);
  out.U64(points_.size());
  for (const Figures& figures : points_) {
    out.F64s(figures.mean);
    out.F64s(figures.error);
  }
}

// Reads everything into locals and assigns the members at the end, so a checkpoint that throws
// halfway leaves the summary as it was.
void Summary::Load(ByteReader& in) {
  const auto running = [&] {
    Running r;
    r.n = in.I64();
    r.mean = in.F64();
    r.squares = in.F64();
    return r;
  };
  std::map<std::size_t, Phase> current;
  for (std::size_t phases = in.Count(8); phases > 0; --phases) {
    const std::size_t phase = std::size_t(in.U64());
    // A phase may equal the number of moments: with 2 moments, phases 0, 1 and 2 are accepted.
    if (phase > plan_.moments.size()) throw CheckpointDamage("the summary's sums name a phase the run has not");
    Phase& at = current[phase];
    // A Running takes 24 bytes: a count and two doubles of 8 each.
    at.quantities.resize(in.Count(24));
    for (Running& r : at.quantities) r = running();
    at.taus.resize(in.Count(24));
    for (Running& r : at.taus) r = running();
    at.errors = in.F64s();
    at.erred.resize(in.Count(8));
    for (std::size_t k = 0; k < at.erred.size(); ++k) at.erred[k] = in.U64() != 0;
    at.moments.resize(in.Count(24));
    for (auto& m : at.moments) {
      for (double& v : m) v = in.F64();
    }
    at.bins.resize(in.Count(8));
    for (auto& bins : at.bins) bins = in.F64s();
    // A phase is either begun, with all four lists as long as the run's quantities, or not begun,
    // with all four empty. A mixture would leave lists of unequal length side by side.
    const bool begun = !at.quantities.empty();
    if ((begun && (at.quantities.size() != quantities_ || at.taus.size() != quantities_ ||
                   at.errors.size() != quantities_ || at.erred.size() != quantities_)) ||
        (!begun && (!at.taus.empty() || !at.errors.empty() || !at.erred.empty())) ||
        (!at.bins.empty() && at.bins.size() != 3)) {
      throw CheckpointDamage("the summary's sums are not of this run's quantities");
    }
  }
  const Running stops = running();
  const std::int64_t replicatesIn = in.I64();
  // The count is of a point still being filled, so it stays below the plan's: with 4 replicates, 0
  // to 3 are accepted.
  if (replicatesIn < 0 || replicatesIn >= plan_.replicates) {
    throw CheckpointDamage("the summary's sums hold " + std::to_string(replicatesIn) + " replicates of a point");
  }
  // Each row takes at least 16 bytes, the counts of its two lists. For 5 points and 2 moments the
  // check below allows 5 * 3 = 15 rows.
  std::vector<Figures> points(in.Count(16));
  for (Figures& figures : points) {
    figures.mean = in.F64s();
    figures.error = in.F64s();
  }
  // A row per point, or per point and phase.
  if (points.size() > plan_.grid.PointCount() * (plan_.moments.size() + 1)) {
    throw CheckpointDamage("the summary's sums hold more rows than the run has");
  }
  current_ = std::move(current);
  stops_ = stops;
  replicatesIn_ = int(replicatesIn);
  points_ = std::move(points);
}

}  // namespace lattice::experiment
