// SPDX-License-Identifier: MIT
#include "experiment/results.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <type_traits>

#include "experiment/restrict_false_positive.hpp"
#include "experiment/statistics.hpp"

namespace lattice::experiment {
namespace {

// Turns a plan's records into table rows, typed columns and a summary with errors, and checks rows
// read back against the plan. TableHeader fixes the order of the table's columns; the row writer,
// the row check and the typed columns all work by position in it. For the summary, records go into
// a ReplicateAverages, and Summary::Add takes these one replicate at a time. It returns nothing
// until the point's last replicate, then gives the point's rows and empties itself for the next
// point.
std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ',';
    text += part;
  }
  return text;
}

}  // namespace

// Gives NaN one spelling whatever its sign bit, and keeps it from DecimalOf. RowCheck compares
// cells with this text, so a change here changes which tables it accepts.
std::string NumberText(double value) { return std::isnan(value) ? "nan" : DecimalOf(value); }

// The order parameter's moments come after the table's quantities. ReplicateAverages::Add and
// Summary::Add find them as the last three, in the order |m|, m^2, m^4, so their number and order
// must stay in step with those methods.
std::vector<std::string> SummaryQuantityNames(const Runnable& program) {
  std::vector<std::string> names = QuantityNames(program);
  for (const DerivedQuantity& moment : OrderMoments()) names.emplace_back(moment.name);
  return names;
}

bool HasSusceptibility(const Runnable& program) {
  for (const DerivedQuantity& figure : OrderFigures()) {
    if (figure.name == "susceptibility") return figure.appliesTo(program);
  }
  return false;
}

// The count of these names sizes the row of NaN figures that Summary::Add stores for a point
// without records.
std::vector<std::string> SummaryFigureNames(const Runnable& program) {
  std::vector<std::string> names = SummaryQuantityNames(program);
  for (const DerivedQuantity& figure : OrderFigures()) {
    if (figure.appliesTo(program)) names.emplace_back(figure.name);
  }
  return names;
}

// RowCheck and TableColumns cut this text at its commas and its final newline to get their column
// names, so no name may hold either character.
std::string TableHeader(const Plan& plan) {
  std::vector<std::string> columns{"point"};
  for (const std::string& name : plan.grid.ColumnNames()) columns.push_back(name);
  for (const char* name : {"replicate", "seed", "start", "sweep"}) columns.emplace_back(name);
  for (const std::string& name : QuantityNames(plan.program)) columns.push_back(name);
  return Join(columns) + "\n";
}

// The first text is the side and parameter k stands one place later, hence the k + 1 below.
std::vector<std::string> ParameterTexts(const Plan& plan, const Point& point, std::size_t moments) {
  std::vector<std::string> texts = point.texts;
  if (moments == 0) return texts;
  const ParameterValues values = plan.ValuesAt(point, moments);
  // A value that has not changed keeps its decimal (a range's own).
  for (std::size_t k = 0; k + 1 < texts.size(); ++k) {
    // Compared with the point's own value, not the previous moment's: a parameter going 0.1, 0.2,
    // 0.1 gets its original text back at the last step.
    if (values[k] != point.settings.values[k]) texts[k + 1] = DecimalOf(values[k]);
  }
  return texts;
}

// Splits the row's fixed start around the parameters, the one part that a moment can change. Point
// 2, replicate 0 and seed 7 give the head "3," and the tail ",1,7,": point and replicate count
// from 0 in the code and from 1 in the table.
LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
TableRows::TableRows(const Plan& plan, std::size_t point, int replicate, std::int32_t seed)
    : plan_(plan),
      point_(plan.grid.PointAt(point)),
      head_(std::to_string(point + 1) + ","),
      tail_("," + std::to_string(replicate + 1) + "," + std::to_string(seed) + ",") {
  Prefix(0);
}
LATTICE_RESTRICT_FALSE_POSITIVE_END

