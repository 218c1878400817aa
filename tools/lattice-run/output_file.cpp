// SPDX-License-Identifier: MIT
#include "tools/lattice-run/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace lattice {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The folder part and the last part of a path ("a/b/c" -> "a/b", "c").
std::pair<std::string, std::string> Split(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// True when `st` is the file that standard output or error goes to; such a
// file is written through, never replaced under the process that holds it.
int StandardStreamOf(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream;
    if (fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino) {
      return fd;
    }
  }
  return -1;
}

// A path whose last part is a symbolic link to nothing names the file the
// link would make (as a shell's > does); this is that file's path.
std::string FollowDanglingLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char link[PATH_MAX];
    const ssize_t size = readlink(path.c_str(), link, sizeof link - 1);
    if (size <= 0) return path;
    const std::string to(link, std::size_t(size));
    path = to.front() == '/' ? to : Split(path).first + "/" + to;
  }
  return path;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path, std::string& error) {
  // The deepest part of the path that exists, and the rest below it.
  std::string existing = FollowDanglingLinks(path);
  std::string rest;
  for (;;) {
    struct stat st;
    if (stat(existing.c_str(), &st) == 0) {
      return FileIdentity{st.st_dev, st.st_ino, rest, rest.empty() && S_ISCHR(st.st_mode)};
    }
    if (errno != ENOENT) {
      error = existing + ": " + Reason(errno);
      return std::nullopt;
    }
    auto [folder, name] = Split(existing);
    if (name != "." && !name.empty()) rest = rest.empty() ? name : name + "/" + rest;
    if (folder == existing) {
      error = path + ": " + Reason(ENOENT);
      return std::nullopt;
    }
    existing = folder;
  }
}

std::string SameFileProblem(const std::vector<NamedFile>& files) {
  for (std::size_t later = 1; later < files.size(); ++later) {
    const NamedFile& second = files[later];
    for (std::size_t k = 0; k < later; ++k) {
      const NamedFile& first = files[k];
      if ((first.written || second.written) && first.identity == second.identity &&
          !second.identity.characterDevice) {
        return first.role + " " + first.path + " and " + second.role + " " + second.path + " name the same file";
      }
    }
  }
  return {};
}

std::unique_ptr<OutputFile> OutputFile::Open(std::string_view option, const std::string& path,
                                             std::string& error) {
  std::unique_ptr<OutputFile> file(new OutputFile(std::string(option), path));
  const auto fail = [&](const std::string& why) {
    error = file->option_ + ": cannot write " + path + ": " + why;
    return nullptr;
  };

  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (S_ISBLK(st.st_mode)) return fail("it is a block device");
    const int stream = S_ISREG(st.st_mode) ? StandardStreamOf(st) : -1;
    if (!S_ISREG(st.st_mode) || stream >= 0) {
      // A device, a FIFO, a pipe or our own output stream: written through.
      file->direct_ = true;
      file->fd_ = stream >= 0 ? fcntl(stream, F_DUPFD_CLOEXEC, 0)
                              : open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (file->fd_ < 0) return fail(Reason(errno));
      return file;
    }
    if (access(path.c_str(), W_OK) != 0) return fail(Reason(errno));
    const auto target = RealPath(path);
    if (!target) return fail(Reason(errno));
    file->target_ = *target;
    file->keepMode_ = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    auto [folder, name] = Split(FollowDanglingLinks(path));
    if (name.empty()) return fail("the name ends in a slash");
    const auto resolved = RealPath(folder);
    if (!resolved) return fail(Reason(errno));
    file->target_ = *resolved + (resolved->back() == '/' ? "" : "/") + name;
  } else {
    return fail(Reason(errno));
  }

  // Staged: an unnamed file in the target's folder, linked in at Commit.
  file->folder_ = Split(file->target_).first;
  // Readable too, so that a checkpoint can copy what has been written.
  file->fd_ = open(file->folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (file->fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named temporary beside the target.
    std::string name = file->target_ + ".tmp-XXXXXX";
    file->fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (file->fd_ >= 0) {
      file->stagedName_ = name;
      const mode_t mask = umask(0);
      umask(mask);
      if (!file->keepMode_) file->keepMode_ = 0666 & ~mask;
    }
  }
  if (file->fd_ < 0) return fail(Reason(errno));
  return file;
}

