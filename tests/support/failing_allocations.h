// Test tool: allocations of the C++ library (operator new) that fail on
// purpose, for tests of what code does when memory runs out. A binary that
// links orvella_failing_allocations has its global operator new replaced;
// it fails only while a test asks it to.
#pragma once

#include <cstdint>
#include <filesystem>

namespace ov::test {

// The n-th allocation from now (0: the next one) throws std::bad_alloc, as
// one that memory cannot satisfy; those after it succeed again.
void FailAllocationAfter(int64_t n);
// No allocation fails any more.
void StopFailingAllocations();
// Whether the failure asked for has happened since FailAllocationAfter.
bool AllocationFailed();
// Blocks of operator new not yet released: what a run leaves behind shows
// as a difference (other threads' allocations count too).
int64_t LiveAllocations();
// The process's open file descriptors: a file a run leaves open shows too.
inline int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Runs `run` once for every allocation it makes, that allocation failing:
// the n-th run fails the n-th allocation, until a run makes fewer. `check`
// follows every run whose allocation failed, and sees what it left. The
// number of failing runs is returned (0: `run` allocated nothing).
template <class Prepare, class Run, class Check>
int64_t ForEachFailingAllocation(Prepare prepare, Run run, Check check);
template <class Run, class Check>
int64_t ForEachFailingAllocation(Run run, Check check) {
  return ForEachFailingAllocation([] {}, run, check);
}
// The same, with `prepare` run before each run, its allocations not failing
// and not counted.
template <class Prepare, class Run, class Check>
int64_t ForEachFailingAllocation(Prepare prepare, Run run, Check check) {
  for (int64_t n = 0;; ++n) {
    prepare();
    FailAllocationAfter(n);
    run();
    const bool failed = AllocationFailed();
    StopFailingAllocations();
    if (!failed) return n;
    check();
  }
}

}  // namespace ov::test
