// SPDX-License-Identifier: MIT
#include "tools/lattice-run/lattice_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/lattice-run/canvas.hpp"
#include "tools/lattice-run/checkpoint.hpp"
#include "tools/lattice-run/density_chart.hpp"
#include "tools/lattice-run/merge.hpp"
#include "tools/lattice-run/output_file.hpp"
#include "experiment/npy.hpp"
#include "experiment/results.hpp"
#include "experiment/run_description.hpp"
#include "experiment/sidecar.hpp"
#include "lattice_version.hpp"
#include "tools/lattice-run/pictures.hpp"
#include "tools/lattice-run/run_options.hpp"
#include "tools/lattice-run/spool.hpp"

namespace lattice {
namespace {

constexpr int outputError = 1;
constexpr int usageError = 2;

// A number with `digits` decimals and a point, never the locale's comma:
// scripts read the report line.
std::string FixedText(double value, int digits) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  return std::string(text, result.ptr);
}

// "a, b, c": the parts of a chart's title.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string CountsText(const std::vector<std::int64_t>& counts) {
  std::string text;
  for (std::int64_t c : counts) {
    if (!text.empty()) text += ',';
    text += std::to_string(c);
  }
  return text;
}

// A snapshot's file, whole or not at all, like every other output.
std::string WriteSnapshot(const std::string& path, const Image& image) {
  std::string error;
  auto file = OutputFile::Open("--snapshots", path, error);
  if (!file) return error;
  const std::string png = PngOf(image);
  if (png.empty()) return "--snapshots: the image for " + path + " could not be encoded";
  if (!file->Write(png.data(), png.size()) || !file->Finish() || !file->Commit()) {
    return file->Error();
  }
  return {};
}

// True when `name` is one that a snapshot of this run could take.
bool IsSnapshotName(const std::string& name, std::string_view program) {
  if (name.rfind(program, 0) != 0 || name.size() < program.size() + 6) return false;
  if (name.compare(name.size() - 4, 4, ".png") != 0) return false;
  const std::string middle = name.substr(program.size(), name.size() - program.size() - 4);
  // -rNNN, -kNNN and -sNNN in this order, the first two optional.
  std::size_t at = 0;
  for (char tag : {'r', 'k', 's'}) {
    if (middle.compare(at, 2, std::string{'-', tag}) != 0) {
      if (tag == 's') return false;
      continue;
    }
    at += 2;
    const std::size_t digits = at;
    while (at < middle.size() && middle[at] >= '0' && middle[at] <= '9') ++at;
    if (at == digits) return false;
  }
  return at == middle.size();
}

// The run's outputs, by option, and the sidecars of those that are files.
struct Outputs {
  struct Sidecar {
    std::unique_ptr<OutputFile> file;
    std::string describes;  // the path of the file it describes
    std::string kind;       // its option, without the dashes
    OutputFile* output;     // the file it describes
  };
  std::unique_ptr<OutputFile> dump, png, latticePng, census, plot, table, summary;
  std::vector<Sidecar> sidecars;
  std::vector<OutputFile*> All() const {
    std::vector<OutputFile*> all;
    for (OutputFile* f : {dump.get(), png.get(), latticePng.get(), census.get(), plot.get(), table.get(),
                          summary.get()}) {
      if (f) all.push_back(f);
    }
    for (const Sidecar& sidecar : sidecars) all.push_back(sidecar.file.get());
    return all;
  }
};

// What lattice-run makes of one task's records, on the task's thread: the
// census and table rows, spooled until the task's turn; its time averages
// for the summary; its census for the density chart.
class RunSink final : public experiment::TaskSink {
 public:
  RunSink(const experiment::Plan& plan, const Outputs& outputs, bool averages, bool chart,
          const experiment::TaskOutcome& task, experiment::Turn turn)
      : rows_(plan, task.point, task.replicate, task.seed) {
    if (outputs.census) {
      census_.emplace(*outputs.census, turn);
      if (plan.grid.PointCount() > 1) censusHead_ = std::to_string(task.point + 1) + ",";
      if (plan.replicates > 1 || plan.grid.PointCount() > 1) censusHead_ += std::to_string(task.replicate + 1) + ",";
    }
    if (outputs.table) table_.emplace(*outputs.table, turn);
    if (averages) averages_.emplace(plan, task.point);
    if (chart) chart_.emplace(plan.program.StrategyCount(), plan.starts, plan.sweeps);
  }

