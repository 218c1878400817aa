// SPDX-License-Identifier: MIT
// The window on Qt's offscreen platform: what it shows and how its buttons
// drive a run.

#include "window/form.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>
#include <functional>

#include "models/coordination_game/coordination_game.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

// Runs the same checks on each catalog entry, so a new program is covered as soon as it is listed.
// Most checks stream the program's name, because a failure inside the loop would not otherwise
// tell which entry caused it.
TEST(Form, EveryProgramHasItsCaptionGeometryAndButtons) {
  for (const ProgramEntry& program : programs::Catalog()) {
    TForm1 form(program);
    form.show();
    const std::string name(program.name);
    EXPECT_EQ(form.windowTitle().toStdString(), std::string(program.caption)) << name;
    EXPECT_EQ(form.size(), QSize(program.window.clientWidth, program.window.clientHeight)) << name;
    EXPECT_EQ(form.pos(), QPoint(10, 10)) << name;
    EXPECT_EQ(form.font().family(), "Tahoma");
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << name << ": the size is fixed";
    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    // Buttons, captions and window.buttonTops are matched by index, so all three must keep the
    // order Start, StopContinue, Exit.
    QPushButton* buttons[3] = {form.Start, form.StopContinue, form.Exit};
    const char* captions[3] = {"Start", "StopContinue", "Exit"};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(buttons[k]->text(), captions[k]);
      EXPECT_EQ(buttons[k]->geometry(),
                QRect(program.window.buttonLeft, program.window.buttonTops[k], 75, 25))
          << name << " " << captions[k];
    }
    // The Tab key follows this chain, so keyboard order has to agree with the order of the
    // buttons.
    EXPECT_EQ(form.Start->nextInFocusChain(), form.StopContinue);
    EXPECT_EQ(form.StopContinue->nextInFocusChain(), form.Exit);
    EXPECT_EQ(form.GetSimulation().LatticeSide(), program.constants.latticeSide);
  }
}

// One catalog entry is enough here, since the test above holds every program to the same caption
// and the same 75-pixel button width.
TEST(Form, StopContinueSitsInsideItsButton) {
  TForm1 form(programs::Catalog()[0]);
  const QFontInfo used(form.StopContinue->font());
  // A missing Tahoma is only reported; the width check below still applies to whichever font was
  // substituted.
  if (used.family() != "Tahoma") {
    // Without Tahoma or Wine's (fonts-wine) the fallback is a narrow sans.
    std::printf("no Tahoma here; the buttons use %s\n", used.family().toUtf8().constData());
  }
  // The caption may take at most 67 of the button's 75 pixels, which leaves 8 for the frame and
  // margins.
  const int text = QFontMetrics(form.StopContinue->font()).horizontalAdvance("StopContinue");
  EXPECT_LE(text, 75 - 8) << used.family().toStdString() << " leaves no room in the button";
}

// A small, fast program for driving runs through the real buttons.
struct TinyProgram {
  static constexpr std::string_view name = "tiny";
  static constexpr std::string_view caption = "tiny";
  static constexpr std::string_view title = "Tiny";
  static constexpr std::string_view summary = "a small lattice for the window tests";
  static constexpr FrameConstants constants{40, 40, 4, 10, 20, PayoffSetUp::onRunLoopEntry};
  // The buttons start at x = 300, clear of the 160 by 160 pixel area that the last test grabs.
  static constexpr WindowLayout window{400, 200, 300, {10, 50, 90}};
  using Model = CoordinationGame;
  static constexpr CoordinationParameters parameters{-0.5, 5.0, CoordinationStart::lowestBit};
  static constexpr std::array<Binding<CoordinationParameters>, 0> parameterList{};
  // The parameter list is empty, so the span is ignored and each run gets the fixed values above.
  static constexpr CoordinationParameters ParametersFrom(std::span<const double>) { return parameters; }
};
constexpr ProgramEntry tiny = MakeProgramEntry<TinyProgram>();

// Calls `step` every few milliseconds while a run goes on, with the number of
// the call, until it returns false.
void WhileRunning(std::function<bool(int)> step) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  // The lambda is not mutable and holds its captures as constants, so the count lives behind a
  // pointer where it can still be incremented.
  auto calls = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, calls, step] {
    // deleteLater only queues the deletion, so the timer is still alive for the stop call after
    // it.
    if (!step((*calls)++)) timer->deleteLater(), timer->stop();
  });
  timer->start();
}

