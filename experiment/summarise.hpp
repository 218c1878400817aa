// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/results.hpp"

namespace lattice::experiment {

// RunOrderSummary: the summary of a table's rows given in the order a run
// of `plan` made them, task after task (point-major, replicate within
// point), by the same code as the run's own summary, so the same numbers:
// what merge makes of its shards and the module of a table's columns. Each
// task's rows must be its recorded sweeps in order (RecordOrder), and
// complete; the front end says where they are not. Without `summarise`
// only the order is checked.
class RunOrderSummary {
 public:
  explicit RunOrderSummary(const Plan& plan, bool summarise = true);

  // The task whose rows come next, from 0; TaskCount() once every task has ended.
  std::size_t Task() const { return task_; }
  // Takes the next row of the current task: false when it is not the
  // task's next recorded sweep. Then Add gives its quantities, in the
  // table's order (a front end may check the row's cells in between).
  bool Next(std::int64_t start, std::int64_t sweep);
  void Add(const std::vector<double>& quantities);
  // Ends the current task, with the sweeps at which its Starts stopped
  // early: false when its rows end before its last recorded sweep.
  bool EndTask(const std::vector<std::int64_t>& stops);
  // Where the current task's rows have come to.
  const RecordOrder& Order() const { return *order_; }
  // The summary's CSV text: its header, and the rows of the points whose
  // every replicate has ended.
  const std::string& Text() const { return text_; }

 private:
  void BeginTask();
  const Plan& plan_;
  bool summarise_;
  Summary summary_;
  std::size_t task_ = 0;
  std::optional<RecordOrder> order_;
  std::optional<ReplicateAverages> averages_;
  std::int64_t start_ = 0, sweep_ = 0;  // of the row taken last
  std::string text_;
};

}  // namespace lattice::experiment
