// SPDX-License-Identifier: MIT
#include "tools/lattice-run/checkpoint.hpp"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "experiment/description_json.hpp"
#include "experiment/run_description.hpp"

namespace lattice {
namespace {

using experiment::ByteReader;
using experiment::ByteWriter;
using experiment::CheckpointDamage;

// Set by SIGTERM, read between passes.
std::atomic<bool> terminated{false};
// A signal handler may touch an atomic only if it is lock-free; one built on a lock could deadlock
// when the signal lands while the interrupted thread holds that lock.
static_assert(std::atomic<bool>::is_always_lock_free);
// The handler does nothing but set the flag. Due turns it into a checkpoint at the next call, and
// StopAfterWrite then into the end of the run.
extern "C" void OnTerminate(int) { terminated.store(true); }

// Write stores this hash and Restore compares it with the hash of the present run, so a change in
// the text DescriptionJson yields, even one of form, makes earlier checkpoints refuse to resume.
std::string DescriptionHash(const RunOptions& options) {
  return experiment::HexOf(experiment::Sha256Of(experiment::DescriptionJson(*options.description)));
}

// ReadSnapshot takes the fields back in exactly this order, with no tags between them, so the two
// must change together.
void WriteSnapshot(ByteWriter& out, const experiment::LatticeSnapshot& snapshot) {
  out.I64(snapshot.side);
  std::string codes;
  // Each code becomes two bytes, low byte first, whatever the machine's own byte order: 300
  // (0x012C) is stored as 0x2C, 0x01 and read back as 44 | 1 << 8 = 300.
  for (std::int16_t code : snapshot.codes) {
    codes += char(std::uint8_t(code));
    codes += char(std::uint8_t(std::uint16_t(code) >> 8));
  }
  out.Text(codes);
  out.I64(snapshot.pixelSide);
  out.U64(snapshot.pixels.size());
  for (std::uint32_t p : snapshot.pixels) out.U64(p);
  out.U64(snapshot.palette.size());
  for (std::uint32_t c : snapshot.palette) out.U64(c);
}

experiment::LatticeSnapshot ReadSnapshot(ByteReader& in, const RunOptions& options) {
  experiment::LatticeSnapshot snapshot;
  snapshot.side = int(in.I64());
  const std::string codes = in.Text();
  // The side is compared first, so the size is computed from a side known to be the run's own and
  // not from an arbitrary number in the file. A side of 100 needs 2 * 100 * 100 = 20000 bytes.
  if (snapshot.side != options.grid.PointAt(0).settings.side ||
      codes.size() != 2 * std::size_t(snapshot.side) * std::size_t(snapshot.side)) {
    throw CheckpointDamage("the first task's lattice is not of this run's side");
  }
  for (std::size_t k = 0; k < codes.size(); k += 2) {
    // Both bytes are widened as unsigned, so the value is at least 0 and the upper bound is the
    // one test needed: a stored -1 comes back as 65535.
    const int code = std::uint8_t(codes[k]) | std::uint8_t(codes[k + 1]) << 8;
    if (code >= options.program.StrategyCount()) throw CheckpointDamage("the first task's lattice holds a code outside the game");
    snapshot.codes.push_back(std::int16_t(code));
  }
  snapshot.pixelSide = int(in.I64());
  snapshot.pixels.resize(in.Count(8));
  // A negative side is refused before it is cast to an unsigned size. A side of 0 with no pixels
  // passes, as a snapshot without a picture.
  if (snapshot.pixelSide < 0 || snapshot.pixels.size() != std::size_t(snapshot.pixelSide) * std::size_t(snapshot.pixelSide)) {
    throw CheckpointDamage("the first task's picture is not square");
  }
  for (std::uint32_t& p : snapshot.pixels) p = std::uint32_t(in.U64());
  // The palette keeps the size it was constructed with; the stored count has to equal it, because
  // the loop below fills the existing entries in place.
  if (in.Count(8) != snapshot.palette.size()) throw CheckpointDamage("the first task's palette is not a palette");
  for (std::uint32_t& c : snapshot.palette) c = std::uint32_t(in.U64());
  return snapshot;
}

// The mirror of ReadSums: same fields, same order. The first lattice is preceded by a 0 or 1 that
// says whether it follows.
void WriteSums(ByteWriter& out, const RunSums& sums) {
  sums.summary.Save(out);
  out.I64(sums.series.strategies);
  out.I64(sums.series.replicates);
  out.I64s(sums.series.start);
  out.I64s(sums.series.sweep);
  out.F64s(sums.series.sum);
  out.F64s(sums.series.squares);
  out.U64(sums.first ? 1 : 0);
  if (sums.first) WriteSnapshot(out, *sums.first);
  out.I64s(sums.total);
  out.U64(sums.draws);
  out.U64(sums.updates);
  out.I64(sums.latticeThreads);
  out.U64(sums.stops.size());
  for (const auto& [task, sweep] : sums.stops) {
    out.U64(task);
    out.I64(sweep);
  }
}

// RunSums holds references, which is why assigning through a const one changes the run's own
// objects. Apart from the summary, which loads straight into place, everything is read into locals
// and handed over at the end, so damage found midway leaves those other sums as they were.
void ReadSums(ByteReader& in, const RunOptions& options, const RunSums& sums) {
  sums.summary.Load(in);
  DensitySeries series;
  series.strategies = int(in.I64());
  series.replicates = int(in.I64());
  series.start = in.I64s();
  series.sweep = in.I64s();
  series.sum = in.F64s();
  series.squares = in.F64s();
  const std::size_t rows = series.start.size();
  // The sums and squares are flat tables of rows times strategies: 5 rows of 3 strategies need 15
  // entries in each. Clamping the strategies at 0 keeps a negative count from turning into a huge
  // unsigned factor.
  if (series.sweep.size() != rows || series.sum.size() != rows * std::size_t(std::max(series.strategies, 0)) ||
      series.squares.size() != series.sum.size() || series.replicates < 0) {
    throw CheckpointDamage("the chart's sums do not fit together");
  }
  std::shared_ptr<const experiment::LatticeSnapshot> first;
  const std::uint64_t hasFirst = in.U64();
  if (hasFirst > 1) throw CheckpointDamage("the first task's lattice is neither there nor not");
  if (hasFirst == 1) first = std::make_shared<const experiment::LatticeSnapshot>(ReadSnapshot(in, options));
  std::vector<std::int64_t> total = in.I64s();
  // The run's own vector must already have its final size when this is called, since that size is
  // what the stored counts are measured against.
  if (total.size() != sums.total.size()) throw CheckpointDamage("the counts are not of this program");
  const std::uint64_t draws = in.U64(), updates = in.U64();
  const std::int64_t latticeThreads = in.I64();
  std::vector<std::pair<std::size_t, std::int64_t>> stops(in.Count(16));
  for (auto& [task, sweep] : stops) {
    task = std::size_t(in.U64());
    sweep = in.I64();
  }
  sums.series = std::move(series);
  sums.first = std::move(first);
  sums.total = std::move(total);
  sums.draws = draws;
  sums.updates = updates;
  sums.latticeThreads = int(latticeThreads);
  sums.stops = std::move(stops);
}

// A whole file of our own, or the reason it could not be written.
std::string WriteWhole(const std::string& path, std::string_view bytes) {
  std::string error;
  auto file = OutputFile::Open("--checkpoint", path, error);
  if (!file) return error;
  // The steps run in this order and stop at the first that fails, so Commit is reached only with
  // all the bytes written and finished.
  if (!file->Write(bytes) || !file->Finish() || !file->Commit()) return file->Error();
  return {};
}

}  // namespace

// Reads just enough to start a run again: the header, and from the body the folder and the
// arguments. The sums and tasks need the run's options to be checked against, so they wait for
// Restore.
std::optional<SavedRun> SavedRun::Read(const std::string& path, std::string& error) {
  // No checkpoint comes near this without its outputs beside it: the
  // lattices, the sums and the description.
  constexpr std::size_t most = std::size_t(1) << 34;
  const auto bytes = ReadWholeFile(path, most);
  if (!bytes) {
    error = path + ": cannot read it (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  auto file = experiment::CheckpointFileOf(*bytes);
  if (const auto* problem = std::get_if<std::string>(&file)) {
    error = path + ": " + *problem;
    return std::nullopt;
  }
  const experiment::Json& header = std::get<experiment::CheckpointFile>(file).header;
  // Each key is tested with contains before it is looked up, because operator[] on a const Json
  // has no defined result for an absent key. Restore relies on these checks and does not repeat
  // them.
  if (!header.contains("generation") || !header["generation"].is_number_unsigned() ||
      !header.contains("parts") || !header["parts"].is_array() || !header.contains("description_sha256") ||
      !header["description_sha256"].is_string()) {
    error = path + ": damaged: its header lacks the generation, the parts or the description's SHA-256";
    return std::nullopt;
  }
  SavedRun run;
  run.path_ = path;
  // Kept as text and parsed again in Restore, whose std::get counts on this being the dump of a
  // header that has already been accepted.
  run.header_ = header.dump();
  run.body_ = std::string(std::get<experiment::CheckpointFile>(file).body);
  run.generation_ = header["generation"].get<std::uint64_t>();
  try {
    ByteReader in(run.body_);
    run.folder_ = in.Text();
    for (std::size_t n = in.Count(8); n > 0; --n) run.arguments_.push_back(in.Text());
    // Where the arguments end in the body; Restore goes on from this offset. A number, unlike a
    // view into body_, stays valid when the SavedRun is moved.
    run.at_ = in.At();
  } catch (const CheckpointDamage& damage) {
    error = path + ": damaged: " + damage.what();
    return std::nullopt;
  }
  return run;
}

// Returns an empty string on success, otherwise the reason. A failure can come after some sums or
// tasks have been filled in, so after one the caller must not compute on from `sums` or
// `resumption`.
std::string SavedRun::Restore(const RunOptions& options, const std::vector<std::pair<std::string, OutputFile*>>& streamed,
                              RunSums sums, experiment::Resumption& resumption) {
  const experiment::Json header = std::get<experiment::Json>(experiment::ParseJson(header_));
  if (header["description_sha256"] != DescriptionHash(options)) {
    return path_ + ": the run's description has changed since the checkpoint (its SHA-256 differs); "
                   "a checkpoint carries on only the run that wrote it";
  }
  // The parts first, each proved by its length and SHA-256 before any of it
  // is used.
  std::map<std::string, std::string> parts;
  for (const experiment::Json& part : header["parts"]) {
    if (!part.is_object() || !part.contains("kind") || !part["kind"].is_string() || !part.contains("bytes") ||
        !part["bytes"].is_number_unsigned() || !part.contains("sha256") || !part["sha256"].is_string()) {
      return path_ + ": damaged: a part in its header lacks its kind, length or SHA-256";
    }
    const std::string kind = part["kind"].get<std::string>();
    // The parts are looked for beside the path given now, as in run.ckpt.7.records for generation
    // 7, so a checkpoint and its parts can be moved together. PartPath builds the same form when
    // writing.
    const std::string file = path_ + "." + std::to_string(generation_) + "." + kind;
    // The limit is one above the recorded length: for 100 bytes it is 101, which leaves room for a
    // surplus byte to show up in the size comparison below.
    const auto bytes = ReadWholeFile(file, part["bytes"].get<std::uint64_t>() + 1);
    if (!bytes) return file + ": cannot read it (" + std::strerror(errno) + "); the checkpoint needs it beside it";
    if (bytes->size() != part["bytes"].get<std::uint64_t>()) {
      return file + ": " + std::to_string(bytes->size()) + " bytes, where the checkpoint says " +
             std::to_string(part["bytes"].get<std::uint64_t>());
    }
    if (experiment::HexOf(experiment::Sha256Of(*bytes)) != part["sha256"]) return file + ": damaged: its SHA-256 is not the checkpoint's";
    parts[kind] = std::move(*bytes);
  }
  for (const auto& [kind, file] : streamed) {
    if (!parts.count(kind)) return path_ + ": it keeps no " + kind + ", which this run writes";
  }
  if (!parts.count("records")) return path_ + ": damaged: it names no records";
  try {
    ByteReader in(std::string_view(body_).substr(at_));
    {
      // The sums were stored as one text with a length of its own. Reading them through a separate
      // reader keeps a damaged count from running on into the tasks, and shows any bytes left
      // over.
      const std::string ours = in.Text();
      ByteReader sumsIn(ours);
      ReadSums(sumsIn, options, sums);
      if (!sumsIn.AtEnd()) throw CheckpointDamage("its sums hold more than the run's");
    }
    resumption.taken = std::size_t(in.U64());
    if (resumption.taken > options.ShardTaskCount()) throw CheckpointDamage("it has taken more tasks than the run has");
    std::uint64_t recordsAt = 0;
    const std::string& records = parts["records"];
    for (std::size_t n = in.Count(16); n > 0; --n) {
      std::uint64_t length = 0;
      experiment::SavedTask task = experiment::ReadTask(in, options, length);
      // Tasks below `taken` are already in the sums, so one of them here would count twice, as
      // would a repeated index. The length is compared with what remains, because recordsAt +
      // length could overflow while recordsAt never exceeds the size.
      if (task.index < resumption.taken || resumption.tasks.count(task.index) ||
          length > records.size() - recordsAt) {
        throw CheckpointDamage("its tasks do not fit together");
      }
      // The records of all tasks lie end to end in one part, and each task's length cuts out its
      // own. With lengths 60 and 40, the first gets bytes 0 to 59 and the second 60 to 99, and
      // recordsAt ends at 100, the part's size.
      task.records = records.substr(recordsAt, length);
      recordsAt += length;
      resumption.tasks.emplace(task.index, std::move(task));
    }
    if (!in.AtEnd() || recordsAt != records.size()) throw CheckpointDamage("it holds more than a checkpoint");
  } catch (const CheckpointDamage& damage) {
    return path_ + ": damaged: " + damage.what();
  }
  // The outputs are written last, after every check on the checkpoint has passed, so a refused one
  // puts nothing into them.
  for (const auto& [kind, file] : streamed) {
    if (!file->Write(parts[kind])) return file->Error();
  }
  return {};
}

// takenBytes_ is sized from the member streamed_, not from the parameter, which has been moved
// from; streamed_ must therefore be declared before it. Its zeros mean that a Write before the
// first Taken would save none of the outputs' bytes.
RunCheckpoint::RunCheckpoint(const RunOptions& options, std::vector<std::string> arguments, std::string folder,
                             std::vector<std::pair<std::string, OutputFile*>> streamed, RunSums sums,
                             std::uint64_t generation)
    : options_(options),
      arguments_(std::move(arguments)),
      folder_(std::move(folder)),
      streamed_(std::move(streamed)),
      sums_(sums),
      generation_(generation),
      takenBytes_(streamed_.size(), 0),
      last_(std::chrono::steady_clock::now()) {
  // Cleared before the handler is installed; the other way round, a SIGTERM arriving between the
  // two would be wiped out. The flag is one for the whole process, so a second RunCheckpoint would
  // clear it for the first.
  terminated.store(false);
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &previous_);
}

RunCheckpoint::~RunCheckpoint() { sigaction(SIGTERM, &previous_, nullptr); }

// Marks how far each output goes at a moment when it agrees with the sums and the count of taken
// tasks. Write copies up to this mark, so bytes appended later stay out of the checkpoint.
void RunCheckpoint::Taken() {
  for (std::size_t k = 0; k < streamed_.size(); ++k) takenBytes_[k] = streamed_[k].second->Bytes();
}

bool RunCheckpoint::Due(std::int64_t sweepsDone) {
  const auto now = std::chrono::steady_clock::now();
  // A SIGTERM makes it due at once, and at each later call too. Otherwise seconds, if set, take
  // precedence over sweeps: with checkpointSweeps at 1000 and the last one at 3000, the next is
  // due at 4000. A true answer starts a new interval, so the caller has to act on it.
  const bool due = terminated.load() ||
                   (options_.checkpointSeconds > 0
                        ? now - last_ >= std::chrono::duration<double>(options_.checkpointSeconds)
                        : sweepsDone - lastSweeps_ >= options_.checkpointSweeps);
  // The next interval counts from this one, however long its write takes.
  if (due) {
    last_ = now;
    lastSweeps_ = sweepsDone;
  }
  return due;
}

std::string RunCheckpoint::PartPath(std::uint64_t generation, const std::string& kind) const {
  return options_.checkpoint + "." + std::to_string(generation) + "." + kind;
}

// The new generation's parts are written under new names first, then the checkpoint file that
// names them, and the old parts go last. Going from generation 4 to 5, the file still refers to
// the parts of 4 until its own replacement. A failure before that leaves generation_ at 4, and the
// next attempt uses 5 again.
std::string RunCheckpoint::Write(std::size_t taken, const std::vector<experiment::SavedTask>& tasks) {
  const std::uint64_t generation = generation_ + 1;
  experiment::Json parts = experiment::Json::array();
  const auto part = [&](const std::string& kind, OutputFile& file) {
    experiment::Json entry = experiment::Json::object();
    entry["kind"] = kind;
    entry["bytes"] = file.Bytes();
    entry["sha256"] = file.Sha256Hex();
    parts.push_back(std::move(entry));
  };
  for (std::size_t k = 0; k < streamed_.size(); ++k) {
    std::string error;
    auto file = OutputFile::Open("--checkpoint", PartPath(generation, streamed_[k].first), error);
    if (!file) return error;
    // Either side of the copy can fail; the source's error is reported if it has one, otherwise
    // the copy's.
    if (!streamed_[k].second->CopyTo(*file, takenBytes_[k])) {
      return !streamed_[k].second->Error().empty() ? streamed_[k].second->Error() : file->Error();
    }
    if (!file->Finish() || !file->Commit()) return file->Error();
    part(streamed_[k].first, *file);
  }
  {
    std::string error;
    auto file = OutputFile::Open("--checkpoint", PartPath(generation, "records"), error);
    if (!file) return error;
    // Joined without separators, in the order in which WriteTask stores the tasks below; Restore
    // depends on both loops following the same order.
    for (const experiment::SavedTask& task : tasks) file->Write(task.records);
    if (!file->Finish() || !file->Commit()) return file->Error();
    part("records", *file);
  }

  // The order is a contract with the readers: Read takes the folder and the arguments, Restore the
  // sums, `taken` and the tasks.
  std::string bodyBytes;
  ByteWriter body(bodyBytes);
  body.Text(folder_);
  body.U64(arguments_.size());
  for (const std::string& word : arguments_) body.Text(word);
  std::string sumsBytes;
  ByteWriter sums(sumsBytes);
  WriteSums(sums, sums_);
  body.Text(sumsBytes);
  body.U64(taken);
  body.U64(tasks.size());
  for (const experiment::SavedTask& task : tasks) experiment::WriteTask(body, task);

  experiment::Json header = experiment::Json::object();
  header["format"] = experiment::checkpointFormat;
  header["format_version"] = experiment::checkpointVersion;
  header["engine_version"] = experiment::engineVersion;
  header["generation"] = generation;
  header["description"] = experiment::DescriptionValue(*options_.description);
  header["description_sha256"] = DescriptionHash(options_);
  header["taken"] = taken;
  header["parts"] = std::move(parts);
  // dump() without an indent gives a single line and escapes newlines within strings, so the first
  // newline ends the header. The 32 raw bytes of the digest follow the body and cover everything
  // before them.
  std::string bytes = header.dump() + "\n" + bodyBytes;
  const auto digest = experiment::Sha256Of(bytes);
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  if (const std::string failure = WriteWhole(options_.checkpoint, bytes); !failure.empty()) return failure;

  // Only now are the last generation's parts no longer needed.
  generation_ = generation;
  // generation_ must have been advanced by now, since RemoveParts keeps the parts that bear it and
  // unlinks the rest.
  RemoveParts(true);
  return {};
}

// To be called after a Write that succeeded, as the message promises a checkpoint to resume from.
// An empty result means carry on; preempted_ records that the stop came from the signal.
std::string RunCheckpoint::StopAfterWrite() {
  if (!terminated.load()) return {};
  preempted_ = true;
  return "stopped by SIGTERM; the checkpoint " + options_.checkpoint + " carries it on with --resume";
}

// The checkpoint goes before its parts, so a kill in between leaves stray parts and not a
// checkpoint whose parts are gone.
void RunCheckpoint::Remove() {
  unlink(options_.checkpoint.c_str());
  RemoveParts(false);
}

void RunCheckpoint::RemoveParts(bool keepCurrent) {
  // Every FILE.G.KIND beside the checkpoint: a kill can leave those of an
  // older generation (before they went), of a newer one (half made) or a
  // part's temporary.
  const std::size_t slash = options_.checkpoint.rfind('/');
  // For out/run.ckpt the folder is "out/" and the base "run.ckpt."; for a bare run.ckpt the folder
  // is ".", and the slash is added when the path is put together below.
  const std::string folder = slash == std::string::npos ? "." : options_.checkpoint.substr(0, slash + 1);
  const std::string base = options_.checkpoint.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, base.size(), base) != 0) continue;
    const std::size_t digits = base.size(), dot = name.find('.', digits);
    // Between the base and the next dot there must be digits and nothing else: run.ckpt.12.records
    // goes on, run.ckpt.old.records is left alone.
    if (dot == std::string::npos || dot == digits ||
        name.find_first_not_of("0123456789", digits) != dot) {
      continue;
    }
    // A part's temporary (FILE.G.KIND.tmp-XXXXXX), which a kill in its
    // write leaves, is never a part of any generation.
    std::string kind = name.substr(dot + 1);
    const std::size_t temporary = kind.find(".tmp-");
    if (temporary != std::string::npos) kind.resize(temporary);
    // Other files that happen to share the prefix are spared. A new kind of streamed output has to
    // be added here, or its old generations would pile up.
    if (kind != "census" && kind != "table" && kind != "summary" && kind != "records") continue;
    if (temporary == std::string::npos && keepCurrent && name.substr(digits, dot - digits) == std::to_string(generation_)) {
      continue;
    }
    names.push_back(name);
  }
  closedir(listing);
  // Names are gathered first and unlinked after the listing is closed, because POSIX leaves open
  // what readdir returns for entries removed during the scan.
  for (const std::string& name : names) unlink((folder + (slash == std::string::npos ? "/" : "") + name).c_str());
}

