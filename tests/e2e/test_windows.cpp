// SPDX-License-Identifier: MIT
// The real programs in a real X server, used as a person uses them: xdotool
// clicks their buttons at their places on screen, and the screen is compared
// with what lattice-run says the window must show.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <unistd.h>
#include <memory>

#include "e2e/x_session.hpp"
#include "programs/catalog.hpp"

namespace lattice::e2e {
namespace {

void Wait(int milliseconds) { QThread::msleep(unsigned(milliseconds)); }

// Polls `condition` every 20 ms until it holds or `timeoutMs` has passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  do {
    if (condition()) return true;
    Wait(20);
  } while (clock.elapsed() < timeoutMs);
  return condition();
}

// The peak resident size of a process so far, in KiB.
long PeakKiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

// The processor time a process has used so far, in seconds: it grows about
// as fast as the clock while a run sweeps, and hardly at all while it sleeps.
double CpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the parenthesised command name; utime and stime are 14 and 15.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

class WindowE2E : public ::testing::TestWithParam<const ProgramEntry*> {
 protected:
  void SetUp() override {
    if (!x.Failure().isEmpty()) GTEST_SKIP() << "no X server: " << x.Failure().toStdString();
    program = GetParam();
    name = QString::fromUtf8(program->name.data(), qsizetype(program->name.size()));
    const WindowLayout& w = program->window;
    viewWidth = std::min(program->constants.viewSide * program->constants.cellPixels, w.clientWidth);
    viewHeight = std::min(program->constants.viewSide * program->constants.cellPixels, w.clientHeight);
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(3000);
    }
  }

  // Launches the program (with these arguments, which it must ignore) and
  // waits for its window.
  void Launch(const QStringList& arguments = {}) {
    process.setProcessEnvironment(x.Environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LATTICE_BIN_DIR "/") + name, arguments);
    ASSERT_TRUE(process.waitForStarted(5000)) << process.errorString().toStdString();
    const auto found = x.WaitForWindow(process.processId(), 10000);
    ASSERT_TRUE(found.has_value()) << "no window appeared";
    window = *found;
  }

  // The picture the first Start lays out, from lattice-run, cut to what the
  // client area shows.
  QImage FirstPicture() {
    const QString png = dir.filePath("first.png");
    QProcess run;
    run.start(QStringLiteral(LATTICE_BIN_DIR "/lattice-run"), {name, "--sweeps", "0", "--png", png});
    EXPECT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    return QImage(png).convertToFormat(QImage::Format_RGB32).copy(0, 0, viewWidth, viewHeight);
  }

  // The visible part of the view, from the screen.
  QImage View() const { return x.Grab(10, 10, viewWidth, viewHeight); }

  void Press(int button, int repeat = 1) const {
    const WindowLayout& w = program->window;
    x.Click(10 + w.buttonLeft + 37, 10 + w.buttonTops[button] + 12, repeat);
  }
  static constexpr int start = 0, stopContinue = 1, exit = 2;

  // Whether the program has ended, or ends within the time, by itself and well.
  bool Ends(int timeoutMs) {
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }

  XSession x;
  QTemporaryDir dir;
  QProcess process;
  const ProgramEntry* program = nullptr;
  QString name;
  unsigned long window = 0;
  int viewWidth = 0, viewHeight = 0;
};

TEST_P(WindowE2E, ShowsItsWindowAndAfterExitOnlyLaysOut) {
  const QImage first = FirstPicture();
  Launch();
  EXPECT_EQ(x.WindowName(window).toStdString(), std::string(program->caption));
  const auto geometry = x.Geometry(window);
  ASSERT_TRUE(geometry.has_value());
  EXPECT_EQ(geometry->width, program->window.clientWidth);
  EXPECT_EQ(geometry->height, program->window.clientHeight);
  EXPECT_EQ(geometry->x, 10) << "outer corner at (10, 10), no window manager frame here";
  EXPECT_EQ(geometry->y, 10);
  EXPECT_EQ(x.WindowClass(window).toStdString(), name.toStdString()) << "the class its menu entry's StartupWMClass names";
  const std::vector<int> sides = x.IconSides(window);
  EXPECT_NE(std::find(sides.begin(), sides.end(), 48), sides.end()) << "the window carries its icon";

  // Exit while idle is a latch: the next Start lays out the first state and never sweeps.
  Press(exit);
  Press(start);
  EXPECT_TRUE(WaitFor([&] { return View() == first; }, 5000))
      << "the first Start's picture is lattice-run's --sweeps 0 picture";
  Wait(program->constants.settleSleep + 800);
  EXPECT_TRUE(View() == first) << "after Exit a Start never sweeps";

  x.RequestClose(window);
  EXPECT_TRUE(Ends(5000)) << "a close request while idle ends the program";
}

