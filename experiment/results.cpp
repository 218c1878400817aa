#include "experiment/results.hpp"

#include <cmath>
#include <cstdio>

namespace lattice::experiment {
namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ',';
    text += part;
  }
  return text;
}

}  // namespace

std::string NumberText(double value) { return std::isnan(value) ? "nan" : DecimalOf(value); }

std::vector<std::string> QuantityNames(const ProgramEntry& program) {
  std::vector<std::string> names;
  for (int s = 0; s < program.strategyCount; ++s) names.emplace_back(program.strategyNames[s]);
  names.emplace_back("interface");
  names.emplace_back("payoff");
  if (program.checkerboard) names.emplace_back("checkerboard");
  return names;
}

std::vector<double> QuantitiesOf(const ProgramEntry& program, const Observation& observation) {
  std::vector<double> values = observation.densities;
  values.push_back(observation.interface);
  values.push_back(observation.payoff);
  if (program.checkerboard) values.push_back(observation.checkerboard);
  return values;
}

std::string TableHeader(const Plan& plan) {
  std::vector<std::string> columns{"point"};
  for (const std::string& name : plan.grid.ColumnNames()) columns.push_back(name);
  for (const char* name : {"replicate", "seed", "start", "sweep"}) columns.emplace_back(name);
  for (const std::string& name : QuantityNames(*plan.program)) columns.push_back(name);
  return Join(columns) + "\n";
}

std::string TableRows(const Plan& plan, const TaskOutcome& outcome) {
  const Point point = plan.grid.PointAt(outcome.point);
  const std::string prefix = std::to_string(outcome.point + 1) + "," + Join(point.texts) + "," +
                             std::to_string(outcome.replicate + 1) + "," + std::to_string(outcome.seed) + ",";
  std::string text;
  for (const Record& record : outcome.observations) {
    text += prefix + std::to_string(record.start) + "," + std::to_string(record.sweep);
    for (double value : QuantitiesOf(*plan.program, record.observation)) text += "," + NumberText(value);
    text += '\n';
  }
  return text;
}

void Summary::Running::Add(double x) {
  ++n;
  const double delta = x - mean;
  mean += delta / double(n);
  squares += delta * (x - mean);
}
double Summary::Running::Sd() const { return n > 1 ? std::sqrt(squares / double(n - 1)) : NAN; }
double Summary::Running::Se() const { return n > 1 ? Sd() / std::sqrt(double(n)) : NAN; }

Summary::Summary(const Plan& plan)
    : plan_(plan), quantities_(QuantityNames(*plan.program).size()), current_(quantities_) {}

std::string Summary::Header() const {
  std::vector<std::string> columns{"point"};
  for (const std::string& name : plan_.grid.ColumnNames()) columns.push_back(name);
  columns.emplace_back("replicates");
  for (const std::string& name : QuantityNames(*plan_.program)) {
    for (const char* statistic : {"_mean", "_sd", "_se"}) columns.push_back(name + statistic);
  }
  if (plan_.until != Until::never) {
    for (const char* name : {"stopped", "stop_mean", "stop_sd", "stop_se"}) columns.emplace_back(name);
  }
  return Join(columns) + "\n";
}

std::string Summary::Add(const TaskOutcome& outcome) {
  // This replicate's time averages from the burn-in on.
  std::vector<double> sums(quantities_, 0.0);
  std::int64_t rows = 0;
  for (const Record& record : outcome.observations) {
    if (record.sweep < plan_.burnIn) continue;
    const std::vector<double> values = QuantitiesOf(*plan_.program, record.observation);
    for (std::size_t q = 0; q < quantities_; ++q) sums[q] += values[q];
    ++rows;
  }
  if (rows > 0) {
    for (std::size_t q = 0; q < quantities_; ++q) current_[q].Add(sums[q] / double(rows));
  }
  for (std::int64_t stop : outcome.stops) stops_.Add(double(stop));
  if (++replicatesIn_ < plan_.replicates) return {};

  const Point point = plan_.grid.PointAt(outcome.point);
  std::string row = std::to_string(outcome.point + 1) + "," + Join(point.texts) + "," +
                    std::to_string(current_.front().n);
  Figures figures;
  for (const Running& q : current_) {
    const double mean = q.n > 0 ? q.mean : NAN;
    row += "," + NumberText(mean) + "," + NumberText(q.Sd()) + "," + NumberText(q.Se());
    figures.mean.push_back(mean);
    figures.error.push_back(q.Se());
  }
  if (plan_.until != Until::never) {
    row += "," + std::to_string(stops_.n) + "," + NumberText(stops_.n ? stops_.mean : NAN) + "," +
           NumberText(stops_.Sd()) + "," + NumberText(stops_.Se());
  }
  points_.push_back(std::move(figures));
  current_.assign(quantities_, Running{});
  stops_ = Running{};
  replicatesIn_ = 0;
  return row + "\n";
}

