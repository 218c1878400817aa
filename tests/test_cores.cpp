// SPDX-License-Identifier: MIT
// The cores a process may use: its affinity mask and its cgroup's CPU
// quota, and how a run shares them between replicates and lattice threads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "experiment/cores.hpp"
#include "experiment/run.hpp"
#include "on_cores.hpp"

namespace lattice::experiment {
namespace {

namespace fs = std::filesystem;

// A cgroup file system in a fresh folder: each file's path under it and
// its text.
struct Cgroups {
  fs::path root;
  explicit Cgroups(const std::vector<std::pair<std::string, std::string>>& files) {
    root = fs::temp_directory_path() / ("cores-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [path, text] : files) {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path) << text << "\n";
    }
  }
  ~Cgroups() { fs::remove_all(root); }
  static inline int made = 0;
};

TEST(Cores, CgroupQuotaIsTheLeastOnTheWayToTheRoot) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string selfCgroup;
    std::optional<double> quota;
  };
  const Case cases[] = {
      {"version 2, no quota anywhere", {{"cpu.max", "max 100000"}, {"a/b/cpu.max", "max 100000"}}, "0::/a/b", {}},
      {"version 2, the cgroup's own", {{"a/cpu.max", "max 100000"}, {"a/b/cpu.max", "150000 100000"}}, "0::/a/b",
       1.5},
      {"version 2, a parent's smaller one",
       {{"a/cpu.max", "250000 100000"}, {"a/b/cpu.max", "800000 100000"}},
       "0::/a/b",
       2.5},
      {"version 2, another period", {{"job/cpu.max", "100000 50000"}}, "0::/job", 2.0},
      {"version 2, a host path the container lacks: the container's root",
       {{"cpu.max", "300000 100000"}},
       "0::/system.slice/docker-1234.scope",
       3.0},
      {"version 2, a path above the namespace's root: its root alone",
       {{"cpu.max", "400000 100000"}, {"x/cpu.max", "100000 100000"}},
       "0::/../x",
       4.0},
      {"version 2, an unreadable quota", {{"a/cpu.max", "lots 100000"}}, "0::/a", {}},
      {"version 1, cpu with cpuacct",
       {{"cpu,cpuacct/job/cpu.cfs_quota_us", "200000"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000"}},
       "12:memory:/job\n4:cpu,cpuacct:/job\n",
       2.0},
      {"version 1, none (-1)",
       {{"cpu/job/cpu.cfs_quota_us", "-1"}, {"cpu/job/cpu.cfs_period_us", "100000"}},
       "4:cpu:/job\n",
       {}},
      {"version 1, not the cpu controller",
       {{"cpuset/job/cpu.cfs_quota_us", "100000"}, {"cpuset/job/cpu.cfs_period_us", "100000"}},
       "3:cpuset:/job\n",
       {}},
      {"no cgroup file at all", {}, "0::/a", {}},
      {"lines that are no cgroup's", {{"cpu.max", "100000 100000"}}, "garbage\n\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Cgroups cgroups(c.files);
    const std::optional<double> quota = CgroupCpuQuota(cgroups.root, c.selfCgroup);
    ASSERT_EQ(quota.has_value(), c.quota.has_value());
    if (quota) {
      EXPECT_DOUBLE_EQ(*quota, *c.quota);
    }
  }
}

TEST(Cores, AQuotaLeavesItsWholeCoresAndOneAtLeast) {
  const std::pair<double, int> cases[] = {{0.2, 1}, {1.0, 1}, {1.5, 1}, {2.0, 2}, {3.99, 3}, {64.0, 64}};
  for (const auto& [quota, cores] : cases) EXPECT_EQ(WholeCoresOf(quota), cores) << quota;
}

TEST(Cores, AreTheAffinityMasksAndBoundTheRunsThreads) {
  // One task, a lattice on 8 threads: as many as there are cores, up to 8.
  const auto share = [](int latticeThreads, int asked, int replicates) {
    Plan plan;
    plan.latticeThreads = latticeThreads;
    plan.replicates = replicates;
    plan.ShareThreads(asked);
    return std::pair{plan.jobs, plan.latticeThreads};
  };
  for (int cores : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << cores << " cores");
    bool ran = false;
    const bool narrowed = OnCores(cores, [&] {
      ran = true;
      EXPECT_EQ(AffinityCores(), cores);
      EXPECT_LE(UsableCores(), cores);
      const int usable = UsableCores();
      // Every core by default: one replicate on all of them, or one each.
      EXPECT_EQ(share(8, 0, 1), std::pair(1, usable));
      EXPECT_EQ(share(1, 0, 10), std::pair(usable, 1));
      // Asked for more threads than there are cores: a lattice still on no
      // more than the cores, and lattices that sweep at once on no more
      // than the cores together, or on one thread each.
      EXPECT_EQ(share(8, 12, 1), std::pair(1, usable));
      EXPECT_EQ(share(4, 12, 10), std::pair(10, 1));
      EXPECT_EQ(share(2, 6, 10), std::pair(6, 1));
    });
    if (!narrowed) GTEST_SKIP() << "fewer than " << cores << " cores to narrow the mask to";
    EXPECT_TRUE(ran);
  }
}

}  // namespace
}  // namespace lattice::experiment
