// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "experiment/problem.hpp"
#include "experiment/run_description.hpp"

namespace lattice {

// NAME=VALUES as --set takes it.
std::variant<experiment::ParameterSetting, std::string> ParseSetArgument(const std::string& argument);
// START:SWEEP:NAME=VALUE as --change takes it.
std::variant<experiment::ScheduleChange, std::string> ParseChangeArgument(const std::string& argument);
// START:SWEEP:SHAPE:...:STRATEGY as --edit takes it (edits.hpp spells the
// shapes), and START:SWEEP as --branch takes it.
std::variant<experiment::ScheduleChange, std::string> ParseEditArgument(const std::string& argument);
std::variant<experiment::ScheduleChange, std::string> ParseBranchArgument(const std::string& argument);

// A field of the description as lattice-run's options name it: "--sweeps"
// for sweeps, "--set K" for parameters.K, "--change" for a schedule's change.
std::string OptionName(std::string_view field);
// A problem as lattice-run says it, in its options' names.
std::string OptionMessage(const experiment::Problem& problem);

}  // namespace lattice