void TableRows::Prefix(std::size_t moments) {
  prefixMoments_ = moments;
  prefix_ = head_ + Join(ParameterTexts(plan_, point_, moments)) + tail_;
}

void TableRows::Add(const Record& record, std::string& text) {
  // The prefix is kept from row to row and rebuilt when the record lies under another number of
  // moments. Text is appended, so a caller can gather many rows in one string.
  if (record.moments != prefixMoments_) Prefix(record.moments);
  text += prefix_;
  text += std::to_string(record.start);
  text += ',';
  text += std::to_string(record.sweep);
  for (double value : QuantitiesOf(plan_.program, record.observation)) {
    text += ',';
    text += NumberText(value);
  }
  text += '\n';
}

namespace {

// A cell as it may be shown in a message: bytes that are not printable as
// \xNN, so that a NUL or a control character can be seen.
std::string Shown(const std::string& cell) {
  std::string shown;
  for (const char c : cell) {
    // Where char is signed, a byte such as 0xc3 would be negative and print as \xffffffc3;
    // unsigned it gives \xc3, which fits the buffer with its closing NUL.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    }
  }
  return shown;
}

}  // namespace

// Here `parameters_` counts the side as well, unlike the member of the same name in TableColumns.
// The header's closing newline ends the last name, so each search in the loop finds a separator.
RowCheck::RowCheck(const Plan& plan) : plan_(plan), parameters_(plan.grid.ColumnNames().size()) {
  const std::string header = TableHeader(plan);
  std::size_t begin = 0;
  while (begin < header.size()) {
    const std::size_t end = header.find_first_of(",\n", begin);
    columns_.push_back(header.substr(begin, end - begin));
    begin = end + 1;
  }
  Task(0, 0);
}

void RowCheck::Task(std::size_t point, int replicate) {
  // The empty test makes the constructor's call fill the texts even if the index already matches.
  // A new replicate of the same point may keep the texts of a later moment; Problem rebuilds them
  // when the row's moments differ.
  if (point != pointIndex_ || texts_.empty()) {
    pointIndex_ = point;
    point_ = plan_.grid.PointAt(point);
    moments_ = 0;
    texts_ = ParameterTexts(plan_, point_, 0);
  }
  replicate_ = replicate;
}

