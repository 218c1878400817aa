// SPDX-License-Identifier: MIT
#include "tools/lattice-run/run_options.hpp"

#include <QCommandLineParser>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "frame/frame_constants.hpp"
#include "experiment/checkpoint.hpp"
#include "experiment/description_json.hpp"
#include "experiment/restrict_false_positive.hpp"
#include "experiment/results.hpp"
#include "experiment/run_description.hpp"
#include "experiment/setup.hpp"
#include "tools/lattice-run/option_arguments.hpp"
#include "tools/lattice-run/output_file.hpp"
#include "lattice_version.hpp"
#include "programs/catalog.hpp"
#include "programs/game_presets.hpp"
#include "experiment/game_description.hpp"

namespace lattice {
namespace {

// Turns the words of a command line into checked RunOptions, an answer printed on `out`, or one
// message on `err` with the status usageError. ParseRunOptions drives a CommandLine through fixed
// steps: the words are parsed, questions such as --help answered, a RunDescription read or begun,
// the given options laid over it, the result validated into a plan, and the outputs checked
// against that plan. The order matters, since each step reads what the ones before it wrote. The
// reading steps also note in optionFields which fields an option set, so that a later problem is
// blamed on the option or on the --run file.
constexpr int usageError = 2;

// The command line's bytes as one QChar each (Latin-1), so that the parser
// sees ASCII option names as ever and every path comes back byte for byte.
QString Word(const std::string& bytes) {
  // Latin-1 gives each byte the character of the same number, so bytes that are not valid UTF-8
  // survive too. The two UTF-8 bytes C3 A9 become the two characters U+00C3 and U+00A9, and Bytes
  // turns them back into C3 A9.
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
// The inverse of Word, and exact just for characters up to U+00FF. Text from elsewhere that holds
// higher characters has no Latin-1 form and would lose them here.
std::string Bytes(const QString& word) { return word.toLatin1().toStdString(); }

// The parser's own usage and option list come first, then the prose that the option descriptions
// are too short for, then the programs and presets read from their tables, so that a new table
// entry appears in the help with no edit here.
QString HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  // Without an application object the parser cannot know its own name.
  text.replace(QStringLiteral("<executable_name>"), QStringLiteral("lattice-run"));
  text += QStringLiteral(
      "\nRuns PROGRAM headless, through the same run loop as its window: Start clicked\n"
      "K times in a fresh process, each next click after N sweeps of the run before\n"
      "it, never paused. With no options it is the window's first run, draw for draw.\n"
      "\n--dump, --png and --lattice-png describe the first replicate (seed S) of the\n"
      "first point. With --replicates the census gains a replicate column (and with\n"
      "several points a point column), and the result is the same whatever --jobs is.\n"
      "--jobs J is every thread the run may use: with --lattice-threads T each\n"
      "replicate sweeps its one lattice on T of them, J / T replicates at a time, and\n"
      "every file is the same as with T = 1. Lattice threads pay on big lattices\n"
      "(L >= 4096); hawkdove-improve sweeps on one, its draws depending on the lattice.\n"
      "Snapshots are named PROGRAM[-rREPLICATE][-kSTART]-sSWEEP.png. A dump whose name\n"
      "ends in .npy is written in NumPy's format. Every file written but the snapshots\n"
      "gets a sidecar FILE.json describing the run and proving the file (size,\n"
      "SHA-256, rows).\n"
      "\nExperiments: --set NAME=VALUE, NAME=A:B:STEP (decimal, inclusive) or\n"
      "NAME=V1,V2,...; several --set options make the Cartesian product, the last\n"
      "varying fastest. 'lattice-run PROGRAM --parameters' lists the names. --table\n"
      "writes one row per point, replicate, Start and recorded sweep (a density per\n"
      "strategy, interface, payoff and the order parameter m, checkerboard for\n"
      "Hawk-Dove and order for the rest: --parameters lists them); --summary one row\n"
      "per point.\n"
      "--task I/N runs shard I of N (for a job array), with --table only; then\n"
      "  lattice-run merge [--summary FILE] TABLE SHARD_TABLE...\n"
      "checks the shards' sidecars and writes the table (and summary) of the whole run.\n"
      "\nA run is described by one JSON file: --save-run FILE writes the description of\n"
      "what the other options would run, and runs nothing; --run FILE runs a\n"
      "description, or the sidecar of any file a run wrote (which re-runs that file,\n"
      "byte for byte). Options given beside --run override its fields: PROGRAM and\n"
      "every option given, --set NAME replacing that parameter's setting in its place,\n"
      "and --change, --edit and --branch each replacing the schedule's entries of\n"
      "their kind.\n"
      "--edit START:SWEEP:SHAPE:STRATEGY sets sites without a draw before that sweep\n"
      "(sweep 1: just after the layout; N + 1: after the last of N sweeps), in the\n"
      "order given: disc:I,J,RADIUS, rect:I0,J0,I1,J1 or sites:I,J[,I,J...].\n"
      "--branch START:SWEEP: every replicate draws from the first one's seed until\n"
      "then, and from its own after.\n"
      "start=file:PATH reads a lattice (a dump, an .npy or a lattice PNG); a path in\n"
      "a description is read from beside it, and the run's sidecars record the\n"
      "file's absolute path and SHA-256, so a changed file is refused.\n"
      "--change START:SWEEP:NAME=VALUE changes a live parameter during the run:\n"
      "before sweep SWEEP (from 1) of Start START, for the rest of the run, later\n"
      "Starts included. A change at sweep 1 takes effect at its Start.\n"
      "\n--game GAME runs a game given as data in place of PROGRAM: GAME is a file\n"
      "holding its JSON object (or a description or sidecar holding one), or its\n"
      "one line, FIELD=VALUE,... from a field of a game (strategies=C/D,payoffs=1/0:1.02/0,\n"
      "rule=fermi,K=0.1): a value whose text up to its first '=' is a game's field\n"
      "is a line, any other a path (./strategies=x is the file).\n"
      "\nPrograms:\n");
  for (const ProgramEntry& entry : programs::Catalog()) {
    // The negative width pads the name on the right to 18 columns. A longer name is not cut; it
    // pushes its summary to the right.
    text += QStringLiteral("  %1  %2\n")
                .arg(QString::fromUtf8(entry.name), -18)
                .arg(QString::fromUtf8(entry.summary));
  }
  text += QStringLiteral("\nPresets (games as data; a PROGRAM too, see --catalogue):\n");
  for (const programs::GamePreset& preset : programs::GamePresets()) {
    // The name and summary are passed with their lengths, so nothing here relies on a terminating
    // zero after them.
    text += QStringLiteral("  %1  %2\n")
                .arg(QString::fromUtf8(preset.name.data(), qsizetype(preset.name.size())), -18)
                .arg(QString::fromUtf8(preset.summary.data(), qsizetype(preset.summary.size())));
  }
  text += QStringLiteral(
      "\nThe last line on standard output reads\n"
      "  program=NAME starts=K sweeps=N draws=D counts=c0,c1,... seconds=T "
      "ns_per_update=U sweeps_per_second=R\n"
      "(draws and counts summed over the replicates). Progress goes to standard error\n"
      "when it is a terminal. Outputs appear only when the run succeeds; an existing\n"
      "file is replaced then, never before.\n"
      "\n"
      "--checkpoint FILE keeps the run's checkpoint in FILE (written before the first\n"
      "sweep, then every --checkpoint-every: N sweeps or Ns seconds, default 300s),\n"
      "its partial outputs beside it as FILE.G.*; --resume FILE alone carries a run\n"
      "killed at any moment on to the same files. On SIGTERM a checkpointed run\n"
      "writes its checkpoint and exits with status 75; a run that ends removes it.\n");
  return text;
}

// The game that --game gives: its one line where the text up to the first
// '=' is a field of a game, else the file at that path, holding the game's
// object, or a description or sidecar holding one. Never both: a path is
// not read as a line when it cannot be opened, nor the other way round.
std::variant<Game, std::string> ReadGameArgument(const std::string& value) {
  // Just the first problem of the list is told, as its field and text. The list must hold at least
  // one, since front() of an empty vector is undefined.
  const auto problemOf = [](const experiment::Problems& problems) {
    return problems.front().field + ": " + problems.front().problem;
  };
  // Without an '=' the head is the whole value, which is why the next test looks for the '='
  // again: a bare file name that happens to equal a field's name stays a path. For
  // strategies=C/D,payoffs=1/0 the head is strategies, a line; for ./strategies=x it is
  // ./strategies, a path.
  const std::string head = value.substr(0, value.find('='));
  if (value.find('=') != std::string::npos && experiment::IsGameField(head)) {
    auto game = experiment::GameOfLine(value);
    if (auto* problems = std::get_if<experiment::Problems>(&game)) return problemOf(*problems);
    return std::get<Game>(std::move(game));
  }
  // Reading stops one byte past the largest description, so a huge file is not loaded whole. A
  // failed read is explained through errno, so no call that may change errno belongs between the
  // read and the message.
  const auto text = ReadWholeFile(value, experiment::largestDescriptionBytes + 1);
  if (!text) return std::string("cannot read it (") + std::strerror(errno) + ")";
  auto parsed = experiment::ParseJson(*text);
  if (auto* problem = std::get_if<std::string>(&parsed)) return *problem;
  const experiment::Json& json = std::get<experiment::Json>(parsed);
  // The "format" key tells a description or a sidecar from a bare game object. That branch hands
  // over the text and not the parsed value, because DescriptionFromJson does its own parsing; an
  // object without the key goes to GameOfValue as it is.
  if (json.is_object() && json.contains("format")) {
    auto read = experiment::DescriptionFromJson(*text);
    if (auto* problem = std::get_if<std::string>(&read)) return *problem;
    auto& description = std::get<experiment::RunDescription>(read);
    // A description may name a built-in program and hold no game. That is refused with the
    // program's name, since --game has nothing to take from it.
    if (!description.game) return "it describes a run of " + description.program + ", not a game";
    return *description.game;
  }
  auto game = experiment::GameOfValue(json);
  if (auto* problems = std::get_if<experiment::Problems>(&game)) return problemOf(*problems);
  return std::get<Game>(std::move(game));
}

// --checkpoint FILE and --checkpoint-every N (sweeps) or Ns (seconds).
std::string CheckpointOptions(bool given, const std::string& path, bool everyGiven, const std::string& every,
                              RunOptions& options) {
  // An empty result means no problem, both when neither option is given and when the settings were
  // stored. The test of options.saveRun needs ReadOutputs to have run before, as that is where the
  // field is filled.
  if (!given) return everyGiven ? "--checkpoint-every goes with --checkpoint FILE" : "";
  if (path.empty()) return "--checkpoint: the file name is empty";
  if (!options.saveRun.empty()) return "--save-run runs nothing, so --checkpoint would keep nothing; leave one out";
  options.checkpoint = path;
  if (!everyGiven) return {};
  // A final 's' chooses seconds, its absence sweeps: 500 is a period of 500 sweeps, 500s one of
  // 500 seconds. A lone "s" leaves an empty number, which the seconds branch refuses.
  const bool seconds = !every.empty() && every.back() == 's';
  const std::string number = seconds ? every.substr(0, every.size() - 1) : every;
  if (seconds) {
    double value = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer is compared as
    // well: 5xs is refused, while 1e3s is 1000 seconds. The range is written as a negated "inside"
    // test because from_chars also accepts nan, whose comparisons are all false; testing for
    // "outside" would let it through.
    if (number.empty() || parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() ||
        !(value >= 0.001 && value <= 1e7)) {
      return "--checkpoint-every: '" + every + "' is not a number of seconds from 0.001s to 10000000s";
    }
    options.checkpointSeconds = value;
    return {};
  }
  const auto value = experiment::ReadWhole(number);
  if (const auto* problem = std::get_if<std::string>(&value)) {
    return "--checkpoint-every: '" + every + "' " + *problem + " (N sweeps, or Ns seconds)";
  }
  // ReadWhole checks the form of the number and not this option's range, so zero is turned away
  // here.
  if (std::get<std::int64_t>(value) < 1) return "--checkpoint-every: " + every + " sweeps is too few: at least 1";
  options.checkpointSweeps = std::get<std::int64_t>(value);
  // A period in sweeps replaces the one in seconds: with the seconds at zero and the sweeps at
  // least 1, one period is left in force and not two.
  options.checkpointSeconds = 0;
  return {};
}

// The options lattice-run takes, the parser that reads them, and the steps
// from the words of a command line to a checked RunOptions. Each step gives
// an empty string or the message of the first problem it meets.
struct CommandLine {
  CommandLine();
  // False with the parser's message when the words are not options it knows.
  bool Parse(const std::vector<std::string>& arguments, std::string& problem);
  // --help, --version, --list and --complete answer a question and run
  // nothing: no answer when none of them is asked, else an empty string or
  // the problem with the question.
  std::optional<std::string> Answer(std::ostream& out) const;
  // The description: read from --run, or begun afresh, with the program the
  // command line names.
  std::string ReadDescription(experiment::RunDescription& description) const;
  // Every option given beside sets its field of the description.
  std::string ReadSettings(experiment::RunDescription& description) const;
  // Reads the whole-number fields, --until and --task into the description. Bounds are mostly left
  // to Validate, which sees the fields together, those from a --run file included.
  std::string ReadNumbers(experiment::RunDescription& description) const;
  bool ListsParameters() const { return parser.isSet(parameters); }
  // The description validated into the plan, and the threads shared out.
  std::string ReadPlan(const experiment::RunDescription& description, RunOptions& options) const;
  // The files and the folder that the run writes.
  std::string ReadOutputs(RunOptions& options) const;
  // Refuses outputs that this run cannot make.
  std::string CheckOutputs(RunOptions& options) const;
  // A whole number in the front ends' one grammar (bounds are Validate's),
  // or a message naming the option.
  std::string Whole(const QCommandLineOption& option, std::int64_t& target) const;
  // A problem with a field set by an option is named as the option; any
  // other (beside --run) as the file's field.
  std::string ProblemMessage(const experiment::Problem& problem) const;
  // The description's fields that the options set, as the steps read them.
  mutable std::vector<std::string> optionFields;

