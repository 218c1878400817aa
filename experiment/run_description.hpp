// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/edits.hpp"
#include "experiment/grid.hpp"
#include "experiment/problem.hpp"
#include "experiment/run.hpp"
#include "models/games/game.hpp"

namespace lattice::experiment {

// The most sweeps (and the longest record period) a run of the runner or the
// module may ask for: what a 64-bit pass counter holds, with the pass after
// the last sweep. The windows keep their own pass limit.
inline constexpr std::int64_t mostSweeps = std::numeric_limits<std::int64_t>::max() - 1;
// The most values one parameter may take.
inline constexpr std::size_t largestAxis = 100000;
// The most shards a run may be split into.
inline constexpr std::int64_t mostShards = 1000000;

// How one parameter is set for a run: one value, a list of values, or a
// range from A to B in steps of STEP (inclusive, stepped in decimal, so
// 0.1:0.3:0.1 is exactly 0.1, 0.2 and 0.3). Values are numbers; their
// decimals in the tables are the shortest that read back as them. A range
// holds A, B and STEP as the decimals they were written as, read once from
// the text or the JSON; its values are its decimal steps, each in force as
// the double it reads as.
struct ParameterSetting {
  std::string name;
  std::vector<double> values;  // one value or a list; empty for a range
  struct Range {
    Decimal from, to, step;
    bool operator==(const Range&) const = default;
  };
  std::optional<Range> range;

  static ParameterSetting Value(std::string name, double value) { return {std::move(name), {value}, {}}; }
  bool operator==(const ParameterSetting&) const = default;
};

// One entry of a run's schedule, at sweep `sweep` (counted from 1, as the
// table counts) of Start `start`. A change: before that sweep `name` takes
// `value`, and keeps it for the rest of the run, later Starts included,
// until changed again; a change at sweep 1 takes effect at its Start,
// before the layout. An edit (`edit` set): before that sweep the edit's
// sites take its strategy; an edit at sweep 1 is made just after the
// layout, before sweep 0 is recorded, and one at sweep N + 1 of an N-sweep
// Start after its last sweep. The branch (`branch`): from that moment every
// replicate draws from its own seed, having drawn from the first one's until
// then. Entries of one moment take effect in the order listed.
struct ScheduleChange {
  std::int64_t start = 1;
  std::int64_t sweep = 1;
  std::string name;
  double value = 0;
  std::optional<SiteEdit> edit = std::nullopt;
  bool branch = false;
  bool operator==(const ScheduleChange&) const = default;
  bool IsChange() const { return !edit && !branch; }
};

// RunDescription: everything that decides a run's results, and how each
// replicate's lattice is swept (on latticeThreads threads, which changes no
// result), and nothing else (not the threads of the replicates, not the
// files written). Every front end builds one from
// its own inputs: lattice-run from its options, the Python module from
// keyword arguments, a file from its JSON form; a sidecar embeds one, so a
// sidecar re-runs what its file holds. Validate turns it into the Plan that
// runs, with every bound checked in one place.
struct RunDescription {
  // What runs: a program or a preset by name, or a game given as data (and
  // then no name). A preset reads as its game: the plan's copy of the
  // description holds the game and the preset's start, so that a sidecar
  // replays what ran whatever the presets become.
  std::string program;
  std::optional<Game> game;
  // In the order given; the grid is their Cartesian product, the last
  // varying fastest. L is the lattice side.
  std::vector<ParameterSetting> parameters;
  std::int64_t sweeps = 100;  // before each next Start click
  std::int64_t starts = 1;
  std::int64_t seed = startSeed;  // of the first replicate
  std::int64_t replicates = 1;
  std::int64_t recordEvery = 1;
  std::int64_t burnIn = 0;
  Until until = Until::never;
  // How each Start lays out its lattice: "own" (or empty, the program's
  // own), "all:STRATEGY" (a code or a strategy's name), "random:FRACTION"
  // (each site code 1 with that probability, else code 0), a shape
  // (experiment/start_shapes.hpp) or "file:PATH" (experiment/start_file.hpp).
  std::string start;
  // The SHA-256 of a start file, when known: a file that no longer has it
  // is refused. Validate fills it in the plan's copy.
  std::string startSha256;
  // Where a relative start file is read from (the folder of the
  // description's file; empty for the working directory). Where the
  // description came from is no part of the experiment, so never compared.
  struct Place {
    std::string directory;
    bool operator==(const Place&) const { return true; }
  } place;
  // Shard `taskIndex` (from 1) of `taskCount`; 0 of 0: the whole run.
  std::int64_t taskIndex = 0, taskCount = 0;
  std::vector<ScheduleChange> schedule;
  // The threads each replicate's sweeps run on: the same lattice, draws and
  // records as on one, faster on big lattices.
  std::int64_t latticeThreads = 1;