// Returns the first thing wrong with a row, or an empty string for a row the run could have
// written. It needs one cell for each column of the header. `start` and `sweep` are compared as
// text too, so a cell "007" fails although it reads as 7.
std::string RowCheck::Problem(const std::vector<std::string>& cells, std::int64_t start, std::int64_t sweep) {
  const auto wrong = [&](std::size_t column, const std::string& why) {
    return "column '" + columns_[column] + "' holds '" + Shown(cells[column]) + "': " + why;
  };
  const std::size_t moments = plan_.MomentsBy(start, sweep);
  if (moments != moments_) {
    moments_ = moments;
    texts_ = ParameterTexts(plan_, point_, moments);
  }
  // The head of the row, as the run writes it for this task.
  std::vector<std::string> head{std::to_string(pointIndex_ + 1)};
  head.insert(head.end(), texts_.begin(), texts_.end());
  head.push_back(std::to_string(replicate_ + 1));
  // Widened before the addition, so a seed near the top of 32 bits does not overflow.
  head.push_back(std::to_string(std::int64_t(plan_.seed) + replicate_));
  head.push_back(std::to_string(start));
  head.push_back(std::to_string(sweep));
  for (std::size_t c = 0; c < head.size(); ++c) {
    if (cells[c] == head[c]) continue;
    // With two grid columns, `parameters_` is 2 and the head has 7 cells: point 0, grid columns 1
    // and 2, replicate 3, seed 4, start 5, sweep 6. Cells 0, 3, 5 and 6 get this general message;
    // the seed and the grid's values get their own below.
    if (c == 0 || c == parameters_ + 1 || c + 2 >= head.size()) {
      return wrong(c, "the run writes it '" + head[c] + "'");
    }
    if (c == parameters_ + 2) {
      return wrong(c, "replicate " + head[c - 1] + " of this run has seed " + head[c]);
    }
    return wrong(c, "point " + head[0] + " of this run has " + columns_[c] + " = " + head[c] +
                        (moments ? " at this sweep" : ""));
  }

  // The quantities: numbers as the run spells them, and what the lattice
  // makes them.
  const std::size_t first = head.size();
  values_.resize(cells.size() - first);
  for (std::size_t q = 0; q < values_.size(); ++q) {
    const std::string& cell = cells[first + q];
    std::size_t used = 0;
    values_[q] = ReadDouble(cell, &used);
    if (cell.empty() || used != cell.size()) return "'" + Shown(cell) + "' is not a number";
    // The number is written again and must give the same text, so another spelling of an equal
    // value is refused. NaN passes here, since some quantities may be undefined, but infinity does
    // not.
    if (NumberText(values_[q]) != cell || std::isinf(values_[q])) {
      return wrong(first + q, "not a number as the run writes it");
    }
  }
  // Each column by what its entry is: the densities and the interface are
  // counts over L^2, the order parameter (but the checkerboard, of sites
  // apart) the one of the densities; another entry is a number as written.
  const std::vector<QuantityColumn> kinds = QuantityColumns(plan_.program);
  const double n = double(point_.settings.side) * double(point_.settings.side);
  std::int64_t sites = 0;
  std::vector<double> densities;
  for (std::size_t q = 0; q < kinds.size(); ++q) {
    if (!kinds[q].observable->perStrategy) continue;
    const double density = values_[q];
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(density >= 0 && density <= 1)) return wrong(first + q, "a density is from 0 to 1");
    // The density of c sites is c / L^2 in the run's own arithmetic.
    const auto count = std::int64_t(std::llround(density * n));
    // Equality is exact, with no tolerance. On a side of 50, 0.5 gives 1250 sites and comes back
    // as 0.5, while 0.5001 gives 1250.25, is rounded to 1250 and no longer matches.
    if (double(2 * count) / 2.0 / n != density) {
      return wrong(first + q, "not a whole count of sites over L^2 = " + std::to_string(std::int64_t(n)));
    }
    sites += count;
    densities.push_back(density);
  }
  // Densities can each be a whole count and still not belong together. Adding the counts instead
  // of the densities keeps the sum free of rounding.
  if (sites != std::int64_t(n)) {
    return "the densities count " + std::to_string(sites) + " sites, not L^2 = " + std::to_string(std::int64_t(n));
  }
  for (std::size_t q = 0; q < kinds.size(); ++q) {
    const std::string_view name = kinds[q].observable->name;
    if (name == "interface") {
      const double interface = values_[q];
      const auto unlike = std::int64_t(std::llround(interface * 2.0 * n));
      if (!(interface >= 0 && interface <= 1) || double(unlike) / (2.0 * n) != interface) {
        return wrong(first + q, "not a whole count of bonds over 2 L^2");
      }
    } else if (name == "checkerboard") {
      if (!(values_[q] >= -1 && values_[q] <= 1)) return wrong(first + q, "the order parameter is from -1 to 1");
    } else if (name == "order") {
      // The densities have passed the exact test above, so the parameter is computed from the
      // values the cells stand for. Comparing texts also lets "nan" match "nan", which == on
      // doubles would not.
      if (NumberText(OrderParameter(densities)) != cells[first + q]) {
        return wrong(first + q, "the densities make it " + NumberText(OrderParameter(densities)));
      }
    }
  }
  return {};
}

