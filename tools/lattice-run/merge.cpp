// SPDX-License-Identifier: MIT
#include "tools/lattice-run/merge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "experiment/description_json.hpp"
#include "experiment/results.hpp"
#include "experiment/summarise.hpp"
#include "experiment/run_description.hpp"
#include "experiment/sidecar.hpp"
#include "lattice_version.hpp"
#include "tools/lattice-run/output_file.hpp"
#include "tools/lattice-run/sha256.hpp"

namespace lattice {
namespace {

constexpr int outputError = 1;
constexpr int usageError = 2;


std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t begin = 0;
  for (;;) {
    const auto comma = line.find(',', begin);
    cells.push_back(line.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) return cells;
    begin = comma + 1;
  }
}

std::string Join(const std::vector<std::string>& cells) {
  std::string text;
  for (std::size_t k = 0; k < cells.size(); ++k) text += (k ? "," : "") + cells[k];
  return text;
}

// A whole number from 1 up, as the table writes it.
std::optional<std::size_t> Counted(const std::string& cell) {
  const auto value = experiment::ParseWhole(cell);
  if (!value || *value == 0) return std::nullopt;
  return std::size_t(*value);
}

struct Shard {
  std::string path;
  experiment::RunDescription description;
  std::vector<std::pair<std::size_t, std::int64_t>> stops;  // (task, sweep)
  std::uint64_t bytes = 0;  // as proved by its sidecar
};

std::string CannotRead(const std::string& path, int error) {
  return path + ": cannot read: " + std::strerror(error);
}

// A whole small file (a sidecar) of at most `most` bytes (a longer one is
// read no further, and refused by its parser), or the reason it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t most, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = CannotRead(path, errno);
    return std::nullopt;
  }
  std::string text;
  char piece[1 << 16];
  while (text.size() < most) {
    const ssize_t got = ::read(fd, piece, std::min(sizeof piece, most - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = CannotRead(path, errno);
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(piece, std::size_t(got));
  }
  ::close(fd);
  return text;
}

class OpenShards;

// ShardLines: the lines of one shard, each read on from where the last
// ended. Its file is open only while OpenShards keeps it among the few read
// last, so that any number of shards merge within a bounded number of open
// files; reopened, it must be the very file that was proved.
class ShardLines {
 public:
  ShardLines(OpenShards& pool, std::string path, std::uint64_t bytes)
      : pool_(&pool), path_(std::move(path)), bytes_(bytes) {}
  ~ShardLines() { Close(); }
  enum class Got { line, unended, end, failed };
  // The next line, without its end; `problem` says why when failed.
  Got Next(std::string& line, std::string& problem);
  void Close();
  bool Open() const { return fd_ >= 0; }
  std::uint64_t lastUse = 0;

 private:
  bool Reopen(std::string& problem);
  OpenShards* pool_;
  std::string path_;
  std::uint64_t bytes_;
  int fd_ = -1;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;  // of buffer_'s first byte in the file
  std::string buffer_;
  std::size_t at_ = 0;        // the first byte of buffer_ not yet read
  bool ended_ = false;
};

// Keeps at most `limit` shards open, closing the one read longest ago to
// open another; fewer when the process's own limit is reached first.
class OpenShards {
 public:
  explicit OpenShards(std::size_t limit) : limit_(limit) {}
  void Add(ShardLines* lines) { all_.push_back(lines); }
  // Makes room for one more open file; false when no shard can give one up.
  bool MakeRoom(const ShardLines* opening, bool full) {
    std::size_t open = 0;
    ShardLines* oldest = nullptr;
    for (ShardLines* lines : all_) {
      if (!lines->Open() || lines == opening) continue;
      ++open;
      if (!oldest || lines->lastUse < oldest->lastUse) oldest = lines;
    }
    if (!full && open < limit_) return true;
    if (!oldest) return false;
    oldest->Close();
    return true;
  }
  std::uint64_t Tick() { return ++clock_; }

 private:
  std::size_t limit_;
  std::vector<ShardLines*> all_;
  std::uint64_t clock_ = 0;
};

bool ShardLines::Reopen(std::string& problem) {
  pool_->MakeRoom(this, false);
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) break;
    const int error = errno;
    if ((error == EMFILE || error == ENFILE) && pool_->MakeRoom(this, true)) continue;
    problem = CannotRead(path_, error);
    return false;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    problem = CannotRead(path_, errno);
    Close();
    return false;
  }
  if ((known_ && (st.st_dev != device_ || st.st_ino != inode_)) || std::uint64_t(st.st_size) != bytes_) {
    problem = path_ + ": changed while it was merged (now " + std::to_string(st.st_size) + " bytes, proved " +
              std::to_string(bytes_) + ")";
    Close();
    return false;
  }
  known_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

