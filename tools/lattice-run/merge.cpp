#include "tools/lattice-run/merge.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "experiment/results.hpp"
#include "lattice_version.hpp"
#include "tools/lattice-run/output_file.hpp"
#include "tools/lattice-run/run_options.hpp"

namespace lattice {
namespace {

constexpr int outputError = 1;
constexpr int usageError = 2;

// The sidecar fields that say which experiment a shard belongs to.
const char* const experimentFields[] = {"program", "parameters", "L",      "points",  "seeds",  "replicates",
                                        "sweeps",  "starts",     "record_every", "burn_in", "until", "version",
                                        "commit"};

// A whole file, its path taken byte for byte.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

// A sidecar as its lines "key": value, in the form lattice-run writes.
std::map<std::string, std::string> SidecarFields(const std::string& json) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('"');
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos || line.compare(close + 1, 2, ": ") != 0) continue;
    std::string value = line.substr(close + 3);
    if (!value.empty() && value.back() == ',') value.pop_back();
    fields[line.substr(open + 1, close - open - 1)] = value;
  }
  return fields;
}

// The strings of a JSON array of strings, as lattice-run writes them.
std::vector<std::string> StringsOf(const std::string& array) {
  std::vector<std::string> strings;
  for (std::size_t at = 0; (at = array.find('"', at)) != std::string::npos;) {
    std::string text;
    for (++at; at < array.size() && array[at] != '"'; ++at) {
      if (array[at] != '\\') {
        text += array[at];
      } else if (array[++at] == 'u') {
        text += char(std::strtol(array.substr(at + 1, 4).c_str(), nullptr, 16));
        at += 4;
      } else {
        text += array[at];
      }
    }
    strings.push_back(text);
    ++at;
  }
  return strings;
}