// One is taken off for the side, so `parameters_` counts the parameters alone. With one parameter,
// columns 0 and 1 are whole, 2 is real, 3 to 6 are whole and the quantities from 7 on are real.
TableColumns::TableColumns(const Plan& plan) : plan_(plan), parameters_(plan.grid.ColumnNames().size() - 1) {
  const std::string header = TableHeader(plan);
  std::size_t begin = 0;
  for (std::size_t k = 0; begin < header.size(); ++k) {
    const std::size_t end = header.find_first_of(",\n", begin);
    Column column;
    column.name = header.substr(begin, end - begin);
    // point and L, then after the parameters replicate, seed, start, sweep.
    column.whole = k < 2 || (k >= 2 + parameters_ && k < 6 + parameters_);
    columns_.push_back(std::move(column));
    begin = end + 1;
  }
}

// Must be called before the records of a task are added: Add takes the point, replicate, seed and
// starting values from here.
void TableColumns::Task(std::size_t point, int replicate, std::int32_t seed) {
  pointIndex_ = point;
  point_ = plan_.grid.PointAt(point);
  replicate_ = replicate;
  seed_ = seed;
  moments_ = 0;
  values_ = point_.settings.values;
}

void TableColumns::Add(const Record& record) {
  if (record.moments != moments_) {
    moments_ = record.moments;
    values_ = plan_.ValuesAt(point_, moments_);
  }
  // Columns are filled by position, so the order below must be the header's. Each gets one value a
  // record, in `wholes` or `reals` according to its `whole` flag, which keeps all of them `rows_`
  // long.
  std::size_t c = 0;
  columns_[c++].wholes.push_back(std::int64_t(pointIndex_) + 1);
  columns_[c++].wholes.push_back(point_.settings.side);
  for (std::size_t k = 0; k < parameters_; ++k) columns_[c++].reals.push_back(values_[k]);
  for (std::int64_t v : {std::int64_t(replicate_) + 1, std::int64_t(seed_), record.start, record.sweep}) {
    columns_[c++].wholes.push_back(v);
  }
  for (double value : QuantitiesOf(plan_.program, record.observation)) columns_[c++].reals.push_back(value);
  ++rows_;
}

// Moves the rows of `other` to the end of this one. Columns are matched by index, so both must
// come from the same plan.
void TableColumns::Append(TableColumns& other) {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    auto append = [](auto& to, auto& from) {
      to.insert(to.end(), from.begin(), from.end());
      // Swapping with an empty vector gives the memory back at once, where clear() would keep the
      // capacity. `other` keeps its columns and can be filled again.
      std::decay_t<decltype(from)>().swap(from);
    };
    append(columns_[c].wholes, other.columns_[c].wholes);
    append(columns_[c].reals, other.columns_[c].reals);
  }
  rows_ += other.rows_;
  other.rows_ = 0;
}

// `rows` is the total to make room for, not a number on top of the rows already held.
void TableColumns::Reserve(std::size_t rows) {
  for (Column& column : columns_) {
    if (column.whole) {
      column.wholes.reserve(rows);
    } else {
      column.reals.reserve(rows);
    }
  }
}

// The whole division rounds down to the last multiple: 105 sweeps recorded every 10 give 100.
RecordOrder::RecordOrder(const Plan& plan) : plan_(plan), last_(plan.sweeps / plan.recordEvery * plan.recordEvery) {}

// Under a stopping rule a Start may end on a regular recording sweep too, so any row already taken
// can be its last.
bool RecordOrder::Ended() const { return sweep_ == last_ || (plan_.until != Until::never && sweep_ >= 0); }

