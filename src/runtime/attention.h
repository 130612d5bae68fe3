// The attention word: work waiting for the line hook.
//
// The start-up's line hook runs one pass of the event loop on every script
// line, yet almost every line finds nothing to do. So every source of such
// work raises a bit of this one word when it makes work, and the interpreter
// reads the word before each instruction: while it is 0 the line hook is not
// called at all; once it is raised the hook is called at the first line
// boundary from then on, exactly as it would have been called there anyway,
// and the hook takes the bits it serves. The hook's effects stay those of a
// pass on every line, because a pass that finds nothing pending does nothing.
//
// Rules for the sources (any thread, and signal handlers: the word is
// lock-free):
// - Raise after the work is visible (an event is queued, a timer marked, a
//   flag set), so the pass that the bit causes finds it.
// - Work that lasts (events still queued, enabled event-loop hooks, a display
//   adapter that must be polled) is raised again by the pass that leaves it
//   behind, so the hook keeps running on every line while it lasts.
// - The bits only say "run a pass soon"; a pass always looks at every source
//   itself, so a pass that takes a bit never loses work another bit stood for.
//
// Header-only, so the lowest layers (the OS timers) can raise it too.
#pragma once

#include <atomic>
#include <cstdint>

namespace ov {

enum AttentionBits : uint32_t {
  ATTENTION_EVENTS = 1u << 0,     // an event was posted to the event queue
  ATTENTION_TIMERS = 1u << 1,     // an operating-system timer fired
  ATTENTION_ABORT = 1u << 2,      // the abort flag is set (cleared with it)
  ATTENTION_HOOKS = 1u << 3,      // the event-loop hook list changed, or has enabled hooks
  ATTENTION_LINE_HOOK = 1u << 4,  // the line-hook switch changed
  ATTENTION_WAKEUP = 1u << 5,     // another thread woke the event loop
  ATTENTION_WINDOW_EVENTS = 1u << 6,  // the window system's library queued events
  // Set by the virtual machine while some state traces every instruction (a
  // count hook, or a line hook that does not wait for attention); the line
  // hook never takes it.
  ATTENTION_VM_TRACE = 1u << 31,
};
// The bits a pass of the line hook serves and takes: all but the abort bit,
// which lasts as long as the abort flag, and the virtual machine's own.
inline constexpr uint32_t ATTENTION_PASS_WORK = ~static_cast<uint32_t>(ATTENTION_VM_TRACE | ATTENTION_ABORT);

inline std::atomic<uint32_t> AttentionWord{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "raised from signal handlers");

// Raises bits; safe from any thread and from signal handlers.
inline void RaiseAttention(uint32_t bits) { AttentionWord.fetch_or(bits, std::memory_order_release); }

// Clears bits and answers which of them were set. A pass takes its bits
// before it looks at their sources, so work that arrives during the pass
// raises them again.
inline uint32_t TakeAttention(uint32_t bits) {
  return AttentionWord.fetch_and(~bits, std::memory_order_acq_rel) & bits;
}

inline uint32_t AttentionBitsNow() { return AttentionWord.load(std::memory_order_acquire); }

}  // namespace ov
