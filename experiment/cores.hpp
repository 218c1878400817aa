// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lattice::experiment {

// How many cores this process may use: the processors of its affinity
// mask (as taskset, numactl or a batch system set it), and no more than its
// cgroup's CPU quota allows (as a container or a Slurm allocation sets it),
// at least 1. What a run's threads default to, and a bound on the threads
// of one lattice: a team on more threads than cores waits for members that
// have no core to run on.
int UsableCores();

// The processors of the calling thread's affinity mask (every core the
// system has where there is no mask to read).
int AffinityCores();

// The CPU quota, in cores, of the cgroup that `selfCgroup` (the text of
// /proc/self/cgroup) names, as the cgroup file systems under `root` hold
// it: the least of cpu.max (version 2) or cpu.cfs_quota_us over
// cpu.cfs_period_us (version 1) over the cgroup and its parents. None
// where no cgroup on the way sets one, or the files cannot be read.
std::optional<double> CgroupCpuQuota(const std::filesystem::path& root, const std::string& selfCgroup);

// The whole cores a quota of `quota` cores leaves: its whole part (a team
// throttled for the rest of every period waits longer than it gains), at
// least 1.
int WholeCoresOf(double quota);

}  // namespace lattice::experiment