bool RecordOrder::Next(std::int64_t start, std::int64_t sweep) {
  const std::int64_t every = plan_.recordEvery;
  bool follows;
  // A negative `sweep_` means that the current Start has no row yet; its first must be sweep 0.
  if (start == start_ && sweep_ < 0) {
    follows = sweep == 0;
  } else if (start == start_) {
    // A row off the multiples is a stop, the last of its Start.
    const std::int64_t due = sweep_ + every;
    // Recording every 10 of 105 sweeps, row 20 is followed by 30 or, under a stopping rule, by a
    // stop such as 23. After 23 nothing more fits in that Start. A stop may also lie past the last
    // multiple: 103 follows 100.
    follows = sweep_ % every == 0 &&
              (sweep == due ? sweep <= last_
                            : plan_.until != Until::never && sweep > sweep_ && sweep < due && sweep <= plan_.sweeps);
  } else {
    follows = start == start_ + 1 && start <= plan_.starts && sweep == 0 && Ended();
  }
  // A refused row leaves the state alone, so the same successors are still accepted afterwards.
  if (!follows) return false;
  start_ = start;
  sweep_ = sweep;
  return true;
}

// Keeps a running mean and sum of squared deviations without storing the values. The second factor
// must use the mean after its update: 2 then 4 gives mean 3 and squares 2 * (4 - 3) = 2, so Sd is
// the root of 2 and Se is 1.
void Summary::Running::Add(double x) {
  ++n;
  const double delta = x - mean;
  mean += delta / double(n);
  squares += delta * (x - mean);
}
double Summary::Running::Sd() const { return n > 1 ? std::sqrt(squares / double(n - 1)) : NAN; }
double Summary::Running::Se() const { return n > 1 ? Sd() / std::sqrt(double(n)) : NAN; }

bool HasPhases(const Plan& plan) {
  // A change makes a new phase at some point when its value differs from
  // one that the parameter may have before it: the last earlier change's, or
  // else any of the grid's values (the program's own when not varied).
  for (std::size_t m = 0; m < plan.moments.size(); ++m) {
    for (const auto& [parameter, value] : plan.moments[m].changes) {
      std::vector<double> before;
      // Walks back to the nearest earlier moment that sets this parameter; if that moment sets it
      // twice, the later setting counts.
      for (std::size_t e = m; e-- > 0 && before.empty();) {
        for (const auto& [p, v] : plan.moments[e].changes) {
          if (p == parameter) before = {v};
        }
      }
      if (before.empty()) {
        before = {plan.program.Parameters()[std::size_t(parameter)].value};
        const std::string name(plan.program.Parameters()[std::size_t(parameter)].name);
        for (const Axis& axis : plan.grid.Axes()) {
          if (axis.name == name) before = axis.values;
        }
      }
      // One differing value is enough, since the header is shared by all points. With a grid of
      // 0.1 and 0.2, a change to 0.1 does nothing at the first point but begins a phase at the
      // second.
      for (double b : before) {
        if (b != value) return true;
      }
    }
  }
  return false;
}

ReplicateAverages::ReplicateAverages(const Plan& plan, std::size_t point)
    : plan_(&plan),
      quantities_(SummaryQuantityNames(plan.program).size()),
      order_(OrderColumn(plan.program)),
      phaseOf_(plan.moments.size() + 1, 0) {
  // The phases of this point: runs of the schedule's moments under the same
  // values.
  const Point at = plan.grid.PointAt(point);
  for (std::size_t m = 1; m < phaseOf_.size(); ++m) {
    // A phase is numbered by the moment that began it. From 0.1, moments setting 0.2, 0.2 and 0.3
    // give 0, 1, 1, 3. So moments[phase - 1] is the change behind a phase, and the number also
    // serves as a count of moments for ValuesAt.
    phaseOf_[m] = plan.ValuesAt(at, m) == plan.ValuesAt(at, m - 1) ? phaseOf_[m - 1] : m;
  }
}

void ReplicateAverages::Add(const Record& record) {
  Add(record.start, record.sweep, record.moments, QuantitiesOf(plan_->program, record.observation));
}

