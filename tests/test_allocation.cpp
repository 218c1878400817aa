// SPDX-License-Identifier: MIT
// A whole run, with sweeps, a pause, a restart and Exit, allocates nothing.
// This binary replaces the global operator new to count every allocation.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "frame/simulation.hpp"
#include "programs/catalog.hpp"
#include "scripted_host.hpp"

namespace {
std::atomic<long> allocations{0};
}

// The replacements pair malloc with free, as they must. GCC does not look
// through the replaced operator new, so wherever it inlines one of these
// deletes after a new it warns of free on memory from operator new: meant
// here, and silenced for these definitions only.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace lattice {
namespace {

using testing::Click;

template <class P>
void ExpectARunAllocatesNothing() {
  testing::ScriptedHost host;
  host.Reserve();
  auto simulation = std::make_unique<ProgramSimulation<P>>(host);
  host.Attach(*simulation);
  host.Script({{3, Click::stopContinue}, {4, Click::stopContinue}, {5, Click::start},
               {3, Click::exit}});
  const long before = allocations.load();
  simulation->StartClick();
  const long during = allocations.load() - before;
  EXPECT_TRUE(host.ScriptDone());
  EXPECT_EQ(host.sweeps, 3 + 2);  // passes 1, 2 and 4; then passes 1 and 2 of the new run
  EXPECT_EQ(during, 0) << P::name;
}

TEST(Allocation, ARunAllocatesNothing) {
  // The counter works: a plain allocation is seen.
  const long before = allocations.load();
  int* volatile probe = new int(1);
  delete probe;
  ASSERT_EQ(allocations.load() - before, 1);

  // Every program of the catalog: the three-, four- and varying-draw sweeps.
  programs::ForEachProgram([]<class P>() { ExpectARunAllocatesNothing<P>(); });
}

}  // namespace
}  // namespace lattice
