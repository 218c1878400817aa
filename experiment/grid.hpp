#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/program_entry.hpp"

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

// Grid: the Cartesian product of the axes that --set gives, over a program's
// own values; the last axis given varies fastest.
//
// --set NAME=VALUE sets one value, NAME=V1,V2,... a list, NAME=A:B:STEP the
// decimals A, A + STEP, ... up to B inclusive, each computed in decimal and
// read as if typed (0.1:0.3:0.1 gives the doubles 0.1, 0.2 and 0.3). Names
// are L (the lattice side, 4 to 8192) and the program's parameters. A noise
// K must be above 0; every value must be finite.
class Grid {
 public:
  Grid() = default;
  // A grid of the program's own values, one point.
  explicit Grid(const ProgramEntry& program) : program_(&program) {}

  // Adds the axis of one --set argument, or returns why it cannot be.
  std::optional<std::string> Add(const std::string& argument);

  std::size_t PointCount() const;
  Point PointAt(std::size_t index) const;
  // The parameter columns: L, then the program's parameters.
  std::vector<std::string> ColumnNames() const;
  const std::vector<Axis>& Axes() const { return axes_; }
  // The axes with more than one value.
  std::vector<const Axis*> Varying() const;

 private:
  const ProgramEntry* program_ = nullptr;
  std::vector<Axis> axes_;
};

// The shortest decimal that reads back as `value` ("0.2", "-0.4", "5").
std::string DecimalOf(double value);

}  // namespace lattice::experiment
