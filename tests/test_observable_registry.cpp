// SPDX-License-Identifier: MIT
// The registry of observables: each entry that applies to a program or a
// game is, in the registry's order, its columns in the table, its groups of
// statistics in the summary and its entry in the lab's list, and each cell
// of a recorded row is the entry's value of that observation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "experiment/observable_registry.hpp"
#include "experiment/results.hpp"
#include "experiment/run_description.hpp"
#include "programs/catalog.hpp"
#include "programs/game_presets.hpp"

namespace lattice {
namespace {

// Splits the first row of comma-separated text into its cells. Empty cells are kept and quotes get
// no special treatment: "a,,b\n" gives "a", "" and "b", and an empty text gives one empty cell.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t begin = 0;
  // The bound includes line.size() so that a comma at the very end still yields its last, empty
  // cell: for "a," the second pass starts at 2, the size, and adds "".
  while (begin <= line.size()) {
    const std::size_t end = std::min(line.find_first_of(",\n", begin), line.size());
    cells.push_back(line.substr(begin, end - begin));
    // A newline ends the row, so whatever follows it is ignored.
    if (end == line.size() || line[end] == '\n') break;
    begin = end + 1;
  }
  return cells;
}

// Every program and every preset game, each a small run that records every
// sweep.
std::vector<experiment::Plan> Plans() {
  std::vector<std::string> names;
  for (const ProgramEntry& entry : programs::Catalog()) names.emplace_back(entry.name);
  for (const programs::GamePreset& preset : programs::GamePresets()) names.emplace_back(preset.name);
  std::vector<experiment::Plan> plans;
  for (const std::string& name : names) {
    experiment::RunDescription d;
    d.program = name;
    // Only L is set here; validation settles the plan's other parameters.
    d.parameters.push_back(experiment::ParameterSetting::Value("L", 12));
    d.sweeps = 3;
    experiment::Validated validated = experiment::Validate(d);
    // An ASSERT cannot be used in a function that returns a value, so a name that fails validation
    // is reported here and left out of the plans.
    EXPECT_TRUE(validated.plan) << name << ": " << validated.problem.problem;
    if (validated.plan) plans.push_back(std::move(*validated.plan));
  }
  return plans;
}

// The columns an entry makes for `program`.
std::vector<std::string> ColumnsOf(const experiment::Observable& observable, const Runnable& program) {
  // An entry that is not per strategy has one column under its own name; the others have one
  // column for each strategy, in code order and under the strategy's name.
  if (!observable.perStrategy) return {std::string(observable.name)};
  std::vector<std::string> columns;
  for (int s = 0; s < program.StrategyCount(); ++s) columns.emplace_back(program.StrategyName(s));
  return columns;
}

// Walks the registry once for each plan with three cursors, tableAt, summaryAt and labAt. Only
// entries that apply move them, so a missing, extra or misplaced column makes a later comparison
// fail.
TEST(ObservableRegistry, EachEntryIsInOrderInTheTableTheSummaryAndTheLabsList) {
  const std::vector<experiment::Plan> plans = Plans();
  // Plans leaves out what did not validate, so equal counts show that no program or preset is
  // skipped below.
  ASSERT_EQ(plans.size(), programs::Catalog().size() + programs::GamePresets().size());
  bool sawCheckerboard = false, sawOrder = false;
  for (const experiment::Plan& plan : plans) {
    const Runnable& program = plan.program;
    const std::string name(program.Name());
    const std::vector<std::string> table = Cells(experiment::TableHeader(plan));
    const std::vector<std::string> summary = Cells(experiment::Summary(plan).Header());
    const nlohmann::json lab = nlohmann::json::parse(experiment::ObservablesJson(program));
    // The quantities start right after "sweep". Were that column missing, find would give the end
    // and tableAt would be size + 1, which the first ASSERT_LT below catches.
    auto tableAt = std::size_t(std::find(table.begin(), table.end(), "sweep") - table.begin()) + 1;
    auto summaryAt = std::size_t(std::find(summary.begin(), summary.end(), "replicates") - summary.begin()) + 1;
    std::size_t labAt = 0;
    int orders = 0;
    for (const experiment::Observable& observable : experiment::Observables()) {
      const std::vector<std::string> columns = ColumnsOf(observable, program);
      // An entry that does not apply must leave no trace, and the cursors stay where they are for
      // the next entry.
      if (!observable.appliesTo(program)) {
        // Neither a column nor a choice of the lab's.
        EXPECT_EQ(std::find(table.begin(), table.end(), columns.front()), table.end()) << name << " " << observable.name;
        for (const auto& entry : lab) EXPECT_NE(entry["name"], observable.name) << name;
        continue;
      }
      // Sums the flag over the entries that apply; the check after the loop wants exactly 1.
      orders += observable.order;
      sawCheckerboard |= observable.name == "checkerboard";
      sawOrder |= observable.name == "order";
      for (const std::string& column : columns) {
        // Must stop the test, not just report, since the next line indexes the table at this
        // position.
        ASSERT_LT(tableAt, table.size()) << name << ": no column " << column;
        EXPECT_EQ(table[tableAt++], column) << name;
        // Each column has its five statistics side by side before the next column starts, so an
        // entry with two columns moves summaryAt by ten.
        for (const char* statistic : {"_mean", "_sd", "_se", "_tau", "_tau_se"}) {
          ASSERT_LT(summaryAt, summary.size()) << name;
          EXPECT_EQ(summary[summaryAt++], column + statistic) << name;
        }
        // This one stands outside the group of five, so it is looked up by name and does not move
        // summaryAt.
        EXPECT_NE(std::find(summary.begin(), summary.end(), column + "_tau_is"), summary.end()) << name << " " << column;
      }
      ASSERT_LT(labAt, lab.size()) << name << ": the lab has no " << observable.name;
      // The lab has one element for each entry, however many columns the entry makes, so labAt
      // moves once here while tableAt moves once for each column.
      const nlohmann::json& entry = lab[labAt++];
      EXPECT_EQ(entry["name"], observable.name) << name;
      EXPECT_EQ(entry["label"], observable.label) << name;
      EXPECT_EQ(entry["scale"], experiment::ScaleName(observable.scale)) << name;
      EXPECT_EQ(entry["columns"].get<std::vector<std::string>>(), columns) << name;
    }
    EXPECT_EQ(orders, 1) << name << ": one order parameter, whose moments the summary takes";
    EXPECT_EQ(tableAt, table.size()) << name << ": the quantities end the table's row";
    EXPECT_EQ(labAt, lab.size()) << name;
    // The names must equal the last cells of the header, as many as there are names.
    EXPECT_EQ(experiment::QuantityNames(program), std::vector<std::string>(table.end() - std::ptrdiff_t(experiment::QuantityNames(program).size()), table.end()));
    // The order parameter's moments follow the quantities in the summary,
    // then what is made of them.
    for (const experiment::DerivedQuantity& moment : experiment::OrderMoments()) {
      ASSERT_LT(summaryAt, summary.size()) << name;
      EXPECT_EQ(summary[summaryAt], std::string(moment.name) + "_mean") << name;
      // Only the mean's name is compared; the step of 5 passes over the moment's whole group of
      // statistics.
      summaryAt += 5;
    }
    for (const experiment::DerivedQuantity& figure : experiment::OrderFigures()) {
      // Figures are looked up by name, not position, and the comparison works both ways: one that
      // applies must be shown and one that does not must be absent.
      const bool shown = std::find(summary.begin(), summary.end(), std::string(figure.name) + "_mean") != summary.end();
      EXPECT_EQ(shown, figure.appliesTo(program)) << name << " " << figure.name;
      const std::vector<std::string> figures = experiment::SummaryFigureNames(program);
      EXPECT_EQ(std::find(figures.begin(), figures.end(), figure.name) != figures.end(), figure.appliesTo(program)) << name;
    }
  }
  // Without this the test could pass with neither entry ever applying to a plan.
  EXPECT_TRUE(sawCheckerboard && sawOrder) << "Hawk-Dove's order parameter and the others'";
}

// Keeps every observation of a task.
class Observations final : public experiment::TaskSink {
 public:
  // Stores a copy, so the record can be read after the call that delivered it.
  std::string Observed(const experiment::Record& record) override {
    records.push_back(record);
    return {};
  }
  std::vector<experiment::Record> records;
};

// Runs each plan, keeps its raw records, writes them out again as table rows and compares each
// quantity's cell with what its registry entry computes from the same record.
TEST(ObservableRegistry, EachCellOfARowIsItsEntrysValueOfTheObservation) {
  for (const experiment::Plan& plan : Plans()) {
    const Runnable& program = plan.program;
    const std::string name(program.Name());
    experiment::Hooks hooks;
    hooks.keepObservations = true;
    hooks.sink = [](const experiment::TaskOutcome&, experiment::Turn) { return std::make_unique<Observations>(); };
    std::vector<experiment::Record> records;
    std::atomic<std::int64_t> sweeps{0};
    const std::string stop = experiment::RunTasks(
        plan, hooks,
        [&](experiment::TaskOutcome& outcome) {
          // The cast is valid because the sink hook above makes nothing but Observations; a hook
          // returning another type would make it undefined behaviour.
          auto& kept = static_cast<Observations&>(*outcome.sink).records;
          records.insert(records.end(), kept.begin(), kept.end());
          return std::string();
        },
        sweeps, [] { return std::string(); });
    ASSERT_EQ(stop, "") << name;
    // The three sweeps and the starting state make four records.
    ASSERT_EQ(records.size(), 4u) << name << ": sweeps 0 to 3";
    const std::vector<std::string> header = Cells(experiment::TableHeader(plan));
    const std::vector<experiment::QuantityColumn> columns = experiment::QuantityColumns(program);
    experiment::TableRows rows(plan, 0, 0, plan.seed);
    for (const experiment::Record& record : records) {
      // Starts empty for each record, because Cells reads only the first row of the text.
      std::string text;
      rows.Add(record, text);
      const std::vector<std::string> cells = Cells(text);
      ASSERT_EQ(cells.size(), header.size()) << name;
      // The quantities are the last columns: with 9 header cells and 4 quantities, the first is at
      // index 5.
      const std::size_t first = header.size() - columns.size();
      for (std::size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(header[first + c], columns[c].name) << name;
        // Both sides are compared as text, with the expected value put through NumberText, so no
        // tolerance is involved. The column's code goes to value along with the observation.
        EXPECT_EQ(cells[first + c], experiment::NumberText(columns[c].observable->value(record.observation, columns[c].code)))
            << name << " " << columns[c].name << " at sweep " << record.sweep;
      }
    }
  }
}

}  // namespace
}  // namespace lattice