OutputFile::~OutputFile() {
  if (!committed_) Abandon();
}

bool OutputFile::Fail(const std::string& what, int error) {
  if (error_.empty()) error_ = option_ + ": " + what + " " + path_ + " failed: " + Reason(error);
  return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[1 << 16];
  while (text.size() < most) {
    const ssize_t got = ::read(fd, piece, std::min(sizeof piece, most - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(piece, std::size_t(got));
  }
  ::close(fd);
  return text;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!error_.empty() || fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  digest_.Add(bytes, size);
  bytes_ += size;
  for (std::size_t k = 0; k < size; ++k) lines_ += bytes[k] == '\n';
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail("writing", errno);
    }
    if (written == 0) return Fail("writing", EIO);
    bytes += written;
    size -= std::size_t(written);
  }
  return true;
}

bool OutputFile::CopyTo(OutputFile& into, std::uint64_t length) {
  if (!error_.empty() || fd_ < 0 || direct_ || length > bytes_) return Fail("reading back", EINVAL);
  std::vector<char> piece(std::size_t(1) << 20);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(piece.size(), length - at));
    const ssize_t got = pread(fd_, piece.data(), want, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Fail("reading back", got < 0 ? errno : EIO);
    if (!into.Write(piece.data(), std::size_t(got))) return false;
    at += std::uint64_t(got);
  }
  return true;
}

bool OutputFile::Finish() {
  if (!error_.empty() || fd_ < 0) return false;
  if (finished_) return true;
  if (keepMode_ && fchmod(fd_, *keepMode_) != 0) return Fail("setting the permissions of", errno);
  // A device or a pipe has nothing to flush to a disk (fsync says EINVAL).
  if (fsync(fd_) != 0 && !(direct_ && (errno == EINVAL || errno == EROFS))) {
    return Fail("flushing", errno);
  }
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return Fail("closing", errno);
  }
  finished_ = true;
  return true;
}

// Gives the file `from` names (followed when `follow`) a new name beside
// `target`, "target" + tag + a number; an empty string with errno set when
// it cannot.
static std::string LinkBeside(const std::string& from, bool follow, const std::string& target, const char* tag) {
  std::random_device entropy;
  for (int attempt = 0;; ++attempt) {
    const std::string name = target + tag + std::to_string(entropy() % 1000000000u);
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), follow ? AT_SYMLINK_FOLLOW : 0) == 0) return name;
    if (errno != EEXIST || attempt > 100) return {};
  }
}

