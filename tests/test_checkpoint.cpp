// SPDX-License-Identifier: MIT
// A run's checkpoint: its pieces read back as they were written, a
// checkpoint that is not the run's own or is damaged is refused before any
// of it is used, and a run stopped by SIGTERM carries on to the very files
// of the run that was never stopped.
#include "experiment/checkpoint.hpp"
#include "experiment/description_json.hpp"
#include "experiment/results.hpp"
#include "experiment/run_description.hpp"
#include "tools/lattice-run/lattice_run.hpp"
#include "runner_fixture.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lattice {
namespace {

using testing::Exists;
using testing::Read;
using testing::Result;
using testing::RunRunner;
using testing::Write;

// Records every record it is handed, as text that shows each field.
class Recorder final : public experiment::TaskSink {
 public:
  // The leading "c" or "o" marks the kind of record, so two recorders that compare equal also
  // agree on how the kinds interleave. Returning an empty string reports success.
  std::string Census(const experiment::Record& r) override {
    std::ostringstream line;
    line << "c " << r.start << " " << r.sweep << " " << r.moments;
    for (std::int64_t c : r.counts) line << " " << c;
    seen += line.str() + "\n";
    return {};
  }
  std::string Observed(const experiment::Record& r) override {
    std::ostringstream line;
    line << "o " << r.start << " " << r.sweep << " " << r.moments;
    // Going through NumberText lets records be compared as text, so a NaN field matches another
    // NaN, which it would not do as a double.
    for (double d : r.observation.densities) line << " " << experiment::NumberText(d);
    line << " " << experiment::NumberText(r.observation.interface) << " " << experiment::NumberText(r.observation.payoff)
         << " " << experiment::NumberText(r.observation.checkerboard);
    seen += line.str() + "\n";
    // The record is already in seen when the failure is reported. The count goes up before the
    // comparison, so failAt = 2 fails on the second observed record.
    return failAt == ++observed ? "full" : "";
  }
  std::string seen;
  // The count is at least 1 whenever it is compared, so a failAt of -1 never fails.
  int observed = 0, failAt = -1;
};

TEST(CheckpointRecords, ReplayHandsTheSameRecordsInOrderAndStopsAtAFailure) {
  // Eight records, census and observed in turn for sweeps 0 to 3; the census moments run 0, 0, 1,
  // 1.
  std::vector<experiment::Record> records;
  for (std::int64_t sweep = 0; sweep < 4; ++sweep) {
    experiment::Record census{2, sweep, std::size_t(sweep / 2), {7 - sweep, 9 + sweep}, {}};
    // The values are hard ones for a round trip: 1/3 has no exact binary form, -1.5e-300 is tiny
    // and signed, and the last is NaN.
    experiment::Record observed{2, sweep, 1, {}, {{0.1 * double(sweep), 1.0 / 3.0}, 0.25, -1.5e-300, std::nan("")}};
    records.push_back(census);
    records.push_back(observed);
  }
  std::string log;
  Recorder direct;
  for (const experiment::Record& r : records) {
    // Each census above carries two counts and each observed record none, so empty counts tell the
    // kinds apart here.
    if (r.counts.empty()) {
      experiment::LogObserved(log, r);
      direct.Observed(r);
    } else {
      experiment::LogCensus(log, r);
      direct.Census(r);
    }
  }
  Recorder replayed;
  EXPECT_EQ(experiment::Replay(log, replayed), "");
  EXPECT_EQ(replayed.seen, direct.seen);

  Recorder failing;
  // The second observed record is the fourth of the eight. Had Replay gone on after it, observed
  // would have reached 4.
  failing.failAt = 2;
  EXPECT_EQ(experiment::Replay(log, failing), "full");
  EXPECT_EQ(failing.observed, 2) << "nothing after the failure";

  // A log cut anywhere inside a record, or with a stray byte, does not read.
  for (std::size_t cut : {std::size_t(1), std::size_t(9), log.size() - 1}) {
    Recorder sink;
    EXPECT_THROW(experiment::Replay(log.substr(0, cut), sink), experiment::CheckpointDamage) << cut;
  }
  Recorder sink;
  // The extra byte follows a complete last record, so Replay has to treat leftover bytes as damage
  // and not as the end of the log.
  EXPECT_THROW(experiment::Replay(log + "x", sink), experiment::CheckpointDamage);
}

// A summary saved between two replicates and loaded back gives the rows
// that the one never saved gives, to the last digit.
TEST(CheckpointSums, ASummaryLoadedBackWritesTheSameRows) {
  experiment::RunDescription d;
  d.program = "coordgame-c";
  d.parameters.push_back(experiment::ParameterSetting::Value("L", 8));
  // One replicate goes in before the save and two after it, so the loaded sums must both hold the
  // first and take in more.
  d.replicates = 3;
  d.sweeps = 300;
  const auto checked = experiment::Validate(d);
  ASSERT_TRUE(checked.plan) << checked.problem.problem;
  const experiment::Plan& plan = *checked.plan;
  const std::size_t quantities = experiment::QuantityNames(plan.program).size();
  // Stands in for a simulated replicate with a fixed formula: replicate 0 gives sin(2 * sweep + k)
  // / 3 and replicate 1 gives sin(3 * sweep + k) / 3. Calling it twice for one replicate gives
  // both summaries the same input, while different replicates still differ from each other.
  const auto averages = [&](int replicate) {
    experiment::ReplicateAverages a(plan, 0);
    // Sweep 0 counts as well, so 300 sweeps give 301 additions.
    for (std::int64_t sweep = 0; sweep <= plan.sweeps; ++sweep) {
      std::vector<double> q(quantities);
      for (std::size_t k = 0; k < quantities; ++k) q[k] = std::sin(double(sweep * (replicate + 2)) + double(k)) / 3;
      a.Add(1, sweep, 0, q);
    }
    return a;
  };
  experiment::Summary whole(plan), saved(plan);
  EXPECT_EQ(whole.Add(0, averages(0), {}), "");
  EXPECT_EQ(saved.Add(0, averages(0), {}), "");
  std::string bytes;
  experiment::ByteWriter out(bytes);
  saved.Save(out);
  experiment::Summary loaded(plan);
  experiment::ByteReader in(bytes);
  loaded.Load(in);
  // Load must consume exactly what Save wrote; a change to one that is not made in the other shows
  // up here as bytes left over.
  EXPECT_TRUE(in.AtEnd());
  std::string rowWhole, rowLoaded;
  for (int r = 1; r < 3; ++r) {
    rowWhole += whole.Add(0, averages(r), {});
    rowLoaded += loaded.Add(0, averages(r), {});
  }
  // Two empty strings would compare equal and prove nothing, so some rows must have been written
  // by the last replicate.
  ASSERT_FALSE(rowWhole.empty());
  EXPECT_EQ(rowLoaded, rowWhole);

  // Cut short, the sums do not load, and the summary is left as it was.
  experiment::Summary untouched(plan);
  experiment::ByteReader cut(std::string_view(bytes).substr(0, bytes.size() - 3));
  EXPECT_THROW(untouched.Load(cut), experiment::CheckpointDamage);
  // This holds only if Load reads everything before it changes the summary, since the bytes run
  // out just three short of the end.
  EXPECT_TRUE(untouched.Points().empty());
}

// Each test gets its own fixture object, hence its own temporary folder, which is removed with its
// contents when the test ends.
class Checkpoint : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  QTemporaryDir dir;
};

