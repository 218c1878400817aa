#include "tools/lattice-run/merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "experiment/description_json.hpp"
#include "experiment/results.hpp"
#include "experiment/run_description.hpp"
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
};

}  // namespace

int MergeMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const auto fail = [&](int status, const std::string& message) {
    err << "lattice-run merge: " << message << "\n";
    return status;
  };
  std::string summaryPath;
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    if (arguments[k] == "--summary") {
      if (++k == arguments.size()) return fail(usageError, "--summary needs a file name");
      summaryPath = arguments[k];
    } else {
      paths.push_back(arguments[k]);
    }
  }
  if (paths.size() < 2) {
    return fail(usageError, "usage: lattice-run merge [--summary FILE] TABLE SHARD_TABLE...");
  }
  const std::string tablePath = paths.front();
  paths.erase(paths.begin());

  // No output may be an input or another output, sidecars included, however
  // spelled: merging onto a shard would destroy it.
  {
    struct Named {
      std::string role, path;
      bool output;
    };
    std::vector<Named> named{{"the merged table", tablePath, true}, {"the merged table's sidecar", tablePath + ".json", true}};
    if (!summaryPath.empty()) {
      named.push_back({"--summary", summaryPath, true});
      named.push_back({"--summary's sidecar", summaryPath + ".json", true});
    }
    for (const std::string& path : paths) {
      named.push_back({"the shard", path, false});
      named.push_back({"the shard's sidecar", path + ".json", false});
    }
    std::vector<std::optional<FileIdentity>> identities;
    for (const Named& n : named) {
      std::string error;
      identities.push_back(IdentityOf(n.path, error));
      if (!identities.back() && n.output && n.role == "the merged table") {
        return fail(outputError, "cannot write " + error);
      }
    }
    for (std::size_t a = 0; a < named.size(); ++a) {
      if (!named[a].output || !identities[a] || identities[a]->characterDevice) continue;
      for (std::size_t b = 0; b < named.size(); ++b) {
        if (a == b || !identities[b] || !(*identities[a] == *identities[b])) continue;
        return fail(usageError, named[a].role + " " + named[a].path + " and " + named[b].role + " " + named[b].path +
                                    " name the same file");
      }
    }
  }

  // Every shard's sidecar: the same experiment, each of the N shards once.
  std::vector<Shard> shards;
  for (const std::string& path : paths) {
    Shard shard;
    shard.path = path;
    const auto text = ReadWholeFile(path + ".json", experiment::largestDescriptionBytes + 1);
    if (!text) return fail(usageError, path + ".json: cannot read the sidecar of " + path);
    auto parsed = experiment::ParseJson(*text);
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail(usageError, path + ".json: " + *problem);
    experiment::Json& json = std::get<experiment::Json>(parsed);
    const auto textOf = [&](const char* key) {
      return json.contains(key) && json[key].is_string() ? json[key].get<std::string>() : std::string();
    };
    if (!json.is_object() || textOf("format") != experiment::sidecarFormat || !json.contains("run")) {
      return fail(usageError, path + ".json: not a sidecar of lattice-run (no format or no run)");
    }
    if (textOf("kind") != "table") return fail(usageError, path + " is not a --table shard");
    auto description = experiment::DescriptionOfValue(json["run"], "run");
    if (auto* problem = std::get_if<std::string>(&description)) return fail(usageError, path + ".json: " + *problem);
    shard.description = std::get<experiment::RunDescription>(description);
    const auto& d = shard.description;
    if (d.taskCount == 0) return fail(usageError, path + " is not a shard (its run names no --task I/N)");
    if (d.taskIndex < 1 || d.taskIndex > d.taskCount) {
      return fail(usageError, path + ".json: its task " + std::to_string(d.taskIndex) + "/" +
                                  std::to_string(d.taskCount) + " is not one of N");
    }
    if (json.contains("stops")) {
      const auto& stops = json["stops"];
      if (!stops.is_array()) return fail(usageError, path + ".json: stops is not a list");
      for (const auto& stop : stops) {
        if (!stop.is_array() || stop.size() != 2 || !stop[0].is_number_unsigned() || !stop[1].is_number_integer()) {
          return fail(usageError, path + ".json: a stop is not [task, sweep]");
        }
        shard.stops.emplace_back(stop[0].get<std::size_t>(), stop[1].get<std::int64_t>());
      }
    }
    // The sidecar proves its file: the size, the SHA-256 of every byte, the
    // rows. A shard cut short, cut mid-number, edited or reordered is refused.
    if (!json.contains("sha256") || !json["sha256"].is_string() || !json.contains("bytes") ||
        !json["bytes"].is_number_unsigned() || !json.contains("rows") || !json["rows"].is_number_integer()) {
      return fail(usageError, path + ".json: has no proof of its file (bytes, sha256, rows)");
    }
    {
      // Read in pieces: the proof of every shard is checked before any is
      // merged, and none need be held whole for it.
      std::ifstream file(path, std::ios::binary);
      if (!file) return fail(usageError, path + ": cannot read");
      Sha256 digest;
      std::uint64_t size = 0;
      std::int64_t rows = -1;
      std::vector<char> piece(1 << 20);
      while (file.read(piece.data(), std::streamsize(piece.size())) || file.gcount() > 0) {
        const auto got = std::size_t(file.gcount());
        digest.Add(piece.data(), got);
        size += got;
        rows += std::count(piece.begin(), piece.begin() + std::ptrdiff_t(got), '\n');
      }
      if (file.bad()) return fail(outputError, path + ": cannot read");
      if (size != json["bytes"].get<std::uint64_t>() || digest.Hex() != json["sha256"].get<std::string>() ||
          rows != json["rows"].get<std::int64_t>()) {
        return fail(usageError, path + ": is not the file its sidecar describes (" + std::to_string(size) +
                                    " bytes and " + std::to_string(rows) + " rows where the sidecar has " +
                                    json["bytes"].dump() + " and " + json["rows"].dump() +
                                    ", or another SHA-256): cut short, edited or damaged; run the shard again");
      }
    }
    const std::string id = std::to_string(d.taskIndex) + "/" + std::to_string(d.taskCount);
    if (!shards.empty()) {
      const Shard& first = shards.front();
      if (d.taskCount != first.description.taskCount) {
        return fail(usageError, path + " is shard " + id + ", of another split than " + first.path);
      }
      if (!d.SameExperiment(first.description)) {
        return fail(usageError, path + " belongs to another experiment than " + first.path +
                                    ": their runs differ (lattice-run --run on each sidecar shows both)");
      }
    }
    for (const Shard& other : shards) {
      if (other.description.taskIndex == d.taskIndex) {
        return fail(usageError, "shard " + id + " is given twice: " + other.path + " and " + path);
      }
    }
    shards.push_back(std::move(shard));
  }
  const std::int64_t count = shards.front().description.taskCount;
  for (std::int64_t index = 1; index <= count; ++index) {
    if (std::none_of(shards.begin(), shards.end(), [&](const Shard& s) { return s.description.taskIndex == index; })) {
      return fail(usageError, "shard " + std::to_string(index) + "/" + std::to_string(count) + " is missing");
    }
  }

  // The experiment itself: the shards' run, whole.
  experiment::RunDescription whole = shards.front().description;
  whole.taskIndex = whole.taskCount = 0;
  experiment::Validated validated = experiment::Validate(whole, experiment::Spelling::json);
  if (!validated.plan) return fail(usageError, shards.front().path + ".json: its run is not valid: " + validated.error);
  const experiment::Plan& plan = *validated.plan;
  const std::string header = experiment::TableHeader(plan);
  const std::vector<std::string> columns = Cells(header.substr(0, header.size() - 1));
  const std::size_t parameterColumns = plan.grid.ColumnNames().size();
  const std::size_t replicateColumn = 1 + parameterColumns;

  // The outputs, staged: written as the shards are read, whole or not at
  // all like every output of lattice-run.
  std::string error;
  auto table = OutputFile::Open("TABLE", tablePath, error);
  if (!table) return fail(outputError, error);
  std::unique_ptr<OutputFile> summaryFile;
  if (!summaryPath.empty()) {
    summaryFile = OutputFile::Open("--summary", summaryPath, error);
    if (!summaryFile) return fail(outputError, error);
  }

  // The stops of every task, in task order, for the summary.
  std::vector<std::pair<std::size_t, std::int64_t>> allStops;
  for (const Shard& shard : shards) allStops.insert(allStops.end(), shard.stops.begin(), shard.stops.end());
  std::stable_sort(allStops.begin(), allStops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Each shard read line by line, by column name (a shard whose columns
  // stand in another order is put in the table's), its rows in task order
  // as it wrote them; the table takes task after task, each from the shard
  // that ran it. Memory holds a line per shard, whatever their size.
  struct Reader {
    const Shard* shard = nullptr;
    std::ifstream in;
    std::vector<std::size_t> from;  // table column c is shard column from[c]
    std::size_t number = 1;         // of the line read last
    std::vector<std::string> cells;  // the next row, in the table's order; empty at the end
    std::size_t task = 0;           // the next row's task
  };
  std::vector<Reader> readers(static_cast<std::size_t>(count));
  for (const Shard& shard : shards) {
    Reader& reader = readers[std::size_t(shard.description.taskIndex - 1)];
    reader.shard = &shard;
    reader.in.open(shard.path, std::ios::binary);
    std::string line;
    if (!reader.in) return fail(usageError, shard.path + ": cannot read");
    if (!std::getline(reader.in, line)) return fail(usageError, shard.path + ": empty, no header");
    if (!line.empty() && line.back() == '\r') {
      return fail(usageError, shard.path + ": its lines end in CR LF, which lattice-run never writes "
                                           "(an editor or a transfer changed it)");
    }
    const std::vector<std::string> names = Cells(line);
    reader.from.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto it = std::find(names.begin(), names.end(), columns[c]);
      if (it == names.end()) return fail(usageError, shard.path + ": has no column '" + columns[c] + "'");
      reader.from[c] = std::size_t(it - names.begin());
    }
    if (names.size() != columns.size()) {
      return fail(usageError, shard.path + ": has " + std::to_string(names.size()) + " columns, the run's table " +
                                  std::to_string(columns.size()));
    }
  }
  const auto where = [](const Reader& reader) { return reader.shard->path + " line " + std::to_string(reader.number) + ": "; };
  // Reads the reader's next row; returns an empty string or what is wrong.
  const auto next = [&](Reader& reader) -> std::string {
    std::string line;
    reader.cells.clear();
    if (!std::getline(reader.in, line)) return reader.in.bad() ? reader.shard->path + ": cannot read" : "";
    ++reader.number;
    if (reader.in.eof()) return where(reader) + "the row has no line end: the file is cut short";
    const std::vector<std::string> read = Cells(line);
    if (read.size() != columns.size()) {
      return where(reader) + std::to_string(read.size()) + " cells, not " + std::to_string(columns.size());
    }
    reader.cells.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) reader.cells[c] = read[reader.from[c]];
    const auto point = Counted(reader.cells[0]);
    const auto replicate = Counted(reader.cells[replicateColumn]);
    if (!point || *point > plan.grid.PointCount() || !replicate || *replicate > std::size_t(plan.replicates)) {
      return where(reader) + "point " + reader.cells[0] + ", replicate " + reader.cells[replicateColumn] +
             " is not one of this run's";
    }
    reader.task = (*point - 1) * std::size_t(plan.replicates) + (*replicate - 1);
    if (reader.task % std::size_t(count) != std::size_t(reader.shard->description.taskIndex - 1)) {
      return where(reader) + "a row of another shard's task";
    }
    return {};
  };
  for (Reader& reader : readers) {
    if (const std::string problem = next(reader); !problem.empty()) return fail(usageError, problem);
  }

  const std::size_t tasks = plan.TaskCount();
  const ProgramEntry& program = *plan.program;
  const std::size_t quantities = experiment::QuantityNames(program).size();
  experiment::Summary summary(plan);
  std::string summaryText = summary.Header();
  std::string piece = header;
  std::size_t nextStop = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    Reader& reader = readers[task % std::size_t(count)];
    const std::string shardName = std::to_string(task % std::size_t(count) + 1) + "/" + std::to_string(count);
    if (reader.cells.empty() || reader.task > task) {
      return fail(usageError, "task " + std::to_string(task + 1) + " has no rows in shard " + shardName);
    }
    if (reader.task < task) {
      return fail(usageError, where(reader) + "a row of task " + std::to_string(reader.task + 1) +
                                  " where the rows of task " + std::to_string(task + 1) +
                                  " belong: the shard's rows are out of order");
    }
    const std::size_t point = task / std::size_t(plan.replicates);
    experiment::ReplicateAverages averages(plan, point);
    std::vector<double> values(quantities);
    experiment::RecordOrder order(plan);
    while (!reader.cells.empty() && reader.task == task) {
      const std::vector<std::string>& cells = reader.cells;
      const std::size_t at = replicateColumn + 2;
      const auto rowStart = experiment::ParseWhole(cells[at]);
      const auto rowSweep = experiment::ParseWhole(cells[at + 1]);
      if (!rowStart || !rowSweep || !order.Next(*rowStart, *rowSweep)) {
        return fail(usageError, where(reader) + "start " + cells[at] + ", sweep " + cells[at + 1] +
                                    " is not the next recorded sweep of task " + std::to_string(task + 1));
      }
      const std::int64_t start = *rowStart, sweep = *rowSweep;
      piece += Join(cells);
      piece += '\n';
      if (piece.size() > (std::size_t(1) << 20)) {
        if (!table->Write(piece)) return fail(outputError, table->Error());
        piece.clear();
      }
      if (summaryFile) {
        // The summary, by the same code as an unsharded run, from the same
        // doubles.
        for (std::size_t q = 0; q < quantities; ++q) {
          const std::string& cell = cells[at + 2 + q];
          char* end = nullptr;
          values[q] = std::strtod(cell.c_str(), &end);
          if (cell.empty() || *end != '\0') return fail(usageError, where(reader) + "'" + cell + "' is not a number");
        }
        averages.Add(start, sweep, plan.MomentsBy(start, sweep), values);
      }
      if (const std::string problem = next(reader); !problem.empty()) return fail(usageError, problem);
    }
    if (!order.Complete()) {
      return fail(usageError, "task " + std::to_string(task + 1) + " in shard " + shardName + " ends at start " +
                                  std::to_string(order.Start()) + ", sweep " + std::to_string(order.Sweep()) +
                                  ", before its last recorded sweep: rows are missing");
    }
    if (summaryFile) {
      std::vector<std::int64_t> stops;
      for (; nextStop < allStops.size() && allStops[nextStop].first == task; ++nextStop) {
        stops.push_back(allStops[nextStop].second);
      }
      summaryText += summary.Add(point, averages, stops);
    }
  }
  for (Reader& reader : readers) {
    if (!reader.cells.empty()) {
      return fail(usageError, where(reader) + "a row of task " + std::to_string(reader.task + 1) +
                                  " after the rows of its shard's last task: the shard's rows are out of order");
    }
  }
  if (!table->Write(piece)) return fail(outputError, table->Error());
  if (summaryFile) summaryFile->Write(summaryText);

  // Each output with a sidecar of the whole run.
  std::vector<std::unique_ptr<OutputFile>> files;
  for (auto [option, path, file, kind] :
       {std::tuple{"TABLE", &tablePath, &table, "table"},
        std::tuple{"--summary", static_cast<const std::string*>(&summaryPath), &summaryFile, "summary"}}) {
    if (!*file) continue;
    const bool direct = (*file)->Direct();
    files.push_back(std::move(*file));
    if (direct) continue;
    auto sidecar = OutputFile::Open(std::string(option) + " sidecar", *path + ".json", error);
    if (!sidecar) return fail(outputError, error);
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
    if (!file->Finish()) return fail(outputError, file->Error());
  }
  for (auto& file : files) {
    if (!file->Commit()) return fail(outputError, file->Error());
  }
  out << "merged " << shards.size() << (shards.size() == 1 ? " shard, " : " shards, ") << tasks
      << (tasks == 1 ? " task into " : " tasks into ") << tablePath
      << (summaryPath.empty() ? "" : " and " + summaryPath) << "\n";
  out.flush();
  return out ? 0 : outputError;
}

}  // namespace lattice