  bool operator==(const RunDescription&) const = default;
  // The same experiment: equal in everything but the shard and the lattice threads.
  bool SameExperiment(const RunDescription& other) const;
  // The setting of a parameter, or nullptr.
  const ParameterSetting* Find(std::string_view name) const;
  // Sets a parameter: replaces its setting where it has one (keeping its
  // place among the axes), else adds it last.
  void Set(ParameterSetting setting);
};

// The start rule that a description's `start` names, or what is wrong.
std::variant<StartRule, std::string> StartRuleOf(const Runnable& program, const std::string& text);

// What a description runs, checked: the program it names, or the entry of
// its game (a preset's where it names one), or the problem, each field of a
// game under "game".
std::variant<Runnable, Problem> RunnableOf(const RunDescription& description);

// "coordgame-a, ..., hawkdove-logit; the presets are weak-prisoners-dilemma, ...":
// what a name of a program may be, for messages.
std::string RunnableNames();

// Validates `description` for running: every bound, every name. Returns the
// plan (its jobs still 1: the front end shares its threads with
// ShareThreads), or the first problem, named in the description's own
// vocabulary for the front end to spell.
struct Validated {
  std::optional<Plan> plan;
  Problem problem;
};
Validated Validate(const RunDescription& description);

// What is wrong with `asked` threads for a plan (1 to 1024; 0 asks for every
// core), field "jobs". Threads decide nothing of the results, so they are
// not part of the description, but their bound is checked here with the rest.
std::optional<Problem> JobsProblem(std::int64_t asked);

// Why a summary of the plan would be empty (no recorded sweep from the
// burn-in on). The front ends that summarise ask before the run.
std::optional<Problem> SummaryProblem(const Plan& plan);

// A parameter's setting from text: V, V1,V2,... or A:B:STEP, each a
// decimal number (an exponent allowed, as in 1e-3). Returns the setting or
// why the text is not one; `where` opens the message ("--set K").
std::variant<ParameterSetting, std::string> ParseSetting(const std::string& name, const std::string& text,
                                                        const std::string& where);
// Why `value` cannot be the value of parameter `name` (L or one of the
// program's), field "parameters.NAME", or nothing.
std::optional<Problem> CheckParameterValue(const Runnable& program, const std::string& name, double value);

// A whole number as a table writes it: digits only (no sign, no blanks),
// possibly far too large for any bound; saturates at the largest int64.
std::optional<std::int64_t> ParseWhole(const std::string& text);

// A decimal number, or nothing when `text` is not one (no hex, no inf or
// nan, no blanks).
std::optional<double> ParseNumber(const std::string& text);

// A whole number as every front end takes one (options, JSON, Python, the
// lab's links): a decimal number of ParseNumber's grammar whose value is
// whole, so "2593", "2593.0", "2.593e3" and "+2593" are all 2593, read
// exactly from the digits. Returns the value, or why it is not one, as the
// end of a message ("is not a whole number", "is too large: at most
// 9223372036854775807") that the caller opens with the field and the text.
std::variant<std::int64_t, std::string> ReadWhole(const std::string& text);
// The same for a number a front end holds as a double (a JSON writer writes
// 2593.0 for a whole float).
std::variant<std::int64_t, std::string> WholeOfDouble(double value);

// The JSON form: an object with "format": "lattice-games/run" and
// "format_version": 1, then the fields above by name (record_every,
// burn_in, until as "never", "uniform" or "frozen", task as {"index",
// "count"}, schedule as a list of {"start", "sweep", "name", "value"},
// {"start", "sweep", "edit": {"shape": "disc", "centre": [i, j], "radius":
// r, "strategy": S}} (or "rect" with "from" and "to", or "sites" with
// "sites": [[i, j], ...]; S a name or a code) and {"start", "sweep",
// "branch": true}; start_sha256 the start file's digest);
// parameters are a list of {"name", "value"}, {"name", "values"} or
// {"name", "from", "to", "step"}. Every field but format, format_version and
// program may be left out and takes its default.
std::string DescriptionJson(const RunDescription& description);
// Reads the JSON form, or a sidecar (which embeds one as "run"). Refuses an
// unknown format, version or field with a message naming it.
std::variant<RunDescription, std::string> DescriptionFromJson(const std::string& text);

}  // namespace lattice::experiment
