/*
 * Replaces the global new and delete operators so that a test can make one chosen allocation fail
 * and count the blocks still held. The operators go through Allocate and Release, which keep the
 * live count, while FailThisOne runs a countdown armed by FailAllocationAfter. The state is
 * atomic, so allocations from several threads share one countdown.
 */
#include "support/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace ov::test {

namespace {

// Allocations still to pass before the failing one; negative means off.
std::atomic<int64_t> g_countdown{-1};
std::atomic<bool> g_failed{false};
std::atomic<int64_t> g_live{0};

// True when this allocation is the one to fail.
bool FailThisOne() {
  int64_t left = g_countdown.load(std::memory_order_relaxed);
  while (left >= 0) {
    // A lost exchange reloads left and tries again, so no two threads take the same step. Armed
    // with 2, two allocations pass, the third fails and the countdown rests at -1, so later ones
    // succeed.
    if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left != 0) return false;
      g_failed.store(true, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (FailThisOne()) throw std::bad_alloc();
  // malloc may answer null for zero bytes, while new must return a valid pointer, hence at least
  // one byte.
  if (void* block = std::malloc(size != 0 ? size : 1)) {
    g_live.fetch_add(1, std::memory_order_relaxed);
    return block;
  }
  throw std::bad_alloc();
}

void Release(void* block) {
  // Deleting null is allowed and must not lower the count.
  if (block == nullptr) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void FailAllocationAfter(int64_t n) {
  // Cleared before arming, so a failure under the new countdown is not wiped out.
  g_failed.store(false, std::memory_order_relaxed);
  g_countdown.store(n, std::memory_order_relaxed);
}

void StopFailingAllocations() { g_countdown.store(-1, std::memory_order_relaxed); }

bool AllocationFailed() { return g_failed.load(std::memory_order_relaxed); }

int64_t LiveAllocations() { return g_live.load(std::memory_order_relaxed); }

}  // namespace ov::test

// Every form of the plain operators, so that what one allocates another
// releases, the sanitizers' own included.
void* operator new(std::size_t size) { return ov::test::Allocate(size); }
void* operator new[](std::size_t size) { return ov::test::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The nothrow form reports the same planned failure as null.
  try {
    return ov::test::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ov::test::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { ov::test::Release(block); }
void operator delete[](void* block) noexcept { ov::test::Release(block); }
void operator delete(void* block, std::size_t) noexcept { ov::test::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { ov::test::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ov::test::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ov::test::Release(block); }