  std::string Census(const experiment::Record& record) override {
    if (chart_) chart_->Add(record);
    if (!census_) return {};
    std::string& text = census_->Text();
    text += censusHead_;
    text += std::to_string(record.start);
    text += ',';
    text += std::to_string(record.sweep);
    for (std::int64_t count : record.counts) {
      text += ',';
      text += std::to_string(count);
    }
    text += '\n';
    return census_->Pass();
  }
  std::string Observed(const experiment::Record& record) override {
    if (averages_) averages_->Add(record);
    if (!table_) return {};
    rows_.Add(record, table_->Text());
    return table_->Pass();
  }

  // At the task's turn: the rest of its rows.
  std::string Finish() {
    for (std::optional<Spool>* spool : {&census_, &table_}) {
      if (!*spool) continue;
      if (const std::string failure = (*spool)->Finish(); !failure.empty()) return failure;
    }
    return {};
  }
  const std::optional<experiment::ReplicateAverages>& Averages() const { return averages_; }
  const std::optional<DensityCensus>& Chart() const { return chart_; }

 private:
  experiment::TableRows rows_;
  std::string censusHead_;
  std::optional<Spool> census_, table_;
  std::optional<experiment::ReplicateAverages> averages_;
  std::optional<DensityCensus> chart_;
};

