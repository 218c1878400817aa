// SPDX-License-Identifier: MIT
#include "tools/lattice-run/option_arguments.hpp"

namespace lattice {

// Translates between the command line's spelling of a run description and its fields. The Parse
// functions split an argument at its colons and equals sign, leave the pieces to the experiment
// parsers, and return either the parsed value or a message that begins with the option. OptionName
// goes the other way, from a field to the option that sets it, and OptionMessage passes it to
// MessageOf as the naming rule. No state is kept between calls.
std::string OptionName(std::string_view field) {
  const std::string_view head = experiment::FieldHead(field);
  // The program is named by the problem itself.
  if (head == "program") return {};
  if (head == "parameters") {
    // The size check keeps substr from throwing when the field is just "parameters"; the + 1 skips
    // the separator, so parameters.K gives "--set K".
    return field.size() > head.size() ? "--set " + std::string(field.substr(head.size() + 1)) : "--set";
  }
  if (head == "start") return "--set start";
  // A game's problem names its field within the game (game.payoffs[1][0]).
  if (head == "game") return "--game " + std::string(field);
  // The ending picks the option; any other schedule field, the bare "schedule" included, falls to
  // --change.
  if (head == "schedule") {
    if (field.ends_with(".edit")) return "--edit";
    if (field.ends_with(".branch")) return "--branch";
    return "--change";
  }
  std::string option = "--" + std::string(head);
  for (char& c : option) {
    if (c == '_') c = '-';
  }
  return option;
}

std::string OptionMessage(const experiment::Problem& problem) { return experiment::MessageOf(problem, OptionName); }

std::variant<experiment::ParameterSetting, std::string> ParseSetArgument(const std::string& argument) {
  // Only the first equals sign splits, so later ones stay in the value. An empty name is refused
  // here, while an empty value goes on to ParseSetting.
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
  // A missing separator is passed along as npos, because npos + 1 wraps to 0 and would restart the
  // search at the front. In "1:200:K=0.5" the three positions are 1, 5 and 7, giving START "1",
  // SWEEP "200" and NAME "K".
  const auto second = first == std::string::npos ? first : argument.find(':', first + 1);
  const auto equals = second == std::string::npos ? second : argument.find('=', second + 1);
  if (equals == std::string::npos || equals == second + 1) return form;
  experiment::ScheduleChange change;
  const std::pair<const char*, std::string> parts[] = {{"START", argument.substr(0, first)},
                                                      {"SWEEP", argument.substr(first + 1, second - first - 1)}};
  for (const auto& [what, text] : parts) {
    auto whole = experiment::ReadWhole(text);
    if (auto* problem = std::get_if<std::string>(&whole)) {
      // A reason starting with "is not" is answered with the whole expected form; other reasons
      // are quoted beside the part they concern.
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

namespace {

// START:SWEEP at the head of an argument, and the rest after its colon.
std::optional<std::string> MomentOf(const std::string& argument, experiment::ScheduleChange& entry, bool rest) {
  const auto first = argument.find(':');
  if (first == std::string::npos) return std::nullopt;
  const auto second = argument.find(':', first + 1);
  // Refuses both mismatches: a missing second colon when a rest is wanted, and an extra one when
  // it is not, so "2:500:x" is no branch.
  if (rest == (second == std::string::npos)) return std::nullopt;
  const std::string texts[2] = {argument.substr(0, first),
                                argument.substr(first + 1, rest ? second - first - 1 : std::string::npos)};
  for (int k = 0; k < 2; ++k) {
    // The reader's own reason is dropped, since callers report the expected form. The entry may be
    // half filled by then, and they return the message instead of it.
    const auto whole = experiment::ReadWhole(texts[k]);
    if (!std::holds_alternative<std::int64_t>(whole)) return std::nullopt;
    (k == 0 ? entry.start : entry.sweep) = std::get<std::int64_t>(whole);
  }
  // An empty string still means success; only nullopt is failure, which is why ParseBranchArgument
  // tests presence and not content.
  return rest ? argument.substr(second + 1) : std::string();
}

}  // namespace

std::variant<experiment::ScheduleChange, std::string> ParseEditArgument(const std::string& argument) {
  experiment::ScheduleChange entry;
  const auto rest = MomentOf(argument, entry, true);
  if (!rest) return "--edit: '" + argument + "' is not START:SWEEP:SHAPE:...:STRATEGY (START and SWEEP whole numbers)";
  // Everything after the second colon arrives here whole, further colons included.
  auto edit = experiment::ParseEditText(*rest);
  if (auto* problem = std::get_if<std::string>(&edit)) return "--edit: " + *problem;
  entry.edit = std::get<experiment::SiteEdit>(edit);
  return entry;
}

std::variant<experiment::ScheduleChange, std::string> ParseBranchArgument(const std::string& argument) {
  experiment::ScheduleChange entry;
  if (!MomentOf(argument, entry, false)) return "--branch: '" + argument + "' is not START:SWEEP (whole numbers)";
  entry.branch = true;
  return entry;
}

}  // namespace lattice
