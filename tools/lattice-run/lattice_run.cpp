#include "tools/lattice-run/lattice_run.hpp"

#include <QCommandLineParser>
#include <QImage>
#include <QSaveFile>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

constexpr int usageError = 2;
constexpr int outputError = 1;

std::string Text(const QString& s) { return s.toStdString(); }

// A whole number of at most nine digits, nothing else (no sign, no blanks).
std::optional<std::int64_t> ParseCount(const QString& text) {
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  return text.toLongLong();
}

// An output file that only appears, whole, when the run has succeeded: it is
// written beside its target under a temporary name and renamed at the end.
class Output {
 public:
  Output(QString option, QString path) : option_(std::move(option)), file_(path) {}

  bool Open(std::ostream& err) {
    if (file_.open(QIODevice::WriteOnly)) return true;
    err << "lattice-run: --" << Text(option_) << ": cannot write " << Text(file_.fileName())
        << ": " << Text(file_.errorString()) << "\n";
    return false;
  }
  QSaveFile& File() { return file_; }
  bool Commit(std::ostream& err) {
    if (file_.commit()) return true;
    err << "lattice-run: --" << Text(option_) << ": writing " << Text(file_.fileName())
        << " failed: " << Text(file_.errorString()) << "\n";
    return false;
  }

 private:
  QString option_;
  QSaveFile file_;
};

// Clicks as a user would: Start once per run, each next Start (or, after the
// last run, Exit) at the top of the pass that follows `sweeps` sweeps. Never
// pauses and never sleeps. Writes a census row whenever a lattice is laid out
// or swept.
class HeadlessHost final : public Host {
 public:
  HeadlessHost(std::int64_t sweeps, std::int64_t starts, QSaveFile* census)
      : sweeps_(sweeps), starts_(starts), census_(census) {}

  void Attach(Simulation& simulation) {
    simulation_ = &simulation;
    counts_.assign(simulation.StrategyCount(), 0);
    if (census_) {
      std::string header = "start,sweep";
      for (int s = 0; s < simulation.StrategyCount(); ++s) {
        header += ",count";
        header += std::to_string(s);
      }
      WriteLine(header);
    }
  }

  // Starts the next run; false when all have been started.
  bool StartNext() {
    if (startsMade_ >= starts_) return false;
    ++startsMade_;
    simulation_->StartClick();
    return true;
  }

  void ProcessMessages() override {
    if (simulation_->PassCounter - 1 != sweeps_) return;
    if (!StartNext()) simulation_->ExitClick();
  }
  void Sleep(int) override {}
  void ShowView(ViewMoment moment) override {
    if (!census_) return;
    if (moment == ViewMoment::laidOut) WriteCensus(0);
    if (moment == ViewMoment::swept) WriteCensus(simulation_->PassCounter);
  }

 private:
  void WriteCensus(std::int64_t sweep) {
    simulation_->CountCodes(counts_);
    std::string line = std::to_string(startsMade_);
    line += ',';
    line += std::to_string(sweep);
    for (std::int64_t c : counts_) {
      line += ',';
      line += std::to_string(c);
    }
    WriteLine(line);
  }
  void WriteLine(std::string line) {
    line += '\n';
    census_->write(line.data(), qint64(line.size()));
  }

  std::int64_t sweeps_;
  std::int64_t starts_;
  std::int64_t startsMade_ = 0;
  QSaveFile* census_;
  Simulation* simulation_ = nullptr;
  std::vector<std::int64_t> counts_;
};

QString HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  text += QStringLiteral(
      "\nRuns PROGRAM headless, through the same run loop as its window: Start clicked\n"
      "K times in a fresh process, each next click after N sweeps of the run before\n"
      "it, never paused. The first run is the window's first run, draw for draw.\n"
      "\nPrograms:\n");
  for (const ProgramEntry& entry : programs::Catalog()) {
    text += QStringLiteral("  %1  %2\n")
                .arg(QString::fromUtf8(entry.name.data(), qsizetype(entry.name.size())), -18)
                .arg(QString::fromUtf8(entry.summary.data(), qsizetype(entry.summary.size())));
  }
  text += QStringLiteral(
      "\nThe last line on standard output reads\n"
      "  program=NAME starts=K sweeps=N draws=D counts=c0,c1,... seconds=T "
      "ns_per_update=U sweeps_per_second=R\n"
      "Outputs appear only when the run succeeds; an existing file is replaced then, "
      "never before.\n");
  return text;
}

}  // namespace