// The options of the files a run may write, with their paths.
std::vector<std::pair<const char*, const std::string*>> FileOptions(const RunOptions& options) {
  return {{"--dump", &options.dump},       {"--png", &options.png},     {"--lattice-png", &options.latticePng},
          {"--census", &options.census},   {"--plot", &options.plot},   {"--table", &options.table},
          {"--summary", &options.summary}};
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool EndsWith(const std::string& text, const char* end) {
  const std::size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Refuses two outputs that name one file, however they are spelled (a
// character device such as /dev/null aside), and a file output that is the
// snapshot folder or one of its snapshots. Exit status 2 with a message, 1
// when a path cannot be looked at, or 0.
int CheckDistinct(const RunOptions& options, std::ostream& err) {
  // Each file output with its sidecar, FILE.json, which must not be another
  // output either (--table a.csv --summary a.csv.json would lose one).
  std::vector<NamedFile> outputs;
  for (const auto& [option, path] : FileOptions(options)) {
    if (path->empty()) continue;
    std::string error;
    const auto identity = IdentityOf(*path, error);
    if (!identity) {
      err << "lattice-run: " << option << ": cannot write " << error << "\n";
      return outputError;
    }
    outputs.push_back({option, *path, *identity});
    // A device or a pipe gets no sidecar, so its FILE.json is no output.
    if (identity->characterDevice) continue;
    const auto sidecar = IdentityOf(*path + ".json", error);
    // Where it cannot be looked at, its file's own check says why.
    if (sidecar) outputs.push_back({std::string(option) + "'s sidecar", *path + ".json", *sidecar});
  }
  if (const std::string problem = SameFileProblem(outputs); !problem.empty()) {
    err << "lattice-run: " << problem << "\n";
    return usageError;
  }
  if (options.every == 0) return 0;
  std::string error;
  const auto folder = IdentityOf(options.snapshots, error);
  if (!folder) {
    err << "lattice-run: --snapshots: cannot write into the folder " << error << "\n";
    return outputError;
  }
  const std::string inside = folder->name.empty() ? std::string() : folder->name + "/";
  for (const NamedFile& output : outputs) {
    const FileIdentity& id = output.identity;
    const bool sameBase = id.device == folder->device && id.inode == folder->inode;
    const bool isFolder = sameBase && id.name == folder->name;
    const bool isSnapshot = sameBase && id.name.rfind(inside, 0) == 0 &&
                            id.name.find('/', inside.size()) == std::string::npos &&
                            IsSnapshotName(id.name.substr(inside.size()), options.program.Name());
    if (isFolder || isSnapshot) {
      err << "lattice-run: " << output.role << " " << output.path
          << (isFolder ? " is the snapshot folder " : " is a snapshot in the folder ")
          << options.snapshots << "\n";
      return usageError;
    }
  }
  return 0;
}

// mkdir -p, byte for byte; false with the reason in `error`.
bool MakeFolders(const std::string& path, std::string& error) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a folder";
    return false;
  }
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Flushes the report on standard output: empty, or why it cannot be written.
std::string FlushReport(std::ostream& out) {
  errno = 0;
  out.flush();
  if (out) return {};
  return std::string("cannot write standard output: ") + (errno ? std::strerror(errno) : "the stream failed");
}

// --save-run: the description of what would run, whole or not at all.
int SaveRun(const RunOptions& options, std::ostream& out, std::ostream& err) {
  std::string error;
  auto file = OutputFile::Open("--save-run", options.saveRun, error);
  if (!file) {
    err << "lattice-run: " << error << "\n";
    return outputError;
  }
  if (!file->Write(experiment::DescriptionJson(*options.description)) || !file->Finish()) {
    err << "lattice-run: " << file->Error() << "\n";
    file->Abandon();
    return outputError;
  }
  const std::size_t points = options.grid.PointCount(), tasks = options.TaskCount();
  out << "described " << options.program.Name() << ": " << points << (points == 1 ? " point, " : " points, ")
      << tasks << (tasks == 1 ? " task" : " tasks") << ", in " << options.saveRun << "\n";
  if (const std::string problem = FlushReport(out); !problem.empty()) {
    err << "lattice-run: " << problem << "\n";
    file->Abandon();
    return outputError;
  }
  if (!file->Commit()) {
    err << "lattice-run: " << file->Error() << "\n";
    return outputError;
  }
  return 0;
}

// Opens every output before the run, so a path that cannot be written is
// reported at once rather than after a long run. Each file gets a sidecar
// beside it (a device or a pipe none). Empty, or why an output cannot be
// written.
std::string OpenOutputs(const RunOptions& options, Outputs& outputs) {
  for (const auto& [option, path, file] :
       {std::tuple{"--dump", &options.dump, &outputs.dump},
        std::tuple{"--png", &options.png, &outputs.png},
        std::tuple{"--lattice-png", &options.latticePng, &outputs.latticePng},
        std::tuple{"--census", &options.census, &outputs.census},
        std::tuple{"--plot", &options.plot, &outputs.plot},
        std::tuple{"--table", &options.table, &outputs.table},
        std::tuple{"--summary", &options.summary, &outputs.summary}}) {
    if (path->empty()) continue;
    std::string error;
    *file = OutputFile::Open(option, *path, error);
    if (!*file) return error;
    if ((*file)->Direct()) continue;
    auto sidecar = OutputFile::Open(std::string(option) + " sidecar", *path + ".json", error);
    if (!sidecar) return error;
    outputs.sidecars.push_back({std::move(sidecar), *path, std::string(option).substr(2), file->get()});
  }
  if (options.every > 0) {
    std::string error;
    if (!MakeFolders(options.snapshots, error)) return "--snapshots: cannot write into the folder " + error;
  }
  return {};
}

// The first line of the census, the table and the summary.
void WriteHeads(const RunOptions& options, const Outputs& outputs, const experiment::Summary& summary) {
  const Runnable& program = options.program;
  const std::size_t points = options.grid.PointCount();
  const bool withReplicate = options.replicates > 1 || points > 1;
  if (outputs.census) {
    std::string header = points > 1 ? "point," : "";
    header += withReplicate ? "replicate,start,sweep" : "start,sweep";
    for (int s = 0; s < program.StrategyCount(); ++s) header += ",count" + std::to_string(s);
    outputs.census->Write(header + "\n");
  }
  if (outputs.table) outputs.table->Write(experiment::TableHeader(options));
  if (outputs.summary) outputs.summary->Write(summary.Header());
}

// What the run keeps of each task, what its snapshots are, and where each
// task's records go.
experiment::Hooks HooksOf(const RunOptions& options, const Outputs& outputs, bool summaryChart) {
  experiment::Hooks hooks;
  hooks.keepCensus = outputs.census || (outputs.plot && !summaryChart);
  hooks.keepObservations = outputs.table || outputs.summary || summaryChart;
  hooks.keepFirstSnapshot = outputs.dump || outputs.png || outputs.latticePng;
  if (options.every > 0) {
    hooks.snapshotEvery = options.every;
    hooks.snapshot = [&options](const Simulation& simulation, int replicate, std::int64_t start,
                                std::int64_t sweep) {
      const std::string name = SnapshotName(options.program.Name(), options.replicates, options.starts,
                                            replicate, start, sweep, options.sweeps);
      return WriteSnapshot(options.snapshots + "/" + name, ViewImageOf(simulation));
    };
  }
  const bool densityChart = outputs.plot && !summaryChart;
  hooks.sink = [&options, &outputs, summaryChart, densityChart](const experiment::TaskOutcome& task,
                                                               experiment::Turn turn) {
    return std::make_unique<RunSink>(options, outputs, outputs.summary || summaryChart, densityChart, task,
                                     std::move(turn));
  };
  return hooks;
}

// What the tasks' results add up to, and how long they took.
struct Totals {
  DensitySeries series;
  std::shared_ptr<const experiment::LatticeSnapshot> first;  // the first task's final state
  std::vector<std::int64_t> total;  // the final counts, summed
  std::uint64_t draws = 0, updates = 0;
  int latticeThreads = 1;  // the most any replicate swept on
  std::vector<std::pair<std::size_t, std::int64_t>> stops;
  std::int64_t sweeps = 0;
  std::string startTime;
  std::chrono::duration<double> elapsed{};
};

// Runs every task, and takes each task's results in order as they end: the
// rest of its census and table rows, the summary's row when a point is
// complete, the chart's sums, the report line, the totals. Only the first
// task's simulation outlives its turn. Empty, or why the run stopped.
std::string RunEveryTask(const RunOptions& options, const experiment::Hooks& hooks, const Outputs& outputs,
                         experiment::Summary& summary, std::ostream& out, Totals& totals, RunCheckpoint* checkpoint) {
  const std::size_t points = options.grid.PointCount();
  const bool withReplicate = options.replicates > 1 || points > 1;
  const auto take = [&](experiment::TaskOutcome& outcome) -> std::string {
    const std::size_t task = outcome.point * std::size_t(options.replicates) + std::size_t(outcome.replicate);
    for (std::int64_t stop : outcome.stops) totals.stops.emplace_back(task, stop);
    if (auto* sink = static_cast<RunSink*>(outcome.sink.get())) {
      if (const std::string failure = sink->Finish(); !failure.empty()) return failure;
      if (sink->Averages()) {
        const std::string row = summary.Add(outcome.point, *sink->Averages(), outcome.stops);
        if (outputs.summary && !outputs.summary->Write(row)) return outputs.summary->Error();
      }
      if (sink->Chart()) totals.series.Add(*sink->Chart());
    }
    for (std::size_t s = 0; s < totals.total.size(); ++s) totals.total[s] += outcome.counts[s];
    totals.draws += outcome.draws;
    totals.updates += outcome.updates;
    totals.latticeThreads = std::max(totals.latticeThreads, outcome.latticeThreads);
    if (withReplicate) {
      if (points > 1) out << "point=" << outcome.point + 1 << " ";
      out << "replicate=" << outcome.replicate + 1 << " seed=" << outcome.seed << " draws=" << outcome.draws
          << " counts=" << CountsText(outcome.counts) << "\n";
    }
    if (outcome.snapshot) totals.first = std::move(outcome.snapshot);
    if (checkpoint) checkpoint->Taken();
    return {};
  };

  // Progress, for a person watching a terminal only.
  std::atomic<std::int64_t> sweepsDone{0};
  totals.startTime = UtcNow();
  const auto began = std::chrono::steady_clock::now();
  // In a double: sweeps, Starts and tasks may multiply past any int64.
  const double totalSweeps = double(options.sweeps) * double(options.starts) * double(options.TaskCount());
  bool progressShown = false;
  auto shown = began;
  const auto progress = [&]() -> std::string {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(500)) return {};
    shown = now;
    const std::int64_t done = sweepsDone.load();
    const double seconds = std::chrono::duration<double>(now - began).count();
    const double rate = double(done) / seconds;
    const double left = rate > 0 ? (totalSweeps - double(done)) / rate : 0;
    std::fprintf(stderr, "\r%lld of %.0f sweeps, %.0f sweeps/s, %.0f s left   ",
                 static_cast<long long>(done), totalSweeps, rate, left);
    std::fflush(stderr);
    progressShown = true;
    return {};
  };
  const std::string stopped = experiment::RunTasks(
      options, hooks, take, sweepsDone,
      isatty(STDERR_FILENO) == 1 ? std::function<std::string()>(progress) : std::function<std::string()>());
  totals.elapsed = std::chrono::steady_clock::now() - began;
  totals.sweeps = sweepsDone.load();
  if (progressShown) std::fprintf(stderr, "\n");
  return stopped;
}

// The first task's final lattice: its dump, its view and its whole lattice
// as PNG. Empty, or why one cannot be made.
std::string WriteLattice(const RunOptions& options, const Outputs& outputs,
                         const experiment::LatticeSnapshot& first) {
  if (outputs.dump) {
    const int side = first.side;
    if (EndsWith(options.dump, ".npy")) {
      outputs.dump->Write(experiment::NpyOf(side, first.codes.data()));
    } else {
      std::vector<char> bytes(std::size_t(side) * std::size_t(side));
      const std::int16_t* codes = first.codes.data();
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = char(codes[k]);
      outputs.dump->Write(bytes.data(), bytes.size());
    }
  }
  for (const auto& [file, image] : {std::pair{outputs.png.get(), ViewImageOf(first)},
                                    std::pair{outputs.latticePng.get(), LatticeImageOf(first)}}) {
    if (!file) continue;
    const std::string png = PngOf(image);
    if (png.empty()) return file->Path() + ": the image could not be encoded";
    file->Write(png.data(), png.size());
  }
  return {};
}

// The chart over a grid's one parameter, or two: then a curve per value of
// the second.
Image SummaryChartOf(const RunOptions& options, const experiment::Summary& summary, Fonts& fonts,
                     const Palette& palette) {
  const Runnable& program = options.program;
  const auto varying = options.grid.Varying();
  const experiment::Axis& axis = *varying.front();
  const experiment::Axis* by = varying.size() > 1 ? varying[1] : nullptr;
  const std::vector<std::string> names = experiment::SummaryFigureNames(program);
  const std::string shown = !options.plotY.empty() ? options.plotY : by ? "order_abs" : "";
  const std::vector<std::string> columns = options.grid.ColumnNames();
  const auto valueOf = [&](const experiment::Point& point, const std::string& name) {
    const auto column = std::size_t(std::find(columns.begin(), columns.end(), name) - columns.begin());
    return column == 0 ? double(point.settings.side) : point.settings.values[column - 1];
  };
  std::vector<SummaryCurve> curves;
  for (std::size_t q = 0; q < names.size(); ++q) {
    const bool density = q < std::size_t(program.StrategyCount());
    if (shown.empty() ? !density : names[q] != shown) continue;
    for (std::size_t c = 0; c < (by ? by->values.size() : 1); ++c) {
      SummaryCurve curve{by ? by->name + " = " + by->texts[c] : names[q],
                         density ? std::optional<Rgb>(palette[q] & 0xFFFFFFu) : std::nullopt,
                         {}, {}, {}};
      for (std::size_t k = 0; k < summary.Points().size(); ++k) {
        const experiment::Point point = options.grid.PointAt(k);
        if (by && valueOf(point, by->name) != by->values[c]) continue;
        curve.x.push_back(valueOf(point, axis.name));
        curve.mean.push_back(summary.Points()[k].mean[q]);
        curve.error.push_back(summary.Points()[k].error[q]);
      }
      curves.push_back(std::move(curve));
    }
  }
  // The subtitle names every parameter the grid does not vary.
  std::vector<std::string> fixed;
  const experiment::Point first = options.grid.PointAt(0);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k] == axis.name || (by && columns[k] == by->name)) continue;
    fixed.push_back(columns[k] + " = " + first.texts[k]);
  }
  const std::string what = shown.empty() ? "densities" : shown;
  const std::string summaryTitle = std::string(program.Name()) + ": " + what + " against " + axis.name +
                                   (by ? ", a curve per " + by->name : std::string());
  if (!options.description->start.empty()) fixed.push_back("start " + options.description->start);
  const std::string subtitle = Joined(fixed) + "; " + std::to_string(options.replicates) + " replicates, sweeps " +
                               std::to_string(options.burnIn) + " to " + std::to_string(options.sweeps);
  return SummaryChart(fonts, axis.name, curves, shown.empty() ? "density" : shown, summaryTitle, subtitle);
}