std::string Unquoted(const std::string& value) {
  return value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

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

struct Shard {
  std::string path;
  std::size_t index = 0, count = 0;
  std::map<std::string, std::string> fields;
  std::string table;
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

  // Every shard's sidecar: the same experiment, each of the N shards once.
  std::vector<Shard> shards;
  for (const std::string& path : paths) {
    Shard shard;
    shard.path = path;
    const auto json = ReadFile(path + ".json");
    if (!json) return fail(outputError, path + ".json: cannot read the sidecar of " + path);
    shard.fields = SidecarFields(*json);
    const std::string id = Unquoted(shard.fields["shard"]);
    const auto slash = id.find('/');
    if (id.empty() || slash == std::string::npos) {
      return fail(usageError, path + " is not a shard (its sidecar names no --task I/N)");
    }
    shard.index = std::size_t(std::stoul(id.substr(0, slash)));
    shard.count = std::size_t(std::stoul(id.substr(slash + 1)));
    if (Unquoted(shard.fields["kind"]) != "table") return fail(usageError, path + " is not a --table shard");
    if (!shards.empty()) {
      const Shard& first = shards.front();
      for (const char* field : experimentFields) {
        if (shard.fields[field] != first.fields.at(field)) {
          return fail(usageError, path + " belongs to another experiment than " + first.path + ": its " + field +
                                      " is " + shard.fields[field] + ", not " + first.fields.at(field));
        }
      }
      if (shard.count != first.count) {
        return fail(usageError, path + " is shard " + id + ", of another split than " + first.path);
      }
    }
    for (const Shard& other : shards) {
      if (other.index == shard.index) {
        return fail(usageError, "shard " + id + " is given twice: " + other.path + " and " + path);
      }
    }
    const auto table = ReadFile(path);
    if (!table) return fail(outputError, path + ": cannot read");
    shard.table = *table;
    shards.push_back(std::move(shard));
  }
  const std::size_t count = shards.front().count;
  for (std::size_t index = 1; index <= count; ++index) {
    if (std::none_of(shards.begin(), shards.end(), [&](const Shard& s) { return s.index == index; })) {
      return fail(usageError, "shard " + std::to_string(index) + "/" + std::to_string(count) + " is missing");
    }
  }

  // The experiment itself, from the first shard's command line.
  std::vector<std::string> command = StringsOf(shards.front().fields["command_line"]);
  if (command.empty()) return fail(usageError, shards.front().path + ".json has no command line");
  command.erase(command.begin());
  std::ostringstream ignored;
  ParsedOptions parsed = ParseRunOptions(command, ignored, ignored);
  if (!parsed.options) return fail(usageError, shards.front().path + ".json: its command line does not parse");
  RunOptions plan = *parsed.options;
  plan.shardIndex = 0;
  plan.shardCount = 1;
  const std::string header = experiment::TableHeader(plan);
  const std::size_t parameterColumns = plan.grid.ColumnNames().size();

  // Rows by task, each task from the shard that ran it.
  const std::size_t tasks = plan.TaskCount();
  std::vector<std::string> rowsOf(tasks);
  for (const Shard& shard : shards) {
    if (shard.table.rfind(header, 0) != 0) return fail(usageError, shard.path + ": not the table of this experiment");
    std::istringstream lines(shard.table.substr(header.size()));
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> cells = Cells(line);
      if (cells.size() < parameterColumns + 5) return fail(usageError, shard.path + ": a row is cut short");
      const std::size_t task = (std::stoul(cells[0]) - 1) * std::size_t(plan.replicates) +
                               (std::stoul(cells[1 + parameterColumns]) - 1);
      if (task >= tasks || task % count != shard.index - 1) {
        return fail(usageError, shard.path + ": holds a row of another shard's task");
      }
      rowsOf[task] += line + "\n";
    }
  }
  std::string table = header;
  for (std::size_t task = 0; task < tasks; ++task) {
    if (rowsOf[task].empty()) {
      return fail(usageError, "task " + std::to_string(task + 1) + " has no rows in shard " +
                                  std::to_string(task % count + 1) + "/" + std::to_string(count));
    }
    table += rowsOf[task];
  }

  // The summary, by the same code as an unsharded run, from the same doubles.
  std::string summaryText;
  if (!summaryPath.empty()) {
    std::multimap<std::size_t, std::int64_t> stops;
    for (const Shard& shard : shards) {
      const auto field = shard.fields.find("stops");
      if (field == shard.fields.end()) continue;
      const std::string& list = field->second;
      std::vector<std::int64_t> numbers;
      for (std::size_t at = 0; at < list.size();) {
        if (list[at] >= '0' && list[at] <= '9') {
          std::size_t end = at;
          numbers.push_back(std::stoll(list.substr(at), &end));
          at += end;
        } else {
          ++at;
        }
      }
      for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) stops.emplace(std::size_t(numbers[k]), numbers[k + 1]);
    }
    experiment::Summary summary(plan);
    summaryText = summary.Header();
    const int strategies = plan.program->strategyCount;
    for (std::size_t task = 0; task < tasks; ++task) {
      experiment::TaskOutcome outcome;
      outcome.point = task / std::size_t(plan.replicates);
      outcome.replicate = int(task % std::size_t(plan.replicates));
      std::istringstream lines(rowsOf[task]);
      for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> cells = Cells(line);
        experiment::Record record;
        record.start = std::stoll(cells[3 + parameterColumns]);
        record.sweep = std::stoll(cells[4 + parameterColumns]);
        std::size_t at = 5 + parameterColumns;
        for (int s = 0; s < strategies; ++s) record.observation.densities.push_back(std::strtod(cells[at++].c_str(), nullptr));
        record.observation.interface = std::strtod(cells[at++].c_str(), nullptr);
        record.observation.payoff = std::strtod(cells[at++].c_str(), nullptr);
        if (plan.program->checkerboard) record.observation.checkerboard = std::strtod(cells[at].c_str(), nullptr);
        outcome.observations.push_back(std::move(record));
      }
      const auto [begin, end] = stops.equal_range(task);
      for (auto it = begin; it != end; ++it) outcome.stops.push_back(it->second);
      summaryText += summary.Add(outcome);
    }
  }

  // Written whole or not at all, like every output of lattice-run.
  std::vector<std::unique_ptr<OutputFile>> files;
  const std::string* const constTablePath = &tablePath;
  for (const auto& [option, path, text] : {std::tuple{"merge", constTablePath, &table},
                                           std::tuple{"--summary", static_cast<const std::string*>(&summaryPath), &summaryText}}) {
    if (path->empty()) continue;
    std::string error;
    auto file = OutputFile::Open(option, *path, error);
    if (!file) return fail(outputError, error);
    file->Write(*text);
    files.push_back(std::move(file));
  }
  for (auto& file : files) {
    if (!file->Finish()) return fail(outputError, file->Error());
  }
  for (auto& file : files) {
    if (!file->Commit()) return fail(outputError, file->Error());
  }
  out << "merged " << shards.size() << " shards, " << tasks << " tasks into " << tablePath
      << (summaryPath.empty() ? "" : " and " + summaryPath) << "\n";
  out.flush();
  return out ? 0 : outputError;
}

}  // namespace lattice
