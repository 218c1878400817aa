// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lattice-run/sha256.hpp"

namespace lattice {

// Which file a path names, however it is spelled (relative or absolute, with
// . and .., through symbolic links): the device and inode of the file, or,
// for a file not there yet, those of the deepest folder on its way that
// exists and the rest of the path below it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty when the file exists
  bool characterDevice = false;  // /dev/null and the like, which any number may share
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && name == other.name;
  }
};

// The identity of `path`, or an error message (a missing folder, say).
std::optional<FileIdentity> IdentityOf(const std::string& path, std::string& error);

// A path a command names, the file it names, and whether the command writes
// that file or only reads it.
struct NamedFile {
  std::string role;  // how a message calls it: "--census", "the shard's sidecar"
  std::string path;
  FileIdentity identity;
  bool written = true;
};

// Empty, or "ROLE PATH and ROLE PATH name the same file" for the first two of
// `files` that are one file and of which the command writes either: writing
// onto an input destroys it, and of two outputs into one file one is lost. A
// character device such as /dev/null may be named any number of times.
std::string SameFileProblem(const std::vector<NamedFile>& files);

// A whole file that a run reads (a description, a shard), its path taken
// byte for byte; nothing when it cannot be read (a folder, say). Reads no
// more than `most` bytes, so that a device without end (/dev/zero) or a giant
// file costs no more than that before its reader refuses it.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::size_t most = std::numeric_limits<std::size_t>::max());

// OutputFile: one file that a run writes, which appears whole or not at all.
//
// A path that names a regular file, or nothing yet, is written into an
// unnamed file in the target's folder (so a run killed by a signal leaves no
// trace) and only linked in place of the target by Commit, after every byte
// has been written, flushed to the disk and the file closed without error;
// Abandon, or destruction without Commit, leaves the old file untouched.
// Symbolic links are followed, so the file they point to is replaced, not
// the link. A path that names something else (a character device such as
// /dev/null, a FIFO, a socket, the pipe of a shell's >(...), or the file our
// own standard output or error goes to) is written to directly and never
// replaced.
//
// Every write, flush and close is checked; the first failure is kept with
// the system's reason, and every later call then fails too.
class OutputFile {
 public:
  // Opens what `path` needs; nullptr with `error` set when it cannot be
  // written (a missing folder, a folder given as a file, no permission).
  // `option` names the output in messages ("--census").
  static std::unique_ptr<OutputFile> Open(std::string_view option, const std::string& path,
                                          std::string& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Writes the first `length` bytes written here into `into` (a staged
  // file only, before Finish): false, with the error in this file or in
  // `into`, when they cannot be read back or written.
  bool CopyTo(OutputFile& into, std::uint64_t length);
  // Flushes and closes: true when every byte is proven written.
  bool Finish();
  // Puts a finished file in place of the target (nothing for a direct one).
  // Outputs that belong together go in place by CommitTogether instead.
  bool Commit();
  // Leaves the target as it was (a direct output keeps what it received).
  void Abandon();

  bool Direct() const { return direct_; }
  // What has been written: its size, its line ends, and (once, when all is
  // written) the SHA-256 of its bytes, for the sidecar that proves the file.
  std::uint64_t Bytes() const { return bytes_; }
  std::uint64_t Lines() const { return lines_; }
  std::string Sha256Hex() { return digest_.Hex(); }
  const std::string& Path() const { return path_; }
  // The folder a staged file is written in; empty for a direct one.
  const std::string& Folder() const { return folder_; }
  // "--census: writing out.csv failed: No space left on device", once failed.
  const std::string& Error() const { return error_; }

 private:
  friend std::string CommitTogether(const std::vector<std::vector<OutputFile*>>& groups);
  OutputFile(std::string option, std::string path) : option_(std::move(option)), path_(std::move(path)) {}
  bool Fail(const std::string& what, int error);
  // The steps of CommitTogether. Stage gives the finished file a name beside
  // the target and keeps a second name of the file it will replace; Replace
  // renames it over the target; Restore undoes that; Settle drops the old
  // file's name and closes.
  bool Stage();
  int CopyBeside(const struct stat& old);  // errno, or 0 once oldName_ holds a copy
  bool Replace();
  bool Restore();
  void Settle();

  std::string option_;
  std::string path_;     // as given
  std::string target_;   // where a staged file is linked: the path with links resolved
  std::string folder_;   // the target's folder
  int fd_ = -1;
  bool direct_ = false;
  bool finished_ = false;
  bool committed_ = false;
  std::optional<mode_t> keepMode_;  // the permissions of the file replaced
  std::string stagedName_;           // a named temporary, where unnamed ones are not supported
  std::string oldName_;              // while committing together: the replaced file's second name
  bool hadOld_ = false;              // whether there was a file to replace
  bool replaced_ = false;
  std::string error_;
  Sha256 digest_;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
};

// Puts finished outputs in place together. Each group is files that prove
// one another (a file and its sidecar); a group is replaced whole or not at
// all, never one of its files beside the other's old one. POSIX renames one
// file at a time, so every new file is first given a name beside its target
// and every old one a second name, before anything is replaced: the steps
// that fail on a full or read-only folder fail there, with nothing changed.
// Should a rename still fail, every file replaced so far is put back. An
// empty string when every group is in place; else the failure, and which
// files are new and which are as they were (normally: "nothing was
// replaced").
std::string CommitTogether(const std::vector<std::vector<OutputFile*>>& groups);

}  // namespace lattice