// The chart of every strategy's density against sweeps, with a mark at each
// change of a live value.
Image DensityChartOf(const RunOptions& options, const DensitySeries& series, Fonts& fonts,
                     const Palette& palette) {
  const Runnable& program = options.program;
  // The program's own summary, unless the run sets parameters: then what
  // they are set to, since the summary names the program's own values.
  std::string title = std::string(program.Name()) + ": " + std::string(program.Summary());
  if (!options.description->parameters.empty()) {
    std::vector<std::string> set;
    const experiment::Point first = options.grid.PointAt(0);
    const std::vector<std::string> names = options.grid.ColumnNames();
    for (const experiment::ParameterSetting& setting : options.description->parameters) {
      const auto column = std::find(names.begin(), names.end(), setting.name) - names.begin();
      set.push_back(setting.name + " = " + first.texts[std::size_t(column)]);
    }
    title = std::string(program.Name()) + ", " + Joined(set);
  }
  std::vector<ChartMark> changes;
  for (const experiment::Plan::Moment& moment : options.moments) {
    std::vector<std::string> what;
    for (const auto& [parameter, value] : moment.changes) {
      what.push_back(std::string(program.Parameters()[std::size_t(parameter)].name) + " = " +
                     experiment::DecimalOf(value));
    }
    changes.push_back({double((moment.start - 1) * options.sweeps + moment.sweep - 1), Joined(what)});
  }
  for (const experiment::LatticeEvent& event : options.events) {
    const double at = double((event.start - 1) * options.sweeps + event.sweep - 1);
    if (event.branch) {
      changes.push_back({at, "branch", ChartMark::Kind::branch});
    } else {
      changes.push_back({at, std::string(experiment::ShapeName(event.edit.shape)) + " to " +
                                 std::string(program.StrategyName(event.code)),
                         ChartMark::Kind::edit});
    }
  }
  std::vector<std::string> names;
  for (int s = 0; s < program.StrategyCount(); ++s) names.emplace_back(program.StrategyName(s));
  return DensityChart(fonts, series, options.sweeps, palette, names, title, changes);
}