TEST_P(WindowE2E, PausesResumesAndOutlivesACloseRequestUntilExit) {
  Launch();
  const int pause = program->constants.pauseSleep;
  if (program->constants.settleSleep > 0) {
    const QImage first = FirstPicture();
    Press(start);
    Press(stopContinue);  // arrives during the settle sleep
    EXPECT_TRUE(WaitFor([&] { return View() == first; }, 5000))
        << "the initial state is on screen during the settle sleep";
    Wait(program->constants.settleSleep + pause + 300);
    EXPECT_TRUE(View() == first) << "StopContinue during the settle sleep starts the run paused";
    Press(stopContinue);
    EXPECT_TRUE(WaitFor([&] { return View() != first; }, pause + 3000)) << "the run resumes";
  } else {
    Press(start);
    Wait(300);
    const QImage early = View();
    EXPECT_TRUE(WaitFor([&] { return View() != early; }, 3000)) << "the run sweeps";
  }

  Press(stopContinue);
  Wait(pause + 500);
  const QImage paused = View();
  Wait(pause + 500);
  EXPECT_TRUE(View() == paused) << "a paused picture stands still";

  x.RequestClose(window);
  Wait(500);
  EXPECT_TRUE(x.IsVisible(process.processId())) << "the window stays during a run";
  EXPECT_EQ(process.state(), QProcess::Running);
  const double pausedCpu = CpuSeconds(process.processId());
  Wait(1000);
  EXPECT_LT(CpuSeconds(process.processId()) - pausedCpu, 0.15) << "a paused run sleeps";
  Press(stopContinue);
  Wait(pause + 200);
  const double resumedCpu = CpuSeconds(process.processId());
  Wait(1000);
  // Sweeping shows in the processor time even where the picture has come to
  // rest (strict improvement freezes within a few sweeps).
  EXPECT_GT(CpuSeconds(process.processId()) - resumedCpu, 0.25)
      << "the run goes on after the close request, its buttons working";

  Press(exit);
  EXPECT_TRUE(Ends(pause + 5000)) << "the program ends as soon as Exit ends the run";
}

TEST_P(WindowE2E, SurvivesABurstOfClicks) {
  Launch();
  Press(start);
  Wait(program->constants.settleSleep + 500);
  const long before = PeakKiB(process.processId());
  Press(start, 200);
  Press(stopContinue, 200);
  Press(exit);
  x.RequestClose(window);
  // Every queued Start lays out a fresh lattice and passes its settle sleep
  // before the Exit behind them is reached.
  const int bound = 200 * program->constants.settleSleep + 30000;
  long peak = before;
  QElapsedTimer clock;
  clock.start();
  while (process.state() == QProcess::Running && clock.elapsed() < bound) {
    peak = std::max(peak, PeakKiB(process.processId()));
    process.waitForFinished(250);
  }
  EXPECT_TRUE(Ends(100)) << "Exit still ends the run, and the noted close then ends the program";
  RecordProperty("peak_kib", int(peak));
  std::printf("%s: peak resident size %ld KiB (%ld KiB before the burst)\n",
              name.toUtf8().constData(), peak, before);
  EXPECT_LT(peak - before, 64 * 1024) << "memory stays bounded through the burst";
}

TEST_P(WindowE2E, StaysAsBuiltAndEndsWhenItsWindowIsDestroyed) {
  // Qt's own options are no business of a program without a command line.
  Launch({"-qwindowtitle", "Hello", "-qwindowgeometry", "500x400+100+100", "-style", "windows"});
  const auto built = [&] {
    const auto g = x.Geometry(window);
    return g && g->x == 10 && g->y == 10 && g->width == program->window.clientWidth &&
           g->height == program->window.clientHeight;
  };
  EXPECT_EQ(x.WindowName(window).toStdString(), std::string(program->caption));
  EXPECT_TRUE(built()) << "the arguments change neither caption nor geometry";

  x.Xdotool({"windowsize", QString::number(window), "500", "300"});
  EXPECT_TRUE(WaitFor(built, 3000)) << "a resize from outside is undone";

  Press(start);
  Wait(program->constants.settleSleep + 300);
  x.Xdotool({"windowclose", QString::number(window)});
  ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(5000))
      << "a program whose window was destroyed ends, as on a broken X connection";
  EXPECT_EQ(process.exitCode(), 1);
}

std::vector<const ProgramEntry*> AllPrograms() {
  std::vector<const ProgramEntry*> all;
  for (const ProgramEntry& entry : programs::Catalog()) all.push_back(&entry);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowE2E, ::testing::ValuesIn(AllPrograms()),
                         [](const ::testing::TestParamInfo<const ProgramEntry*>& info) {
                           std::string n(info.param->name);
                           for (char& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

}  // namespace
}  // namespace lattice::e2e

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
