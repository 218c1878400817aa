// SPDX-License-Identifier: MIT
#pragma once

#include <sched.h>

#include <functional>
#include <thread>

namespace lattice {

// Runs `work` on a thread of its own whose affinity mask holds only the
// first `cores` processors of this thread's mask; the threads it makes
// inherit that mask. False, and nothing run, where there are fewer.
inline bool OnCores(int cores, const std::function<void()>& work) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  int kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &narrow);
      ++kept;
    }
  }
  if (kept < cores) return false;
  bool narrowed = false;
  std::thread runner([&] {
    narrowed = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    if (narrowed) work();
  });
  runner.join();
  return narrowed;
}

}  // namespace lattice