  // isSet and value answer only after Parse has succeeded, so the other steps may not be called
  // before it. The option members below serve both to define the options and as the keys for
  // asking about them.
  QCommandLineParser parser;
  const QCommandLineOption help{QStringList{"h", "help"}, "Show this help."};
  const QCommandLineOption list{"list", "List the programs' names and exit."};
  const QCommandLineOption catalogue{"catalogue", "List the programs and the presets, each with its summary, and exit."};
  const QCommandLineOption game{"game", "Run the game in FILE, or given as its one LINE, in place of PROGRAM.",
                                "FILE|LINE"};
  // The default given to the parser is not what a run uses when --sweeps is left out: Whole
  // returns before reading an option that is not set, so the description's own value stands. The
  // same holds for the other numbers read through Whole. A changed default therefore has to be
  // changed in the description, with the help text kept in step.
  const QCommandLineOption sweeps{"sweeps", "Sweeps before each next click, from 0 (default 100).", "N", "100"};
  const QCommandLineOption starts{"starts", "Times Start is clicked (default 1).", "K", "1"};
  const QCommandLineOption seed{"seed", "Seed of the random table, 1 to 2147483646 (default 2593).", "S", "2593"};
  const QCommandLineOption replicates{
      "replicates", "Independent runs with seeds S, S+1, ..., S+R-1 (default 1).", "R", "1"};
  // This option has no parser default. Left out, it becomes a count of 0 in ReadPlan, which there
  // means the machine's cores; a typed 0 is refused, so the two cannot be confused.
  const QCommandLineOption jobs{"jobs", "Threads for the replicates (default: the machine's cores).", "J"};
  const QCommandLineOption latticeThreads{
      "lattice-threads", "Threads each replicate's sweeps run on, out of --jobs (default 1).", "T"};
  const QCommandLineOption every{"every", "With --snapshots: a view PNG every K sweeps.", "K"};
  const QCommandLineOption snapshots{"snapshots", "The folder for the --every snapshots.", "DIR"};
  const QCommandLineOption dump{
      "dump", "Write the final lattice: L*L bytes, the code of site (i, j) at offset i*L + j.", "FILE"};
  const QCommandLineOption png{"png", "Write the final view image as PNG.", "FILE"};
  const QCommandLineOption latticePng{
      "lattice-png", "Write the whole final lattice as PNG, one pixel per site.", "FILE"};
  const QCommandLineOption census{
      "census", "Write CSV: start,sweep and the count of each code, per Start and sweep.", "FILE"};
  const QCommandLineOption plot{"plot", "Draw each strategy's density against sweeps as a PNG chart.", "FILE"};
  const QCommandLineOption version{"version", "Show the version and the commit it was built from."};
  const QCommandLineOption parameters{"parameters", "List PROGRAM's parameters, their values and meanings."};
  const QCommandLineOption set{"set",
                               "Set or vary a parameter: NAME=VALUE, NAME=A:B:STEP or NAME=V1,V2,...; "
                               "start=own, all:STRATEGY, random:FRACTION, point:S, disc:RADIUS:S, "
                               "stripe:WIDTH:horizontal:S or file:PATH lays out each Start.",
                               "NAME=VALUES"};
  const QCommandLineOption table{"table", "Write the tidy table (CSV) of every recorded sweep.", "FILE"};
  const QCommandLineOption summary{"summary", "Write one row per point (CSV): means, s.d. and s.e.", "FILE"};
  const QCommandLineOption recordEvery{"record-every", "Record every K-th sweep in --table (default 1).", "K",
                                       "1"};
  const QCommandLineOption burnIn{"burn-in", "Leave the first B sweeps out of the summary's averages.", "B",
                                  "0"};
  const QCommandLineOption until{"until", "End a Start early: uniform, or frozen (strict improvement).",
                                 "WHEN"};
  const QCommandLineOption plotY{"plot-y", "With a grid: the quantity --plot shows (default: the densities; over two parameters order_abs), e.g. binder.",
                                 "NAME"};
  const QCommandLineOption task{"task", "Run shard I of N of the tasks (1 <= I <= N); merge with 'lattice-run merge'.",
                                "I/N"};
  const QCommandLineOption run{"run", "Run the description in FILE (or a sidecar's); options given override it.",
                               "FILE"};
  const QCommandLineOption saveRun{"save-run", "Write the description of what would run to FILE, and run nothing.",
                                   "FILE"};
  const QCommandLineOption change{"change", "Change a live parameter before sweep SWEEP of Start START.",
                                  "START:SWEEP:NAME=VALUE"};
  const QCommandLineOption edit{"edit", "Set sites to a strategy before sweep SWEEP of Start START: SHAPE is "
                                "disc:I,J,RADIUS, rect:I0,J0,I1,J1 or sites:I,J[,I,J...].",
                                "START:SWEEP:SHAPE:STRATEGY"};
  const QCommandLineOption branch{"branch", "Replicates share the first one's draws until sweep SWEEP of Start "
                                  "START, then each draws from its own seed.", "START:SWEEP"};
  const QCommandLineOption checkpoint{"checkpoint", "Keep the run's checkpoint in FILE, to carry it on with --resume FILE.",
                                      "FILE"};
  const QCommandLineOption checkpointEvery{
      "checkpoint-every", "With --checkpoint: every N sweeps, or every Ns seconds (default 300s).", "N|Ns"};
  const QCommandLineOption resume{"resume", "Carry on the run whose checkpoint is FILE (alone).", "FILE"};
  const QCommandLineOption fromState{"from-state",
                                     "Carry on the simulation saved in the state FILE (by Python or the lab) for "
                                     "--sweeps more sweeps.",
                                     "FILE"};
  // What --from-state read, for ReadDescription's caller.
  mutable std::optional<experiment::SimulationState> state;
  // The digest of the very bytes that `state` was read from. Both are set together in
  // ReadDescription, and ParseRunOptions copies both into the options.
  mutable std::string stateSha256;
  // An option missing from this list is unknown to the parser, and one typed by a user would be an
  // error. The list copies the members above, which are initialised in the order they are
  // declared, so it must stay below all of them. Its order is also the order of `--complete
  // options`. `complete` itself is left out, so that the shell does not offer it.
  const QList<QCommandLineOption> optionList{checkpoint, checkpointEvery, resume, fromState, help, list, catalogue, version, parameters, game, run, saveRun, task, sweeps, starts, seed,
                                        replicates, jobs, latticeThreads, set, change, edit, branch, table, summary, recordEvery,
                                        burnIn, until, every, snapshots, dump, png, latticePng, census, plot, plotY};
  // For the shell's completion: `--complete options` lists every option with
  // its value's name, `PROGRAM --complete plot-y` or `start` the program's
  // quantities or start= forms, one a line.
  QCommandLineOption complete{"complete", QString(), "WHAT"};
};

CommandLine::CommandLine() {
  parser.setApplicationDescription(QStringLiteral("Runs a lattice game of the suite headless."));
  // With this mode a single dash before a word works as two do: -sweeps 5 means --sweeps 5. The
  // parser's default would read it as a run of one-letter options, s, w, e and so on.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions(optionList);
  // The flag has to be set before addOption, because the parser keeps its own copy of the option
  // and a later change to the member would not reach it. This is also why the member is not const.
  complete.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(complete);
  parser.addPositionalArgument("PROGRAM", "The program to run (see --list); optional with --run.");
}

bool CommandLine::Parse(const std::vector<std::string>& arguments, std::string& problem) {
  // The parser takes the first word for the program's own name and skips it. Without this word the
  // user's first argument would be lost.
  QStringList words{QStringLiteral("lattice-run")};
  for (const std::string& argument : arguments) words << Word(argument);
  // parse() reports a bad option by its return value, where process() would print a message and
  // end the process itself. So the caller keeps control of the stream and the exit status, and can
  // be run without an application object.
  if (!parser.parse(words)) {
    problem = Bytes(parser.errorText()) + "\nTry 'lattice-run --help'.";
    return false;
  }
  return true;
}

std::optional<std::string> CommandLine::Answer(std::ostream& out) const {
  // The questions are tried one after another and the first one asked wins: with --help and --list
  // both given, only the help is printed. An empty string means "answered, stop with success",
  // which differs from nullopt, "nothing was asked, go on".
  if (parser.isSet(help)) {
    out << HelpText(parser).toStdString();
    return std::string();
  }
  if (parser.isSet(version)) {
    out << "lattice-run " << build::version << " (commit " << build::commit << ", " << build::compiler
        << ")\n";
    return std::string();
  }
  if (parser.isSet(list)) {
    for (const ProgramEntry& entry : programs::Catalog()) out << entry.name << "\n";
    return std::string();
  }
  if (parser.isSet(catalogue)) {
    out << "Programs:\n";
    for (const ProgramEntry& entry : programs::Catalog()) {
      // Pads to 26 columns: a name of 10 characters is followed by 16 spaces. A name of 26 or more
      // gets a single space; without that case the unsigned difference would wrap round to an
      // enormous count.
      out << "  " << entry.name << std::string(entry.name.size() < 26 ? 26 - entry.name.size() : 1, ' ')
          << entry.summary << "\n";
    }
    out << "Presets:\n";
    for (const programs::GamePreset& preset : programs::GamePresets()) {
      out << "  " << preset.name << std::string(preset.name.size() < 26 ? 26 - preset.name.size() : 1, ' ')
          << preset.summary << "\n";
    }
    return std::string();
  }
  if (!parser.isSet(complete)) return std::nullopt;
  const QString what = parser.value(complete);
  // The program is looked up through a throwaway description, so that presets are found just as
  // programs are. A name that is not known leaves this empty and raises no error.
  std::optional<Runnable> program;
  if (!parser.positionalArguments().isEmpty()) {
    experiment::RunDescription named;
    named.program = Bytes(parser.positionalArguments()[0]);
    auto runnable = experiment::RunnableOf(named);
    if (auto* found = std::get_if<Runnable>(&runnable)) program = *found;
  }
  if (what == QLatin1String("options")) {
    for (const QCommandLineOption& option : optionList) {
      for (const QString& name : option.names()) {
        // Each name of an option gets a line of its own, one dash for a single letter and two for
        // a word, with the value's name behind it when the option takes one: -h, --help, --sweeps
        // N.
        out << (name.size() == 1 ? "-" : "--") << Bytes(name)
            << (option.valueName().isEmpty() ? "" : " " + Bytes(option.valueName())) << "\n";
      }
    }
  } else if (what == QLatin1String("plot-y") || what == QLatin1String("start")) {
    // Without a known program there is nothing to offer, and no error:
    // the line is still being typed.
    if (program && what == QLatin1String("plot-y")) {
      for (const std::string& name : experiment::SummaryFigureNames(*program)) out << name << "\n";
    } else if (program) {
      out << "own\n";
      for (int s = 0; s < program->StrategyCount(); ++s) {
        // Only the part of a strategy's name before its first space is offered, since a space
        // would split the word in the shell. A name without a space is kept whole, as find then
        // gives npos.
        const std::string name(program->StrategyName(s));
        out << "all:" << name.substr(0, name.find(' ')) << "\n";
      }
      // These forms take more text after the colon, so only their beginnings are offered; "own"
      // and the all: forms above are complete as they stand.
      out << "random:\npoint:\ndisc:\nstripe:\nfile:\n";
    }
  } else {
    return "--complete: '" + Bytes(what) + "' is not options, plot-y or start";
  }
  return std::string();
}

std::string CommandLine::ReadDescription(experiment::RunDescription& description) const {
  if (parser.isSet(fromState)) {
    const std::string path = Bytes(parser.value(fromState));
    if (parser.isSet(run) || parser.isSet(game) || !parser.positionalArguments().isEmpty()) {
      // The state supplies what PROGRAM, --game or --run would, so a second source is refused
      // before the file is even read.
      return "--from-state " + path + ": the state names its program or game and holds its setup; "
             "give no PROGRAM, --game or --run";
    }
    // The largest state: a header as long as a description, the ring, and
    // two bytes a site of the largest lattice.
    const std::size_t most = 2 * experiment::largestDescriptionBytes + 4 * std::size_t(RandomSource::ringSize) +
                             2 * std::size_t(largestSide) * std::size_t(largestSide) + 32;
    // As in the other reads, one byte more than the bound is asked for, so a file that is too
    // large shows itself by its length and is not cut to a size that looks valid.
    const auto bytes = ReadWholeFile(path, most + 1);
    if (!bytes) return "--from-state " + path + ": cannot read it (" + std::strerror(errno) + ")";
    auto read = experiment::StateOfBytes(*bytes);
    if (auto* problem = std::get_if<std::string>(&read)) {
      // A checkpoint is an easy file to mistake for a state, so when the bytes look like one the
      // message names the option that does read it.
      return "--from-state " + path + ": " + *problem +
             (experiment::LooksLikeCheckpoint(*bytes) ? " (a run's checkpoint goes on with lattice-run --resume " + path + ")"
                                                      : "");
    }
    state = std::get<experiment::SimulationState>(std::move(read));
    // The digest is taken from the bytes already in memory, not from a second read, so it belongs
    // to the state that was parsed even if the file changes meanwhile.
    stateSha256 = experiment::HexOf(experiment::Sha256Of(*bytes));
    description = experiment::SetupDescriptionOf(*state, 1);
    return {};
  }
  if (parser.isSet(run)) {
    const std::string path = Bytes(parser.value(run));
    // One byte past the bound is enough to know a file is too large.
    const auto text = ReadWholeFile(path, experiment::largestDescriptionBytes + 1);
    if (!text) return "--run " + path + ": cannot read it (" + std::strerror(errno) + ")";
    auto read = experiment::DescriptionFromJson(*text);
    if (auto* problem = std::get_if<std::string>(&read)) return "--run " + path + ": " + *problem;
    // The whole description is replaced, its `place` included, so the directory can only be set
    // after this line. For runs/a.json it becomes runs. Control then goes on to the program names
    // below, which may override the one in the file.
    description = std::get<experiment::RunDescription>(read);
    // A start file named in the description is found beside it.
    description.place.directory = std::filesystem::path(path).parent_path().string();
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) {
    return "more than one program named; the programs are " + std::string(programs::ProgramNames()) +
           "\nTry 'lattice-run --help'.";
  }
  if (parser.isSet(game)) {
    if (positional.size() == 1) return "both a program and --game named; give one";
    const std::string value = Bytes(parser.value(game));
    auto read = ReadGameArgument(value);
    if (auto* problem = std::get_if<std::string>(&read)) return "--game " + value + ": " + *problem;
    // A description runs either a named program or a game, so setting one clears the other.
    // Otherwise a game laid over a --run file would leave that file's program name beside it.
    description.program.clear();
    description.game = std::get<Game>(std::move(read));
    // Recorded so that ProblemMessage words a later problem with the game as one of --game, even
    // beside --run.
    optionFields.emplace_back("game");
    return {};
  }
  if (positional.size() == 1) {
    description.program = Bytes(positional.front());
    // The opposite of the --game case: a game held by the --run file must go, or it would still be
    // there beside the program named on the command line.
    description.game.reset();
    optionFields.emplace_back("program");
  } else if (!parser.isSet(run)) {
    return "no program named; the programs are " + experiment::RunnableNames() +
           "\nTry 'lattice-run --help'.";
  }
  // This also covers a name that came from the --run file, not just one typed. A description
  // holding a game skips the test, as its program name is not what runs.
  if (!description.game && !programs::FindProgram(description.program) &&
      !programs::FindGamePreset(description.program)) {
    return "unknown program '" + description.program + "'; the programs are " + experiment::RunnableNames();
  }
  return {};
}

std::string CommandLine::ReadSettings(experiment::RunDescription& description) const {
  if (parser.isSet(fromState)) {
    // A state carries on as it was saved: every value, its start and seed.
    for (const QCommandLineOption* fixed : {&set, &change, &edit, &branch}) {
      if (parser.isSet(*fixed)) {
        // The last of an option's names is its long one, which is the form that messages use.
        return "--from-state: the state fixes its parameters, start and schedule; --" +
               Bytes(fixed->names().back()) + " does not apply to it";
      }
    }
  }
  // Holds the names set on this command line alone. Setting one parameter twice here is a mistake,
  // while setting one that the --run file also sets is the ordinary way to override it, so the
  // file's settings are not entered.
  std::vector<std::string> given;
  for (const QString& value : parser.values(set)) {
    // The start rule is a setup value of its own, not a number.
    if (value.startsWith(QLatin1String("start="))) {
      if (std::find(given.begin(), given.end(), "start") != given.end()) return "--set: start is set twice";
      given.emplace_back("start");
      optionFields.emplace_back("start");
      // Six characters are dropped, the length of "start=". The rule "own" is then stored as an
      // empty start, the form in which ListParameters expects a program's own layout.
      description.start = Bytes(value.mid(6));
      if (description.start == "own") description.start.clear();
      // A start given here is read from the working directory, and proven
      // afresh.
      description.place.directory.clear();
      description.startSha256.clear();
      continue;
    }
    auto setting = ParseSetArgument(Bytes(value));
    if (auto* problem = std::get_if<std::string>(&setting)) return *problem;
    auto& parsed = std::get<experiment::ParameterSetting>(setting);
    if (std::find(given.begin(), given.end(), parsed.name) != given.end()) {
      return "--set: " + parsed.name + " is set twice";
    }
    given.push_back(parsed.name);
    // The name is noted with its "parameters." prefix because ProblemMessage compares parameters
    // by their full field. It must be read before the next call, which moves the setting away.
    optionFields.push_back("parameters." + parsed.name);
    description.Set(std::move(parsed));
  }
  // Each of --change, --edit and --branch replaces the entries of its own
  // kind, keeping the others.
  const auto replace = [&](const QCommandLineOption& option, auto kind, auto parse) -> std::string {
    // Without the option the description's entries of this kind stay as they were, and the
    // schedule is not counted as set by an option.
    if (!parser.isSet(option)) return {};
    optionFields.emplace_back("schedule");
    // The old entries go once, before the loop, or each new value would remove the one before it.
    // New entries join at the end: a file with a change A and an edit B, run with --change C, ends
    // up with B, C. A value that does not parse leaves the schedule half replaced, which does no
    // harm since the caller then gives up on the description.
    std::erase_if(description.schedule, kind);
    for (const QString& value : parser.values(option)) {
      auto parsed = parse(Bytes(value));
      if (auto* problem = std::get_if<std::string>(&parsed)) return *problem;
      description.schedule.push_back(std::get<experiment::ScheduleChange>(parsed));
    }
    return {};
  };
  // The braces run all three replacements, in the order written, before the loop looks at the
  // first result. New entries therefore stand as changes, then edits, then branches, however the
  // options were mixed on the command line; within a kind the typed order is kept.
  for (std::string problem :
       {replace(change, [](const experiment::ScheduleChange& c) { return c.IsChange(); }, ParseChangeArgument),
        replace(edit, [](const experiment::ScheduleChange& c) { return c.edit.has_value(); }, ParseEditArgument),
        replace(branch, [](const experiment::ScheduleChange& c) { return c.branch; }, ParseBranchArgument)}) {
    if (!problem.empty()) return problem;
  }
  return {};
}

std::string CommandLine::Whole(const QCommandLineOption& option, std::int64_t& target) const {
  // An option that was not given leaves the target as it is, so a value from the --run file or the
  // description's own default survives, and no field is recorded for it.
  if (!parser.isSet(option)) return {};
  const std::string text = Bytes(parser.value(option));
  const auto value = experiment::ReadWhole(text);
  if (const auto* problem = std::get_if<std::string>(&value)) {
    return "--" + Bytes(option.names().back()) + ": '" + text + "' " + *problem;
  }
  target = std::get<std::int64_t>(value);
  std::string field = Bytes(option.names().back());
  // Description fields are spelled with underscores, options with dashes: lattice-threads is
  // recorded as lattice_threads, so that ProblemMessage can match it with the field of a problem.
  std::replace(field.begin(), field.end(), '-', '_');
  optionFields.push_back(std::move(field));
  return {};
}

std::string CommandLine::ProblemMessage(const experiment::Problem& problem) const {
  const std::string_view head = experiment::FieldHead(problem.field);
  // Most fields match by their head, so one option answers for the whole field. Parameters must
  // match in full: with --set K=0.1 beside --run, a problem with parameters.K is the option's,
  // while one with a different parameter is still the file's.
  const bool byOption = std::any_of(optionFields.begin(), optionFields.end(), [&](const std::string& field) {
    return head == "parameters" ? field == problem.field : field == head;
  });
  // Without --run there is no file to blame, so the option's wording is used even for a field that
  // nobody set.
  if (!parser.isSet(run) || byOption) return OptionMessage(problem);
  return "--run " + Bytes(parser.value(run)) + ": " + experiment::JsonMessage(problem);
}

std::string CommandLine::ReadNumbers(experiment::RunDescription& description) const {
  if (parser.isSet(fromState)) {
    // These options would change the seed, the Start or the number of simulations, or describe a
    // run that does not begin from the state. --sweeps is not among them, as it says how far to go
    // on.
    for (const QCommandLineOption* fixed : {&seed, &starts, &replicates, &until, &task, &saveRun, &checkpoint}) {
      if (parser.isSet(*fixed)) {
        return "--from-state: a state carries on one simulation from its own seed and Start; --" +
               Bytes(fixed->names().back()) + " does not apply to it";
      }
    }
  }
  // Each option is paired with the description field it writes, and both are held as pointers, so
  // Whole fills the description directly. A new whole-number option needs its pair here as well as
  // its place in optionList.
  for (const auto& [option, target] :
       {std::pair{&sweeps, &description.sweeps}, std::pair{&starts, &description.starts},
        std::pair{&seed, &description.seed}, std::pair{&replicates, &description.replicates},
        std::pair{&recordEvery, &description.recordEvery}, std::pair{&burnIn, &description.burnIn},
        std::pair{&latticeThreads, &description.latticeThreads}}) {
    if (std::string problem = Whole(*option, *target); !problem.empty()) return problem;
  }
  if (parser.isSet(until)) {
    optionFields.emplace_back("until");
    const QString when = parser.value(until);
    if (when == QLatin1String("uniform")) {
      description.until = experiment::Until::uniform;
    } else if (when == QLatin1String("frozen")) {
      description.until = experiment::Until::frozen;
    } else if (when == QLatin1String("never")) {
      // "never" lets the command line lift an early end that a --run description asks for; leaving
      // the option out would keep it.
      description.until = experiment::Until::never;
    } else {
      return "--until: '" + Bytes(when) + "' is neither uniform nor frozen";
    }
  }
  if (parser.isSet(task)) {
    optionFields.emplace_back("task");
    const QString text = parser.value(task);
    const auto slash = text.indexOf(QLatin1Char('/'));
    const auto index = experiment::ReadWhole(Bytes(text.left(slash)));
    const auto count = experiment::ReadWhole(Bytes(text.mid(slash + 1)));
    // With no slash indexOf gives -1, and both left(-1) and mid(0) give the whole text, so "3"
    // would read as 3 of 3 if the slash were not tested. Requiring it to be above 0 also refuses
    // "/4". For "2/8" the slash is at 1 and the parts are 2 and 8.
    if (slash <= 0 || !std::holds_alternative<std::int64_t>(index) || !std::holds_alternative<std::int64_t>(count)) {
      return "--task: '" + Bytes(text) + "' is not I/N, shard I of N";
    }
    // The index is stored as read. Whether it lies between 1 and the count is not tested in this
    // step.
    description.taskIndex = std::get<std::int64_t>(index);
    description.taskCount = std::get<std::int64_t>(count);
    // 0/0 would read as no task at all, the whole run: no shard is that.
    if (description.taskCount < 1) return "--task: N must be from 1 to " + std::to_string(experiment::mostShards);
  }
  return {};
}

// --parameters: the program's parameters, with the values this run would
// give them.
void ListParameters(const Runnable& program, const experiment::RunDescription& description, std::ostream& out) {
  // Gives the program's own value, or the one the description sets, marked "(set)". A range is
  // shown as FROM:TO:STEP and not expanded into its points; a list is joined with commas, so two
  // values read V1,V2 (set).
  const auto shown = [&](std::string_view name, const std::string& own) {
    const experiment::ParameterSetting* setting = description.Find(name);
    if (!setting) return own;
    if (setting->range) {
      const auto decimal = [](const experiment::Decimal& d) { return experiment::DecimalOf(experiment::DoubleOf(d)); };
      return decimal(setting->range->from) + ":" + decimal(setting->range->to) + ":" + decimal(setting->range->step) +
             " (set)";
    }
    std::string text;
    LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
    for (double v : setting->values) text += (text.empty() ? "" : ",") + experiment::DecimalOf(v);
    LATTICE_RESTRICT_FALSE_POSITIVE_END
    return text + " (set)";
  };
  // The side L is written by hand because it comes from OwnSide and not from Parameters(), though
  // --set names it like the others.
  out << "L  " << shown("L", std::to_string(program.OwnSide())) << "  lattice side, " << smallestSide
      << " to " << largestSide << " (the view is the top-left min(" << program.Constants().viewSide
      << ", L) square); set up at each Start\n";
  // One line per parameter, its name first, with the value this run would use. Live parameters are
  // marked, as those are the ones --change accepts.
  for (const ParameterInfo& parameter : program.Parameters()) {
    out << parameter.name << "  " << shown(parameter.name, experiment::DecimalOf(parameter.value)) << "  "
        << parameter.meaning << (parameter.role == ParameterRole::live ? "; live: --change may change it" : "");
    // The range the lab's slider spans: the same words in both.
    if (parameter.explore.low < parameter.explore.high) {
      out << "; worth exploring " << experiment::DecimalOf(parameter.explore.low) << " to "
          << experiment::DecimalOf(parameter.explore.high);
    }
    out << "\n";
  }
  out << "start  " << (description.start.empty() ? "own" : description.start + " (set)") << "  "
      << experiment::StartMeaning(program) << "; set up at each Start\n";
  // What a row measures, from the registry of observables, each entry's
  // name first as the completion script reads the lines (a strategy's name
  // may hold spaces): a per-strategy entry's columns are named after it.
  for (const experiment::Observable& observable : experiment::Observables()) {
    // An observable that has no meaning for this program is left out, so the listed names are ones
    // that its tables can offer.
    if (!observable.appliesTo(program)) continue;
    out << observable.name << "  (measured)  ";
    if (observable.perStrategy) {
      out << "the columns";
      // The first strategy follows a space, the later ones a comma and a space, so the names join
      // into one list with no comma at its end.
      for (int s = 0; s < program.StrategyCount(); ++s) out << (s ? ", " : " ") << program.StrategyName(s);
      out << ": ";
    }
    out << observable.meaning << "\n";
  }
}

std::string CommandLine::ReadPlan(const experiment::RunDescription& description, RunOptions& options) const {
  // Validate gives either a plan or one problem. This is where fields from the file and from the
  // options are judged together, after all the overriding is done.
  experiment::Validated validated = experiment::Validate(description);
  if (!validated.plan) return ProblemMessage(validated.problem);
  // Assigns the Plan part of the options alone. What RunOptions adds to it keeps its value, so
  // this can run after other members have been filled.
  static_cast<experiment::Plan&>(options) = std::move(*validated.plan);

  int jobsAsked = 0;  // every core
  if (parser.isSet(jobs)) {
    std::int64_t count = 0;
    if (std::string problem = Whole(jobs, count); !problem.empty()) return problem;
    // 0 is not a number of threads here: leaving --jobs out asks for every core.
    if (count == 0) return "--jobs: 0 is too small: at least 1";
    // A negative count or one too large is left to JobsProblem. Zero had to be caught above, since
    // it would otherwise pass on as the request for all cores.
    if (const auto problem = experiment::JobsProblem(count)) return OptionMessage(*problem);
    jobsAsked = int(count);
  }
  // The threads are shared once the plan is in place, as the split depends on the lattice threads
  // too: by the J / T rule of the help, --jobs 8 with --lattice-threads 2 runs four replicates at
  // a time.
  options.ShareThreads(jobsAsked);
  return {};
}

std::string CommandLine::ReadOutputs(RunOptions& options) const {
  // The grid belongs to the plan, so ReadPlan must have succeeded before this is called.
  const std::size_t points = options.grid.PointCount();
  if (parser.isSet(saveRun)) {
    options.saveRun = Bytes(parser.value(saveRun));
    if (options.saveRun.empty()) return "--save-run: the file name is empty";
  }

  // Two flags that differ mean that one option came without the other. After this test, asking
  // about --every alone settles both.
  if (parser.isSet(every) != parser.isSet(snapshots)) {
    return "--every and --snapshots go together: a period and a folder";
  }
  if (parser.isSet(every)) {
    std::int64_t period = 0;
    if (std::string problem = Whole(every, period); !problem.empty()) return problem;
    if (period < 1) return "--every: " + std::to_string(period) + " is too small: at least 1";
    if (period > experiment::mostSweeps) {
      return "--every: " + std::to_string(period) + " is too large: at most " + std::to_string(experiment::mostSweeps);
    }
    options.every = period;
    options.snapshots = Bytes(parser.value(snapshots));
    if (options.snapshots.empty()) return "--snapshots: the folder name is empty";
    // Snapshot names hold the replicate, Start and sweep but no point, so the films of two points
    // would write to the same names.
    if (points > 1) return "--snapshots: films are of one point; this grid has " + std::to_string(points);
  }

  // Ties an option to the string that takes its file name. The pointers refer to this object's
  // options and to the caller's RunOptions, both of which outlive the loop.
  struct Named {
    const QCommandLineOption* option;
    std::string* target;
  };
  for (const Named& output : {Named{&dump, &options.dump}, Named{&png, &options.png},
                              Named{&latticePng, &options.latticePng},
                              Named{&census, &options.census}, Named{&plot, &options.plot},
                              Named{&table, &options.table}, Named{&summary, &options.summary}}) {
    if (!parser.isSet(*output.option)) continue;
    *output.target = Bytes(parser.value(*output.option));
    // An empty path is how the options say that an output was not asked for, as the tests in
    // CheckOutputs show. An empty name given on purpose must be refused here, or the output would
    // be dropped without a word.
    if (output.target->empty()) {
      return "--" + Bytes(output.option->names().back()) + ": the file name is empty";
    }
  }
  return {};
}

std::string CommandLine::CheckOutputs(RunOptions& options) const {
  // A shard of 1/1 is the whole run and may write all its outputs. For a real shard each output
  // that needs the complete set of tasks is refused; --table is missing from the list because its
  // rows can be merged later.
  if (options.shardCount > 1) {
    for (const auto& [name, path] : {std::pair{"--census", &options.census}, std::pair{"--summary", &options.summary},
                                     std::pair{"--plot", &options.plot}, std::pair{"--dump", &options.dump},
                                     std::pair{"--png", &options.png}, std::pair{"--lattice-png", &options.latticePng}}) {
      if (!path->empty()) {
        return std::string(name) +
               ": a shard holds only some of the tasks; write --table, and 'lattice-run merge' the shards";
      }
    }
    // The period stands for the snapshots here: ReadOutputs leaves it above zero only together
    // with a folder.
    if (options.every > 0) return "--snapshots: a shard holds only some of the tasks";
  }
  const auto varying = options.grid.Varying();
  if (!options.plot.empty() && varying.size() > 2) {
    return "--plot: the chart is over one parameter, or two (a curve per value of the second); this grid varies " +
           std::to_string(varying.size());
  }
  if (parser.isSet(plotY)) {
    options.plotY = Bytes(parser.value(plotY));
    // A chart over sweeps, the one drawn when nothing varies, shows the densities and has no other
    // quantity to choose, so --plot-y needs both --plot and a varying parameter.
    if (options.plot.empty() || varying.empty()) {
      return "--plot-y: goes with --plot and a grid over one or two parameters";
    }
    bool known = false;
    std::string names;
    // The loop goes through the whole list even after a match, because it also gathers the names
    // for the message.
    for (const std::string& name : experiment::SummaryFigureNames(options.program)) {
      known |= name == options.plotY;
      names += (names.empty() ? "" : ", ") + name;
    }
    if (!known) return "--plot-y: no quantity '" + options.plotY + "'; the quantities are " + names;
  }
  // Saving a description runs nothing, so an output asked for beside it would never appear. It is
  // refused, so that nobody waits for a file that will not come.
  if (!options.saveRun.empty()) {
    for (const auto& [name, path] : {std::pair{"--dump", &options.dump}, std::pair{"--png", &options.png},
                                     std::pair{"--lattice-png", &options.latticePng}, std::pair{"--census", &options.census},
                                     std::pair{"--plot", &options.plot}, std::pair{"--table", &options.table},
                                     std::pair{"--summary", &options.summary}}) {
      if (!path->empty()) return std::string("--save-run runs nothing, so ") + name + " would stay unwritten; leave one out";
    }
    if (options.every > 0) return "--save-run runs nothing, so --snapshots would stay empty; leave one out";
  }
  if (!options.plot.empty() && varying.empty()) {
    // The chart over sweeps keeps every sweep's census of every Start.
    constexpr double mostChartRows = 1e7;
    // The extra 1 is the row of sweep 0, the initial state. The product is taken in double, where
    // huge counts cannot overflow as they could in 64-bit integers. 100 Starts of 99999 sweeps
    // make exactly 10000000 rows and pass; 100 Starts of 100000 sweeps make 10000100 and are
    // refused.
    if (double(options.starts) * (double(options.sweeps) + 1) > mostChartRows) {
      return "--plot: a chart over sweeps keeps every sweep of every Start, and " + std::to_string(options.starts) +
             " Starts of " + std::to_string(options.sweeps) + " sweeps are more than " +
             std::to_string(std::int64_t(mostChartRows)) + "; write --table with --record-every and chart it yourself";
    }
  }
  // varying.front() is read in the message, so the test that something varies has to come first.
  if (!options.plot.empty() && !varying.empty() && experiment::HasPhases(options)) {
    return "--plot: a chart over " + varying.front()->name +
           " shows one value per point, and with this --change the summary has a row per phase; "
           "write --summary and chart its phases yourself, or leave --change out";
  }
  // A chart over a grid is drawn from the same figures as the summary, so it is held to the
  // summary's conditions even when no --summary file is asked for. A chart over sweeps is not.
  if (!options.summary.empty() || (!options.plot.empty() && !varying.empty())) {
    if (const auto problem = experiment::SummaryProblem(options)) return ProblemMessage(*problem);
  }
  return {};
}

}  // namespace

ParsedOptions ParseRunOptions(const std::vector<std::string>& arguments, std::ostream& out,
                              std::ostream& err) {
  ParsedOptions result;
  // Writes the message and sets the status in `result` itself, then returns a copy of it, so that
  // a failing step can leave with a single return.
  const auto fail = [&](const std::string& message) {
    err << "lattice-run: " << message << "\n";
    result.status = usageError;
    return result;
  };
  CommandLine line;
  std::string problem;
  if (!line.Parse(arguments, problem)) return fail(problem);
  // Questions are answered before any description is read, so --help works without a program. An
  // optional that holds an empty string is success and ends here with no options set; one with
  // text is a failure.
  if (const std::optional<std::string> answered = line.Answer(out)) {
    if (!answered->empty()) return fail(*answered);
    return result;
  }

  RunOptions options;
  options.commandLine = {"lattice-run"};
  // The words are kept as they were typed, behind a fixed program name, so the record does not
  // depend on the path the tool was started by.
  options.commandLine.insert(options.commandLine.end(), arguments.begin(), arguments.end());
  experiment::RunDescription description;
  // From here each step may override the one before: the file or program first, then the settings,
  // then the numbers. The first problem ends the parsing, so the user sees one message at a time.
  if (problem = line.ReadDescription(description); !problem.empty()) return fail(problem);
  if (problem = line.ReadSettings(description); !problem.empty()) return fail(problem);
  if (problem = line.ReadNumbers(description); !problem.empty()) return fail(problem);
  if (line.state) {
    // --sweeps counts the sweeps beyond the state's; a state saved before
    // its first Start makes one, as Python's start() would.
    const experiment::SimulationState& state = *line.state;
    // Written as a subtraction because adding the two counts first could overflow. With a state at
    // sweep 400 and --sweeps 100 the test passes, and the description then asks for 500 sweeps in
    // all.
    if (description.sweeps > experiment::mostSweeps - state.sweep) {
      return fail("--sweeps: " + std::to_string(description.sweeps) + " more sweeps after the state's " +
                  std::to_string(state.sweep) + " are more than " + std::to_string(experiment::mostSweeps));
    }
    description.sweeps += state.sweep;
    // A state at Start 3 gives 3 Starts, the last being the one carried on; a state at 0 has not
    // begun one and gets 1.
    description.starts = std::max<std::int64_t>(1, state.start);
    options.fromState = state;
    options.fromStatePath = Bytes(line.parser.value(line.fromState));
    options.fromStateSha256 = line.stateSha256;
  }
  // Listed after the settings are read, so that values from --set and --run show, but before
  // validation, so that a description which could not run as it stands can still be looked at.
  if (line.ListsParameters()) {
    auto runnable = experiment::RunnableOf(description);
    if (auto* unfit = std::get_if<experiment::Problem>(&runnable)) return fail(line.ProblemMessage(*unfit));
    ListParameters(std::get<Runnable>(runnable), description, out);
    return result;
  }
  if (problem = line.ReadPlan(description, options); !problem.empty()) return fail(problem);
  if (problem = line.ReadOutputs(options); !problem.empty()) return fail(problem);
  if (problem = line.CheckOutputs(options); !problem.empty()) return fail(problem);
  // What stands beside --resume has by now proved to be a run of its own, and two runs cannot be
  // asked for at once.
  if (line.parser.isSet(line.resume)) return fail("--resume FILE goes alone: the checkpoint holds the rest of the run");
  // The chart over sweeps would show the sweeps before the state as empty.
  if (options.fromState && options.fromState->start > 0 && !options.plot.empty()) {
    return fail("--plot: a state carried on has no census of the sweeps before it; write --census or --table and "
                "chart them yourself");
  }
  // This comes after ReadOutputs, whose saveRun it reads. The options' values are passed even when
  // they were not given; the two flags beside them tell whether they count.
  if (problem = CheckpointOptions(line.parser.isSet(line.checkpoint), Bytes(line.parser.value(line.checkpoint)),
                                  line.parser.isSet(line.checkpointEvery),
                                  Bytes(line.parser.value(line.checkpointEvery)), options);
      !problem.empty()) {
    return fail(problem);
  }
  // The options are handed over only once all checks have passed, so a failed result does not
  // carry a half-filled set.
  result.options = options;
  return result;
}

}  // namespace lattice
