// SPDX-License-Identifier: MIT
#include "experiment/cores.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lattice::experiment {
namespace {

std::optional<std::string> FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// "QUOTA PERIOD" in microseconds, QUOTA "max" where there is none.
std::optional<double> QuotaOfVersion2(const std::filesystem::path& folder) {
  const std::optional<std::string> line = FirstLine(folder / "cpu.max");
  if (!line) return std::nullopt;
  std::istringstream fields(*line);
  std::string quota;
  double period = 0;
  if (!(fields >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  try {
    const double microseconds = std::stod(quota);
    if (microseconds > 0) return microseconds / period;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// cpu.cfs_quota_us is -1 where there is none.
std::optional<double> QuotaOfVersion1(const std::filesystem::path& folder) {
  const std::optional<std::string> quota = FirstLine(folder / "cpu.cfs_quota_us");
  const std::optional<std::string> period = FirstLine(folder / "cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  try {
    const double q = std::stod(*quota), p = std::stod(*period);
    if (q > 0 && p > 0) return q / p;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The least quota over the cgroup at `path` under `top` and its parents up
// to `top`. Inside a container the path may be one of the host's, which the
// container's file system does not have, or lie above the container's
// root (".."): then `top` alone is read, the container's own cgroup.
template <class Quota>
std::optional<double> LeastOnTheWay(const std::filesystem::path& top, const std::filesystem::path& path,
                                    const Quota& quotaOf) {
  std::error_code error;
  const bool within = std::find(path.begin(), path.end(), "..") == path.end();
  std::filesystem::path at = top;
  if (within && !path.empty() && std::filesystem::is_directory(top / path, error)) at = top / path;
  std::optional<double> least;
  for (;;) {
    if (const std::optional<double> quota = quotaOf(at); quota && (!least || *quota < *least)) least = quota;
    if (at == top) break;
    at = at.parent_path();
  }
  return least;
}

}  // namespace

std::optional<double> CgroupCpuQuota(const std::filesystem::path& root, const std::string& selfCgroup) {
  std::optional<double> least;
  const auto keep = [&least](std::optional<double> quota) {
    if (quota && (!least || *quota < *least)) least = quota;
  };
  std::istringstream lines(selfCgroup);
  // Each line is ID:CONTROLLERS:PATH; version 2's is 0::PATH.
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::filesystem::path path = std::filesystem::path(line.substr(second + 1)).relative_path();
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      keep(LeastOnTheWay(root, path, QuotaOfVersion2));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "cpu") continue;
      // Mounted as cpu, or together with cpuacct under either order's name.
      for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
        const std::filesystem::path top = root / mount;
        std::error_code error;
        if (std::filesystem::is_directory(top, error)) keep(LeastOnTheWay(top, path, QuotaOfVersion1));
      }
    }
  }
  return least;
}

int WholeCoresOf(double quota) { return int(std::clamp(std::floor(quota), 1.0, 1e6)); }

int AffinityCores() {
  const int fallback = int(std::max(1u, std::thread::hardware_concurrency()));
  // A mask as wide as the system's processors, grown where it falls short.
  for (int width = std::max(1024, fallback); width <= (1 << 20); width *= 2) {
    cpu_set_t* const mask = CPU_ALLOC(std::size_t(width));
    if (!mask) return fallback;
    const std::size_t bytes = CPU_ALLOC_SIZE(std::size_t(width));
    CPU_ZERO_S(bytes, mask);
    const int got = sched_getaffinity(0, bytes, mask);
    const int count = got == 0 ? CPU_COUNT_S(bytes, mask) : 0;
    CPU_FREE(mask);
    if (got == 0) return std::max(1, count);
    if (errno != EINVAL) return fallback;
  }
  return fallback;
}

int UsableCores() {
  int cores = AffinityCores();
  std::ifstream in("/proc/self/cgroup");
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (const std::optional<double> quota = CgroupCpuQuota("/sys/fs/cgroup", text.str())) {
      cores = std::min(cores, WholeCoresOf(*quota));
    }
  }
  return std::max(1, cores);
}

}  // namespace lattice::experiment
