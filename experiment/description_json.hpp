// SPDX-License-Identifier: MIT
#pragma once

// The JSON values of run descriptions, for the files that embed one (the
// sidecars). Key order is kept, so a file reads in the order it was written.

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "experiment/run_description.hpp"

namespace lattice::experiment {

using Json = nlohmann::ordered_json;

inline constexpr const char* descriptionFormat = "lattice-games/run";
inline constexpr int descriptionVersion = 1;
inline constexpr const char* sidecarFormat = "lattice-games/sidecar";
inline constexpr int sidecarVersion = 1;
// The largest description or sidecar read: far beyond any real one (a
// schedule of two hundred thousand changes, a sidecar's million stops), and
// refused before it is parsed, so that a device that never ends or a giant
// field is a message, not a process that grows until it is killed.
inline constexpr std::size_t largestDescriptionBytes = std::size_t(16) << 20;

// Parses the JSON of a description, a sidecar or a shard's sidecar as every
// reader here does: text beyond largestDescriptionBytes, a number beyond the
// doubles' range and a key given twice in one object are refused with a
// message, never thrown and never resolved as "the last wins".
std::variant<Json, std::string> ParseJson(const std::string& text);
// A JSON value for a message: its text, cut short when long.
std::string Shown(const Json& value);

Json DescriptionValue(const RunDescription& description);
// One entry of a schedule, a change, an edit or the branch, as the JSON
// form holds it; `path` names it in messages ("schedule[2]").
std::variant<ScheduleChange, std::string> ScheduleEntryOfValue(const Json& value, const std::string& path);
// An edit as a schedule entry holds it.
Json EditValue(const SiteEdit& edit);
// "never", "uniform" or "frozen", as the JSON forms write `until`.
const char* UntilName(Until until);
// A field as the JSON form names it in messages: "parameters K" for
// parameters.K, "schedule" for a schedule's change; the others as they are.
std::string JsonName(std::string_view field);
// A problem as a reader of the JSON form says it.
std::string JsonMessage(const Problem& problem);

// `where` names the value in messages ("run" inside a sidecar).
std::variant<RunDescription, std::string> DescriptionOfValue(const Json& value, const std::string& where);

}  // namespace lattice::experiment