static std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool OutputFile::Commit() {
  if (!finished_ || !error_.empty()) return false;
  if (direct_) {
    committed_ = true;
    return true;
  }
  std::string staged = stagedName_;
  if (staged.empty()) {
    // Give the unnamed file a name beside the target, then rename it over
    // the target: the rename replaces the old file in one step.
    staged = LinkBeside(ProcPathOf(fd_), true, target_, ".tmp-");
    if (staged.empty()) return Fail("linking", errno);
  }
  if (rename(staged.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    unlink(staged.c_str());
    stagedName_.clear();
    return Fail("renaming the finished file to", error);
  }
  stagedName_.clear();
  committed_ = true;
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return Fail("closing", errno);
  // The rename itself is durable once the folder is flushed.
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool OutputFile::Stage() {
  if (!finished_ || !error_.empty()) return false;
  if (direct_) return true;
  if (stagedName_.empty()) {
    stagedName_ = LinkBeside(ProcPathOf(fd_), true, target_, ".tmp-");
    if (stagedName_.empty()) return Fail("linking", errno);
  }
  struct stat st;
  if (lstat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail("looking at", errno);
    hadOld_ = false;
    return true;
  }
  hadOld_ = true;
  // A second name of the old file (a link, should one have been put there
  // since, as itself), so that it can be put back.
  oldName_ = LinkBeside(target_, false, target_, ".old-");
  if (!oldName_.empty()) return true;
  const int error = errno;
  // A file system without hard links (FAT, say) keeps a copy instead.
  if ((error == EPERM || error == EOPNOTSUPP || error == EMLINK) && S_ISREG(st.st_mode)) {
    if (const int copyError = CopyBeside(st); copyError != 0) return Fail("keeping a copy of the old file of", copyError);
    return true;
  }
  return Fail("keeping the old file of", error);
}

int OutputFile::CopyBeside(const struct stat& old) {
  const int from = open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (from < 0) return errno;
  std::string name = target_ + ".old-XXXXXX";
  const int to = mkostemp(name.data(), O_CLOEXEC);
  int error = to < 0 ? errno : 0;
  std::vector<char> piece(std::size_t(1) << 20);
  while (error == 0) {
    const ssize_t got = read(from, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t written = write(to, piece.data() + done, std::size_t(got - done));
      if (written < 0 && errno != EINTR) error = errno;
      if (written > 0) done += written;
    }
  }
  if (error == 0 && fchmod(to, old.st_mode & 07777) != 0) error = errno;
  if (error == 0 && fsync(to) != 0) error = errno;
  close(from);
  if (to >= 0 && close(to) != 0 && error == 0) error = errno;
  if (error != 0) {
    if (to >= 0) unlink(name.c_str());
    return error;
  }
  oldName_ = name;
  return 0;
}

bool OutputFile::Replace() {
  if (direct_) return true;
  if (rename(stagedName_.c_str(), target_.c_str()) != 0) return Fail("renaming the finished file to", errno);
  stagedName_.clear();
  replaced_ = true;
  return true;
}

bool OutputFile::Restore() {
  if (!replaced_) return true;
  if (hadOld_ ? rename(oldName_.c_str(), target_.c_str()) != 0 : unlink(target_.c_str()) != 0) return false;
  oldName_.clear();
  replaced_ = false;
  return true;
}

void OutputFile::Settle() {
  if (direct_) {
    committed_ = true;
    return;
  }
  if (!oldName_.empty()) unlink(oldName_.c_str());
  oldName_.clear();
  committed_ = true;
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0) close(fd);
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

void OutputFile::Abandon() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!stagedName_.empty()) {
    unlink(stagedName_.c_str());
    stagedName_.clear();
  }
  // A replaced file that could not be put back keeps its old one's name.
  if (!oldName_.empty() && !replaced_) {
    unlink(oldName_.c_str());
    oldName_.clear();
  }
}

std::string CommitTogether(const std::vector<std::vector<OutputFile*>>& groups) {
  std::vector<OutputFile*> all;
  for (const auto& group : groups) {
    for (OutputFile* file : group) {
      if (file) all.push_back(file);
    }
  }
  const auto abandonAll = [&] {
    for (OutputFile* file : all) file->Abandon();
  };
  for (OutputFile* file : all) {
    if (!file->Stage()) {
      const std::string error = file->Error().empty() ? file->option_ + ": " + file->path_ + " is not finished"
                                                      : file->Error();
      abandonAll();
      return error + "; nothing was replaced";
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (OutputFile* file : groups[g]) {
      if (!file || file->Replace()) continue;
      // Put back what was replaced, the last first. A group whose file
      // cannot be put back keeps its new files rather than become half old.
      std::vector<std::string> replaced, mixed;
      for (std::size_t back = g + 1; back-- > 0;) {
        int error = 0;
        for (auto it = groups[back].rbegin(); it != groups[back].rend(); ++it) {
          if (*it && !(*it)->Restore()) {
            error = errno;
            break;
          }
        }
        std::size_t members = 0, kept = 0;
        std::string names;
        for (OutputFile* f : groups[back]) {
          if (!f || f->direct_) continue;
          ++members;
          if (!f->replaced_) continue;
          ++kept;
          names += (names.empty() ? "" : ", ") + f->path_;
          if (!f->oldName_.empty()) names += " (the old one kept as " + f->oldName_ + ")";
        }
        if (kept == 0) continue;
        (kept == members ? replaced : mixed).push_back(names + "; putting back failed: " + Reason(error));
      }
      abandonAll();
      std::string message = file->Error();
      if (replaced.empty() && mixed.empty()) return message + "; nothing was replaced";
      for (const std::string& names : replaced) message += "; replaced with the new files: " + names;
      for (const std::string& names : mixed) message += "; new beside the old files of its group: " + names;
      return message + "; every other file is as it was";
    }
  }
  for (OutputFile* file : all) file->Settle();
  return {};
}

}  // namespace lattice
