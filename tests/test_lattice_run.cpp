#include "tools/lattice-run/lattice_run.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sstream>
#include <string>

namespace lattice {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunRunner(QStringList arguments) {
  std::ostringstream out, err;
  const int status = LatticeRunMain(arguments, out, err);
  return {status, out.str(), err.str()};
}

std::string LastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  return last;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

class LatticeRun : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir;
};

TEST_F(LatticeRun, ReportsTheFirstRunOfTheWindow) {
  const Result r = RunRunner({"coordgame-a", "--sweeps", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LastLine(r.out).rfind(
                "program=coordgame-a starts=1 sweeps=0 draws=360000 counts=179798,180202 seconds=", 0),
            0u)
      << r.out;
  EXPECT_NE(LastLine(r.out).find(" ns_per_update="), std::string::npos);
}

TEST_F(LatticeRun, DumpPngAndCensusDescribeTheSameLattice) {
  const Result r = RunRunner({"coordgame-b", "--sweeps", "3", "--starts", "2", "--dump",
                              Path("b.dump"), "--png", Path("b.png"), "--census",
                              Path("b.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two runs of a layout (two draws a site) and three sweeps (three a site).
  const unsigned sites = 420 * 420;
  EXPECT_NE(r.out.find("draws=" + std::to_string(2 * (2 * sites + 3 * 3 * sites)) + " "),
            std::string::npos)
      << r.out;

  const QByteArray dump = ReadAll(Path("b.dump"));
  ASSERT_EQ(dump.size(), qsizetype(sites));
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
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 200; ++j) {
      const QRgb expected = dump[i * 420 + j] ? 0xFFFFFFFF : 0xFF000000;
      for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(image.pixel(4 * i + d, 4 * j + 3 - d), expected) << "site " << i << "," << j;
      }
    }
  }

  const QList<QByteArray> rows = ReadAll(Path("b.csv")).trimmed().split('\n');
  ASSERT_EQ(rows.size(), 1 + 2 * 4);
  EXPECT_EQ(rows[0], "start,sweep,count0,count1");
  EXPECT_EQ(rows[1], "1,0,174679,1721");
  EXPECT_TRUE(rows[4].startsWith("1,3,"));
  EXPECT_TRUE(rows[5].startsWith("2,0,"));
  EXPECT_NE(rows[5], rows[1]) << "the second Start continues the draw count";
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
  const QString missingDir = Path("no/such/dir/out.png");
  const Case cases[] = {
      {{}, 2, "no program named"},
      {{"coordgame-z"}, 2, "unknown program 'coordgame-z'; the programs are coordgame-a, coordgame-b"},
      {{"coordgame-a", "coordgame-b"}, 2, "more than one program"},
      {{"coordgame-a", "--sweeps", "-1"}, 2, "--sweeps: '-1' is not a non-negative whole number"},
      {{"coordgame-a", "--sweeps", "1.5"}, 2, "--sweeps: '1.5' is not"},
      {{"coordgame-a", "--sweeps", "ten"}, 2, "--sweeps: 'ten' is not"},
      {{"coordgame-a", "--sweeps", "500001"}, 2, "more than a run's 500000 passes"},
      {{"coordgame-a", "--starts", "0"}, 2, "--starts: 0 runs nothing"},
      {{"coordgame-a", "--starts", "+2"}, 2, "--starts: '+2' is not"},
      {{"coordgame-a", "--frobnicate"}, 2, "Unknown option 'frobnicate'"},
      {{"coordgame-a", "--dump", Path("keep.dump"), "--png", missingDir}, 1,
       "--png: cannot write"},
      {{"coordgame-a", "--png", Path("x"), "--census", Path("x")}, 2, "named for two outputs"},
      {{"coordgame-a", "--dump", dir.path()}, 1, "--dump: cannot write"},
  };
  for (const Case& c : cases) {
    const Result r = RunRunner(c.arguments);
    const std::string what = c.arguments.join(' ').toStdString();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << what;
  }
  EXPECT_EQ(ReadAll(Path("keep.dump")), "precious") << "a failed run replaces nothing";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.dump"})
      << "no partial or temporary file is left";
}

TEST_F(LatticeRun, HelpNamesEveryOptionAndProgram) {
  const Result r = RunRunner({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"--sweeps", "--starts", "--dump", "--png", "--census", "--list",
                           "coordgame-a", "coordgame-b", "coordgame-c", "ns_per_update"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace lattice