TEST_F(Checkpoint, BadOptionsAreRefusedAndWriteNothing) {
  // Serves two cases below, as a checkpoint name already taken and as a file to resume that is no
  // checkpoint. It must come through both unchanged.
  Write(Path("there"), "old");
  struct Case {
    std::vector<std::string> arguments;
    // In these cases 2 means the command line itself is refused, and 1 that a file it names cannot
    // be written, read or used as a checkpoint.
    int status;
    const char* message;
  };
  const std::string t = Path("t.csv"), ck = Path("ck");
  // The cases share one folder and the names t and ck, so each must leave neither file behind.
  // "./t.csv" is the table under another spelling, and "t.csv.json" is the file the runner writes
  // beside the table; both clash with the checkpoint.
  const Case cases[] = {
      {{"coordgame-a", "--table", t, "--checkpoint-every", "5"}, 2, "--checkpoint-every goes with --checkpoint FILE"},
      {{"coordgame-a", "--table", t, "--checkpoint", ""}, 2, "--checkpoint: the file name is empty"},
      {{"coordgame-a", "--table", t, "--checkpoint", ck, "--checkpoint-every", "0"}, 2, "sweeps is too few: at least 1"},
      {{"coordgame-a", "--table", t, "--checkpoint", ck, "--checkpoint-every", "2.5"}, 2, "'2.5' is not"},
      {{"coordgame-a", "--table", t, "--checkpoint", ck, "--checkpoint-every", "0s"}, 2, "from 0.001s"},
      {{"coordgame-a", "--table", t, "--checkpoint", ck, "--checkpoint-every", "s"}, 2, "is not a number of seconds"},
      {{"coordgame-a", "--table", "/dev/null", "--checkpoint", ck}, 2, "/dev/null is not a file (a pipe"},
      {{"coordgame-a", "--table", t, "--checkpoint", Path("there")}, 2, "is there already: carry that run on with --resume"},
      {{"coordgame-a", "--table", t, "--checkpoint", Path("./t.csv")}, 2, "name the same file"},
      {{"coordgame-a", "--table", t, "--checkpoint", Path("t.csv.json")}, 2, "name the same file"},
      {{"coordgame-a", "--table", t, "--checkpoint", Path("no/such/ck")}, 1, "--checkpoint: cannot write"},
      {{"coordgame-a", "--save-run", Path("d.json"), "--checkpoint", ck}, 2, "--checkpoint would keep nothing"},
      {{"--resume", ck, "--sweeps", "5"}, 2, "--resume FILE goes alone"},
      {{"coordgame-a", "--resume", ck}, 2, "--resume FILE goes alone"},
      {{"--resume", Path("missing")}, 1, "cannot read it"},
      {{"--resume", Path("there")}, 1, "not a lattice-games checkpoint"},
  };
  for (const Case& c : cases) {
    const Result r = RunRunner(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(t)) << r.err;
    EXPECT_FALSE(Exists(ck)) << r.err;
  }
  EXPECT_EQ(Read(Path("there")), "old");
}

