#include "tools/lattice-run/run_options.hpp"

#include <QCommandLineParser>
#include <climits>
#include <string>
#include <thread>

#include "frame/window/qt_text.hpp"
#include "frame/frame_constants.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

constexpr int usageError = 2;

// A whole number: digits only (no sign, no blanks), possibly far too large
// for any bound; saturates at the largest int64 so the bound check names it.
std::optional<std::int64_t> ParseWhole(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::int64_t value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int digit = c.unicode() - '0';
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  return value;
}

// The command line's bytes as one QChar each (Latin-1), so that the parser
// sees ASCII option names as ever and every path comes back byte for byte.
QString Word(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
std::string Bytes(const QString& word) { return word.toLatin1().toStdString(); }

QString HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  text += QStringLiteral(
      "\nRuns PROGRAM headless, through the same run loop as its window: Start clicked\n"
      "K times in a fresh process, each next click after N sweeps of the run before\n"
      "it, never paused. With no options it is the window's first run, draw for draw.\n"
      "\n--dump, --png and --lattice-png describe the first replicate (seed S). With\n"
      "--replicates the census gains a replicate column, and the result is the same\n"
      "whatever --jobs is. Snapshots are named PROGRAM[-rREPLICATE][-kSTART]-sSWEEP.png.\n"
      "\nPrograms:\n");
  for (const ProgramEntry& entry : programs::Catalog()) {
    text += QStringLiteral("  %1  %2\n")
                .arg(ToQString(entry.name), -18)
                .arg(ToQString(entry.summary));
  }
  text += QStringLiteral(
      "\nThe last line on standard output reads\n"
      "  program=NAME starts=K sweeps=N draws=D counts=c0,c1,... seconds=T "
      "ns_per_update=U sweeps_per_second=R\n"
      "(draws and counts summed over the replicates). Progress goes to standard error\n"
      "when it is a terminal. Outputs appear only when the run succeeds; an existing\n"
      "file is replaced then, never before.\n");
  return text;
}

}  // namespace

