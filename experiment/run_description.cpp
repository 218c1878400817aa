// SPDX-License-Identifier: MIT
#include "experiment/run_description.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "experiment/description_json.hpp"
#include "experiment/restrict_false_positive.hpp"
#include "experiment/setup.hpp"
#include "experiment/start_file.hpp"
#include "experiment/start_shapes.hpp"
#include "programs/catalog.hpp"
#include "programs/game_entry.hpp"
#include "programs/game_presets.hpp"

namespace lattice::experiment {
namespace {

// The most tasks (points times replicates) a run may have.
constexpr std::size_t mostTasks = 100000000;
// The ceiling JobsProblem sets on a requested thread count; 1024 itself is accepted and 1025 is
// refused.
constexpr std::int64_t mostJobs = 1024;

// A whole number within [low, high], or what is wrong with it; `lowWhy`
// says why the lower bound is there.
std::optional<Problem> Bounded(std::string field, std::int64_t value, std::int64_t low, std::int64_t high,
                               const char* lowWhy = "") {
  // Both bounds are inclusive, and the reason in brackets is added only when the caller gave one,
  // so an empty `lowWhy` leaves no empty brackets behind.
  if (value < low) {
    return Problem{std::move(field), std::to_string(value) + " is too small: at least " + std::to_string(low) +
                                         (*lowWhy ? std::string(" (") + lowWhy + ")" : std::string())};
  }
  if (value > high) {
    return Problem{std::move(field), std::to_string(value) + " is too large: at most " + std::to_string(high)};
  }
  return std::nullopt;
}

// A value's check against its parameter: L a whole number within the
// sides, a noise above 0, every value finite. Empty when it may be set.
std::string CheckValue(const Runnable& program, const std::string& name, double value) {
  const std::string text = DecimalOf(value);
  // Tested before the rest because an infinity equals its own floor and would pass for a whole
  // number below.
  if (!std::isfinite(value)) return "'" + text + "' is not a finite number";
  // L is not looked up among the program's parameters, so its rules are applied and the function
  // returns before the lookup.
  if (name == "L") {
    if (value != std::floor(value)) return "'" + text + "' is not a whole number";
    if (value < smallestSide) return text + " is too small: at least " + std::to_string(smallestSide);
    if (value > largestSide) return text + " is too large: at most " + std::to_string(largestSide);
    return {};
  }
  // The name must already be known to the program: ParameterIndex is negative for an unknown one,
  // and the cast would turn that into a huge index. Validate looks each name up before it gets
  // here.
  const ParameterInfo& info = program.Parameters()[std::size_t(program.ParameterIndex(name))];
  // Zero is refused along with the negatives, since the test asks for strictly above 0.
  if (info.positive && !(value > 0)) return text + " is out of range: " + name + " must be above 0";
  if (program.GameOf() && name == "mu" && !(value >= 0 && value <= 1)) {
    return text + " is out of range: mu must be from 0 to 1";
  }
  return {};
}

// "L, K, S, T, R, P": the names a program's run may set.
std::string NamesOf(const Runnable& program) {
  std::string names = "L";
  for (const ParameterInfo& parameter : program.Parameters()) names += ", " + std::string(parameter.name);
  return names;
}

// The axis of a checked setting: its values and their decimals.
std::variant<Axis, std::string> AxisOf(const Runnable& program, const ParameterSetting& setting) {
  Axis axis;
  axis.name = setting.name;
  if (setting.range) {
    const ParameterSetting::Range& range = *setting.range;
    // The range is stepped in whole numbers at the finest of the three scales, so no rounding
    // builds up from step to step. For 0:1:0.25 the scales are 0, 0 and 2, which makes the scale 2
    // and the range 0 to 100 by 25.
    const int scale = std::max({range.from.scale, range.to.scale, range.step.scale});
    // Each at the common scale, as a 128-bit integer: 17 digits times a
    // power of ten up to 10^17 cannot overflow it.
    const auto at = [scale](const Decimal& d) {
      __int128 v = d.digits;
      for (int k = d.scale; k < scale; ++k) v *= 10;
      return v;
    };
    const __int128 from = at(range.from), to = at(range.to), by = at(range.step);
    // A step of zero would divide by zero in the count below and never end the loop, so it is
    // refused first.
    if (by <= 0) return std::string("the step must be above 0");
    if (to < from) return std::string("B must not be below A");
    // The count includes A, and B only if a step lands on it: 0 to 100 by 25 gives 100 / 25 + 1 =
    // 5 values, while 0:1:0.3 becomes 0 to 10 by 3 and gives 4, ending at 0.9. Checking here keeps
    // an enormous range from filling memory.
    if ((to - from) / by + 1 > __int128(largestAxis)) {
      return "too many values: at most " + std::to_string(largestAxis);
    }
    // A value is held as a decimal of at most 17 digits, as A, B and STEP
    // are: a range whose steps need more (a step too fine for the size of
    // its values) is refused rather than rounded.
    constexpr __int128 mostDigits = 100000000000000000;  // 10^17
    for (__int128 v = from; v <= to; v += by) {
      __int128 digits = v;
      int places = scale;
      // Trailing zeros go, so that a value is written in its shortest form and only digits it
      // needs count towards the 17. At scale 2, 50 becomes 5 with one place, or 0.5, and 100
      // becomes 1 with none; 0 stops when the places run out.
      for (; places > 0 && digits % 10 == 0; --places) digits /= 10;
      if (digits >= mostDigits || digits <= -mostDigits) {
        return DecimalText(v, scale) + " (a value of A:B:STEP) takes more than 17 digits";
      }
      const std::string text = DecimalText(std::int64_t(digits), places);
      axis.texts.push_back(text);
      // The double is read from the decimal text rather than summed from the step, so 0.3 in a
      // range is the same double as 0.3 typed by itself.
      axis.values.push_back(ReadDouble(text));
    }
  } else {
    // An axis must hold at least one value, because Validate divides by the count. The range form
    // meets this by itself, since B is not below A and A is then a value.
    if (setting.values.empty()) return std::string("no value given");
    if (setting.values.size() > largestAxis) return "too many values: at most " + std::to_string(largestAxis);
    axis.values = setting.values;
    for (double value : axis.values) axis.texts.push_back(DecimalOf(value));
  }
  // Both forms meet here, so listed values and stepped values pass the same checks, and the first
  // bad one decides the message.
  for (std::size_t k = 0; k < axis.values.size(); ++k) {
    if (std::string problem = CheckValue(program, axis.name, axis.values[k]); !problem.empty()) return problem;
  }
  // The casts to int rely on the loop above, which has already shown each side to be whole and
  // within the sides' limits.
  if (axis.name == "L") {
    for (std::size_t k = 0; k < axis.values.size(); ++k) axis.texts[k] = std::to_string(int(axis.values[k]));
  }
  return axis;
}

}  // namespace

// Wraps CheckValue's message in the field name that Validate also uses for a parameter. The caller
// must pass L or a name the program has, as CheckValue does not test for an unknown one.
std::optional<Problem> CheckParameterValue(const Runnable& program, const std::string& name, double value) {
  std::string problem = CheckValue(program, name, value);
  if (problem.empty()) return std::nullopt;
  return Problem{"parameters." + name, std::move(problem)};
}

// Works on copies in which the shard and the thread count are made equal, then compares everything
// that operator== covers. Task 1 of 4 and task 3 of 4 of one run therefore compare as the same
// experiment.
bool RunDescription::SameExperiment(const RunDescription& other) const {
  RunDescription a = *this, b = other;
  a.taskIndex = b.taskIndex = 0;
  a.taskCount = b.taskCount = 0;
  a.latticeThreads = b.latticeThreads = 1;
  return a == b;
}

// The pointer leads into `parameters`, so a later Set that appends may leave it dangling. It is
// null when the name has no setting.
const ParameterSetting* RunDescription::Find(std::string_view name) const {
  for (const ParameterSetting& setting : parameters) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

// An existing setting is replaced where it stands, which keeps the order of the list; a new name
// goes to the end.
void RunDescription::Set(ParameterSetting setting) {
  for (ParameterSetting& existing : parameters) {
    if (existing.name == setting.name) {
      existing = std::move(setting);
      return;
    }
  }
  parameters.push_back(std::move(setting));
}

std::variant<StartRule, std::string> StartRuleOf(const Runnable& program, const std::string& text) {
  StartRule rule;
  const std::string form = "'" + text + "' is not own, all:STRATEGY, random:FRACTION, point:S, disc:RADIUS:S, "
                           "stripe:WIDTH:horizontal:S or file:PATH";
  // An empty text and "own" both give the default rule, which Validate also counts on when a
  // description names no start.
  if (text.empty() || text == "own") return rule;
  const auto colon = text.find(':');
  if (colon == std::string::npos) return form;
  // Only the first colon splits, so the value may hold colons of its own: "disc:5:C" gives the
  // kind "disc" and the value "5:C".
  const std::string kind = text.substr(0, colon), value = text.substr(colon + 1);
  if (kind == "all") {
    const auto code = StrategyCodeOf(program, value, "all: ");
    if (auto* problem = std::get_if<std::string>(&code)) return *problem;
    rule.kind = StartRule::Kind::all;
    rule.code = std::get<int>(code);
    return rule;
  }
  if (kind == "random") {
    // ParseNumber has already refused infinities and NaNs, so two comparisons are enough to keep
    // the fraction from 0 to 1, ends included.
    const auto fraction = ParseNumber(value);
    if (!fraction || *fraction < 0 || *fraction > 1) return "random: '" + value + "' is not a fraction from 0 to 1";
    rule.kind = StartRule::Kind::random;
    rule.fraction = *fraction;
    return rule;
  }
  // An empty result means the kind is no shape, and the text goes on to the file form and then to
  // the general message.
  if (auto shape = ShapeRuleOf(program, kind, value)) return *shape;
  if (kind == "file") {
    // Here the file is read with no directory and no expected hash, and its side is dropped with
    // the rest of the result. Validate reads a start file itself because it needs the side, path
    // and hash as well as the rule.
    auto file = ReadStartFile(program, value, "", "");
    if (auto* problem = std::get_if<std::string>(&file)) return *problem;
    return std::get<StartFile>(file).rule;
  }
  return form;
}

std::string RunnableNames() {
  std::string names = std::string(programs::ProgramNames()) + "; the presets are ";
  for (const programs::GamePreset& preset : programs::GamePresets()) {
    // The first preset is told by its address, which leaves out the comma before it. This needs
    // GamePresets to give the same storage on each call.
    names += (&preset == programs::GamePresets().data() ? "" : ", ") + std::string(preset.name);
  }
  return names;
}

// Resolves a description to something that can run: a game written out in it, a catalog program,
// or a preset by name. Giving both a program and a game is refused rather than settled by
// precedence.
std::variant<Runnable, Problem> RunnableOf(const RunDescription& d) {
  if (d.game && !d.program.empty()) {
    return Problem{"program", "{program} '" + d.program + "' and {game}: give a program or a game, not both"};
  }
  const Game* game = d.game ? &*d.game : nullptr;
  std::string ownStart;
  if (!game) {
    // Programs are looked up before presets, so a name found in both means the program.
    if (const ProgramEntry* program = programs::FindProgram(d.program)) return Runnable(*program);
    const programs::GamePreset* preset = programs::FindGamePreset(d.program);
    if (!preset) return Problem{"program", "unknown program '" + d.program + "'; the programs are " + RunnableNames()};
    game = &preset->game;
    // Kept only when it differs from the program's own start, so an empty `ownStart` stands for
    // "own".
    if (preset->start != "own") ownStart = preset->start;
  }
  auto entry = programs::GameEntry::Make(*game);
  // A game may have several problems, but a description reports one at a time, so the first is
  // passed on.
  if (auto* problems = std::get_if<Problems>(&entry)) return problems->front();
  // The entry is held through a shared pointer to const, so whatever copies that pointer shares
  // one unchanging game.
  return Runnable(std::make_shared<const programs::GameEntry>(std::get<programs::GameEntry>(std::move(entry))),
                  std::move(ownStart));
}

// Checks the description in stages and builds the plan as it goes, stopping at the first problem.
// The order matters: later checks divide by, cast or index with values that earlier ones have
// bounded. The plan is put into the result only at the very end, so a result with a problem
// carries none.
Validated Validate(const RunDescription& d) {
  Validated result;
  const auto fail = [&](std::string field, std::string problem) {
    result.problem = {std::move(field), std::move(problem)};
    return result;
  };
  // The argument must hold a problem, as it is dereferenced without a test; the callers pass it
  // one they have just found.
  const auto failWith = [&](std::optional<Problem> problem) {
    result.problem = std::move(*problem);
    return result;
  };
  auto runnable = RunnableOf(d);
  if (auto* problem = std::get_if<Problem>(&runnable)) return failWith(*problem);
  Plan plan;
  plan.program = std::get<Runnable>(std::move(runnable));
  // Points into the local plan, so it must not be used once the plan is moved into the result at
  // the end.
  const Runnable* program = &plan.program;
  plan.grid = Grid(*program);
  // `d` stays as it was given, while this copy is amended to record what really runs and ends up
  // as the plan's description.
  RunDescription described = d;
  if (const programs::GamePreset* preset = d.game ? nullptr : programs::FindGamePreset(d.program)) {
    // What ran is the preset's game from its own start, written out.
    described.program.clear();
    described.game = preset->game;
    // A start given explicitly wins over the preset's; only an empty one or "own" is replaced.
    if (d.start.empty() || d.start == "own") described.start = preset->start;
  }

  // The parameters, each once, each of the program's; the product of their
  // counts without overflow.
  std::size_t points = 1;
  for (const ParameterSetting& setting : d.parameters) {
    const std::string field = "parameters." + setting.name;
    // This test must come before AxisOf, whose value check indexes the parameters with the result
    // of the same lookup.
    if (setting.name != "L" && program->ParameterIndex(setting.name) < 0) {
      return fail(field, "{parameters}: " + std::string(program->Name()) + " has no parameter '" + setting.name +
                             "'; its parameters are " + NamesOf(*program));
    }
    if (std::count_if(d.parameters.begin(), d.parameters.end(),
                      [&](const ParameterSetting& s) { return s.name == setting.name; }) > 1) {
      return fail(field, "{parameters}: " + setting.name + " is set twice");
    }
    auto axis = AxisOf(*program, setting);
    if (auto* problem = std::get_if<std::string>(&axis)) return fail(field, *problem);
    const std::size_t count = std::get<Axis>(axis).values.size();
    // Once past the limit, the product sticks at mostTasks + 1. With 1000000 points and an axis of
    // 101 values, 100000000 / 101 is 990099, which is less than the points, so the result is
    // 100000001; each further axis then keeps it there. An axis of 100 values would give exactly
    // 100000000, which is still allowed.
    points = points > mostTasks / count ? mostTasks + 1 : points * count;
    plan.grid.Add(std::move(std::get<Axis>(axis)));
  }

  if (auto e = Bounded("sweeps", d.sweeps, 0, mostSweeps)) return failWith(e);
  if (auto e = Bounded("starts", d.starts, 1, mostStarts, "Start is clicked at least once")) return failWith(e);
  if (auto e = Bounded("seed", d.seed, 1, largestSeed, "0 would make every draw 0")) return failWith(e);
  if (auto e = Bounded("replicates", d.replicates, 1, mostReplicates)) return failWith(e);
  // Replicates take consecutive seeds, so the last is seed + replicates - 1: seed 5 with 3
  // replicates uses 5, 6 and 7. Both numbers are bounded before they are added.
  if (d.seed + d.replicates - 1 > largestSeed) {
    return fail("replicates", "seeds " + std::to_string(d.seed) + " to " + std::to_string(d.seed + d.replicates - 1) +
                                  " go past " + std::to_string(largestSeed));
  }
  // Dividing the limit avoids the overflow a product could have, and replicates is at least 1 by
  // now. With 1000 replicates, up to 100000 points pass.
  if (points > mostTasks / std::size_t(d.replicates)) {
    // A product that stuck at the limit is no true count, so the message then says "more than"
    // instead of giving a number.
    return fail("replicates", "{parameters} and {replicates}: " +
                                  (points > mostTasks ? "more than " + std::to_string(mostTasks) : std::to_string(points)) +
                                  " points of " + std::to_string(d.replicates) +
                                  " replicates are too many tasks: at most " + std::to_string(mostTasks));
  }
  // Every side the run lays out: a start file's must be each of them, and
  // every edit must fall within each.
  std::vector<int> sides;
  for (const Axis& axis : plan.grid.Axes()) {
    if (axis.name == "L") {
      for (double side : axis.values) sides.push_back(int(side));
    }
  }
  // Without an L axis the run uses the program's own side, so the checks below have at least one
  // side to test.
  if (sides.empty()) sides.push_back(program->OwnSide());
  for (int side : sides) {
    if (std::string problem = program->SideProblem(side); !problem.empty()) {
      return fail("parameters.L", problem);
    }
  }
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; substr(5) then skips "file:".
  if (d.start.rfind("file:", 0) == 0) {
    auto file = ReadStartFile(*program, d.start.substr(5), d.place.directory, d.startSha256);
    if (auto* problem = std::get_if<std::string>(&file)) return fail("start", *problem);
    StartFile& read = std::get<StartFile>(file);
    // A file fixes one side, so an L axis holding two different sides cannot start from one.
    for (int side : sides) {
      if (side != read.side) {
        return fail("start", d.start + ": its lattice has side " + std::to_string(read.side) +
                    ", and this run lays out one of side " + std::to_string(side) + "; set L to " +
                    std::to_string(read.side));
      }
    }
    plan.start = read.rule;
    // The run's own record of its start names the file wherever it is read
    // from, and proves it.
    described.start = "file:" + read.path;
    described.startSha256 = read.sha256;
  } else {
    if (!d.startSha256.empty()) {
      return fail("start", "a SHA-256 is given, but the start '" + d.start + "' reads no file");
    }
    // Reads the start from `described`, not `d`, because a preset's own start was written there
    // above.
    auto start = StartRuleOf(*program, described.start);
    if (auto* problem = std::get_if<std::string>(&start)) return fail("start", *problem);
    plan.start = std::get<StartRule>(start);
  }
  if (auto e = Bounded("record_every", d.recordEvery, 1, mostSweeps)) return failWith(e);
  if (auto e = Bounded("lattice_threads", d.latticeThreads, 1, mostLatticeThreads)) return failWith(e);
  // Relies on `sweeps` having been checked already, since it is the upper bound here.
  if (auto e = Bounded("burn_in", d.burnIn, 0, d.sweeps)) return failWith(e);
  if (d.until == Until::frozen && !program->CanFreeze()) {
    return fail("until", "{until} frozen: " + std::string(program->Name()) +
                             " never freezes (only strict improvement can); use uniform");
  }
  // Both zero means the run is not split. If only one is given the block is still entered, so I =
  // 2 with N = 0 is refused for its N.
  if (d.taskCount != 0 || d.taskIndex != 0) {
    if (d.taskCount < 1 || d.taskCount > mostShards) return fail("task", "N must be from 1 to " + std::to_string(mostShards));
    if (d.taskIndex < 1 || d.taskIndex > d.taskCount) {
      return fail("task", "I must be from 1 to N (" + std::to_string(d.taskCount) + ")");
    }
    // The description counts tasks from 1 and the plan from 0: task 3 of 4 becomes shard index 2
    // of 4.
    plan.shardIndex = std::size_t(d.taskIndex - 1);
    plan.shardCount = std::size_t(d.taskCount);
  }

  // The schedule: live parameters only, at moments within the run, in order.
  // A change is named by its place in the list and, in the problem, by its
  // moment and parameter (1:5:K).
  const auto changeField = [&](const ScheduleChange& change) {
    // The index comes from the entry's address, so the argument must be a reference into
    // `d.schedule` itself, never a copy.
    return "schedule[" + std::to_string(&change - d.schedule.data()) + "]";
  };
  const auto changeLabel = [](const ScheduleChange& change) {
    return std::to_string(change.start) + ":" + std::to_string(change.sweep) + ":" + change.name + ": ";
  };
  // Holds pointers, not copies, so that changeField can still find an entry's place in the list
  // after the sort.
  std::vector<const ScheduleChange*> changes;
  for (const ScheduleChange& change : d.schedule) {
    // Edits and the branch become lattice events and leave the loop at `continue`; the rest of the
    // body deals with changes of a parameter's value.
    if (!change.IsChange()) {
      // The edit is read only when the entry is no branch. An entry that is both is labelled a
      // branch here and refused just below.
      const std::string kind = change.branch ? "branch" : std::string("edit ") + ShapeName(change.edit->shape);
      // Named as the option that gives it, beside the changes of values.
      const std::string field = changeField(change) + (change.branch ? ".branch" : ".edit");
      const std::string where = std::to_string(change.start) + ":" + std::to_string(change.sweep) + ":" + kind + ": ";
      if (change.branch && change.edit) return fail(field, where + "an entry is an edit or the branch, not both");
      if (change.start < 1 || change.start > d.starts) {
        return fail(field, where + "the Start must be from 1 to " + std::to_string(d.starts));
      }
      if (change.sweep < 1 || change.sweep > d.sweeps + 1) {
        return fail(field, where + "the sweep must be from 1 to " + std::to_string(d.sweeps + 1) +
                    " (before that sweep; " + std::to_string(d.sweeps + 1) + " is after the last)");
      }
      LatticeEvent event{change.start, change.sweep, change.branch, {}, 0};
      if (change.branch) {
        // The limit is one branch for the whole schedule, not one for each Start.
        if (plan.branched) return fail(field, where + "the replicates branch once; give one branch");
        plan.branched = true;
      } else {
        event.edit = *change.edit;
        const auto code = StrategyCodeOf(*program, change.edit->strategy, "");
        if (auto* problem = std::get_if<std::string>(&code)) return fail(field, where + *problem);
        event.code = std::get<int>(code);
        for (int side : sides) {
          if (std::string problem = EditProblem(event.edit, side); !problem.empty()) return fail(field, where + problem);
        }
      }
      plan.events.push_back(std::move(event));
      continue;
    }
    const std::string field = changeField(change), where = changeLabel(change);
    const ParameterInfo* info = FindParameter(*program, change.name);
    if (!info) {
      std::string live;
      for (const ParameterInfo& p : program->Parameters()) {
        if (p.role == ParameterRole::live) live += (live.empty() ? "" : ", ") + std::string(p.name);
      }
      return fail(field, where + std::string(program->Name()) + " has no parameter '" + change.name +
                             "'; its live parameters are " + live);
    }
    if (info->role != ParameterRole::live) {
      return fail(field, where + change.name + " is set up at a Start; only live parameters change during a run");
    }
    if (change.start < 1 || change.start > d.starts) {
      return fail(field, where + "the Start must be from 1 to " + std::to_string(d.starts));
    }
    if (change.sweep < 1 || change.sweep > d.sweeps + 1) {
      return fail(field, where + "the sweep must be from 1 to " + std::to_string(d.sweeps + 1) +
                             " (a change takes effect before that sweep; " + std::to_string(d.sweeps + 1) +
                             " is after the last)");
    }
    // The same value check as for an axis, so a change cannot bring in a value that the grid would
    // refuse. The name was found above, as the check requires.
    if (std::string problem = CheckValue(*program, change.name, change.value); !problem.empty()) {
      return fail(field, where + problem);
    }
    changes.push_back(&change);
  }
  // Being stable, the sort leaves events of the same Start and sweep in the order they were
  // listed.
  std::stable_sort(plan.events.begin(), plan.events.end(), [](const LatticeEvent& a, const LatticeEvent& b) {
    return a.start != b.start ? a.start < b.start : a.sweep < b.sweep;
  });
  std::stable_sort(changes.begin(), changes.end(), [](const ScheduleChange* a, const ScheduleChange* b) {
    return a->start != b->start ? a->start < b->start : a->sweep < b->sweep;
  });
  // The changes are sorted, so those of one moment are neighbours and comparing with the last
  // moment is enough. K at 1:5, S at 1:5 and K at 1:9 make two moments, the first with two
  // changes.
  for (const ScheduleChange* change : changes) {
    if (plan.moments.empty() || plan.moments.back().start != change->start ||
        plan.moments.back().sweep != change->sweep) {
      plan.moments.push_back({change->start, change->sweep, {}});
    }
    // Two values of one parameter at one moment would leave the value in
    // force to the order they were listed in: refused rather than guessed.
    const int index = program->ParameterIndex(change->name);
    for (const auto& [earlier, value] : plan.moments.back().changes) {
      if (earlier == index) {
        return fail(changeField(*change), changeLabel(*change) + change->name + " is changed twice at this moment (to " +
                                              DecimalOf(value) + " and to " + DecimalOf(change->value) +
                                              "); give one value");
      }
    }
    plan.moments.back().changes.emplace_back(index, change->value);
  }

  // A game's values are checked together as well (death-birth's fitness
  // must stay within the doubles at every point and after every change).
  if (program->GameOf()) {
    for (std::size_t k = 0; k < plan.grid.PointCount(); ++k) {
      const Point point = plan.grid.PointAt(k);
      // `m` runs to the number of moments inclusive: 0 stands for the point's values before any
      // change, and the last for those after all of them. A grid of 1000 points with 3 moments is
      // checked 4000 times.
      for (std::size_t m = 0; m <= plan.moments.size(); ++m) {
        // Only the leading entries, one for each of the program's parameters, are passed on to the
        // check.
        const ParameterValues values = plan.ValuesAt(point, m);
        const Problems problems =
            program->ValueProblems(std::span<const double>(values).first(program->Parameters().size()));
        if (problems.empty()) continue;
        const Problem& first = problems.front();
        return fail(first.field, m == 0 ? first.problem : "{schedule}: once its changes are made, " + first.problem);
      }
    }
  }

  // The narrowing casts in this block rely on the bounds checked above; a field added here needs
  // its own check first.
  plan.sweeps = d.sweeps;
  plan.starts = d.starts;
  plan.seed = std::int32_t(d.seed);
  plan.replicates = int(d.replicates);
  plan.recordEvery = d.recordEvery;
  plan.burnIn = d.burnIn;
  plan.until = d.until;
  plan.latticeThreads = int(d.latticeThreads);
  plan.description = std::make_shared<const RunDescription>(std::move(described));
  result.plan = std::move(plan);
  return result;
}

// Negative counts are caught before Bounded so that the message can name 1 as the least, though 0
// is let through.
std::optional<Problem> JobsProblem(std::int64_t asked) {
  // 0 asks for every core; the least a number of threads can be is 1.
  if (asked < 0) return Problem{"jobs", std::to_string(asked) + " is too small: at least 1"};
  return Bounded("jobs", asked, 0, mostJobs);
}

std::optional<Problem> SummaryProblem(const Plan& plan) {
  // Recording falls on multiples of the period, so the last is the sweeps rounded down: 100 sweeps
  // recorded every 30 end at 90. The division needs a period of at least 1, which Validate
  // ensures.
  const std::int64_t lastRecorded = plan.sweeps / plan.recordEvery * plan.recordEvery;
  if (lastRecorded == 0 && plan.until == Until::never) {
    // Sweep 0 is the layout, before any update: an average of it alone
    // says nothing of the game. (A Start that `until` ends is recorded
    // where it stops, whatever the period.)
    return Problem{"record_every", "{sweeps} " + std::to_string(plan.sweeps) + " and {record_every} " +
                                       std::to_string(plan.recordEvery) +
                                       ": the only sweep recorded is sweep 0, the layout before any update, so the "
                                       "summary would describe no play; record more often or run longer"};
  }
  // The summary needs one recorded sweep at or after the burn-in. With the last at 90, a burn-in
  // of 90 passes and one of 95 is refused.
  if (lastRecorded >= plan.burnIn) return std::nullopt;
  return Problem{"burn_in", "{record_every} " + std::to_string(plan.recordEvery) + " and {burn_in} " +
                                std::to_string(plan.burnIn) + ": no sweep is recorded from sweep " +
                                std::to_string(plan.burnIn) + " to " + std::to_string(plan.sweeps) +
                                ", so the summary would be empty; record more often or burn in less"};
}

// Takes digits only, without sign, point or blanks. A number too large becomes the largest int64
// instead of failing, so a range check afterwards can call it too large.
std::optional<std::int64_t> ParseWhole(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test is rearranged so that nothing overflows. With 922337203685477580 so far, a next
    // digit of 7 gives exactly the maximum, while 8 goes past it and sticks there; further digits
    // cannot bring it down again.
    value = value > (std::numeric_limits<std::int64_t>::max() - digit) / 10 ? std::numeric_limits<std::int64_t>::max()
                                                                             : value * 10 + digit;
  }
  return value;
}

// Reads any decimal form whose value is whole, so "1.5e3" is 1500: the digits are 15, and the
// scale is -1 for the place after the point plus 3, leaving two zeros to add. Problems come back
// as the end of a sentence, for the caller to put the text before.
std::variant<std::int64_t, std::string> ReadWhole(const std::string& text) {
  const std::string notWhole = "is not a whole number";
  // The digits without their point, and the power of ten they are scaled
  // by; read exactly, so that no double rounds "9007199254740993.0".
  std::size_t at = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::string digits;
  std::int64_t scale = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      digits += text[at];
      if (point) --scale;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return notWhole;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    const bool down = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t first = at;
    std::int64_t exponent = 0;
    // Beyond a million the answer is the same: too large, or not whole.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1000000);
    }
    if (at == first) return notWhole;
    scale += down ? -exponent : exponent;
  }
  if (at != text.size()) return notWhole;
  // When all digits are zeros the search finds nothing, and the minimum makes the erase take the
  // whole string.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  // Zero is settled here because it is whole at any scale, and because the loop below needs a last
  // digit to look at.
  if (digits.empty()) return std::int64_t(0);
  // Each place after the point must be used up by a trailing zero: "2500e-2" drops two and gives
  // 25, while "25e-1" stops at the 5. The leading digit is not zero, so the loop returns before
  // the string can run empty.
  for (; scale < 0; ++scale) {
    if (digits.back() != '0') return notWhole;
    digits.pop_back();
  }
  const std::string tooLarge = negative ? "is too small: at least " + std::to_string(std::numeric_limits<std::int64_t>::min())
                                        : "is too large: at most " + std::to_string(std::numeric_limits<std::int64_t>::max());
  // Digits plus scale is the length of the result, and the int64 limits have 19 digits. The test
  // also keeps the multiplying loop below short when the exponent is huge.
  if (std::int64_t(digits.size()) + scale > 19) return tooLarge;
  using Wide = unsigned __int128;  // 19 digits cannot overflow it
  Wide value = 0;
  for (char c : digits) value = value * 10 + unsigned(c - '0');
  for (; scale > 0; --scale) value *= 10;
  // The negative side reaches one further, so 9223372036854775808 is allowed only with a minus
  // sign.
  const Wide most = Wide(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (value > most) return tooLarge;
  // Negated in 128 bits, because the magnitude of the smallest int64 does not fit an int64 before
  // its sign is applied.
  return negative ? std::int64_t(-static_cast<__int128>(value)) : std::int64_t(value);
}

