// SPDX-License-Identifier: MIT
#include "tools/lattice-run/lattice_run.hpp"
#include "tools/lattice-run/output_file.hpp"

#include "programs/catalog.hpp"
#include "experiment/run_description.hpp"
#include "runner_fixture.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

namespace lattice {
namespace {

using testing::Result;

// The arguments as a shell hands them over: UTF-8.
Result RunRunner(const QStringList& arguments) {
  std::vector<std::string> bytes;
  for (const QString& argument : arguments) bytes.push_back(argument.toUtf8().toStdString());
  return testing::RunRunner(bytes);
}

// Returns the text after the last line break but one, since getline yields no extra empty line for
// a final newline. Text without lines gives an empty string. The report line is read this way
// because other lines may come before it.
std::string LastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  return last;
}

// Uses EXPECT because ASSERT needs a function that returns void. A file that does not open is
// recorded as a failure and the test goes on with whatever readAll returns.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty temporary
// folder, which QTemporaryDir removes when the fixture is destroyed. Tests can therefore reuse
// names such as keep.csv and count the files that are left.
class LatticeRun : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(LatticeRun, ReportsTheFirstRunOfTheWindow) {
  const Result r = RunRunner({"coordgame-a", "--sweeps", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match just at the start, so this is a prefix test that
  // stops before the time, which varies. The counts add up to 179798 + 180202 = 360000 sites, the
  // same number as the draws: this layout takes one draw a site.
  EXPECT_EQ(LastLine(r.out).rfind(
                "program=coordgame-a starts=1 sweeps=0 draws=360000 counts=179798,180202 seconds=", 0),
            0u)
      << r.out;
  EXPECT_NE(LastLine(r.out).find(" ns_per_update="), std::string::npos);
}

// --parameters says, for every parameter of every program, the range the
// lab's slider spans, from the same catalogue.
TEST_F(LatticeRun, ParametersNameTheRangeTheLabExplores) {
  for (const ProgramEntry& program : programs::Catalog()) {
    // The name is converted with its explicit length, so the conversion does not depend on a
    // terminating zero.
    const Result r = RunRunner({QString::fromUtf8(program.name.data(), qsizetype(program.name.size())), "--parameters"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const ParameterInfo& parameter : program.parameters) {
      const std::string line = std::string(parameter.name) + "  " + experiment::DecimalOf(parameter.value) + "  " +
                               std::string(parameter.meaning);
      // The leading newline ties the match to the start of a line, so a parameter whose name ends
      // in another one's name is not taken for it.
      const auto at = r.out.find("\n" + line);
      ASSERT_NE(at, std::string::npos) << program.name << ": " << r.out;
      // The match begins at the newline, so the line itself runs from at + 1 up to the next
      // newline. Cutting it out keeps the range of a neighbouring parameter from satisfying the
      // check below.
      const std::string rest = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
      EXPECT_NE(rest.find("; worth exploring " + experiment::DecimalOf(parameter.explore.low) + " to " +
                          experiment::DecimalOf(parameter.explore.high)),
                std::string::npos)
          << rest;
    }
  }
}

TEST_F(LatticeRun, DumpPngAndCensusDescribeTheSameLattice) {
  const Result r = RunRunner({"coordgame-b", "--sweeps", "3", "--starts", "2", "--dump",
                              Path("b.dump"), "--png", Path("b.png"), "--census",
                              Path("b.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two runs of a layout (two draws a site) and three sweeps (three a site).
  const unsigned sites = 420 * 420;
  // With 176400 sites, one Start takes 2 draws a site for the layout and 3 * 3 for the sweeps, 11
  // in all, and the two Starts together 3880800. The trailing space keeps a longer number with the
  // same first digits from matching.
  EXPECT_NE(r.out.find("draws=" + std::to_string(2 * (2 * sites + 3 * 3 * sites)) + " "),
            std::string::npos)
      << r.out;

  const QByteArray dump = ReadAll(Path("b.dump"));
  ASSERT_EQ(dump.size(), qsizetype(sites));
  // The codes are 0 and 1, so their sum is the number of sites with code 1, and the remaining
  // sites hold code 0.
  long doves = 0;
  for (char code : dump) {
    ASSERT_TRUE(code == 0 || code == 1);
    doves += code;
  }
  EXPECT_NE(r.out.find("counts=" + std::to_string(sites - doves) + "," + std::to_string(doves)),
            std::string::npos);

  const QImage image(Path("b.png"));
  ASSERT_EQ(image.width(), 800);
  ASSERT_EQ(image.height(), 800);
  // The picture shows the corner of 200 by 200 sites, at 4 pixels a site, out of a lattice of 420
  // by 420. The dump is indexed with the full side of 420.
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 200; ++j) {
      const QRgb expected = dump[i * 420 + j] ? 0xFFFFFFFF : 0xFF000000;
      // The four samples run along a diagonal of the site's square, from (0, 3) to (3, 0). They
      // touch each of its rows and columns once, so a square that is shifted or too small shows up
      // without reading all 16 pixels.
      for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(image.pixel(4 * i + d, 4 * j + 3 - d), expected) << "site " << i << "," << j;
      }
    }
  }

  const QList<QByteArray> rows = ReadAll(Path("b.csv")).trimmed().split('\n');
  // One header, then for each of the two Starts the states after sweeps 0, 1, 2 and 3. Rows 1 to 4
  // belong to the first Start and rows 5 to 8 to the second.
  ASSERT_EQ(rows.size(), 1 + 2 * 4);
  EXPECT_EQ(rows[0], "start,sweep,count0,count1");
  EXPECT_EQ(rows[1], "1,0,174679,1721");
  EXPECT_TRUE(rows[4].startsWith("1,3,"));
  EXPECT_TRUE(rows[5].startsWith("2,0,"));
  EXPECT_NE(rows[5], rows[1]) << "the second Start continues the draw count";
  // The last census row, the dump and the report line must agree on one final state, so the
  // expected counts come from the dump and not from fixed numbers.
  EXPECT_EQ(rows[8], "2,3," + QByteArray::number(qlonglong(sites - doves)) + "," +
                         QByteArray::number(qlonglong(doves)));
}

TEST_F(LatticeRun, BadInputIsRefusedAndWritesNothing) {
  QFile existing(Path("keep.dump"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("precious");
  existing.close();

  struct Case {
    QStringList arguments;
    int status;
    const char* message;
  };
  // The parent folders do not exist, so an output here cannot be created even though the path
  // itself is well formed.
  const QString missingDir = Path("no/such/dir/out.png");
  // Status 2 is for arguments that are refused and 1 for an output that cannot be written. The
  // messages are fragments to look for in standard error. The two upper bounds for --sweeps differ
  // because 9223372036854775807 still fits 64 bits and meets the option's own limit, one lower,
  // while longer numbers do not fit at all. For --seed 2147483640 with ten replicates the last
  // seed would be 2147483640 + 9 = 2147483649, past the largest one allowed.
  const Case cases[] = {
      {{}, 2, "no program named"},
      {{"coordgame-z"}, 2, "unknown program 'coordgame-z'; the programs are coordgame-a, coordgame-b"},
      {{"coordgame-a", "coordgame-b"}, 2, "more than one program"},
      {{"coordgame-a", "--sweeps", "-1"}, 2, "--sweeps: -1 is too small: at least 0"},
      {{"coordgame-a", "--sweeps", "1.5"}, 2, "--sweeps: '1.5' is not"},
      {{"coordgame-a", "--sweeps", "ten"}, 2, "--sweeps: 'ten' is not"},
      {{"coordgame-a", "--sweeps", "9223372036854775807"}, 2,
       "--sweeps: 9223372036854775807 is too large: at most 9223372036854775806"},
      {{"coordgame-a", "--sweeps", "99999999999999999999"}, 2,
       "--sweeps: '99999999999999999999' is too large: at most 9223372036854775807"},
      {{"coordgame-a", "--sweeps", "1e30"}, 2, "--sweeps: '1e30' is too large: at most 9223372036854775807"},
      {{"coordgame-a", "--starts", "1000000001"}, 2, "--starts: 1000000001 is too large: at most 1000000000"},
      {{"coordgame-a", "--starts", "0"}, 2, "--starts: 0 is too small: at least 1 (Start is clicked at least once)"},
      {{"coordgame-a", "--seed", "0"}, 2, "--seed: 0 is too small: at least 1 (0 would make every draw 0)"},
      {{"coordgame-a", "--seed", "2147483647"}, 2, "--seed: 2147483647 is too large: at most 2147483646"},
      {{"coordgame-a", "--seed", "-5"}, 2, "--seed: -5 is too small: at least 1 (0 would make every draw 0)"},
      {{"coordgame-a", "--seed", "2147483640", "--replicates", "10"}, 2, "go past 2147483646"},
      {{"coordgame-a", "--replicates", "0"}, 2, "--replicates: 0 is too small: at least 1"},
      {{"coordgame-a", "--replicates", "100001"}, 2, "--replicates: 100001 is too large: at most 100000"},
      {{"coordgame-a", "--jobs", "0"}, 2, "--jobs: 0 is too small: at least 1"},
      {{"coordgame-a", "--lattice-threads", "0"}, 2, "--lattice-threads: 0 is too small: at least 1"},
      {{"coordgame-a", "--lattice-threads", "65"}, 2, "--lattice-threads: 65 is too large: at most 64"},
      {{"coordgame-a", "--lattice-threads", "two"}, 2, "--lattice-threads: 'two' is not a whole number"},
      {{"coordgame-a", "--every", "10"}, 2, "--every and --snapshots go together"},
      {{"coordgame-a", "--snapshots", Path("s")}, 2, "--every and --snapshots go together"},
      {{"coordgame-a", "--every", "0", "--snapshots", Path("s")}, 2, "--every: 0 is too small: at least 1"},
      {{"coordgame-a", "--every", "1", "--snapshots", Path("keep.dump")}, 1,
       "--snapshots: cannot write into the folder"},
      {{"coordgame-a", "--plot", missingDir}, 1, "--plot: cannot write"},
      {{"coordgame-a", "--lattice-png", Path("x"), "--dump", Path("x")}, 2, "name the same file"},
      {{"coordgame-a", "--starts", "0x2"}, 2, "--starts: '0x2' is not a whole number"},
      {{"coordgame-a", "--starts", "2 "}, 2, "--starts: '2 ' is not a whole number"},
      {{"coordgame-a", "--frobnicate"}, 2, "Unknown option 'frobnicate'"},
      {{"coordgame-a", "--dump", Path("keep.dump"), "--png", missingDir}, 1,
       "--png: cannot write"},
      {{"coordgame-a", "--png", Path("x"), "--census", Path("x")}, 2, "name the same file"},
      {{"coordgame-a", "--dump", dir.path()}, 1, "--dump: cannot write"},
  };
  for (const Case& c : cases) {
    const Result r = RunRunner(c.arguments);
    const std::string what = c.arguments.join(' ').toStdString();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << what;
  }
  // Several cases name this file as an output beside one that fails, so its old content shows that
  // outputs are not replaced one by one as they are finished.
  EXPECT_EQ(ReadAll(Path("keep.dump")), "precious") << "a failed run replaces nothing";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.dump"})
      << "no partial or temporary file is left";
}

// Returns void so that ASSERT can be used, though a failure there leaves just this helper and not
// the calling test. Existing content is truncated, and the bytes reach the disk when the QFile is
// destroyed at the end of the function.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// stat follows symbolic links, so a link to a device counts as one. A path that cannot be examined
// gives false.
bool IsCharacterDevice(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// Outputs that cannot be written, or that name one file twice: the run says
// which and why, exits 1 (2 for a duplicate), and replaces nothing.
TEST_F(LatticeRun, OutputsThatFailReplaceNothing) {
  WriteFile(Path("keep.dump"), "precious");
  WriteFile(Path("keep.csv"), "precious");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  ASSERT_TRUE(QFile::link(Path("keep.csv"), Path("link.csv")));
  const QString dump = Path("keep.dump"), census = Path("keep.csv");
  struct Case {
    QStringList arguments;
    int status;
    const char* message;
  };
  // /dev/full opens normally and then fails on writing with \"No space left on device\", so those
  // cases get past the checks made on opening. The duplicate cases spell one path in different
  // ways: through \"/./\", through \"folder/..\", through a symbolic link, and for a file that
  // does not exist yet.
  const Case cases[] = {
      // Each fails only after the other outputs were fully written.
      {{"--dump", dump, "--census", "/dev/full"}, 1, "--census: writing /dev/full failed: No space left on device"},
      {{"--census", census, "--png", "/dev/full"}, 1, "--png: writing /dev/full failed: No space left on device"},
      {{"--dump", dump, "--census", Path("folder")}, 1, "--census: cannot write " },
      {{"--dump", dump, "--every", "1", "--snapshots", Path("folder"), "--census", Path("folder")}, 2,
       "is the snapshot folder"},
      {{"--every", "1", "--snapshots", Path("folder"), "--png", Path("folder/coordgame-a-s000001.png")}, 2,
       "is a snapshot in the folder"},
      // One file under two names.
      {{"--dump", dump, "--census", dir.path() + "/./keep.dump"}, 2, "name the same file"},
      {{"--dump", dump, "--png", Path("folder/../keep.dump")}, 2, "name the same file"},
      {{"--census", census, "--plot", Path("link.csv")}, 2, "name the same file"},
      {{"--dump", Path("new.bin"), "--census", Path("folder/../new.bin")}, 2, "name the same file"},
  };
  for (const Case& c : cases) {
    // The program and one sweep are put in front of the case's arguments, so a snapshot run has
    // sweeps 0 and 1. That makes coordgame-a-s000001.png a name the run would write itself, which
    // is what the --png case collides with.
    const Result r = RunRunner(QStringList{"coordgame-a", "--sweeps", "1"} + c.arguments);
    const std::string what = c.arguments.join(' ').toStdString();
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(ReadAll(dump), "precious") << what;
    EXPECT_EQ(ReadAll(census), "precious") << what;
  }
  // QDir::Hidden adds names that begin with a dot, so a temporary file left under such a name
  // would appear in the list. The link is listed because it points to a regular file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"keep.csv", "keep.dump", "link.csv"}))
      << "no partial or temporary file is left";
  EXPECT_TRUE(QDir(Path("folder")).isEmpty());
  // Checks that the device node is still there. A run that renamed a finished file onto the path
  // would have left a regular file in its place.
  EXPECT_TRUE(IsCharacterDevice("/dev/full"));
}

// The one check that the runner and merge make of the files they name: two
// names for one file are a problem only where one of them is written, never
// for a character device, and the first such pair in order is the one named.
TEST_F(LatticeRun, TwoNamesForOneFileAreRefusedWhereEitherIsWritten) {
  WriteFile(Path("a.csv"), "a");
  WriteFile(Path("b.csv"), "b");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  ASSERT_TRUE(QFile::link(Path("a.csv"), Path("link.csv")));
  ASSERT_TRUE(IsCharacterDevice("/dev/null"));
  const std::string a = Path("a.csv").toStdString(), b = Path("b.csv").toStdString();
  const std::string link = Path("link.csv").toStdString(), dotted = Path("folder/../a.csv").toStdString();
  const std::string fresh = Path("new.csv").toStdString(), freshDotted = Path("folder/../new.csv").toStdString();
  // Builds the record that the check works on. The identity has to be found for a path that does
  // not exist yet as well, since new.csv is among the cases. A missing identity is reported as a
  // failure, and an empty one is put in so that the lambda can still return.
  const auto named = [](const char* role, const std::string& path, bool written) {
    std::string error;
    const auto identity = IdentityOf(path, error);
    EXPECT_TRUE(identity) << error;
    return NamedFile{role, path, identity.value_or(FileIdentity{}), written};
  };
  struct Case {
    std::vector<NamedFile> files;
    std::string problem;  // empty: none
  };
  // The order of the last case matters. Both --dump with --plot and --png with --census name one
  // file, and the second pair is the one reported: its later member stands third in the list, that
  // of the first pair fourth. Two shards that are one file pass because neither is written, while
  // a shard's sidecar that is also the merged table is refused because one side of the pair is.
  const Case cases[] = {
      {{named("--table", a, true), named("--summary", b, true)}, ""},
      {{named("--table", a, true), named("--summary", link, true)},
       "--table " + a + " and --summary " + link + " name the same file"},
      {{named("the merged table", fresh, true), named("--summary", freshDotted, true)},
       "the merged table " + fresh + " and --summary " + freshDotted + " name the same file"},
      {{named("the merged table", dotted, true), named("the shard", b, false), named("the shard's sidecar", a, false)},
       "the merged table " + dotted + " and the shard's sidecar " + a + " name the same file"},
      {{named("the shard", a, false), named("the shard", link, false)}, ""},
      {{named("--census", "/dev/null", true), named("--png", "/dev/null", true)}, ""},
      {{named("--dump", a, true), named("--png", b, true), named("--census", b, true), named("--plot", link, true)},
       "--png " + b + " and --census " + b + " name the same file"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const NamedFile& file : c.files) what += file.role + " " + file.path + "; ";
    EXPECT_EQ(SameFileProblem(c.files), c.problem) << what;
  }
}

// A report that cannot be written fails the run like any other output.
TEST_F(LatticeRun, AnUnwritableReportReplacesNothing) {
  // A stream buffer without a put area hands each character to overflow. Returning end of file
  // there makes the stream go bad on the first write, which stands in for an output that accepts
  // nothing.
  struct Full : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
  } full;
  std::ostream out(&full);
  std::ostringstream err;
  WriteFile(Path("keep.dump"), "precious");
  // Calls the program's main function directly, because the failing stream has to be passed in as
  // its standard output. The dump is named as an output too, so the status alone would not show
  // that it was left untouched.
  const int status = LatticeRunMain({"coordgame-a", "--sweeps", "0", "--dump", Path("keep.dump").toStdString()}, out, err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.str().find("cannot write standard output"), std::string::npos) << err.str();
  EXPECT_EQ(ReadAll(Path("keep.dump")), "precious");
}

// What is not a regular file is written to, never replaced: /dev/null, a
// FIFO with its reader; and a path is taken byte for byte.
TEST_F(LatticeRun, DevicesAndFifosAreWrittenThrough) {
  // Three outputs share one path here without being refused as duplicates, since writing to a
  // character device replaces nothing.
  const Result nulls = RunRunner({"coordgame-a", "--sweeps", "1", "--dump", "/dev/null", "--png",
                                  "/dev/null", "--census", "/dev/null"});
  EXPECT_EQ(nulls.status, 0) << nulls.err;
  EXPECT_TRUE(IsCharacterDevice("/dev/null"));

  const std::string fifo = Path("census.fifo").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until its other end is opened as well, so the reader needs a thread of
  // its own and has to be started before the run. readAll ends when the writer closes its end.
  std::thread reader([&] {
    QFile file(QString::fromStdString(fifo));
    if (file.open(QIODevice::ReadOnly)) received = file.readAll().toStdString();
  });
  const Result r = RunRunner({"coordgame-a", "--sweeps", "2", "--census", QString::fromStdString(fifo)});
  // The join comes before received is looked at, because the reader thread writes to that string
  // until it finishes.
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received.rfind("start,sweep,count0,count1\n1,0,179798,180202\n", 0), 0u) << received;
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still a FIFO";

  // The byte 0xff cannot occur in UTF-8, and a QString would not carry it through unchanged. The
  // path is therefore kept as a std::string and given to LatticeRunMain directly, not through the
  // QStringList helper above.
  const std::string odd = Path("bad").toStdString() + "\xff.bin";
  std::ostringstream out, err;
  ASSERT_EQ(LatticeRunMain({"coordgame-a", "--sweeps", "0", "--dump", odd}, out, err), 0) << err.str();
  EXPECT_EQ(unlink(odd.c_str()), 0) << "the name is the bytes given";
  // Its sidecar stays valid JSON: the byte that is not UTF-8 stands for
  // itself as the code point U+00FF, in UTF-8.
  std::ifstream sidecar(odd + ".json", std::ios::binary);
  ASSERT_TRUE(sidecar.good());
  const QByteArray json = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(sidecar), {}));
  EXPECT_TRUE(json.contains("bad\xc3\xbf.bin")) << json.toStdString();
  EXPECT_FALSE(json.contains("bad\xff"));
  EXPECT_EQ(unlink((odd + ".json").c_str()), 0);
}

// A snapshot that cannot be written stops the run at once.
TEST_F(LatticeRun, AFailingSnapshotStopsTheRun) {
  const QString film = Path("film");
  // With a folder at that name, the snapshot of sweep 10 cannot be written, while the one of sweep
  // 0 still can. The run would go on to sweep 300, so a missing picture for sweep 20 shows that it
  // ended at the first failure.
  ASSERT_TRUE(QDir().mkpath(film + "/potts-cyclic-s000010.png"));  // a folder where a snapshot goes
  WriteFile(Path("keep.csv"), "precious");
  const Result r = RunRunner({"potts-cyclic", "--sweeps", "300", "--every", "10", "--snapshots",
                              film, "--census", Path("keep.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("potts-cyclic-s000010.png: it is a folder"), std::string::npos) << r.err;
  EXPECT_TRUE(QFileInfo::exists(film + "/potts-cyclic-s000000.png"));
  EXPECT_FALSE(QFileInfo::exists(film + "/potts-cyclic-s000020.png")) << "no sweep after the failure";
  EXPECT_EQ(ReadAll(Path("keep.csv")), "precious");
}

// The whole process: a disk that fills up, and standard output on /dev/full.
TEST_F(LatticeRun, AFullDiskAndAFullStandardOutputFail) {
  // Started as a real process, because here the file descriptor of standard output itself has to
  // be /dev/full. The tests that call the main function pass in a stream instead.
  QProcess full;
  full.setStandardOutputFile("/dev/full");
  full.start(LATTICE_RUN, {"coordgame-a", "--sweeps", "0"});
  ASSERT_TRUE(full.waitForFinished(30000));
  EXPECT_EQ(full.exitCode(), 1);
  EXPECT_TRUE(full.readAllStandardError().contains("cannot write standard output: No space left on device"));

  // A 200 KiB file system of our own, in a private mount namespace.
  QProcess disk;
  // \"set -e\" is in force until the file system is ready, so a mount that is not permitted ends
  // the script with an error and the test is skipped. \"set +e\" then lets the script go on after
  // the runner fails and print its status. The dump of 360000 sites at a byte each does not fit
  // into 200 KiB, which is 204800 bytes, so writing fails partway.
  const QString script = QStringLiteral(
      "set -e; d=\"$1\"; mount -t tmpfs -o size=200k tmpfs \"$d\"; printf precious > \"$d/keep.bin\"; "
      "set +e; \"$2\" coordgame-a --sweeps 1 --dump \"$d/keep.bin\" >/dev/null; echo \"status=$?\"; "
      "printf 'content='; cat \"$d/keep.bin\"; echo; ls -A \"$d\"");
  ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
  // The \"sh\" after the script becomes $0, the folder $1 and the runner $2. Private propagation
  // keeps the mount from appearing outside the new namespace, and the mount goes away with the
  // last process in it.
  disk.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh", Path("small"), LATTICE_RUN});
  if (!disk.waitForStarted(5000) || !disk.waitForFinished(60000) || disk.exitCode() != 0) {
    GTEST_SKIP() << "no private mount namespace with a tmpfs here: "
                 << disk.readAllStandardError().toStdString();
  }
  const QByteArray report = disk.readAllStandardOutput();
  EXPECT_TRUE(report.contains("status=1")) << report.toStdString();
  // The old content must still be there, and keep.bin must follow it as the first name listed.
  // \"ls -A\" also shows names that begin with a dot.
  EXPECT_TRUE(report.contains("content=precious\nkeep.bin\n")) << report.toStdString();
  EXPECT_TRUE(disk.readAllStandardError().contains("--dump: writing"));
}

TEST_F(LatticeRun, HelpNamesEveryOptionAndProgram) {
  const Result r = RunRunner({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"--sweeps", "--starts", "--dump", "--png", "--census", "--list",
                           "--seed", "--replicates", "--jobs", "--lattice-threads", "--every", "--snapshots",
                           "--lattice-png", "--plot", "--edit", "--branch", "ns_per_update"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  // The names come from the catalogue and not from a fixed list, so a program added there without
  // being named in the help fails here.
  for (const ProgramEntry& program : programs::Catalog()) {
    const std::string word(program.name);
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST_F(LatticeRun, SeedsDefaultToTheWindowsAndReplicatesDoNotDependOnTheJobs) {
  const Result plain = RunRunner({"hawkdove-logit", "--sweeps", "4", "--census", Path("plain.csv")});
  const Result seeded = RunRunner({"hawkdove-logit", "--sweeps", "4", "--seed", "2593", "--census",
                                   Path("seeded.csv")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  EXPECT_EQ(ReadAll(Path("plain.csv")), ReadAll(Path("seeded.csv")));
  EXPECT_TRUE(plain.err.empty()) << "no progress when standard error is not a terminal";

  const Result other = RunRunner({"hawkdove-logit", "--sweeps", "4", "--seed", "7", "--census",
                                  Path("other.csv")});
  ASSERT_EQ(other.status, 0);
  EXPECT_NE(ReadAll(Path("other.csv")), ReadAll(Path("plain.csv")));

  QByteArray byJobs[2];
  // The same five replicates run first on one job and then on five. Their seeds count up from the
  // default 2593, so replicate 5 has seed 2597.
  for (int k = 0; k < 2; ++k) {
    const QString census = Path(k ? "many.csv" : "one.csv");
    const Result r = RunRunner({"hawkdove-logit", "--sweeps", "4", "--replicates", "5", "--jobs",
                                k ? "5" : "1", "--census", census});
    ASSERT_EQ(r.status, 0) << r.err;
    byJobs[k] = ReadAll(census);
    EXPECT_NE(r.out.find("replicate=5 seed=2597 "), std::string::npos) << r.out;
  }
  EXPECT_EQ(byJobs[0], byJobs[1]) << "the census is the same whatever the number of threads";
  const QList<QByteArray> rows = byJobs[0].trimmed().split('\n');
  // A header, then five replicates with the states after sweeps 0 to 4 each, 26 rows in all.
  ASSERT_EQ(rows.size(), 1 + 5 * 5);
  EXPECT_EQ(rows[0], "replicate,start,sweep,count0,count1");
  // Replicate 1 is the plain run, replicate 5 the run with seed 2597.
  const QList<QByteArray> plainRows = ReadAll(Path("plain.csv")).trimmed().split('\n');
  // Apart from the replicate number in front, the rows must equal those of the single run, so a
  // replicate can be repeated alone from its seed.
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(rows[k], "1," + plainRows[k]);
  const Result fifth = RunRunner({"hawkdove-logit", "--sweeps", "4", "--seed", "2597", "--census",
                                  Path("fifth.csv")});
  ASSERT_EQ(fifth.status, 0);
  const QList<QByteArray> fifthRows = ReadAll(Path("fifth.csv")).trimmed().split('\n');
  // Replicates 1 to 4 fill rows 1 to 20, so those of replicate 5 are rows 21 to 25.
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(rows[20 + k], "5," + fifthRows[k]);
}

// Lattice threads change no byte of what a run writes, only the timing
// line and the sidecar's cores, and share --jobs with the replicates.
TEST_F(LatticeRun, LatticeThreadsWriteTheSameFilesAndShareTheJobs) {
  const auto files = [this](const char* tag) {
    return QStringList{"--table", Path(QString("%1.csv").arg(tag)), "--dump", Path(QString("%1.dump").arg(tag)),
                       "--png", Path(QString("%1.png").arg(tag))};
  };
  // The same run is made twice, with output names that differ by a tag. Its change of K falls
  // between sweeps, so the comparison also covers threads that work on both sides of a change.
  const QStringList run{"coordgame-b", "--set", "L=97", "--sweeps", "6", "--replicates", "3", "--change",
                        "1:4:K=0.4", "--jobs", "6"};
  const Result one = RunRunner(run + files("one"));
  const Result many = RunRunner(run + QStringList{"--lattice-threads", "3"} + files("many"));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  for (const char* suffix : {".csv", ".dump", ".png"}) {
    EXPECT_EQ(ReadAll(Path(QString("one") + suffix)), ReadAll(Path(QString("many") + suffix))) << suffix;
  }
  // Three replicates can use at most three of the six jobs. With three lattice threads for each
  // replicate, 6 / 3 = 2 replicates run at a time, which the other report line states as jobs=2.
  // The number of lattice threads is printed just where the option was given.
  EXPECT_NE(one.out.find(" jobs=3 "), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("lattice_threads"), std::string::npos) << one.out;
  EXPECT_NE(many.out.find(" jobs=2 lattice_threads=3 "), std::string::npos) << "6 threads: 2 replicates of 3\n" << many.out;
  const QByteArray sidecar = ReadAll(Path("many.csv.json"));
  EXPECT_TRUE(sidecar.contains("\"lattice_threads\": 3")) << sidecar.toStdString();
  // Two replicates of three threads each make six cores, although the option --lattice-threads
  // says 3.
  EXPECT_TRUE(sidecar.contains("\"cores\": 6")) << sidecar.toStdString();

  // More lattice threads than jobs: the jobs bound them; and a program
  // whose draws depend on the lattice sweeps on one.
  const Result bounded = RunRunner({"coordgame-b", "--set", "L=97", "--sweeps", "1", "--jobs", "2",
                                    "--lattice-threads", "8"});
  ASSERT_EQ(bounded.status, 0) << bounded.err;
  EXPECT_NE(bounded.out.find(" lattice_threads=2 "), std::string::npos) << bounded.out;
  // hawkdove-improve takes two draws for an update that changes nothing and three for a switch.
  // Where a later update starts in the draw sequence thus depends on the earlier ones, and the
  // four threads asked for become one.
  const Result improve = RunRunner({"hawkdove-improve", "--sweeps", "1", "--lattice-threads", "4"});
  ASSERT_EQ(improve.status, 0) << improve.err;
  EXPECT_NE(improve.out.find(" lattice_threads=1 "), std::string::npos) << improve.out;
}

TEST_F(LatticeRun, SnapshotsLatticePictureAndChart) {
  const QString snaps = Path("film");
  const Result r = RunRunner({"potts-cyclic", "--sweeps", "25", "--every", "10", "--snapshots", snaps,
                              "--lattice-png", Path("lattice.png"), "--dump", Path("final.dump"),
                              "--plot", Path("chart.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Snapshots are taken at multiples of 10 from sweep 0 on, so a run of 25 sweeps leaves three.
  // The final state at sweep 25 gets none; the dump and the lattice picture hold it.
  EXPECT_EQ(QDir(snaps).entryList(QDir::Files),
            (QStringList{"potts-cyclic-s000000.png", "potts-cyclic-s000010.png",
                         "potts-cyclic-s000020.png"}));
  ASSERT_EQ(RunRunner({"potts-cyclic", "--sweeps", "0", "--png", Path("first.png")}).status, 0);
  EXPECT_EQ(QImage(snaps + "/potts-cyclic-s000000.png"), QImage(Path("first.png")))
      << "the sweep-0 snapshot is the initial view";

  const QImage lattice(Path("lattice.png"));
  const QByteArray dump = ReadAll(Path("final.dump"));
  ASSERT_EQ(lattice.size(), QSize(320, 320));
  const QRgb colours[3] = {0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF};
  for (int i = 0; i < 320; ++i) {
    // The lattice picture has one pixel a site with the first coordinate across, so pixel (i, j)
    // shows entry i * 320 + j of the dump.
    for (int j = 0; j < 320; ++j) ASSERT_EQ(lattice.pixel(i, j), colours[int(dump[i * 320 + j])]);
  }

  const QImage chart(Path("chart.png"));
  ASSERT_EQ(chart.size(), QSize(1100, 640));
  // One pixel of the exact colour is enough for each strategy, so the test does not depend on the
  // shape of the curves.
  bool seen[3] = {false, false, false};
  for (int y = 0; y < chart.height(); ++y) {
    for (int x = 0; x < chart.width(); ++x) {
      seen[1] |= chart.pixel(x, y) == colours[1];
      seen[2] |= chart.pixel(x, y) == colours[2];
      seen[0] |= chart.pixel(x, y) == 0xFF3C3C3C;  // the outline of the white strategy
    }
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "every strategy is drawn in its colour";
}

}  // namespace
}  // namespace lattice

#include "tools/lattice-run/density_chart.hpp"

namespace lattice {
namespace {

// With --until, a replicate that stopped early counts with its last state:
// the mean of the chart is over every replicate at every sweep.
TEST(DensitySeries, AStartThatStoppedKeepsItsLastState) {
  // Each row gives a Start, a sweep and the first strategy's count. The second count fills up to
  // 10, so the shares are plain tenths and the sums below can be worked out by hand.
  const auto census = [](std::vector<std::array<std::int64_t, 3>> rows) {
    DensityCensus made(2, 2, 3);
    for (const auto& [start, sweep, first] : rows) made.Add(experiment::Record{start, sweep, 0, {first, 10 - first}, {}});
    return made;
  };
  DensitySeries series;
  series.Add(census({{1, 0, 5}, {1, 1, 6}, {1, 2, 7}, {1, 3, 8}, {2, 0, 1}, {2, 1, 2}, {2, 2, 3}, {2, 3, 4}}));
  // Stopped at sweep 1 of the first Start and at sweep 2 of the second.
  series.Add(census({{1, 0, 5}, {1, 1, 9}, {2, 0, 0}, {2, 1, 1}, {2, 2, 2}}));
  // Two Starts with sweeps 0 to 3 make eight rows. The stopped replicate recorded just five, so
  // its missing rows have to be filled in and not left out.
  ASSERT_EQ(series.start.size(), 8u);
  EXPECT_EQ(series.replicates, 2);
  // Each row holds one sum per strategy side by side, so with two strategies the first one's sum
  // is at row * 2. Rows 0 to 3 belong to the first Start and rows 4 to 7 to the second.
  const auto first = [&](std::size_t row) { return series.sum[row * 2]; };
  EXPECT_DOUBLE_EQ(first(3), 0.8 + 0.9) << "start 1, sweep 3: the stopped one at its sweep 1";
  // Row 6 is sweep 2 of the second Start, the last one the stopped replicate recorded, so both
  // terms are its real states: 3 / 10 and 2 / 10.
  EXPECT_DOUBLE_EQ(first(6), 0.3 + 0.2);
  EXPECT_DOUBLE_EQ(first(7), 0.4 + 0.2) << "start 2, sweep 3: the stopped one at its sweep 2";
  EXPECT_DOUBLE_EQ(first(4), 0.1 + 0.0) << "a new Start does not carry the last one's state";
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// Each entry of the schedule is marked on the density chart where it took
// effect, a change of value, an edit and the branch each in a mark of its
// own that the legend names, so that a quench, a planted droplet and the
// branch are told apart; a chart without them has no such mark.
TEST_F(LatticeRun, TheDensityChartMarksEveryEntryOfTheSchedule) {
  // The marks are found by exact colour, so these three values have to match the ones the chart
  // draws with, and no curve or label may share them.
  const QRgb change = qRgb(190, 90, 0), edit = qRgb(123, 50, 148), branch = qRgb(27, 94, 32);
  struct Case {
    QStringList extra;
    std::vector<QRgb> marked;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--change", "1:11:K=0.5"}, {change}},
      {{"--edit", "1:11:disc:8,8,3:1"}, {edit}},
      {{"--branch", "1:11"}, {branch}},
      {{"--change", "1:11:K=0.5", "--edit", "1:11:rect:0,0,3,3:0", "--branch", "1:11"}, {change, edit, branch}},
  };
  // Splits the chart between the plot on the left and the legend on the right, so that a mark and
  // its key are counted apart.
  const int plotRight = 910;
  for (const Case& c : cases) {
    const Result r = RunRunner(QStringList{"coordgame-a", "--set", "L=16", "--sweeps", "20", "--replicates", "2",
                                           "--plot", Path("c.png")} +
                               c.extra);
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage chart(Path("c.png"));
    ASSERT_FALSE(chart.isNull());
    for (QRgb colour : {change, edit, branch}) {
      // Sets keep the columns in order, so begin() is the leftmost column in which the colour
      // occurs.
      std::set<int> inPlot, inLegend;
      for (int y = 0; y < chart.height(); ++y) {
        for (int x = 0; x < chart.width(); ++x) {
          if (chart.pixel(x, y) == colour) (x < plotRight ? inPlot : inLegend).insert(x);
        }
      }
      const bool marked = std::find(c.marked.begin(), c.marked.end(), colour) != c.marked.end();
      const std::string what = c.extra.join(' ').toStdString() + ", colour " + std::to_string(colour & 0xFFFFFF);
      EXPECT_EQ(!inPlot.empty(), marked) << what;
      EXPECT_EQ(!inLegend.empty(), marked) << what << ": the legend's key";
      // Halfway along the plot, where sweep 10 ends.
      if (marked && !inPlot.empty()) {
        // An entry \"1:11\" acts before sweep 11, so it is marked at the end of sweep 10 of 20.
        // With a plot of about 828 pixels that begins near column 81, the middle is at about 495;
        // the bounds leave some 100 pixels on either side.
        EXPECT_GT(*inPlot.begin(), 400) << what;
        EXPECT_LT(*inPlot.begin(), 600) << what;
      }
    }
  }
}

// An axis's ticks are whole multiples of its step, so that a tick at 0 reads
// "0" (neither "-0", from a low end just below 0, nor a sum of steps that
// missed 0 by a rounding) and every label is the round value it stands for.
TEST(ChartTicks, AreWholeMultiplesOfTheStepAndZeroReadsZero) {
  struct Case {
    double low, high, step;
    std::vector<std::string> labels;
  };
  // The first tick is the lowest multiple of the step inside the range: for -0.05 to 1.05 by 0.2
  // that is 0 * 0.2, and the last is 5 * 0.2 = 1. An end that is itself a multiple is included, as
  // in -0.5 to 0.5 by 0.5. The range -12.5 to -0.5 has no tick at 0, which lies above its high
  // end.
  const Case cases[] = {
      {-0.05, 1.05, 0.2, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {-1e-9, 0.021, 0.005, {"0", "0.005", "0.01", "0.015", "0.02"}},
      {-0.35, 0.35, 0.1, {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}},
      {-0.7, 0.3, 0.2, {"-0.6", "-0.4", "-0.2", "0", "0.2"}},
      {-0.5, 0.5, 0.5, {"-0.5", "0", "0.5"}},
      {0, 300, 50, {"0", "50", "100", "150", "200", "250", "300"}},
      {-12.5, -0.5, 5, {"-10", "-5"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    for (double v : TickValues(c.low, c.high, c.step)) labels.push_back(TickText(v, 4));
    EXPECT_EQ(labels, c.labels) << c.low << " to " << c.high << " by " << c.step;
  }
}

// A chart's curves are in colours that read on white, one per curve, each
// in the legend: a curve per value of the second parameter of a grid, and a
// curve per strategy whatever the strategies' own colours (paircoord4's are
// white, black, red and green). The title and subtitle are written.
TEST_F(LatticeRun, ChartsShowEveryCurveInAColourThatReads) {
  struct Case {
    QStringList arguments;
    int curves;
  };
  // The first case is a grid of two values of K and three of L, drawn as one curve per L. The
  // second has no grid and draws the densities of four strategies over the sweeps.
  const Case cases[] = {
      {{"coordgame-a", "--set", "K=0.4,0.8", "--set", "L=8,12,16", "--replicates", "2", "--sweeps", "20",
        "--plot-y", "binder"},
       3},
      {{"paircoord4", "--set", "L=16", "--replicates", "3", "--sweeps", "20"}, 4},
  };
  for (const Case& c : cases) {
    const Result r = RunRunner(c.arguments + QStringList{"--plot", Path("c.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage chart(Path("c.png"));
    ASSERT_FALSE(chart.isNull());
    const auto counted = [&](QRect area, QColor colour) {
      // bottom() and right() of a QRect are the last row and column inside it, hence the inclusive
      // loops.
      int n = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += chart.pixel(x, y) == colour.rgb();
      }
      return n;
    };
    // The plot area covers columns 81 to 908 and the legend 912 to 1098. They do not overlap, so a
    // key in the legend cannot count as a curve.
    const QRect plot(81, 65, 828, 504), legend(912, 65, 187, 300), title(0, 0, chart.width(), 52);
    // Goes past the number of curves on purpose: with three curves, the colours of k = 3 and 4
    // must be absent from the legend and may cover at most 20 pixels in the plot.
    for (int k = 0; k < 5; ++k) {
      const QColor colour = CurveColour(std::size_t(k));
      EXPECT_EQ(counted(legend, colour) > 0, k < c.curves) << c.arguments[0].toStdString() << " curve " << k;
      EXPECT_EQ(counted(plot, colour) > 20, k < c.curves) << c.arguments[0].toStdString() << " curve " << k;
    }
    EXPECT_GT(counted(title, Qt::black), 50) << "a title";
  }
}

}  // namespace
}  // namespace lattice

#include <clocale>
#include <cstring>
#include <regex>

#include "tools/lattice-run/pictures.hpp"

namespace lattice {
namespace {

// Snapshot names sort in the order of the film, also past six digits of
// sweeps, which the windows never reach but the runner may.
TEST(SnapshotNames, SortInSweepOrderWhateverTheSweeps) {
  // The two counts of 1 leave out the \"r\" and \"k\" parts. In the next call, a count of 12 pads
  // index 4 to r05, numbered from 1, and a count of 3 needs one digit for k2.
  EXPECT_EQ(SnapshotName("coordgame-a", 1, 1, 0, 1, 10, 100), "coordgame-a-s000010.png");
  EXPECT_EQ(SnapshotName("potts-cyclic", 12, 3, 4, 2, 7, 500000), "potts-cyclic-r05-k2-s000007.png");
  // Sweeps are padded to six digits, or to as many as the last sweep has. With 1000000 sweeps,
  // sweep 999999 has to become 0999999, as 999999 would sort after 1000000.
  for (const std::int64_t sweeps : {std::int64_t(999999), std::int64_t(1000000), std::int64_t(123456789012)}) {
    std::vector<std::string> names;
    // For 999999 sweeps the last two entries are the same name. is_sorted accepts equal
    // neighbours, so the list works for that case too.
    for (std::int64_t sweep : {std::int64_t(0), std::int64_t(9), std::int64_t(10), std::int64_t(999999), sweeps}) {
      names.push_back(SnapshotName("coordgame-a", 1, 1, 0, 1, sweep, sweeps));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << sweeps;
    EXPECT_EQ(names.back(), "coordgame-a-s" + std::to_string(sweeps) + ".png");
  }
}

// A comma-decimal locale this machine has, or empty.
std::string CommaLocale() {
  // Copied into a string at once, because a later call of setlocale may overwrite the text that
  // the returned pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::string found;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
    // A locale can exist and still use another decimal sign, so the sign it really sets is checked
    // before its name is accepted. The loop ends with that locale active, and the call after it
    // restores the earlier one.
    if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  std::setlocale(LC_ALL, before.c_str());
  return found;
}

// The process's C locale for a scope, as a host program (a notebook, a
// GUI) may have set it.
class ScopedLocale {
 public:
  // The current name is saved in the initialiser, before the body changes the locale. The setting
  // holds for the whole process, so two of these have to end in the reverse order of their
  // creation, as nested scopes do.
  explicit ScopedLocale(const std::string& name) : before_(std::setlocale(LC_ALL, nullptr)) {
    std::setlocale(LC_ALL, name.c_str());
  }
  // Restoring in the destructor also covers an ASSERT that leaves the test early, so later tests
  // do not run under the changed locale.
  ~ScopedLocale() { std::setlocale(LC_ALL, before_.c_str()); }

 private:
  std::string before_;
};

// Matches the end of the report line, with three, two and one digits after the points. A decimal
// comma in one of the numbers makes the match fail.
const std::regex timing(" seconds=[0-9]+\\.[0-9]{3} ns_per_update=[0-9]+\\.[0-9]{2} sweeps_per_second=[0-9]+\\.[0-9]$");

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself. It also declares the variable named by its argument in the test's scope,
// so it is not wrapped in a block.
#define SKIP_WITHOUT_A_COMMA_LOCALE(comma)                                                              \
  const std::string comma = CommaLocale();                                                              \
  if (comma.empty()) GTEST_SKIP() << "no comma-decimal locale is installed (scripts/setup generates "  \
                                     "de_DE.UTF-8 with localedef)"

// Decimals typed, tables, summaries, descriptions, chart labels and the
// report line read and print a point, whatever locale the process runs in.
TEST_F(LatticeRun, NumbersDoNotDependOnTheLocale) {
  SKIP_WITHOUT_A_COMMA_LOCALE(comma);
  struct Outputs {
    std::string report;
    QByteArray table, summary, description;
    QImage chart, marked;
  };
  // Writes the full set of outputs under one tag and reads them back, so that two locales can be
  // compared field by field. It returns a value, hence EXPECT inside and not ASSERT.
  const auto run = [&](const QString& tag) {
    // Three values of K from 0.25 to 0.75 and two of S make six points, run twice each. The
    // decimals come as a range and as a list, so both ways of typing them are read.
    const QStringList grid{"coordgame-a", "--set", "L=10", "--set", "K=0.25:0.75:0.25", "--set", "S=-0.5,-0.125",
                           "--replicates", "2", "--sweeps", "6"};
    Outputs o;
    // A single run with a change of T, whose chart carries a label with a decimal number that the
    // grid's chart does not have.
    const Result changed = RunRunner({"coordgame-a", "--set", "L=10", "--set", "K=0.35", "--sweeps", "6",
                                      "--change", "1:3:T=0.75", "--plot", Path(tag + "-marked.png")});
    EXPECT_EQ(changed.status, 0) << changed.err;
    o.marked = QImage(Path(tag + "-marked.png"));
    const Result r = RunRunner(grid + QStringList{"--table", Path(tag + ".csv"), "--summary", Path(tag + "-s.csv"),
                                                  "--plot", Path(tag + ".png")});
    EXPECT_EQ(r.status, 0) << r.err;
    const Result saved = RunRunner(grid + QStringList{"--save-run", Path(tag + ".json")});
    EXPECT_EQ(saved.status, 0) << saved.err;
    o.report = LastLine(r.out);
    o.table = ReadAll(Path(tag + ".csv"));
    o.summary = ReadAll(Path(tag + "-s.csv"));
    o.description = ReadAll(Path(tag + ".json"));
    o.chart = QImage(Path(tag + ".png"));
    return o;
  };
  const Outputs c = run("c");
  Outputs local;
  {
    // Limited to this block, so the comparisons and messages that follow run under the earlier
    // locale again.
    const ScopedLocale scoped(comma);
    // Makes sure the comma is really in force. Without this, two runs under a point locale would
    // agree and the test would show nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    local = run("comma");
  }
  ASSERT_FALSE(c.table.isEmpty());
  EXPECT_TRUE(c.table.contains(",0.25,")) << "a decimal as typed";
  EXPECT_EQ(local.table, c.table);
  EXPECT_EQ(local.summary, c.summary);
  EXPECT_EQ(local.description, c.description);
  ASSERT_FALSE(c.chart.isNull());
  EXPECT_EQ(local.chart, c.chart) << "the same tick labels";
  ASSERT_FALSE(c.marked.isNull());
  EXPECT_EQ(local.marked, c.marked) << "the same label of the change";
  EXPECT_TRUE(std::regex_search(local.report, timing)) << local.report;
  // The comparison ends before \" seconds=\", because the timings differ from run to run.
  EXPECT_EQ(local.report.substr(0, local.report.find(" seconds=")), c.report.substr(0, c.report.find(" seconds=")));
}

// The installed program, started with a comma-decimal locale in its
// environment: the report line, its files and merge's table are the same
// as under the C locale.
TEST_F(LatticeRun, TheProgramUnderACommaLocalePrintsPoints) {
  SKIP_WITHOUT_A_COMMA_LOCALE(comma);
  // Starts the program with the locale in its environment, so the program's own start-up picks it
  // up. LC_ALL takes precedence over the other locale variables, and the change applies to the
  // child process alone.
  const auto lattice_run = [&](const QString& locale, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", locale);
    environment.insert("LANG", locale);
    process.setProcessEnvironment(environment);
    process.start(LATTICE_RUN, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return LastLine(process.readAllStandardOutput().toStdString());
  };
  const QStringList run{"paircoord4", "--set", "L=8", "--set", "K=0.5,0.75", "--replicates", "2", "--sweeps", "4"};
  const QString c = "C", local = QString::fromStdString(comma);
  // The reference files are written under the C locale. whole.csv is kept for the end of the test,
  // where the merged table is compared with it.
  lattice_run(c, run + QStringList{"--table", Path("whole.csv"), "--summary", Path("c-s.csv")});
  const std::string report =
      lattice_run(local, run + QStringList{"--summary", Path("s.csv"), "--plot", Path("p.png")});
  EXPECT_TRUE(std::regex_search(report, timing)) << report;
  EXPECT_EQ(ReadAll(Path("s.csv")), ReadAll(Path("c-s.csv")));
  // Splits the same run into two shards under the comma locale; the first character of the task
  // chooses the file name.
  for (const char* task : {"1/2", "2/2"}) {
    lattice_run(local, run + QStringList{"--task", task, "--table", Path(task[0] == '1' ? "a.csv" : "b.csv")});
  }
  lattice_run(local, {"merge", Path("merged.csv"), Path("a.csv"), Path("b.csv")});
  // Equal bytes show that merge read the decimals of both shards and wrote them back with points,
  // in the row order of the undivided run.
  EXPECT_EQ(ReadAll(Path("merged.csv")), ReadAll(Path("whole.csv")));
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// A machine without a font cannot draw a chart: lattice-run says so before
// it runs, with exit 1, and leaves every output as it was.
TEST_F(LatticeRun, AChartWithoutAFontFailsBeforeTheRun) {
  QFile config(Path("fonts.conf"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  // A valid fontconfig file that lists no font folder, so the library finds no font even where the
  // machine has some.
  config.write("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  // Closed here so that the bytes are on disk before the child process reads them.
  config.close();
  QFile keep(Path("keep.csv"));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("precious");
  keep.close();
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // FONTCONFIG_FILE makes fontconfig read this file in place of the system's own. It is set for
  // the child alone, so other tests in this process keep their fonts.
  environment.insert("FONTCONFIG_FILE", Path("fonts.conf"));
  process.setProcessEnvironment(environment);
  process.start(LATTICE_RUN, {"coordgame-a", "--sweeps", "1", "--table", Path("keep.csv"), "--plot", Path("c.png")});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(process.readAllStandardError().contains("lattice-run: --plot: no font for \"sans-serif\" is installed"));
  EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "nothing ran";
  // The table itself could have been written without a font. Its old content shows that the chart
  // is checked before the first output is touched.
  EXPECT_EQ(ReadAll(Path("keep.csv")), "precious");
  EXPECT_FALSE(QFileInfo::exists(Path("c.png")));
  EXPECT_FALSE(QFileInfo::exists(Path("c.png.json")));
}

}  // namespace
}  // namespace lattice