// A run of 4000 sweeps writes one checkpoint before its first sweep, then
// one each time the interval has passed since the last, never more.
TEST_F(Checkpoint, ARunWritesItsCheckpointsAtTheIntervalAsked) {
  struct Case {
    // A bare number counts sweeps; a number ending in "s" is a time in seconds.
    const char* every;
    int written;
  };
  // With 2001 the second checkpoint falls at sweep 2001 and a third would need sweep 4002, past
  // the end. With 1334 they fall at 1334 and 2668, and the next would again be at 4002. The last
  // two intervals are longer than the run, which leaves only the first checkpoint.
  for (const Case c : {Case{"2001", 2}, Case{"1334", 3}, Case{"4001", 1}, Case{"1000s", 1}}) {
    const Result r = RunRunner({"coordgame-a", "--set", "L=64", "--sweeps", "4000", "--table", Path("t.csv"),
                                "--checkpoint", Path("ck"), "--checkpoint-every", c.every});
    ASSERT_EQ(r.status, 0) << r.err;
    // The spaces on both sides keep "checkpoints=1" from matching a longer number such as 12.
    EXPECT_NE(r.out.find(" checkpoints=" + std::to_string(c.written) + " "), std::string::npos)
        << c.every << ": " << r.out;
    // The next case depends on this too, since a checkpoint name that already exists is refused.
    EXPECT_FALSE(Exists(Path("ck")));
  }
}

