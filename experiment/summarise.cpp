// SPDX-License-Identifier: MIT
#include "experiment/summarise.hpp"

namespace lattice::experiment {

RunOrderSummary::RunOrderSummary(const Plan& plan, bool summarise)
    : plan_(plan), summarise_(summarise), summary_(plan) {
  if (summarise_) text_ = summary_.Header();
  BeginTask();
}

void RunOrderSummary::BeginTask() {
  order_.emplace(plan_);
  // Integer division gives the task's point: with 3 replicates, tasks 3 to 5 are point 1. Past the
  // last task there is no point left to average.
  if (summarise_ && task_ < plan_.TaskCount()) averages_.emplace(plan_, task_ / std::size_t(plan_.replicates));
}

bool RunOrderSummary::Next(std::int64_t start, std::int64_t sweep) {
  // Kept for Add, which is given only the quantities.
  start_ = start;
  sweep_ = sweep;
  return order_->Next(start, sweep);
}

void RunOrderSummary::Add(const std::vector<double>& quantities) {
  if (summarise_) averages_->Add(start_, sweep_, plan_.MomentsBy(start_, sweep_), quantities);
}

bool RunOrderSummary::EndTask(const std::vector<std::int64_t>& stops) {
  // Nothing has changed yet, so the task stays current.
  if (!order_->Complete()) return false;
  if (summarise_) text_ += summary_.Add(task_ / std::size_t(plan_.replicates), *averages_, stops);
  // After the summary has used the old number, before BeginTask reads the new one.
  ++task_;
  BeginTask();
  return true;
}

}  // namespace lattice::experiment