// Returns 0 and an empty text if the run may start; otherwise 1 if the checkpoint's path cannot be
// used, or 2 if the choice of files is refused, with the message.
std::pair<int, std::string> CheckpointProblem(const RunOptions& options, const std::vector<OutputFile*>& outputs) {
  for (const OutputFile* file : outputs) {
    if (file->Direct()) {
      return {2, "--checkpoint: " + file->Path() +
                     " is not a file (a pipe, a device or standard output), which a resumed run could not write again"};
    }
  }
  std::string error;
  const auto own = IdentityOf(options.checkpoint, error);
  if (!own) return {1, "--checkpoint: cannot write " + error};
  for (const OutputFile* file : outputs) {
    const auto other = IdentityOf(file->Path(), error);
    // Identities are compared rather than the paths' spelling. An output whose identity cannot be
    // had is passed over here.
    if (other && *other == *own) {
      return {2, "--checkpoint " + options.checkpoint + " and the output " + file->Path() + " name the same file"};
    }
  }
  if (access(options.checkpoint.c_str(), F_OK) == 0) {
    return {2, "--checkpoint: " + options.checkpoint + " is there already: carry that run on with --resume " +
                   options.checkpoint + ", or remove it"};
  }
  return {0, ""};
}

}  // namespace lattice