std::string NpyOf(int side, const std::int16_t* codes) {
  // Version 1.0: magic, version, a little-endian header length, and a
  // Python dict padded with blanks to a multiple of 64 bytes, ending in \n.
  std::string header = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + std::to_string(side) +
                       ", " + std::to_string(side) + "), }";
  const std::size_t prefix = 10;
  while ((prefix + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string bytes("\x93NUMPY\x01\x00", 8);
  bytes += char(header.size() & 0xFF);
  bytes += char(header.size() >> 8);
  bytes += header;
  const std::size_t sites = std::size_t(side) * std::size_t(side);
  bytes.reserve(bytes.size() + sites);
  for (std::size_t k = 0; k < sites; ++k) bytes += char(codes[k]);
  return bytes;
}

// The length of the valid UTF-8 sequence at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5                  ? 4
                                                                            : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string JsonText(const std::string& text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8Length(text, at);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += char(c);
    } else if (c < 0x20 || length == 0) {
      // A control character, or a byte of a path that is not UTF-8: as
      // \u00XX, which lattice-run merge reads back as that byte.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else {
      json.append(text, at, length);
      at += length;
      continue;
    }
    ++at;
  }
  return json + "\"";
}

std::string SidecarJson(const SidecarInfo& info) {
  const Plan& plan = *info.plan;
  const auto field = [](const char* name, const std::string& value) {
    return std::string("  ") + JsonText(name) + ": " + value;
  };
  std::vector<std::string> fields;
  fields.push_back(field("file", JsonText(info.file)));
  fields.push_back(field("kind", JsonText(info.kind)));
  fields.push_back(field("program", JsonText(std::string(plan.program->name))));
  // Every parameter's value: one number, or the list a grid runs over.
  std::string parameters = "{";
  const std::vector<std::string> names = plan.grid.ColumnNames();
  const Point own = plan.grid.PointAt(0);
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string value = own.texts[k];
    for (const Axis& axis : plan.grid.Axes()) {
      if (axis.name != names[k] || axis.values.size() < 2) continue;
      value = "[";
      for (std::size_t v = 0; v < axis.texts.size(); ++v) value += (v ? ", " : "") + axis.texts[v];
      value += "]";
    }
    parameters += (k ? ", " : "") + JsonText(names[k]) + ": " + value;
  }
  fields.push_back(field("parameters", parameters + "}"));
  fields.push_back(field("L", plan.grid.PointAt(0).texts[0]));
  fields.push_back(field("points", std::to_string(plan.grid.PointCount())));
  fields.push_back(field("seeds", "[" + std::to_string(plan.seed) + ", " +
                                      std::to_string(plan.seed + plan.replicates - 1) + "]"));
  fields.push_back(field("replicates", std::to_string(plan.replicates)));
  fields.push_back(field("sweeps", std::to_string(plan.sweeps)));
  fields.push_back(field("starts", std::to_string(plan.starts)));
  fields.push_back(field("record_every", std::to_string(plan.recordEvery)));
  fields.push_back(field("burn_in", std::to_string(plan.burnIn)));
  fields.push_back(field("until", JsonText(plan.until == Until::never     ? "never"
                                            : plan.until == Until::uniform ? "uniform"
                                                                           : "frozen")));
  if (!info.shard.empty()) fields.push_back(field("shard", JsonText(info.shard)));
  if (plan.until != Until::never) {
    std::string stops = "[";
    for (std::size_t k = 0; k < info.stops.size(); ++k) {
      stops += (k ? ", [" : "[") + std::to_string(info.stops[k].first) + ", " +
               std::to_string(info.stops[k].second) + "]";
    }
    fields.push_back(field("stops", stops + "]"));
  }
  std::string command = "[";
  for (std::size_t k = 0; k < info.commandLine.size(); ++k) {
    command += (k ? ", " : "") + JsonText(info.commandLine[k]);
  }
  fields.push_back(field("command_line", command + "]"));
  fields.push_back(field("version", JsonText(info.version)));
  fields.push_back(field("commit", JsonText(info.commit)));
  fields.push_back(field("compiler", JsonText(info.compiler)));
  fields.push_back(field("flags", JsonText(info.flags)));
  fields.push_back(field("start_time", JsonText(info.startTime)));
  fields.push_back(field("elapsed_seconds", NumberText(info.elapsedSeconds)));
  fields.push_back(field("cores", std::to_string(info.cores)));
  std::string json = "{\n";
  for (std::size_t k = 0; k < fields.size(); ++k) json += fields[k] + (k + 1 < fields.size() ? ",\n" : "\n");
  return json + "}\n";
}

}  // namespace lattice::experiment
