// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a real lattice-run, this makes chosen calls
// of rename and linkat fail as a failing disk would, so that the tests can
// see what a run leaves when putting its outputs in place goes wrong.
//
// LATTICE_FAULTS holds entries separated by ';', each "CALL TEXT ERRNO N":
// the N-th call of CALL (rename or linkat) whose new path contains TEXT
// fails with ERRNO (EIO, ENOSPC, EROFS, EPERM or EACCES) and does nothing.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Fault {
  std::string call, text;
  int error = 0;
  int nth = 0;
  int seen = 0;
};

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults = [] {
    std::vector<Fault> list;
    const char* asked = std::getenv("LATTICE_FAULTS");
    std::string text = asked ? asked : "";
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find(';', begin);
      if (end == std::string::npos) end = text.size();
      char call[32], path[512], error[32];
      int nth = 0;
      if (std::sscanf(text.substr(begin, end - begin).c_str(), "%31s %511s %31s %d", call, path, error, &nth) == 4) {
        Fault fault{call, path, 0, nth, 0};
        const std::string name = error;
        fault.error = name == "EIO"      ? EIO
                      : name == "ENOSPC" ? ENOSPC
                      : name == "EROFS"  ? EROFS
                      : name == "EPERM"  ? EPERM
                                         : EACCES;
        list.push_back(fault);
      }
      begin = end + 1;
    }
    return list;
  }();
  return faults;
}

// Whether this call is to fail, counting it.
bool Failing(const char* call, const char* path) {
  for (Fault& fault : Faults()) {
    if (fault.call != call || !std::strstr(path, fault.text.c_str())) continue;
    if (++fault.seen == fault.nth) {
      errno = fault.error;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  if (Failing("rename", to)) return -1;
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (Failing("linkat", to)) return -1;
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const auto real = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
  return real(fromFolder, from, toFolder, to, flags);
}