void ReplicateAverages::Add(std::int64_t start, std::int64_t sweep, std::size_t moments,
                            const std::vector<double>& quantities) {
  // From the burn-in on: B sweeps after its Start's layout, or after the
  // change that began the phase.
  const std::size_t phase = phaseOf_[moments];
  std::int64_t begin = 0;
  // A change at sweep 101 acts on the state after 100 sweeps, so `begin` is 100 and a burn-in of
  // 20 admits records from sweep 120. In a later Start of the same phase `begin` stays 0, because
  // the new layout needs its own burn-in.
  if (phase > 0 && plan_->moments[phase - 1].start == start) begin = plan_->moments[phase - 1].sweep - 1;
  Phase& at = phases_[phase];
  // Set up before the burn-in test, so a phase whose records all fall within the burn-in still
  // gets a summary row, with 0 replicates.
  if (at.sums.empty()) {
    at.sums.assign(quantities_, 0.0);
    at.series.resize(quantities_);
  }
  if (sweep < plan_->burnIn + begin) return;
  // The table's quantities, then the moments of the order parameter.
  const double m = quantities[order_];
  // Taken from each record before averaging: values of 0.5 and -0.5 average to 0, but their
  // absolute values average to 0.5.
  const double abs = std::fabs(m), m2 = m * m, m4 = m2 * m2;
  for (std::size_t q = 0; q < quantities_; ++q) {
    const std::size_t table = quantities_ - 3;
    const double value = q < table ? quantities[q] : q == table ? abs : q == table + 1 ? m2 : m4;
    at.sums[q] += value;
    at.series[q].Add(value);
  }
  ++at.rows;
}

Summary::Summary(const Plan& plan)
    : plan_(plan),
      quantities_(SummaryQuantityNames(plan.program).size()),
      phased_(HasPhases(plan)),
      susceptibility_(HasSusceptibility(plan.program)) {}

// Add writes its cells in this order and under the same conditions, so a column added here needs
// its cell there, in the row for a point without records as well.
std::string Summary::Header() const {
  std::vector<std::string> columns{"point"};
  for (const std::string& name : plan_.grid.ColumnNames()) columns.push_back(name);
  if (phased_) {
    for (const char* name : {"phase", "phase_start", "phase_sweep"}) columns.emplace_back(name);
  }
  columns.emplace_back("replicates");
  for (const std::string& name : SummaryQuantityNames(plan_.program)) {
    for (const char* statistic : {"_mean", "_sd", "_se", "_tau", "_tau_se"}) columns.push_back(name + statistic);
  }
  for (const char* name : {"binder_mean", "binder_se"}) columns.emplace_back(name);
  if (susceptibility_) {
    for (const char* name : {"susceptibility_mean", "susceptibility_se"}) columns.emplace_back(name);
  }
  if (plan_.until != Until::never) {
    for (const char* name : {"stopped", "stop_mean", "stop_sd", "stop_se"}) columns.emplace_back(name);
  }
  // Last, so that every column before stays where it was.
  for (const std::string& name : SummaryQuantityNames(plan_.program)) columns.push_back(name + "_tau_is");
  return Join(columns) + "\n";
}