// The SHA-256 that ends a checkpoint, made again after an edit, so that
// the edit is not caught as damage but for what it is.
void Reseal(std::string& bytes) {
  // A SHA-256 is 32 bytes long, and it covers everything before it. The input must hold at least
  // that many bytes, or the subtraction wraps round.
  bytes.resize(bytes.size() - 32);
  const auto digest = experiment::Sha256Of(bytes);
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Changes the first occurrence only. If there is none, the test is marked as failed but goes on
// with the text unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(Checkpoint, SigtermLeavesACheckpointThatOnlyItsOwnRunCarriesOn) {
  const std::vector<std::string> described = {"coordgame-a", "--set", "L=24", "--sweeps", "60000", "--replicates", "2",
                                              "--jobs", "1"};
  std::vector<std::string> words = described;
  words.insert(words.end(), {"--save-run", Path("run.json")});
  // The description is saved first so that the uninterrupted run and the stopped one both read the
  // same file.
  ASSERT_EQ(RunRunner(words).status, 0);
  const std::vector<std::string> whole = {"--run", Path("run.json"), "--table", Path("whole.csv"), "--dump",
                                          Path("whole.bin")};
  ASSERT_EQ(RunRunner(whole).status, 0);

  // Stopped as a scheduler stops it, once its first checkpoint is there.
  const std::string ck = Path("ck");
  std::thread terminator([&] {
    while (!Exists(ck)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The runner works inside this process, so the signal goes to the test itself. Its default
    // action would end the whole binary; the runner has to be handling SIGTERM by now.
    kill(getpid(), SIGTERM);
  });
  const Result stopped = RunRunner({"--run", Path("run.json"), "--table", Path("t.csv"), "--dump", Path("d.bin"),
                              "--checkpoint", ck, "--checkpoint-every", "1000"});
  // Joined before any assertion, because an ASSERT that returned with the thread still joinable
  // would end the program through std::terminate.
  terminator.join();
  ASSERT_EQ(stopped.status, 75) << stopped.err;
  EXPECT_NE(stopped.err.find("stopped by SIGTERM"), std::string::npos) << stopped.err;
  EXPECT_FALSE(Exists(Path("t.csv")));
  const std::string good = Read(ck);
  // A checkpoint begins with one line of JSON; what follows the newline is the body.
  const std::size_t newline = good.find('\n');
  const std::string header = good.substr(0, newline);
  const auto parsed = experiment::ParseJson(header);
  ASSERT_TRUE(std::holds_alternative<experiment::Json>(parsed)) << header;
  const std::string generation = std::to_string(std::get<experiment::Json>(parsed)["generation"].get<std::uint64_t>());
  // The rows written so far are kept in a part of their own, named by the header's generation:
  // generation 3 gives "ck.3.table".
  const std::string table = ck + "." + generation + ".table";
  const std::string goodTable = Read(table);
  // The edits below take the part's last byte, which an empty string does not have.
  ASSERT_FALSE(goodTable.empty());

  struct Case {
    const char* what;
    std::string checkpoint;
    std::string tablePart;
    const char* message;
  };
  std::string flipped = good;
  // Lands in the body, past the header, and is not resealed, so the digest is what catches it.
  flipped[newline + 40] ^= 1;
  // Not resealed either, yet the message expected is about the format, so the format must be
  // checked before the digest.
  std::string otherFormat = Replaced(good, "lattice-games/checkpoint", "lattice-games/state");
  std::string version = Replaced(good, "\"format_version\":2", "\"format_version\":3");
  // With a matching digest again, the version number is the only thing left to refuse.
  Reseal(version);
  std::string engine = Replaced(good, "\"engine_version\":1", "\"engine_version\":9");
  Reseal(engine);
  std::string tableEdited = goodTable;
  // Always a different byte, and the length stays the same, so the size check passes and only the
  // part's digest can tell. The halved part below is caught by its size.
  tableEdited.back() = tableEdited.back() == '1' ? '2' : '1';
  const Case cases[] = {
      {"a flipped bit", flipped, goodTable, "damaged: its SHA-256 does not match"},
      {"cut short", good.substr(0, good.size() - 100), goodTable, "damaged: its SHA-256 does not match"},
      {"another format", otherFormat, goodTable, "a lattice-games/state file, not a lattice-games checkpoint"},
      {"another version", version, goodTable, "format version 3; this engine reads version 2"},
      {"another engine", engine, goodTable, "engine version 9; this engine is version 1"},
      {"an edited part", good, tableEdited, "damaged: its SHA-256 is not the checkpoint's"},
      {"a part cut short", good, goodTable.substr(0, goodTable.size() / 2), "bytes, where the checkpoint says"},
  };
  for (const Case& c : cases) {
    // Both files are written anew for each case, so an edit from the case before does not carry
    // over.
    Write(ck, c.checkpoint);
    Write(table, c.tablePart);
    const Result r = RunRunner({"--resume", ck});
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(Exists(Path("t.csv"))) << c.what;
    EXPECT_EQ(Read(ck), c.checkpoint) << c.what << ": a refused checkpoint is left as it was";
  }
  // The resume at the end needs the sound pair back.
  Write(ck, good);
  Write(table, goodTable);

  // Another description under the same name.
  const std::string description = Read(Path("run.json"));
  // Still a well-formed description, one sweep longer, so the refusal must come from comparing it
  // with the one the checkpoint was made for.
  Write(Path("run.json"), Replaced(description, "60000", "60001"));
  const Result changed = RunRunner({"--resume", ck});
  EXPECT_NE(changed.status, 0);
  EXPECT_NE(changed.err.find("the run's description has changed since the checkpoint"), std::string::npos) << changed.err;
  EXPECT_FALSE(Exists(Path("t.csv")));
  Write(Path("run.json"), description);

  // Its own, from another folder: the run goes on where it ran, and ends as
  // the run that never stopped.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir("/"), 0);
  const Result resumed = RunRunner({"--resume", ck});
  // The working folder belongs to the whole process. It is put back before the resumed run is
  // judged, so a failure there does not leave later tests in "/".
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Read(Path("t.csv")), Read(Path("whole.csv")));
  EXPECT_EQ(Read(Path("d.bin")), Read(Path("whole.bin")));
  // That the run was resumed is noted in the file beside the table, which lets the table itself
  // match the uninterrupted run byte for byte.
  EXPECT_NE(Read(Path("t.csv.json")).find("\"resumed_with\""), std::string::npos);
  EXPECT_FALSE(Exists(ck)) << "a run that ends removes its checkpoint";
  EXPECT_FALSE(Exists(table));
}

}  // namespace
}  // namespace lattice
