// SPDX-License-Identifier: MIT
#include "tools/lattice-run/option_arguments.hpp"

namespace lattice {

std::string OptionName(std::string_view field) {
  const std::string_view head = experiment::FieldHead(field);
  // The program is named by the problem itself.
  if (head == "program") return {};
  if (head == "parameters") {
    return field.size() > head.size() ? "--set " + std::string(field.substr(head.size() + 1)) : "--set";
  }
  if (head == "start") return "--set start";
  if (head == "schedule") return "--change";
  std::string option = "--" + std::string(head);
  for (char& c : option) {
    if (c == '_') c = '-';
  }
  return option;
}

std::string OptionMessage(const experiment::Problem& problem) { return experiment::MessageOf(problem, OptionName); }

std::variant<experiment::ParameterSetting, std::string> ParseSetArgument(const std::string& argument) {
  const auto equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    return "--set: '" + argument + "' is not NAME=VALUE, NAME=A:B:STEP or NAME=V1,V2,...";
  }
  const std::string name = argument.substr(0, equals);
  return experiment::ParseSetting(name, argument.substr(equals + 1), "--set " + name + ": ");
}

std::variant<experiment::ScheduleChange, std::string> ParseChangeArgument(const std::string& argument) {
  const std::string form = "--change: '" + argument + "' is not START:SWEEP:NAME=VALUE";
  const auto first = argument.find(':');
  const auto second = first == std::string::npos ? first : argument.find(':', first + 1);
  const auto equals = second == std::string::npos ? second : argument.find('=', second + 1);
  if (equals == std::string::npos || equals == second + 1) return form;
  experiment::ScheduleChange change;
  const std::pair<const char*, std::string> parts[] = {{"START", argument.substr(0, first)},
                                                      {"SWEEP", argument.substr(first + 1, second - first - 1)}};
  for (const auto& [what, text] : parts) {
    auto whole = experiment::ReadWhole(text);
    if (auto* problem = std::get_if<std::string>(&whole)) {
      if (problem->rfind("is not", 0) == 0) return form + " (START and SWEEP are whole numbers)";
      return "--change: '" + argument + "': " + what + " '" + text + "' " + *problem;
    }
    (std::string(what) == "START" ? change.start : change.sweep) = std::get<std::int64_t>(whole);
  }
  change.name = argument.substr(second + 1, equals - second - 1);
  const std::string text = argument.substr(equals + 1);
  // The layout is no number: say why it cannot change, not that its value
  // is not one.
  if (change.name == "start") {
    return "--change: " + argument.substr(0, equals) + ": start is set up at a Start; only live parameters change during a run";
  }
  const auto value = experiment::ParseNumber(text);
  if (!value) return "--change " + change.name + ": '" + text + "' is not a finite decimal number";
  change.value = *value;
  return change;
}

}  // namespace lattice