// The script is pause at call 0, sample at call 1, compare and resume at call 4, exit at call 8.
// Any draw made between calls 1 and 4 would show up as a changed counter.
TEST(Form, ButtonClicksDriveARun) {
  TForm1 form(tiny);
  form.show();
  Simulation& simulation = form.GetSimulation();
  std::uint32_t pausedDraws = 0;
  bool sawPause = false;
  WhileRunning([&](int call) {
    EXPECT_TRUE(simulation.InRun());
    if (call == 0) QTest::mouseClick(form.StopContinue, Qt::LeftButton);
    if (call == 1) pausedDraws = simulation.DrawCounter();
    if (call == 4) {
      sawPause = simulation.DrawCounter() == pausedDraws && simulation.Running == 0;
      QTest::mouseClick(form.StopContinue, Qt::LeftButton);
    }
    if (call == 8) QTest::mouseClick(form.Exit, Qt::LeftButton);
    return call < 8;
  });
  QTest::mouseClick(form.Start, Qt::LeftButton);  // returns when the run has ended
  EXPECT_FALSE(simulation.InRun());
  EXPECT_TRUE(sawPause) << "a paused run draws nothing";
  EXPECT_EQ(simulation.ExitRequested, 1);
  EXPECT_GT(simulation.DrawCounter(), pausedDraws) << "StopContinue resumed the sweeps";
  EXPECT_TRUE(form.isVisible()) << "Exit ends the run, not the program";
}

TEST(Form, CloseDuringARunWaitsForTheRunToEnd) {
  TForm1 form(tiny);
  form.show();
  Simulation& simulation = form.GetSimulation();
  bool stayedOpen = false;
  std::uint32_t drawsAtClose = 0;
  bool sweptAfterClose = false;
  WhileRunning([&](int call) {
    if (call == 0) {
      form.close();
      // Read straight after close(): the request is recorded, yet the window and the run are both
      // still there.
      stayedOpen = form.isVisible() && simulation.InRun() && form.CloseRequested();
      drawsAtClose = simulation.DrawCounter();
    }
    if (call == 5) {
      sweptAfterClose = simulation.DrawCounter() > drawsAtClose;
      // The pending close does not stop the run, so Exit is needed for the click on Start to
      // return.
      QTest::mouseClick(form.Exit, Qt::LeftButton);
    }
    return call < 5;
  });
  QTest::mouseClick(form.Start, Qt::LeftButton);
  EXPECT_TRUE(stayedOpen) << "the window stays while its run goes on";
  EXPECT_TRUE(sweptAfterClose) << "the run goes on undisturbed";
  EXPECT_FALSE(form.isVisible()) << "the window closes as soon as the run has ended";
}

TEST(Form, CloseWhileIdleClosesAtOnce) {
  TForm1 form(tiny);
  form.show();
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
}

TEST(Form, TheViewShowsTheSimulationsPixels) {
  TForm1 form(tiny);
  form.show();
  // Before the first Start the view is the form's background.
  const QImage blank = form.grab(QRect(0, 0, 160, 160)).toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = form.palette().color(QPalette::Window).rgb();
  EXPECT_EQ(blank.pixel(0, 0), background);
  EXPECT_EQ(blank.pixel(159, 159), background);
  form.ExitClick();  // the next Start lays out and never sweeps
  form.StartClick();
  const Simulation& simulation = form.GetSimulation();
  const QImage shown = form.grab(QRect(0, 0, 160, 160)).toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      // Rows are 160 pixels long, so x = 3, y = 2 is index 323. ASSERT stops at the first mismatch
      // instead of reporting up to 25,600 of them.
      ASSERT_EQ(shown.pixel(x, y), simulation.ViewPixels()[y * 160 + x]) << x << "," << y;
    }
  }
  EXPECT_EQ(simulation.ViewPixels()[0], simulation.Code(0, 0) ? 0xFFFFFFFFu : 0xFF000000u);
}

}  // namespace
}  // namespace lattice

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
  // value already set in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
