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

Json DescriptionValue(const RunDescription& description);
// "never", "uniform" or "frozen", as the JSON forms write `until`.
const char* UntilName(Until until);
// `where` names the value in messages ("run" inside a sidecar).
std::variant<RunDescription, std::string> DescriptionOfValue(const Json& value, const std::string& where);

}  // namespace lattice::experiment