std::variant<std::int64_t, std::string> WholeOfDouble(double value) {
  // Comes first because an infinity equals its own floor and would otherwise count as whole.
  if (!std::isfinite(value)) return std::string("is not a finite number");
  if (value != std::floor(value)) return std::string("is not a whole number");
  // 2^63 is the first double beyond int64; -2^63 is the last within.
  if (value >= 9223372036854775808.0) {
    return "is too large: at most " + std::to_string(std::numeric_limits<std::int64_t>::max());
  }
  if (value < -9223372036854775808.0) {
    return "is too small: at least " + std::to_string(std::numeric_limits<std::int64_t>::min());
  }
  // The checks above leave only whole values that fit, as a conversion from a double out of range
  // is undefined.
  return std::int64_t(value);
}

std::optional<double> ParseNumber(const std::string& text) {
  // Digits with at most one point (at least one digit), an optional sign
  // before them and an optional exponent after: what strtod reads, without
  // its hexadecimal, infinities, NaNs and blanks.
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      ++digits;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or point ends here, while "5." and ".5" both have a digit and go on.
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == exponent) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The whole text has matched by now, so no unread tail can be ignored. The value must still be
  // tested, since a well-formed number such as 1e999 lies beyond the doubles.
  const double value = ReadDouble(text);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::variant<ParameterSetting, std::string> ParseSetting(const std::string& name, const std::string& text,
                                                        const std::string& where) {
  ParameterSetting setting;
  setting.name = name;
  // One colon anywhere selects the range form; without any, the text is a list separated by
  // commas. The name is stored unchecked, as only a program can tell which names exist.
  if (text.find(':') != std::string::npos) {
    const auto first = text.find(':');
    const auto second = text.find(':', first + 1);
    // Exactly two colons are needed: a missing second or an extra third is refused.
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos) {
      return where + "'" + text + "' is not A:B:STEP";
    }
    const std::string parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                  text.substr(second + 1)};
    Decimal decimals[3];
    for (int k = 0; k < 3; ++k) {
      const auto decimal = ParseDecimal(parts[k]);
      if (!decimal) return where + "'" + text + "': A, B and STEP are decimals such as -0.25";
      // The decimal typed must be the one its double gives back, or the
      // JSON form, which holds numbers, would step from another decimal.
      if (DecimalOfDouble(DoubleOf(*decimal)) != *decimal) {
        return where + "'" + parts[k] + "' has more digits than a double keeps";
      }
      decimals[k] = *decimal;
    }
    // Only the form of the range has been checked. Its step, order and number of values are left
    // to AxisOf.
    setting.range = ParameterSetting::Range{decimals[0], decimals[1], decimals[2]};
    return setting;
  }
  std::size_t begin = 0;
  for (;;) {
    const auto comma = text.find(',', begin);
    const std::string part = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    const auto value = ParseNumber(part);
    // An empty part is no number, so "1,,2", a trailing comma and an empty text all fail here, and
    // a list that is returned has at least one value.
    if (!value) return where + "'" + part + "' is not a finite decimal number";
    setting.values.push_back(*value);
    // Tested as the list grows, so an overlong text stops one value past the limit.
    if (setting.values.size() > largestAxis) return where + "too many values: at most " + std::to_string(largestAxis);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return setting;
}

}  // namespace lattice::experiment
