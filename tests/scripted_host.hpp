// SPDX-License-Identifier: MIT
#pragma once

// ScriptedHost: a host for run-control tests. Clicks come from a script, each
// at the top of a chosen pass (or queued behind the one before) (counted by PassCounter, so after a restart the
// count begins again at 1); sleeps advance a virtual clock instead of
// blocking. It records what the run loop did, in counters and in a log of
// bounded length, and allocates nothing while a run goes on once Reserve has
// been called.

#include <cstdint>
#include <vector>

#include "frame/host.hpp"
#include "frame/simulation.hpp"

namespace lattice::testing {

enum class Click { start, stopContinue, exit };

struct ScriptedClick {
  std::int32_t pass;  // fires at the top of the first pass with this PassCounter
  Click click;
  bool withPrevious = false;  // queued behind the click before, handled in the same call
};

struct HostEvent {
  enum Kind { messages, sleep, show } kind;
  int value;  // milliseconds for sleep, the ViewMoment for show
  std::int64_t passCounter;
  std::uint32_t draws;
};

class ScriptedHost final : public Host {
 public:
  void Attach(Simulation& simulation) { simulation_ = &simulation; }
  void Script(std::vector<ScriptedClick> clicks) {
    script_ = std::move(clicks);
    next_ = 0;
  }
  static constexpr std::size_t logLimit = 4096;
  void Reserve() { log_.reserve(logLimit); }

  void ProcessMessages() override {
    ++messageCalls;
    ++depth_;
    if (depth_ > maxDepth) maxDepth = depth_;
    Record(HostEvent::messages, 0);
    if (next_ < script_.size() && script_[next_].pass == simulation_->PassCounter) {
      do {
        switch (script_[next_++].click) {
          case Click::start: simulation_->StartClick(); break;
          case Click::stopContinue: simulation_->StopContinueClick(); break;
          case Click::exit: simulation_->ExitClick(); break;
        }
      } while (next_ < script_.size() && script_[next_].withPrevious);
    }
    --depth_;
  }
  void Sleep(int milliseconds) override {
    clock += milliseconds;
    ++sleeps;
    Record(HostEvent::sleep, milliseconds);
  }
  void ShowView(ViewMoment moment) override {
    if (moment == ViewMoment::swept) ++sweeps;
    if (moment == ViewMoment::laidOut) ++layouts;
    Record(HostEvent::show, static_cast<int>(moment));
  }

  const std::vector<HostEvent>& Log() const { return log_; }
  bool ScriptDone() const { return next_ == script_.size(); }

  std::int64_t clock = 0;  // virtual milliseconds slept
  std::int64_t sleeps = 0;
  std::int64_t sweeps = 0;
  std::int64_t layouts = 0;
  std::int64_t messageCalls = 0;
  int maxDepth = 0;

 private:
  void Record(HostEvent::Kind kind, int value) {
    if (log_.size() < logLimit) {
      log_.push_back({kind, value, simulation_->PassCounter, simulation_->DrawCounter()});
    }
  }

  Simulation* simulation_ = nullptr;
  std::vector<ScriptedClick> script_;
  std::size_t next_ = 0;
  std::vector<HostEvent> log_;
  int depth_ = 0;
};

}  // namespace lattice::testing
