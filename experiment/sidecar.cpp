// SPDX-License-Identifier: MIT
#include "experiment/sidecar.hpp"

#include "experiment/description_json.hpp"
#include "experiment/utf8.hpp"

namespace lattice::experiment {

// Turns a finished run's plan and file facts into one indented JSON object ending in a newline.
// Values come from the plan's grid and settings, and fields that apply only to some runs, such as
// rows, shard, stops and resumed_with, are left out otherwise. The plan pointer is dereferenced at
// once, so it must be set. When the plan carries a description, it is embedded as "run", which is
// what allows a replay.
std::string SidecarJson(const SidecarInfo& info) {
  const Plan& plan = *info.plan;
  Json json;
  json["format"] = sidecarFormat;
  json["format_version"] = sidecarVersion;
  json["file"] = Utf8OfBytes(info.file);
  json["kind"] = info.kind;
  json["bytes"] = info.bytes;
  json["sha256"] = info.sha256;
  if (info.rows >= 0) json["rows"] = info.rows;
  json["program"] = std::string(plan.program.Name());
  // Every parameter's value: one number, or the list a grid runs over.
  Json parameters = Json::object();
  const std::vector<std::string> names = plan.grid.ColumnNames();
  const Point own = plan.grid.PointAt(0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Column 0 is the side and column k is parameter k - 1, so the values are read one place back.
    Json value = k == 0 ? Json(own.settings.side) : Json(own.settings.values[k - 1]);
    for (const Axis& axis : plan.grid.Axes()) {
      // An axis with a single value stays a plain number; two or more, say 1.5 and 1.6, become the
      // list [1.5, 1.6].
      if (axis.name != names[k] || axis.values.size() < 2) continue;
      value = Json::array();
      for (double v : axis.values) value.push_back(k == 0 ? Json(int(v)) : Json(v));
    }
    parameters[names[k]] = std::move(value);
  }
  // Copied before the next line moves the object away.
  json["L"] = parameters["L"];
  json["parameters"] = std::move(parameters);
  json["points"] = plan.grid.PointCount();
  // First and last seed, both included: seed 5 with 3 replicates gives [5, 7].
  json["seeds"] = Json::array({plan.seed, plan.seed + plan.replicates - 1});
  json["replicates"] = plan.replicates;
  json["sweeps"] = plan.sweeps;
  json["starts"] = plan.starts;
  json["record_every"] = plan.recordEvery;
  json["burn_in"] = plan.burnIn;
  json["until"] = UntilName(plan.until);
  if (plan.shardCount > 1 || (plan.description && plan.description->taskCount != 0)) {
    // The index counts from 0 in the plan and from 1 here, so index 0 of 4 is "1/4". A run
    // explicitly asked for as task 1 of 1 still says "1/1".
    json["shard"] = std::to_string(plan.shardIndex + 1) + "/" + std::to_string(plan.shardCount);
  }
  if (plan.until != Until::never) {
    Json stops = Json::array();
    for (const auto& [task, sweep] : info.stops) stops.push_back(Json::array({task, sweep}));
    json["stops"] = std::move(stops);
  }
  Json command = Json::array();
  for (const std::string& word : info.commandLine) command.push_back(Utf8OfBytes(word));
  json["command_line"] = std::move(command);
  if (!info.resumedWith.empty()) {
    Json resumed = Json::array();
    for (const std::string& word : info.resumedWith) resumed.push_back(Utf8OfBytes(word));
    json["resumed_with"] = std::move(resumed);
  }
  if (!info.fromStateSha256.empty()) json["from_state_sha256"] = info.fromStateSha256;
  json["version"] = info.version;
  json["commit"] = info.commit;
  json["compiler"] = info.compiler;
  json["flags"] = info.flags;
  json["start_time"] = info.startTime;
  json["elapsed_seconds"] = info.elapsedSeconds;
  json["cores"] = info.cores;
  if (plan.description) json["run"] = DescriptionValue(*plan.description);
  return json.dump(2) + "\n";
}

}  // namespace lattice::experiment