// Every sidecar, describing the run and proving the file it stands beside.
void WriteSidecars(const RunOptions& options, const Outputs& outputs, const Totals& totals,
                   const std::vector<std::string>& resumedWith) {
  for (const Outputs::Sidecar& sidecar : outputs.sidecars) {
    experiment::SidecarInfo info;
    info.file = sidecar.describes;
    info.kind = sidecar.kind;
    OutputFile& described = *sidecar.output;
    info.bytes = described.Bytes();
    info.sha256 = described.Sha256Hex();
    if (info.kind == "table" || info.kind == "summary" || info.kind == "census") {
      info.rows = std::int64_t(described.Lines()) - 1;
    }
    info.plan = &options;
    info.commandLine = options.commandLine;
    info.resumedWith = resumedWith;
    info.fromStateSha256 = options.fromStateSha256;
    info.version = build::version;
    info.commit = build::commit;
    info.compiler = build::compiler;
    info.flags = build::flags;
    info.startTime = totals.startTime;
    info.elapsedSeconds = totals.elapsed.count();
    info.cores = options.jobs * options.latticeThreads;
    info.stops = totals.stops;
    sidecar.file->Write(experiment::SidecarJson(info));
  }
}

// The report's last line: what ran, what it drew and counted, how fast.
void WriteReport(const RunOptions& options, const Totals& totals, const RunCheckpoint* checkpoint, std::ostream& out) {
  const Runnable& program = options.program;
  const std::size_t points = options.grid.PointCount();
  const double seconds = totals.elapsed.count();
  // A state carried on counts the updates made before it was saved too.
  const std::uint64_t updates = totals.updates - (options.fromState ? options.fromState->updates : 0);
  const std::string timing = "seconds=" + FixedText(seconds, 3) +
                             " ns_per_update=" +
                             FixedText(updates ? seconds * 1e9 / double(updates) : 0.0, 2) +
                             " sweeps_per_second=" +
                             FixedText(seconds > 0 ? double(totals.sweeps) / seconds : 0.0, 1);
  out << "program=" << program.Name() << " starts=" << options.starts << " sweeps=" << options.sweeps;
  if (options.seed != startSeed) out << " seed=" << options.seed;
  if (points > 1) out << " points=" << points;
  if (options.shardCount > 1) out << " task=" << options.shardIndex + 1 << "/" << options.shardCount;
  if (options.replicates > 1 || points > 1) out << " replicates=" << options.replicates << " jobs=" << options.jobs;
  if (options.latticeThreads > 1) out << " lattice_threads=" << totals.latticeThreads;
  out << " draws=" << totals.draws << " counts=" << CountsText(totals.total);
  if (checkpoint) out << " checkpoints=" << checkpoint->Generation();
  out << " " << timing << "\n";
}