void ShardLines::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // What was read ahead is read again when the file is next opened.
  offset_ += at_;
  std::string().swap(buffer_);
  at_ = 0;
}

ShardLines::Got ShardLines::Next(std::string& line, std::string& problem) {
  lastUse = pool_->Tick();
  for (;;) {
    const std::size_t end = buffer_.find('\n', at_);
    if (end != std::string::npos) {
      line.assign(buffer_, at_, end - at_);
      at_ = end + 1;
      return Got::line;
    }
    if (ended_) {
      if (at_ == buffer_.size()) return Got::end;
      line.assign(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      return Got::unended;
    }
    if (fd_ < 0 && !Reopen(problem)) return Got::failed;
    buffer_.erase(0, at_);
    offset_ += at_;
    at_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + (std::size_t(1) << 16));
    ssize_t got;
    do {
      got = ::pread(fd_, buffer_.data() + had, buffer_.size() - had, off_t(offset_ + had));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      problem = CannotRead(path_, errno);
      buffer_.resize(had);
      return Got::failed;
    }
    buffer_.resize(had + std::size_t(got));
    if (got == 0) ended_ = true;
  }
}

// Shards kept open at once: far below any usual limit of open files.
constexpr std::size_t openShards = 64;

// Why a merge stops, with its exit status; a status of 0 when it goes on.
struct Failure {
  int status = 0;
  std::string message;
};

struct MergeArguments {
  std::string tablePath, summaryPath;
  std::vector<std::string> paths;  // of the shards
};

Failure ReadArguments(const std::vector<std::string>& arguments, MergeArguments& merge) {
  std::string& summaryPath = merge.summaryPath;
  std::vector<std::string>& paths = merge.paths;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    if (arguments[k] == "--summary") {
      if (++k == arguments.size()) return {usageError, "--summary needs a file name"};
      summaryPath = arguments[k];
    } else {
      paths.push_back(arguments[k]);
    }
  }
  if (paths.size() < 2) {
    return {usageError, "usage: lattice-run merge [--summary FILE] TABLE SHARD_TABLE..."};
  }
  merge.tablePath = paths.front();
  paths.erase(paths.begin());
  return {};
}

// No output may be an input or another output, sidecars included, however
// spelled: merging onto a shard would destroy it.
Failure CheckDistinct(const MergeArguments& merge) {
  struct Named {
    std::string role, path;
    bool output;
  };
  std::vector<Named> named{{"the merged table", merge.tablePath, true},
                           {"the merged table's sidecar", merge.tablePath + ".json", true}};
  if (!merge.summaryPath.empty()) {
    named.push_back({"--summary", merge.summaryPath, true});
    named.push_back({"--summary's sidecar", merge.summaryPath + ".json", true});
  }
  for (const std::string& path : merge.paths) {
    named.push_back({"the shard", path, false});
    named.push_back({"the shard's sidecar", path + ".json", false});
  }
  // A path that cannot be looked at is no other file; its reading or
  // writing says why it fails.
  std::vector<NamedFile> files;
  for (const Named& n : named) {
    std::string error;
    const auto identity = IdentityOf(n.path, error);
    if (!identity && n.output && n.role == "the merged table") return {outputError, "cannot write " + error};
    if (identity) files.push_back({n.role, n.path, *identity, n.output});
  }
  if (const std::string problem = SameFileProblem(files); !problem.empty()) return {usageError, problem};
  return {};
}

