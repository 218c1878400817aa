// SPDX-License-Identifier: MIT
// Outputs put in place together: a run that fails while replacing its files
// leaves every file beside its own sidecar, old with old or new with new.
// The faults come from a real lattice-run with rename and linkat made to
// fail (fault_shim), and from a folder made read-only while it runs.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the sidecar beside `path` proves the file that is there.
bool ProvedBySidecar(const QString& path) {
  const QJsonObject sidecar = QJsonDocument::fromJson(Bytes(path + ".json")).object();
  const QByteArray data = Bytes(path);
  return sidecar.value("sha256").toString().toLatin1() ==
             QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() &&
         sidecar.value("bytes").toInteger() == data.size();
}

class OutputsTogether : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(dir.path()).mkdir("a"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("b"));
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // The run's four files: a table and a summary, each in a folder of its
  // own, each with its sidecar.
  QStringList Files() const { return {Path("a/t.csv"), Path("a/t.csv.json"), Path("b/s.csv"), Path("b/s.csv.json")}; }
  std::map<QString, QByteArray> Contents() const {
    std::map<QString, QByteArray> contents;
    for (const QString& file : Files()) contents[file] = QFileInfo::exists(file) ? Bytes(file) : QByteArray("absent");
    return contents;
  }
  QStringList Arguments(const char* seed) const {
    return {"coordgame-c", "--set", "L=16", "--sweeps", "40", "--replicates", "2", "--seed", seed,
            "--table", Path("a/t.csv"), "--summary", Path("b/s.csv")};
  }
  // Runs lattice-run with the faults given; returns its exit status and
  // standard error.
  std::pair<int, std::string> Run(const QStringList& arguments, const QString& faults) const {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULT_SHIM);
    environment.insert("LATTICE_FAULTS", faults);
    // A sanitised build wants its runtime first; the shim only forwards.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    run.setProcessEnvironment(environment);
    run.start(LATTICE_RUN, arguments);
    EXPECT_TRUE(run.waitForFinished(60000));
    return {run.exitCode(), run.readAllStandardError().toStdString()};
  }
  // Names in the two folders that no run should leave behind.
  QStringList Leftovers() const {
    QStringList left;
    for (const char* folder : {"a", "b"}) {
      for (const QString& name : QDir(Path(folder)).entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(".tmp-") || name.contains(".old-")) left << name;
      }
    }
    return left;
  }
  QTemporaryDir dir;
};

// Each step of putting the files in place failing in turn, over the files
// of an earlier run: the earlier run's four files stay, byte for byte, and
// the message says why and that nothing was replaced.
TEST_F(OutputsTogether, AFailingRenameOrLinkReplacesNothing) {
  ASSERT_EQ(Run(Arguments("1"), "").first, 0);
  const auto old = Contents();
  struct Case {
    const char* faults;
    const char* message;
  };
  const Case cases[] = {
      // The table's sidecar, after the table itself was replaced.
      {"rename t.csv.json EIO 1", "renaming the finished file to"},
      // The summary's sidecar, after the whole table and its sidecar.
      {"rename s.csv.json ENOSPC 1", "No space left on device"},
      {"rename s.csv EIO 1", "Input/output error"},
      // Naming a finished file, or keeping the old one, on a full disk.
      {"linkat s.csv.json.tmp ENOSPC 1", "linking"},
      {"linkat t.csv.old EIO 1", "keeping the old file of"},
      {"linkat s.csv.old EROFS 1", "Read-only file system"},
      // Where there are no hard links the old file is kept as a copy, put
      // back all the same.
      {"linkat t.csv.old EPERM 1;linkat t.csv.json.old EPERM 1;rename s.csv.json EIO 1", "Input/output error"},
  };
  for (const Case& c : cases) {
    const auto [status, err] = Run(Arguments("2"), c.faults);
    EXPECT_EQ(status, 1) << c.faults << "\n" << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.faults << "\n" << err;
    EXPECT_NE(err.find("; nothing was replaced"), std::string::npos) << c.faults << "\n" << err;
    EXPECT_TRUE(Contents() == old) << c.faults;
    EXPECT_EQ(Leftovers(), QStringList()) << c.faults;
  }
  // Without a fault the same run replaces all four, each proved by its
  // sidecar; so it does where the old files cannot be linked.
  const auto [copied, copiedError] = Run(Arguments("3"), "linkat t.csv.old EPERM 1;linkat s.csv.json.old EPERM 1");
  ASSERT_EQ(copied, 0) << copiedError;
  EXPECT_NE(Bytes(Path("a/t.csv")), old.at(Path("a/t.csv")));
  EXPECT_TRUE(ProvedBySidecar(Path("a/t.csv")) && ProvedBySidecar(Path("b/s.csv")));
  EXPECT_EQ(Leftovers(), QStringList());
  ASSERT_EQ(Run(Arguments("2"), "").first, 0);
  for (const QString& file : Files()) EXPECT_NE(Bytes(file), old.at(file)) << file.toStdString();
  EXPECT_TRUE(ProvedBySidecar(Path("a/t.csv")) && ProvedBySidecar(Path("b/s.csv")));
  EXPECT_EQ(Leftovers(), QStringList());
}