int LatticeRunMain(const QStringList& arguments, std::ostream& out, std::ostream& err) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Runs a lattice game of the suite headless."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{"h", "help"}, "Show this help.");
  const QCommandLineOption list("list", "List the programs and exit.");
  const QCommandLineOption sweeps("sweeps", "Sweeps before each next click (default 100).", "N",
                                  "100");
  const QCommandLineOption starts("starts", "Times Start is clicked (default 1).", "K", "1");
  const QCommandLineOption dump(
      "dump", "Write the final lattice: L*L bytes, the code of site (i, j) at offset i*L + j.",
      "FILE");
  const QCommandLineOption png("png", "Write the final view image as PNG.", "FILE");
  const QCommandLineOption census(
      "census", "Write CSV: start,sweep and the count of each code, per Start and sweep.", "FILE");
  parser.addOptions({help, list, sweeps, starts, dump, png, census});
  parser.addPositionalArgument("PROGRAM", "The program to run (see --list).");

  if (!parser.parse(QStringList{"lattice-run"} + arguments)) {
    err << "lattice-run: " << Text(parser.errorText()) << "\nTry 'lattice-run --help'.\n";
    return usageError;
  }
  if (parser.isSet(help)) {
    out << Text(HelpText(parser));
    return 0;
  }
  if (parser.isSet(list)) {
    for (const ProgramEntry& entry : programs::Catalog()) out << entry.name << "\n";
    return 0;
  }

  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 1) {
    err << "lattice-run: " << (positional.isEmpty() ? "no program named" : "more than one program named")
        << "; the programs are " << programs::ProgramNames() << "\nTry 'lattice-run --help'.\n";
    return usageError;
  }
  const ProgramEntry* program = programs::FindProgram(Text(positional.front()));
  if (!program) {
    err << "lattice-run: unknown program '" << Text(positional.front()) << "'; the programs are "
        << programs::ProgramNames() << "\n";
    return usageError;
  }

  const auto sweepCount = ParseCount(parser.value(sweeps));
  if (!sweepCount) {
    err << "lattice-run: --sweeps: '" << Text(parser.value(sweeps))
        << "' is not a non-negative whole number\n";
    return usageError;
  }
  if (*sweepCount > passLimit) {
    err << "lattice-run: --sweeps: " << *sweepCount << " is more than a run's " << passLimit
        << " passes\n";
    return usageError;
  }
  const auto startCount = ParseCount(parser.value(starts));
  if (!startCount) {
    err << "lattice-run: --starts: '" << Text(parser.value(starts))
        << "' is not a non-negative whole number\n";
    return usageError;
  }
  if (*startCount < 1) {
    err << "lattice-run: --starts: 0 runs nothing; Start must be clicked at least once\n";
    return usageError;
  }

  std::vector<std::unique_ptr<Output>> outputs;
  Output* dumpOutput = nullptr;
  Output* pngOutput = nullptr;
  Output* censusOutput = nullptr;
  for (auto [option, target] : {std::pair{&dump, &dumpOutput}, std::pair{&png, &pngOutput},
                                std::pair{&census, &censusOutput}}) {
    if (!parser.isSet(*option)) continue;
    const QString path = parser.value(*option);
    if (path.isEmpty()) {
      err << "lattice-run: --" << Text(option->names().front()) << ": the file name is empty\n";
      return usageError;
    }
    for (const auto& other : outputs) {
      if (other->File().fileName() == path) {
        err << "lattice-run: " << Text(path) << " is named for two outputs\n";
        return usageError;
      }
    }
    outputs.push_back(std::make_unique<Output>(option->names().front(), path));
    *target = outputs.back().get();
  }
  for (const auto& output : outputs) {
    if (!output->Open(err)) return outputError;
  }

  HeadlessHost host(*sweepCount, *startCount, censusOutput ? &censusOutput->File() : nullptr);
  const std::unique_ptr<Simulation> simulation = program->create(host);
  host.Attach(*simulation);

  const auto began = std::chrono::steady_clock::now();
  while (host.StartNext()) {
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;

  if (dumpOutput) {
    const int side = simulation->LatticeSide();
    std::vector<char> bytes(std::size_t(side) * side);
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) bytes[std::size_t(i) * side + j] = char(simulation->Site(i, j));
    }
    dumpOutput->File().write(bytes.data(), qint64(bytes.size()));
  }
  if (pngOutput) {
    const int side = simulation->PixelSide();
    const QImage image(reinterpret_cast<const uchar*>(simulation->ViewPixels()), side, side,
                       side * 4, QImage::Format_RGB32);
    if (!image.save(&pngOutput->File(), "PNG")) {
      err << "lattice-run: --png: the image could not be encoded\n";
      return outputError;
    }
  }
  for (const auto& output : outputs) {
    if (!output->Commit(err)) return outputError;
  }

  std::vector<std::int64_t> counts(simulation->StrategyCount());
  simulation->CountCodes(counts);
  std::string countText;
  for (std::int64_t c : counts) {
    if (!countText.empty()) countText += ',';
    countText += std::to_string(c);
  }
  const double seconds = elapsed.count();
  const std::uint64_t updates = simulation->UpdateCount();
  const std::int64_t sweepsMade = std::int64_t(updates / std::uint64_t(program->frame.latticeSide) /
                                               std::uint64_t(program->frame.latticeSide));
  char timing[160];
  std::snprintf(timing, sizeof timing, "seconds=%.3f ns_per_update=%.2f sweeps_per_second=%.1f",
                seconds, updates ? seconds * 1e9 / double(updates) : 0.0,
                seconds > 0 ? double(sweepsMade) / seconds : 0.0);
  out << "program=" << program->name << " starts=" << *startCount << " sweeps=" << *sweepCount
      << " draws=" << simulation->DrawCounter() << " counts=" << countText << " " << timing
      << "\n";
  return 0;
}

}  // namespace lattice