// A shard's sidecar: the run it holds part of, its stops, and the proof of
// its file.
Failure ReadSidecar(const std::string& path, Shard& shard, experiment::Json& json) {
  std::string problem;
  const auto text = ReadSmallFile(path + ".json", experiment::largestDescriptionBytes + 1, problem);
  if (!text) return {usageError, problem + " (the sidecar of " + path + ")"};
  auto parsed = experiment::ParseJson(*text);
  if (auto* problem = std::get_if<std::string>(&parsed)) return {usageError, path + ".json: " + *problem};
  json = std::move(std::get<experiment::Json>(parsed));
  const auto textOf = [&](const char* key) {
    return json.contains(key) && json[key].is_string() ? json[key].get<std::string>() : std::string();
  };
  if (!json.is_object() || textOf("format") != experiment::sidecarFormat || !json.contains("run")) {
    return {usageError, path + ".json: not a sidecar of lattice-run (no format or no run)"};
  }
  if (textOf("kind") != "table") return {usageError, path + " is not a --table shard"};
  auto description = experiment::DescriptionOfValue(json["run"], "run");
  if (auto* problem = std::get_if<std::string>(&description)) return {usageError, path + ".json: " + *problem};
  shard.description = std::get<experiment::RunDescription>(description);
  const auto& d = shard.description;
  if (d.taskCount == 0) return {usageError, path + " is not a shard (its run names no --task I/N)"};
  if (d.taskIndex < 1 || d.taskIndex > d.taskCount) {
    return {usageError, path + ".json: its task " + std::to_string(d.taskIndex) + "/" +
                            std::to_string(d.taskCount) + " is not one of N"};
  }
  if (json.contains("stops")) {
    const auto& stops = json["stops"];
    if (!stops.is_array()) return {usageError, path + ".json: stops is not a list"};
    for (const auto& stop : stops) {
      if (!stop.is_array() || stop.size() != 2 || !stop[0].is_number_unsigned() || !stop[1].is_number_integer()) {
        return {usageError, path + ".json: a stop is not [task, sweep]"};
      }
      shard.stops.emplace_back(stop[0].get<std::size_t>(), stop[1].get<std::int64_t>());
    }
  }
  // The sidecar proves its file: the size, the SHA-256 of every byte, the
  // rows. A shard cut short, cut mid-number, edited or reordered is refused.
  if (!json.contains("sha256") || !json["sha256"].is_string() || !json.contains("bytes") ||
      !json["bytes"].is_number_unsigned() || !json.contains("rows") || !json["rows"].is_number_integer()) {
    return {usageError, path + ".json: has no proof of its file (bytes, sha256, rows)"};
  }
  return {};
}

// Reads the shard in pieces: the proof of every shard is checked before any
// is merged, and none need be held whole for it.
Failure ProveShard(const std::string& path, const experiment::Json& json, Shard& shard) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {usageError, CannotRead(path, errno)};
  Sha256 digest;
  std::uint64_t size = 0;
  std::int64_t rows = -1;
  std::vector<char> piece(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return {usageError, CannotRead(path, error)};
    }
    if (got == 0) break;
    digest.Add(piece.data(), std::size_t(got));
    size += std::uint64_t(got);
    rows += std::count(piece.begin(), piece.begin() + got, '\n');
  }
  ::close(fd);
  if (size != json["bytes"].get<std::uint64_t>() || digest.Hex() != json["sha256"].get<std::string>() ||
      rows != json["rows"].get<std::int64_t>()) {
    return {usageError, path + ": is not the file its sidecar describes (" + std::to_string(size) +
                            " bytes and " + std::to_string(rows) + " rows where the sidecar has " +
                            json["bytes"].dump() + " and " + json["rows"].dump() +
                            ", or another SHA-256): cut short, edited or damaged; run the shard again"};
  }
  shard.bytes = size;
  return {};
}

// Every shard's sidecar: the same experiment, each of the N shards once.
Failure ReadShards(const std::vector<std::string>& paths, std::vector<Shard>& shards) {
  for (const std::string& path : paths) {
    Shard shard;
    shard.path = path;
    experiment::Json json;
    if (Failure failure = ReadSidecar(path, shard, json); failure.status) return failure;
    if (Failure failure = ProveShard(path, json, shard); failure.status) return failure;
    const auto& d = shard.description;
    const std::string id = std::to_string(d.taskIndex) + "/" + std::to_string(d.taskCount);
    if (!shards.empty()) {
      const Shard& first = shards.front();
      if (d.taskCount != first.description.taskCount) {
        return {usageError, path + " is shard " + id + ", of another split than " + first.path};
      }
      if (!d.SameExperiment(first.description)) {
        return {usageError, path + " belongs to another experiment than " + first.path +
                                ": their runs differ (lattice-run --run on each sidecar shows both)"};
      }
    }
    for (const Shard& other : shards) {
      if (other.description.taskIndex == d.taskIndex) {
        return {usageError, "shard " + id + " is given twice: " + other.path + " and " + path};
      }
    }
    shards.push_back(std::move(shard));
  }
  const std::int64_t count = shards.front().description.taskCount;
  for (std::int64_t index = 1; index <= count; ++index) {
    if (std::none_of(shards.begin(), shards.end(), [&](const Shard& s) { return s.description.taskIndex == index; })) {
      return {usageError, "shard " + std::to_string(index) + "/" + std::to_string(count) + " is missing"};
    }
  }
  return {};
}