// Puts each file in place with its sidecar, and all of them or none.
std::string CommitOutputs(const Outputs& outputs) {
  std::vector<std::vector<OutputFile*>> groups;
  for (const Outputs::Sidecar& sidecar : outputs.sidecars) groups.push_back({sidecar.output, sidecar.file.get()});
  for (OutputFile* file : outputs.All()) {
    if (file->Direct()) groups.push_back({file});
  }
  return CommitTogether(groups);
}

// The outputs written as the tasks are taken, which a checkpoint keeps.
std::vector<std::pair<std::string, OutputFile*>> StreamedOutputs(const Outputs& outputs) {
  std::vector<std::pair<std::string, OutputFile*>> streamed;
  for (const auto& [kind, file] : {std::pair{"census", outputs.census.get()}, std::pair{"table", outputs.table.get()},
                                   std::pair{"summary", outputs.summary.get()}}) {
    if (file) streamed.emplace_back(kind, file);
  }
  return streamed;
}

std::string CurrentFolder() {
  std::vector<char> name(4096);
  while (getcwd(name.data(), name.size()) == nullptr && errno == ERANGE) name.resize(name.size() * 2);
  return name.data();
}

// --resume FILE: reads the checkpoint and goes to the folder its run ran
// in, so that the run's own words mean what they meant. 0, or the exit
// status after a message.
int ResumedRun(const std::vector<std::string>& arguments, std::optional<SavedRun>& saved, std::string& folder,
               std::string& path, std::ostream& err) {
  if (arguments.size() != 2) {
    err << "lattice-run: --resume FILE goes alone: the checkpoint holds the rest of the run\n";
    return usageError;
  }
  std::string error;
  saved = SavedRun::Read(arguments[1], error);
  if (!saved) {
    err << "lattice-run: --resume " << error << "\n";
    return outputError;
  }
  // The checkpoint's own path, made absolute before the folder changes.
  path = arguments[1].front() == '/' ? arguments[1] : CurrentFolder() + "/" + arguments[1];
  folder = saved->Folder();
  if (chdir(folder.c_str()) != 0) {
    err << "lattice-run: --resume " << arguments[1] << ": cannot go to the folder the run ran in, " << folder << ": "
        << std::strerror(errno) << "\n";
    return outputError;
  }
  return 0;
}

}  // namespace

int LatticeRunMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (!arguments.empty() && arguments.front() == "merge") {
    return MergeMain(std::vector<std::string>(arguments.begin() + 1, arguments.end()), out, err);
  }
  // --resume FILE: the run the checkpoint holds, in the folder it ran in.
  std::optional<SavedRun> saved;
  std::string folder, savedPath;
  if (!arguments.empty() && arguments.front() == "--resume") {
    const int status = ResumedRun(arguments, saved, folder, savedPath, err);
    if (status != 0) return status;
  }
  ParsedOptions parsed = ParseRunOptions(saved ? saved->Arguments() : arguments, out, err);
  if (!parsed.options) return parsed.status;
  if (saved) parsed.options->checkpoint = savedPath;
  const RunOptions& options = *parsed.options;
  if (!options.saveRun.empty()) return SaveRun(options, out, err);
  const Runnable& program = options.program;

  if (const int status = CheckDistinct(options, err); status != 0) return status;

  // A failure from here on: nothing is committed, every staged file goes.
  Outputs outputs;
  const auto failed = [&](const std::string& why) {
    err << "lattice-run: " << why << "\n";
    for (OutputFile* file : outputs.All()) file->Abandon();
    return outputError;
  };
  if (const std::string problem = OpenOutputs(options, outputs); !problem.empty()) return failed(problem);
  // The chart's fonts, found before the run like its file.
  std::unique_ptr<Fonts> fonts;
  if (outputs.plot) {
    std::string error;
    fonts = Fonts::Open(error);
    if (!fonts) return failed("--plot: " + error);
  }

  const bool summaryChart = outputs.plot && !options.grid.Varying().empty();
  experiment::Summary summary(options);
  // A resumed run's outputs begin with what they had at its checkpoint.
  if (!saved) WriteHeads(options, outputs, summary);
  experiment::Hooks hooks = HooksOf(options, outputs, summaryChart);
  Totals totals;
  totals.total.assign(std::size_t(program.StrategyCount()), 0);
  std::unique_ptr<RunCheckpoint> checkpoint;
  std::vector<std::string> resumedWith;
  experiment::Resumption resumption;
  if (!options.checkpoint.empty()) {
    const RunSums sums{summary,      totals.series,  totals.first,          totals.total,
                       totals.draws, totals.updates, totals.latticeThreads, totals.stops};
    const std::vector<std::pair<std::string, OutputFile*>> streamed = StreamedOutputs(outputs);
    if (saved) {
      if (const std::string problem = saved->Restore(options, streamed, sums, resumption); !problem.empty()) {
        return failed(problem);
      }
      resumedWith = arguments;
    } else {
      if (const auto [status, problem] = CheckpointProblem(options, outputs.All()); status != 0) {
        for (OutputFile* file : outputs.All()) file->Abandon();
        err << "lattice-run: " << problem << "\n";
        return status;
      }
      folder = CurrentFolder();
    }
    checkpoint = std::make_unique<RunCheckpoint>(options, saved ? saved->Arguments() : arguments, folder, streamed, sums,
                                                 saved ? saved->Generation() : 0);
    checkpoint->Taken();
    // Written before the first sweep, so that a run killed at any moment
    // after it began carries on.
    if (!saved) {
      if (const std::string failure = checkpoint->Write(0, {}); !failure.empty()) return failed(failure);
    }
    hooks.checkpointer = checkpoint.get();
    hooks.resumption = &resumption;
  }
  // --from-state: the one task takes up where the state stands, with no
  // records before it.
  if (options.fromState && options.fromState->start > 0) {
    experiment::SavedTask task;
    task.state = *options.fromState;
    resumption.tasks.emplace(0, std::move(task));
    hooks.resumption = &resumption;
  }
  if (const std::string stopped = RunEveryTask(options, hooks, outputs, summary, out, totals, checkpoint.get());
      !stopped.empty()) {
    if (checkpoint && checkpoint->Preempted()) {
      failed(stopped);
      return preemptedStatus;
    }
    return failed(stopped);
  }

  // Everything is written and flushed before anything replaces its target.
  if (totals.first) {
    if (const std::string problem = WriteLattice(options, outputs, *totals.first); !problem.empty()) {
      return failed(problem);
    }
  }
  if (outputs.plot) {
    Palette palette{};
    program.WritePalette(palette);
    const Image chart = summaryChart ? SummaryChartOf(options, summary, *fonts, palette)
                                     : DensityChartOf(options, totals.series, *fonts, palette);
    const std::string png = PngOf(chart);
    if (png.empty()) return failed("--plot: the chart could not be encoded");
    outputs.plot->Write(png.data(), png.size());
  }
  WriteSidecars(options, outputs, totals, resumedWith);
  for (OutputFile* file : outputs.All()) {
    if (!file->Finish()) return failed(file->Error());
  }
  WriteReport(options, totals, checkpoint.get(), out);
  // The report is an output too: if it cannot be written, nothing is.
  if (const std::string problem = FlushReport(out); !problem.empty()) return failed(problem);
  if (const std::string failure = CommitOutputs(outputs); !failure.empty()) return failed(failure);
  // Every output is in place: the checkpoint has nothing left to carry on.
  if (checkpoint) checkpoint->Remove();
  return 0;
}

}  // namespace lattice
