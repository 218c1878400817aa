// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "frame/host.hpp"
#include "programs/program_entry.hpp"
#include "frame/simulation.hpp"

namespace lattice {

class ViewWidget;

// TForm1: the one window of a program, with its view and three buttons.
//
// The form is also the simulation's host: ProcessMessages hands the pending
// window events to Qt (clicks run the handlers there), Sleep blocks the
// thread, and ShowView copies the view image to the screen, at most at the
// display rate while sweeping and at once before a sleep or when a run ends.
//
// A close request during a run is noted and refused; the run goes on with its
// buttons working, and the window closes as soon as the run has ended. The
// window has a fixed size: a resize from outside is undone at once.
class TForm1 : public QWidget, private Host {
 public:
  explicit TForm1(const ProgramEntry& program);
  ~TForm1() override;

  void StartClick();
  void StopContinueClick();
  void ExitClick();

  Simulation& GetSimulation() { return *simulation_; }
  bool CloseRequested() const { return closeRequested_; }

  QPushButton* Start;
  QPushButton* StopContinue;
  QPushButton* Exit;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ProcessMessages() override;
  void Sleep(int milliseconds) override;
  void ShowView(ViewMoment moment) override;
  void Present();

  std::unique_ptr<Simulation> simulation_;
  ViewWidget* view_;
  QElapsedTimer sincePresent_;
  qint64 presentCost_ = 0;  // milliseconds the last refresh took
  bool viewDirty_ = false;
  bool closeRequested_ = false;
};

}  // namespace lattice