// The merged table's columns, and where in a row its replicate stands.
struct TableLayout {
  const experiment::Plan& plan;
  std::vector<std::string> columns;
  std::size_t replicateColumn;
  std::size_t shards;
};

// One shard read line by line, by column name (a shard whose columns stand
// in another order is put in the table's), its rows in task order as it
// wrote them. Memory holds a line per shard, whatever their size.
struct Reader {
  const Shard* shard = nullptr;
  std::optional<ShardLines> lines;
  std::vector<std::size_t> from;  // table column c is shard column from[c]
  std::size_t number = 1;         // of the line read last
  std::vector<std::string> cells;  // the next row, in the table's order; empty at the end
  std::size_t task = 0;           // the next row's task

  // Reads the header, and where each of the table's columns stands in it.
  std::string Begin(const TableLayout& layout);
  // Reads the next row; returns an empty string or what is wrong.
  std::string Next(const TableLayout& layout);
  std::string Where() const { return shard->path + " line " + std::to_string(number) + ": "; }
};

std::string Reader::Begin(const TableLayout& layout) {
  const std::vector<std::string>& columns = layout.columns;
  std::string line, problem;
  const ShardLines::Got got = lines->Next(line, problem);
  if (got == ShardLines::Got::failed) return problem;
  if (got == ShardLines::Got::end) return shard->path + ": empty, no header";
  if (!line.empty() && line.back() == '\r') {
    return shard->path + ": its lines end in CR LF, which lattice-run never writes "
                         "(an editor or a transfer changed it)";
  }
  const std::vector<std::string> names = Cells(line);
  from.resize(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const auto it = std::find(names.begin(), names.end(), columns[c]);
    if (it == names.end()) return shard->path + ": has no column '" + columns[c] + "'";
    from[c] = std::size_t(it - names.begin());
  }
  if (names.size() != columns.size()) {
    return shard->path + ": has " + std::to_string(names.size()) + " columns, the run's table " +
           std::to_string(columns.size());
  }
  return {};
}

std::string Reader::Next(const TableLayout& layout) {
  const std::vector<std::string>& columns = layout.columns;
  const experiment::Plan& plan = layout.plan;
  std::string line, problem;
  cells.clear();
  switch (lines->Next(line, problem)) {
    case ShardLines::Got::failed:
      return problem;
    case ShardLines::Got::end:
      lines->Close();
      return {};
    case ShardLines::Got::unended:
      ++number;
      return Where() + "the row has no line end: the file is cut short";
    case ShardLines::Got::line:
      ++number;
      break;
  }
  const std::vector<std::string> read = Cells(line);
  if (read.size() != columns.size()) {
    return Where() + std::to_string(read.size()) + " cells, not " + std::to_string(columns.size());
  }
  cells.resize(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) cells[c] = read[from[c]];
  const auto point = Counted(cells[0]);
  const auto replicate = Counted(cells[layout.replicateColumn]);
  if (!point || *point > plan.grid.PointCount() || !replicate || *replicate > std::size_t(plan.replicates)) {
    return Where() + "point " + cells[0] + ", replicate " + cells[layout.replicateColumn] +
           " is not one of this run's";
  }
  task = (*point - 1) * std::size_t(plan.replicates) + (*replicate - 1);
  if (task % layout.shards != std::size_t(shard->description.taskIndex - 1)) {
    return Where() + "a row of another shard's task";
  }
  return {};
}

