// SPDX-License-Identifier: MIT
// The lab's page reads no file by path: its start files would come through
// the page, not through a path of the machine the engine runs on.
#include "experiment/start_file.hpp"

namespace lattice::experiment {

std::variant<StartFile, std::string> ReadStartFile(const Runnable&, const std::string& path, const std::string&,
                                                  const std::string&) {
  return "file:" + path + ": the lab reads no start file by its path";
}

}  // namespace lattice::experiment
