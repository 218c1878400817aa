// SPDX-License-Identifier: MIT
#include "tools/lattice-run/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lattice {
namespace {

// The folder a scratch file goes in: the output's own, so that it lands on
// the disk that has room for the output (not on a /tmp kept in memory); a
// direct output (a pipe, /dev/null) has none, and uses $TMPDIR or /tmp.
std::string ScratchFolderOf(const OutputFile& output) {
  if (!output.Folder().empty()) return output.Folder();
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// An unnamed file in `folder` for reading and writing, or -1.
int OpenScratch(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/.lattice-run-scratch-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  return fd;
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= std::size_t(written);
  }
  return true;
}

}  // namespace

Spool::Spool(OutputFile& output, experiment::Turn turn, std::size_t memory)
    : output_(output), turn_(std::move(turn)), memory_(memory) {}

Spool::~Spool() {
  if (scratch_ >= 0) close(scratch_);
}

std::string Spool::Pass() { return text_.size() < memory_ ? std::string() : Flush(); }

std::string Spool::Finish() {
  if (const std::string failure = Drain(); !failure.empty()) return failure;
  if (!output_.Write(text_)) return output_.Error();
  text_.clear();
  return {};
}

std::string Spool::Flush() {
  if (turn_()) return Finish();
  if (scratch_ < 0) {
    scratchFolder_ = ScratchFolderOf(output_);
    scratch_ = OpenScratch(scratchFolder_);
  }
  if (scratch_ < 0 || !WriteAll(scratch_, text_.data(), text_.size())) {
    const int error = errno;
    return output_.Path() + ": keeping rows for their turn in a scratch file in " + scratchFolder_ +
           " failed: " + std::strerror(error);
  }
  text_.clear();
  return {};
}

std::string Spool::Drain() {
  if (scratch_ < 0) return {};
  const int fd = scratch_;
  scratch_ = -1;
  std::vector<char> piece(std::size_t(1) << 20);
  std::string failure;
  if (lseek(fd, 0, SEEK_SET) != 0) failure = std::strerror(errno);
  while (failure.empty()) {
    const ssize_t got = read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = std::strerror(errno);
    if (got <= 0) break;
    if (!output_.Write(piece.data(), std::size_t(got))) {
      close(fd);
      return output_.Error();
    }
  }
  close(fd);
  if (!failure.empty()) return output_.Path() + ": reading back rows from a scratch file in " + scratchFolder_ + " failed: " + failure;
  return {};
}

}  // namespace lattice