// The table takes task after task, each from the shard that ran it, and the
// summary a row per point; `summaryText` only when asked for.
Failure MergeTasks(const TableLayout& layout, std::vector<Reader>& readers,
                   const std::vector<std::pair<std::size_t, std::int64_t>>& allStops, const std::string& header,
                   OutputFile& table, std::string* summaryText) {
  const experiment::Plan& plan = layout.plan;
  const std::size_t count = layout.shards;
  const std::size_t replicateColumn = layout.replicateColumn;
  const std::size_t tasks = plan.TaskCount();
  experiment::RowCheck check(plan);
  experiment::RunOrderSummary summary(plan, summaryText != nullptr);
  std::string piece = header;
  std::size_t nextStop = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    Reader& reader = readers[task % count];
    const std::string shardName = std::to_string(task % count + 1) + "/" + std::to_string(count);
    if (reader.cells.empty() || reader.task > task) {
      return {usageError, "task " + std::to_string(task + 1) + " has no rows in shard " + shardName};
    }
    if (reader.task < task) {
      return {usageError, reader.Where() + "a row of task " + std::to_string(reader.task + 1) +
                              " where the rows of task " + std::to_string(task + 1) +
                              " belong: the shard's rows are out of order"};
    }
    const std::size_t point = task / std::size_t(plan.replicates);
    check.Task(point, int(task % std::size_t(plan.replicates)));
    while (!reader.cells.empty() && reader.task == task) {
      const std::vector<std::string>& cells = reader.cells;
      const std::size_t at = replicateColumn + 2;
      const auto rowStart = experiment::ParseWhole(cells[at]);
      const auto rowSweep = experiment::ParseWhole(cells[at + 1]);
      if (!rowStart || !rowSweep || !summary.Next(*rowStart, *rowSweep)) {
        return {usageError, reader.Where() + "start " + cells[at] + ", sweep " + cells[at + 1] +
                                " is not the next recorded sweep of task " + std::to_string(task + 1)};
      }
      const std::int64_t start = *rowStart, sweep = *rowSweep;
      if (const std::string problem = check.Problem(cells, start, sweep); !problem.empty()) {
        return {usageError, reader.Where() + problem};
      }
      piece += Join(cells);
      piece += '\n';
      if (piece.size() > (std::size_t(1) << 20)) {
        if (!table.Write(piece)) return {outputError, table.Error()};
        piece.clear();
      }
      // The summary, by the same code as an unsharded run, from the same
      // doubles.
      summary.Add(check.Quantities());
      if (const std::string problem = reader.Next(layout); !problem.empty()) return {usageError, problem};
    }
    std::vector<std::int64_t> stops;
    for (; nextStop < allStops.size() && allStops[nextStop].first == task; ++nextStop) {
      stops.push_back(allStops[nextStop].second);
    }
    if (!summary.EndTask(stops)) {
      return {usageError, "task " + std::to_string(task + 1) + " in shard " + shardName + " ends at start " +
                              std::to_string(summary.Order().Start()) + ", sweep " +
                              std::to_string(summary.Order().Sweep()) +
                              ", before its last recorded sweep: rows are missing"};
    }
  }
  for (Reader& reader : readers) {
    if (!reader.cells.empty()) {
      return {usageError, reader.Where() + "a row of task " + std::to_string(reader.task + 1) +
                              " after the rows of its shard's last task: the shard's rows are out of order"};
    }
  }
  if (!table.Write(piece)) return {outputError, table.Error()};
  if (summaryText) *summaryText = summary.Text();
  return {};
}

// Each output with a sidecar of the whole run, and then all in place or none:
// the table with its sidecar and the summary with its own.
Failure CommitMerged(const std::vector<std::string>& arguments, const MergeArguments& merge,
                     const experiment::Plan& plan, const std::vector<std::pair<std::size_t, std::int64_t>>& allStops,
                     std::unique_ptr<OutputFile> table, std::unique_ptr<OutputFile> summaryFile) {
  std::string error;
  std::vector<std::unique_ptr<OutputFile>> files;
  for (auto [option, path, file, kind] :
       {std::tuple{"TABLE", &merge.tablePath, &table, "table"},
        std::tuple{"--summary", &merge.summaryPath, &summaryFile, "summary"}}) {
    if (!*file) continue;
    const bool direct = (*file)->Direct();
    files.push_back(std::move(*file));
    if (direct) continue;
    auto sidecar = OutputFile::Open(std::string(option) + " sidecar", *path + ".json", error);
    if (!sidecar) return {outputError, error};
    experiment::SidecarInfo info;
    info.file = *path;
    info.kind = kind;
    info.plan = &plan;
    info.commandLine = {"lattice-run", "merge"};
    info.commandLine.insert(info.commandLine.end(), arguments.begin(), arguments.end());
    info.version = build::version;
    info.commit = build::commit;
    info.compiler = build::compiler;
    info.flags = build::flags;
    info.stops = allStops;
    OutputFile& described = *files.back();
    info.bytes = described.Bytes();
    info.sha256 = described.Sha256Hex();
    info.rows = std::int64_t(described.Lines()) - 1;
    sidecar->Write(experiment::SidecarJson(info));
    files.push_back(std::move(sidecar));
  }
  for (auto& file : files) {
    if (!file->Finish()) return {outputError, file->Error()};
  }
  std::vector<std::vector<OutputFile*>> groups;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k]->Direct()) {
      groups.push_back({files[k].get()});
    } else {
      groups.push_back({files[k].get(), files[k + 1].get()});
      ++k;
    }
  }
  if (const std::string failure = CommitTogether(groups); !failure.empty()) return {outputError, failure};
  return {};
}