// Takes one replicate of a point per call, and all replicates of a point must come before the next
// point's first. Calls before the last return an empty string.
std::string Summary::Add(std::size_t pointIndex, const ReplicateAverages& averages,
                         const std::vector<std::int64_t>& stops) {
  const Point point = plan_.grid.PointAt(pointIndex);
  for (const auto& [phase, at] : averages.phases_) {
    Phase& into = current_[phase];
    if (into.quantities.empty()) {
      into.quantities.resize(quantities_);
      into.taus.resize(quantities_);
      into.errors.assign(quantities_, 0.0);
      into.erred.assign(quantities_, true);
    }
    if (at.rows == 0) continue;
    std::array<double, 3> moments{};
    for (std::size_t q = 0; q < quantities_; ++q) {
      const double average = at.sums[q] / double(at.rows);
      into.quantities[q].Add(average);
      if (const double tau = at.series[q].Tau(); !std::isnan(tau)) into.taus[q].Add(tau);
      // The error of the mean over the replicates from each one's time
      // series: the root of the sum of their squares, over R.
      const double error = at.series[q].MeanError();
      // One replicate without an error estimate withdraws the combined one for good. The sum
      // itself turns NaN then, but it is read only while `erred` holds.
      if (std::isnan(error)) into.erred[q] = false;
      into.errors[q] += error * error;
      if (q + 3 >= quantities_) moments[q + 3 - quantities_] = average;
    }
    into.moments.push_back(moments);
    // With one replicate the jackknife goes over its bins instead, when
    // they are long enough to be independent.
    into.bins.clear();
    for (std::size_t k = 0; k < 3; ++k) {
      const BinnedSeries& series = at.series[quantities_ - 3 + k];
      into.bins.push_back(series.Converged() ? series.BinMeans() : std::vector<double>{});
    }
    // The jackknife below reads the three series at the same bin number, so they are used all
    // together or not at all.
    if (into.bins[0].empty() || into.bins[1].empty() || into.bins[2].empty()) into.bins.assign(3, {});
  }
  for (std::int64_t stop : stops) stops_.Add(double(stop));
  if (++replicatesIn_ < plan_.replicates) return {};

  std::string rows;
  std::size_t number = 0;
  const auto kIndex = plan_.program.ParameterIndex("K");
  const double sites = double(point.settings.side) * double(point.settings.side);
  for (auto& [phase, at] : current_) {
    ++number;
    // The phase's number stands in for a count of moments made: it is the first count at which the
    // phase's values hold.
    std::string row = std::to_string(pointIndex + 1) + "," + Join(ParameterTexts(plan_, point, phase));
    if (phased_) {
      const std::int64_t start = phase == 0 ? 1 : plan_.moments[phase - 1].start;
      const std::int64_t sweep = phase == 0 ? 1 : plan_.moments[phase - 1].sweep;
      row += "," + std::to_string(number) + "," + std::to_string(start) + "," + std::to_string(sweep);
    }
    LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
    row += "," + std::to_string(at.quantities.front().n);
    LATTICE_RESTRICT_FALSE_POSITIVE_END
    Figures figures;
    std::string tauKinds;
    for (std::size_t q = 0; q < quantities_; ++q) {
      const Running& running = at.quantities[q];
      // Without any average the running mean is still its starting value, which must not pass for
      // a measurement.
      const double mean = running.n > 0 ? running.mean : NAN;
      const double tau = at.taus[q].n > 0 ? at.taus[q].mean : NAN;
      // Errors of 0.3 and 0.4 from two replicates give the root of 0.09 + 0.16, over 2: 0.25.
      const double timeError =
          running.n > 0 && at.erred[q] ? std::sqrt(at.errors[q]) / double(running.n) : NAN;
      LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
      row += "," + NumberText(mean) + "," + NumberText(running.Sd()) + "," + NumberText(running.Se()) + "," +
             NumberText(tau) + "," + NumberText(timeError);
      LATTICE_RESTRICT_FALSE_POSITIVE_END
      figures.mean.push_back(mean);
      // The spread between replicates is preferred; a single replicate has none, so the error from
      // its time series takes its place.
      figures.error.push_back(running.n > 1 ? running.Se() : timeError);
      // A series shorter than its binning needs gives a tau that only
      // bounds the true one from below.
      tauKinds += std::isnan(tau) ? ",none" : at.erred[q] ? ",estimate" : ",lower bound";
    }
    // The Binder cumulant and the susceptibility from the moments pooled
    // over the replicates, with jackknife errors over the replicates (over
    // the bins of the one replicate there is).
    const double noise = kIndex >= 0 ? plan_.ValuesAt(point, phase)[std::size_t(kIndex)] : NAN;
    const auto binder = [](const std::array<double, 3>& m) { return BinderCumulant(m[1], m[2]); };
    // The moments are m[0] = <|m|>, m[1] = <m^2> and m[2] = <m^4>. On a side of 10 with noise 0.5,
    // <|m|> = 0.5 and <m^2> = 0.26 give 100 * (0.26 - 0.25) / 0.5 = 2. Without a K the noise is
    // NaN, and so is the result.
    const auto chi = [&](const std::array<double, 3>& m) { return sites * (m[1] - m[0] * m[0]) / noise; };
    std::vector<std::array<double, 3>> samples = at.moments;
    if (samples.size() == 1) {
      samples.clear();
      for (std::size_t b = 0; b < at.bins[0].size(); ++b) samples.push_back({at.bins[0][b], at.bins[1][b], at.bins[2][b]});
    }
    std::array<double, 3> pooled{};
    // The mean of the replicates' averages, so each replicate weighs the same however many records
    // it has.
    for (std::size_t k = 0; k < 3; ++k) pooled[k] = at.quantities[quantities_ - 3 + k].n > 0 ? at.quantities[quantities_ - 3 + k].mean : NAN;
    std::array<double, 3> total{};
    for (const auto& s : samples) {
      for (std::size_t k = 0; k < 3; ++k) total[k] += s[k];
    }
    std::vector<double> binders, chis;
    for (const auto& s : samples) {
      // The mean with one sample left out: of 1, 2 and 6, leaving out 1 gives (9 - 1) / 2 = 4. The
      // figures are not linear in the moments, so they are computed from these means rather than
      // for each sample alone.
      std::array<double, 3> without{};
      for (std::size_t k = 0; k < 3; ++k) without[k] = (total[k] - s[k]) / double(samples.size() - 1);
      binders.push_back(binder(without));
      chis.push_back(chi(without));
    }
    LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
    row += "," + NumberText(binder(pooled)) + "," + NumberText(JackknifeError(binders));
    LATTICE_RESTRICT_FALSE_POSITIVE_END
    figures.mean.push_back(binder(pooled));
    figures.error.push_back(JackknifeError(binders));
    if (susceptibility_) {
      row += "," + NumberText(chi(pooled)) + "," + NumberText(JackknifeError(chis));
      figures.mean.push_back(chi(pooled));
      figures.error.push_back(JackknifeError(chis));
    }
    if (plan_.until != Until::never) {
      row += "," + std::to_string(stops_.n) + "," + NumberText(stops_.n ? stops_.mean : NAN) + "," +
             NumberText(stops_.Sd()) + "," + NumberText(stops_.Se());
    }
    row += tauKinds;
    points_.push_back(std::move(figures));
    rows += row + "\n";
  }
  if (current_.empty()) {
    // No replicate recorded anything: the point's row says so.
    std::string row = std::to_string(pointIndex + 1) + "," + Join(point.texts);
    if (phased_) row += ",1,1,1";
    row += ",0";
    Figures figures;
    const std::size_t figureCount = SummaryFigureNames(plan_.program).size();
    // Five cells a quantity, for its mean, sd, se, tau and tau_se; the figures below take a mean
    // and an error each.
    for (std::size_t q = 0; q < quantities_; ++q) row += ",nan,nan,nan,nan,nan";
    row += susceptibility_ ? ",nan,nan,nan,nan" : ",nan,nan";
    figures.mean.assign(figureCount, NAN);
    figures.error.assign(figureCount, NAN);
    if (plan_.until != Until::never) {
      row += "," + std::to_string(stops_.n) + "," + NumberText(stops_.n ? stops_.mean : NAN) + "," +
             NumberText(stops_.Sd()) + "," + NumberText(stops_.Se());
    }
    for (std::size_t q = 0; q < quantities_; ++q) row += ",none";
    points_.push_back(std::move(figures));
    rows += row + "\n";
  }
  // Clears what belongs to the finished point. `points_` stays, with one entry for each row
  // returned so far.
  current_.clear();
  stops_ = Running{};
  replicatesIn_ = 0;
  return rows;
}

}  // namespace lattice::experiment
