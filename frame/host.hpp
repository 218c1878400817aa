// SPDX-License-Identifier: MIT
#pragma once

namespace lattice {

// Why the run loop asks for the view to be shown.
enum class ViewMoment {
  laidOut,   // a Start has laid out and painted a fresh lattice
  swept,     // one sweep has ended; showing it may wait for the display rate
  pausing,   // a pause sleep follows
  runEnded,  // the run is over; this picture stays
};

// Host: the outside world as the run loop sees it.
//
// The run loop calls ProcessMessages once at the top of every pass (the only
// place where clicks reach the simulation), Sleep for the settle and pause
// sleeps, and ShowView whenever the view image has reached a moment worth
// showing. Everything but `swept` must be on screen before the call returns,
// so a picture that stands still (a sleep, a finished run) is exactly the
// lattice. The window, the headless runner and the tests each implement it.
class Host {
 public:
  virtual ~Host() = default;
  virtual void ProcessMessages() = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual void ShowView(ViewMoment moment) = 0;
};

// The host of a simulation driven by LayOut and Sweeps alone (the Python
// module, the lab's engine, benchmarks, tests): no clicks, no sleeps,
// nothing to show.
class SilentHost final : public Host {
 public:
  void ProcessMessages() override {}
  void Sleep(int) override {}
  void ShowView(ViewMoment) override {}
};

}  // namespace lattice