// Every step of a merge, the first failure ending it.
Failure Merge(const std::vector<std::string>& arguments, std::ostream& out) {
  MergeArguments merge;
  if (Failure failure = ReadArguments(arguments, merge); failure.status) return failure;
  if (Failure failure = CheckDistinct(merge); failure.status) return failure;
  std::vector<Shard> shards;
  if (Failure failure = ReadShards(merge.paths, shards); failure.status) return failure;
  const std::int64_t count = shards.front().description.taskCount;

  // The experiment itself: the shards' run, whole.
  experiment::RunDescription whole = shards.front().description;
  whole.taskIndex = whole.taskCount = 0;
  experiment::Validated validated = experiment::Validate(whole);
  if (!validated.plan) {
    return {usageError, shards.front().path + ".json: its run is not valid: " + experiment::JsonMessage(validated.problem)};
  }
  const experiment::Plan& plan = *validated.plan;
  const std::string header = experiment::TableHeader(plan);
  const std::size_t parameterColumns = plan.grid.ColumnNames().size();
  const TableLayout layout{plan, Cells(header.substr(0, header.size() - 1)), 1 + parameterColumns,
                           std::size_t(count)};

  // The outputs, staged: written as the shards are read, whole or not at
  // all like every output of lattice-run.
  std::string error;
  auto table = OutputFile::Open("TABLE", merge.tablePath, error);
  if (!table) return {outputError, error};
  std::unique_ptr<OutputFile> summaryFile;
  if (!merge.summaryPath.empty()) {
    summaryFile = OutputFile::Open("--summary", merge.summaryPath, error);
    if (!summaryFile) return {outputError, error};
  }

  // The stops of every task, in task order, for the summary.
  std::vector<std::pair<std::size_t, std::int64_t>> allStops;
  for (const Shard& shard : shards) allStops.insert(allStops.end(), shard.stops.begin(), shard.stops.end());
  std::stable_sort(allStops.begin(), allStops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  OpenShards open(openShards);
  std::vector<Reader> readers(static_cast<std::size_t>(count));
  for (const Shard& shard : shards) {
    Reader& reader = readers[std::size_t(shard.description.taskIndex - 1)];
    reader.shard = &shard;
    reader.lines.emplace(open, shard.path, shard.bytes);
    open.Add(&*reader.lines);
    if (const std::string problem = reader.Begin(layout); !problem.empty()) return {usageError, problem};
  }
  for (Reader& reader : readers) {
    if (const std::string problem = reader.Next(layout); !problem.empty()) return {usageError, problem};
  }
  std::string summaryText;
  if (Failure failure = MergeTasks(layout, readers, allStops, header, *table, summaryFile ? &summaryText : nullptr);
      failure.status) {
    return failure;
  }
  if (summaryFile) summaryFile->Write(summaryText);
  if (Failure failure = CommitMerged(arguments, merge, plan, allStops, std::move(table), std::move(summaryFile));
      failure.status) {
    return failure;
  }
  const std::size_t tasks = plan.TaskCount();
  out << "merged " << shards.size() << (shards.size() == 1 ? " shard, " : " shards, ") << tasks
      << (tasks == 1 ? " task into " : " tasks into ") << merge.tablePath
      << (merge.summaryPath.empty() ? "" : " and " + merge.summaryPath) << "\n";
  return {};
}

}  // namespace

int MergeMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (const Failure failure = Merge(arguments, out); failure.status) {
    err << "lattice-run merge: " << failure.message << "\n";
    return failure.status;
  }
  out.flush();
  return out ? 0 : outputError;
}

}  // namespace lattice