// Where there was nothing, a failure leaves nothing.
TEST_F(OutputsTogether, AFailureLeavesAbsentFilesAbsent) {
  for (const char* faults : {"rename s.csv.json EIO 1", "rename t.csv.json ENOSPC 1"}) {
    const auto [status, err] = Run(Arguments("2"), faults);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("; nothing was replaced"), std::string::npos) << err;
    for (const QString& file : Files()) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
  }
}

// When a file cannot even be put back, its group keeps its new files
// together, and the message names them, with where the old ones are kept.
TEST_F(OutputsTogether, WhatCannotBePutBackIsNamed) {
  ASSERT_EQ(Run(Arguments("1"), "").first, 0);
  const auto old = Contents();
  // The summary's sidecar fails; then so does putting back the table's.
  const auto [status, err] = Run(Arguments("2"), "rename s.csv.json EIO 1;rename t.csv.json EIO 2");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("replaced with the new files: " + Path("a/t.csv").toStdString() + " (the old one kept as "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("every other file is as it was"), std::string::npos) << err;
  EXPECT_NE(Bytes(Path("a/t.csv")), old.at(Path("a/t.csv")));
  EXPECT_TRUE(ProvedBySidecar(Path("a/t.csv"))) << "the new table with its new sidecar";
  EXPECT_EQ(Bytes(Path("b/s.csv")), old.at(Path("b/s.csv")));
  EXPECT_EQ(Bytes(Path("b/s.csv.json")), old.at(Path("b/s.csv.json")));
  EXPECT_EQ(Leftovers().size(), 2) << "the old table and its sidecar, kept under the names given";
}

// The summary's folder made read-only while the run goes on: the table
// beside it, in a folder that stays writable, is not replaced either.
TEST_F(OutputsTogether, AFolderMadeReadOnlyMidRunReplacesNothing) {
  // Permissions bind no root: the run then goes as nobody.
  const bool root = geteuid() == 0;
  for (const QString& folder : {dir.path(), Path("a"), Path("b")}) {
    ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0777), 0);
  }
  const auto runAs = [&](QProcess& run) {
    if (root) {
      run.setChildProcessModifier([] {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      });
    }
  };
  QProcess first;
  runAs(first);
  first.start(LATTICE_RUN, Arguments("1"));
  ASSERT_TRUE(first.waitForFinished(60000));
  ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  const auto old = Contents();

  // The run writes its census into a FIFO: once the census comes, every
  // output is open; while the test does not read, the run waits with more
  // of it than the pipe holds, and the folder is made read-only then.
  const std::string fifo = Path("census.fifo").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
  const int census = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(census, 0);
  QProcess run;
  runAs(run);
  QStringList arguments = Arguments("2");
  arguments.replace(4, "20000");
  run.start(LATTICE_RUN, arguments + QStringList{"--record-every", "1000", "--census", QString::fromStdString(fifo)});
  pollfd ready{census, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 60000), 1) << "the census comes";
  ASSERT_EQ(chmod(Path("b").toLocal8Bit().constData(), 0555), 0);
  std::string received;
  for (;;) {
    char piece[1 << 16];
    const ssize_t got = read(census, piece, sizeof piece);
    if (got > 0) {
      received.append(piece, std::size_t(got));
    } else if (got == 0 && run.state() == QProcess::NotRunning) {
      break;
    } else {
      poll(&ready, 1, 100);
      run.waitForFinished(0);
    }
  }
  close(census);
  ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(chmod(Path("b").toLocal8Bit().constData(), 0755), 0);
  EXPECT_GT(received.size(), std::size_t(1) << 17) << "more than a pipe holds";
  const std::string err = run.readAllStandardError().toStdString();
  EXPECT_EQ(run.exitCode(), 1) << err;
  EXPECT_NE(err.find("Permission denied; nothing was replaced"), std::string::npos) << err;
  EXPECT_TRUE(Contents() == old);
  EXPECT_EQ(Leftovers(), QStringList());
}

}  // namespace
