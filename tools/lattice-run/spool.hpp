// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

#include "experiment/run.hpp"
#include "tools/lattice-run/output_file.hpp"

namespace lattice {

// Spool: one task's share of an output that takes the tasks in order (the
// table, the census). The task appends its rows as it makes them. Once the
// task has its turn they go straight to the output; until then they wait, in
// memory up to `memory` bytes and past that in an unnamed scratch file
// beside the output (gone with the process, however it ends). So a run
// holds a few pieces per running task, however long its tasks, and the
// rows still reach the file in task order.
class Spool {
 public:
  Spool(OutputFile& output, experiment::Turn turn, std::size_t memory = std::size_t(1) << 20);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Where the rows are appended.
  std::string& Text() { return text_; }
  // After appending: moves the rows on once they pass the limit. Returns an
  // empty string, or why it failed.
  std::string Pass();
  // At the task's turn: everything that waited, then the rest.
  std::string Finish();

 private:
  std::string Flush();
  std::string Drain();

  OutputFile& output_;
  experiment::Turn turn_;
  std::size_t memory_;
  std::string text_;
  int scratch_ = -1;
  std::string scratchFolder_;
};

}  // namespace lattice