ParsedOptions ParseRunOptions(const std::vector<std::string>& arguments, std::ostream& out,
                              std::ostream& err) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Runs a lattice game of the suite headless."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{"h", "help"}, "Show this help.");
  const QCommandLineOption list("list", "List the programs and exit.");
  const QCommandLineOption sweeps("sweeps", "Sweeps before each next click, 0 to 500000 (default 100).",
                                  "N", "100");
  const QCommandLineOption starts("starts", "Times Start is clicked (default 1).", "K", "1");
  const QCommandLineOption seed("seed", "Seed of the random table, 1 to 2147483646 (default 2593).",
                                "S", "2593");
  const QCommandLineOption replicates(
      "replicates", "Independent runs with seeds S, S+1, ..., S+R-1 (default 1).", "R", "1");
  const QCommandLineOption jobs("jobs", "Threads for the replicates (default: the machine's cores).",
                                "J");
  const QCommandLineOption every("every", "With --snapshots: a view PNG every K sweeps.", "K");
  const QCommandLineOption snapshots("snapshots", "The folder for the --every snapshots.", "DIR");
  const QCommandLineOption dump(
      "dump", "Write the final lattice: L*L bytes, the code of site (i, j) at offset i*L + j.",
      "FILE");
  const QCommandLineOption png("png", "Write the final view image as PNG.", "FILE");
  const QCommandLineOption latticePng(
      "lattice-png", "Write the whole final lattice as PNG, one pixel per site.", "FILE");
  const QCommandLineOption census(
      "census", "Write CSV: start,sweep and the count of each code, per Start and sweep.", "FILE");
  const QCommandLineOption plot(
      "plot", "Draw each strategy's density against sweeps as a PNG chart.", "FILE");
  parser.addOptions({help, list, sweeps, starts, seed, replicates, jobs, every, snapshots, dump, png,
                     latticePng, census, plot});
  parser.addPositionalArgument("PROGRAM", "The program to run (see --list).");

  ParsedOptions result;
  const auto fail = [&](const std::string& message) {
    err << "lattice-run: " << message << "\n";
    result.status = usageError;
    return result;
  };

  QStringList words{QStringLiteral("lattice-run")};
  for (const std::string& argument : arguments) words << Word(argument);
  if (!parser.parse(words)) {
    return fail(Bytes(parser.errorText()) + "\nTry 'lattice-run --help'.");
  }
  if (parser.isSet(help)) {
    out << ToStdString(HelpText(parser));
    return result;
  }
  if (parser.isSet(list)) {
    for (const ProgramEntry& entry : programs::Catalog()) out << entry.name << "\n";
    return result;
  }

  RunOptions options;
  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 1) {
    return fail(std::string(positional.isEmpty() ? "no program named" : "more than one program named") +
                "; the programs are " + std::string(programs::ProgramNames()) +
                "\nTry 'lattice-run --help'.");
  }
  options.program = programs::FindProgram(Bytes(positional.front()));
  if (!options.program) {
    return fail("unknown program '" + Bytes(positional.front()) + "'; the programs are " +
                std::string(programs::ProgramNames()));
  }

  // A whole number within [low, high], or a message naming the option and
  // the bound it broke; `lowWhy` says why the lower bound is there, or is
  // empty.
  const auto number = [&](const QCommandLineOption& option, std::int64_t low, std::int64_t high,
                          const char* lowWhy = "") -> std::optional<std::int64_t> {
    const QString text = parser.value(option);
    const std::string name = "--" + Bytes(option.names().back()) + ": ";
    const std::string reason = *lowWhy ? std::string(" (") + lowWhy + ")" : std::string();
    const auto value = ParseWhole(text);
    if (!value) {
      fail(name + "'" + Bytes(text) + "' is not a non-negative whole number");
      return std::nullopt;
    }
    if (*value < low) {
      fail(name + Bytes(text) + " is too small: at least " + std::to_string(low) + reason);
      return std::nullopt;
    }
    if (*value > high) {
      fail(name + Bytes(text) + " is too large: at most " + std::to_string(high));
      return std::nullopt;
    }
    return value;
  };

  const auto sweepCount = number(sweeps, 0, passLimit);
  if (!sweepCount) return result;
  options.sweeps = *sweepCount;
  const auto startCount = number(starts, 1, 1000000000, "Start is clicked at least once");
  if (!startCount) return result;
  options.starts = *startCount;
  const auto seedValue = number(seed, 1, 2147483646, "0 would make every draw 0");
  if (!seedValue) return result;
  options.seed = std::int32_t(*seedValue);
  const auto replicateCount = number(replicates, 1, 100000);
  if (!replicateCount) return result;
  options.replicates = int(*replicateCount);
  if (*seedValue + *replicateCount - 1 > 2147483646) {
    return fail("--replicates: seeds " + std::to_string(*seedValue) + " to " +
                std::to_string(*seedValue + *replicateCount - 1) + " go past 2147483646");
  }
  options.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  if (parser.isSet(jobs)) {
    const auto jobCount = number(jobs, 1, 1024);
    if (!jobCount) return result;
    options.jobs = int(*jobCount);
  }
  options.jobs = std::min(options.jobs, options.replicates);

  if (parser.isSet(every) != parser.isSet(snapshots)) {
    return fail("--every and --snapshots go together: a period and a folder");
  }
  if (parser.isSet(every)) {
    const auto period = number(every, 1, passLimit);
    if (!period) return result;
    options.every = *period;
    options.snapshots = Bytes(parser.value(snapshots));
    if (options.snapshots.empty()) return fail("--snapshots: the folder name is empty");
  }

  struct Named {
    const QCommandLineOption* option;
    std::string* target;
  };
  for (const Named& output : {Named{&dump, &options.dump}, Named{&png, &options.png},
                              Named{&latticePng, &options.latticePng},
                              Named{&census, &options.census}, Named{&plot, &options.plot}}) {
    if (!parser.isSet(*output.option)) continue;
    *output.target = Bytes(parser.value(*output.option));
    if (output.target->empty()) {
      return fail("--" + Bytes(output.option->names().back()) + ": the file name is empty");
    }
  }
  result.options = options;
  return result;
}

}  // namespace lattice
