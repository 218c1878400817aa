// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/runnable.hpp"

namespace lattice::experiment {

// One parameter that an experiment varies, or sets to one value: its values
// as the doubles the runs use and as the decimals the tables print.
struct Axis {
  std::string name;
  std::vector<double> values;
  std::vector<std::string> texts;  // each value as typed, or as its decimal
};

// The values of every parameter at one point, L included (`side`).
struct Point {
  RunSettings settings;
  std::vector<std::string> texts;  // per parameter column: L first, then the program's order
};

// Grid: the Cartesian product of a run's parameter axes over a program's
// own values; the last axis given varies fastest. Axes come checked from
// Validate (experiment/run_description.hpp).
class Grid {
 public:
  Grid() = default;
  // A grid of the program's own values, one point.
  explicit Grid(Runnable program) : program_(std::move(program)) {}

  // Adds a checked axis: L or one of the program's parameters, not yet set.
  void Add(Axis axis) { axes_.push_back(std::move(axis)); }

  std::size_t PointCount() const;
  Point PointAt(std::size_t index) const;
  // The parameter columns: L, then the program's parameters.
  std::vector<std::string> ColumnNames() const;
  const std::vector<Axis>& Axes() const { return axes_; }
  // The axes with more than one value.
  std::vector<const Axis*> Varying() const;

 private:
  Runnable program_;
  std::vector<Axis> axes_;
};

// The shortest decimal that reads back as `value` ("0.2", "-0.4", "5",
// "1e-07").
std::string DecimalOf(double value);
// The same without an exponent ("0.0000001").
std::string FixedDecimalOf(double value);
// The double strtod reads from `text` in the C locale, whatever locale the
// process runs in: a notebook that set a comma-decimal locale still reads
// "0.25" as a quarter. With `used`, how many characters it read.
double ReadDouble(const std::string& text, std::size_t* used = nullptr);

// A decimal without exponent, as an integer and the count of digits after
// its point: "-0.25" is (-25, 2); at most 17 digits. Trailing zeros after
// the point are dropped as it is read, so one number is one Decimal: "0.30"
// is (3, 1), as "0.3" is.
struct Decimal {
  std::int64_t digits = 0;
  int scale = 0;
  bool operator==(const Decimal&) const = default;
};
std::optional<Decimal> ParseDecimal(const std::string& text);
// The shortest decimal without exponent that reads back as `value` (what a
// JSON number gives), or nothing when that takes more than 17 digits or
// `value` is not finite.
std::optional<Decimal> DecimalOfDouble(double value);
// The text of digits * 10^-scale, trailing zeros after the point left out
// ("0.3"); the digits in 128 bits, as a range steps its values.
std::string DecimalText(__int128 digits, int scale);
inline std::string DecimalText(const Decimal& decimal) { return DecimalText(decimal.digits, decimal.scale); }
// The double the decimal reads as: the value in force.
inline double DoubleOf(const Decimal& decimal) { return ReadDouble(DecimalText(decimal)); }

}  // namespace lattice::experiment
