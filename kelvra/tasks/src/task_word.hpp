#pragma once

// The steps on a task's state word that decide who runs a task, who cancels
// it and how a poll or a wake-up moves it on, written once over the word's
// atomic type: the tasks run them on std::atomic, and a test runs the very
// same steps on atomics of its own under its scheduler (see
// scope_protocol.hpp). Each step is one loop of compare-and-swaps; what
// happens around it (running the callable, queueing, waking) is the
// caller's.

#include "kelvra_tasks/task.hpp"

#include <atomic>
#include <cassert>
#include <cstdint>

namespace kelvra_tasks::detail {

// The references a task starts with.
inline constexpr std::uint32_t START_REFS = QUEUE_REF | HANDLE_REF;
inline constexpr std::uint32_t RUNNING_PHASE = static_cast<std::uint32_t>(TaskState::Running);
inline constexpr std::uint32_t RUNNING_TO_DONE =
    static_cast<std::uint32_t>(TaskState::Done) - static_cast<std::uint32_t>(TaskState::Running);
inline constexpr std::uint32_t RUNNING_TO_CANCELLED =
    static_cast<std::uint32_t>(TaskState::Cancelled) - static_cast<std::uint32_t>(TaskState::Running);

// Claims a task taken from a run queue (Queued -> Running); false when it is
// not queued. Guesses the usual word of a queued task rather than load it
// first: the block was written by the spawning thread, and a load would fetch
// its line only for the compare-and-swap to fetch it once more for writing.
template <class Word>
bool claim_queued(Word& word) noexcept {
  std::uint32_t seen = START_REFS;
  while (phase_of(seen) == TaskState::Queued) {
    assert((seen & IDLE) == 0 && "an idle task sits in no run queue");
    if (word.compare_exchange_weak(seen, seen | RUNNING_PHASE, std::memory_order_acquire,
                                   std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Claims a held task (see ScopeCore) for a run: only a queued one that is not
// idle (an idle async task waits for a wake-up, a running one is somebody
// else's). Of the claims reaching one held task from its scope's list and
// from its pool's offers, exactly one succeeds.
template <class Word>
bool claim_to_run(Word& word) noexcept {
  std::uint32_t seen = word.load(std::memory_order_acquire);
  for (;;) {
    if (phase_of(seen) != TaskState::Queued || (seen & IDLE) != 0) return false;
    if (word.compare_exchange_weak(seen, seen | RUNNING_PHASE, std::memory_order_acquire,
                                   std::memory_order_acquire)) {
      return true;
    }
  }
}

// What a cancel's claim found.
enum class CancelClaim {
  // Claimed (Queued -> Running, idleness cleared): the caller drops the work.
  Claimed,
  // An async task being polled, now marked to end when that poll answers
  // pending.
  Requested,
  // Started, finished or cancelled already.
  Refused,
};

// The claim of a cancel; `before` answers the word it claimed (whether the
// task was idle). With `at_next_suspension`, an async task (`async`) being
// polled is marked instead.
template <class Word>
CancelClaim claim_to_cancel(Word& word, bool async, bool at_next_suspension, std::uint32_t& before) noexcept {
  std::uint32_t seen = START_REFS;
  for (;;) {
    const TaskState phase = phase_of(seen);
    if (phase == TaskState::Queued) {
      if (word.compare_exchange_weak(seen, (seen & ~IDLE) | RUNNING_PHASE, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
        before = seen;
        return CancelClaim::Claimed;
      }
    } else if (phase == TaskState::Running && at_next_suspension && async && (seen & CANCEL_REQUESTED) == 0) {
      if (word.compare_exchange_weak(seen, seen | CANCEL_REQUESTED, std::memory_order_acq_rel,
                                     std::memory_order_relaxed)) {
        return CancelClaim::Requested;
      }
    } else {
      return CancelClaim::Refused;
    }
  }
}

// How a poll that answered pending ends.
enum class PendingEnd {
  // Its handle was dropped during the poll: the caller drops the work and
  // ends it as Cancelled (it still holds the queue's reference).
  Cancel,
  // Woken during the poll: queued again, with the queue's reference.
  Requeue,
  // Idle, waiting for a wake-up; it keeps the queue's reference, and other
  // threads may wake, run and free it from here on.
  Idle,
};

template <class Word>
PendingEnd end_pending_poll(Word& word) noexcept {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    if (seen & CANCEL_REQUESTED) return PendingEnd::Cancel;
    next = seen - RUNNING_PHASE;
    next = (seen & WOKEN) ? (next & ~WOKEN) : (next | IDLE);
  } while (!word.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  return (next & IDLE) != 0 ? PendingEnd::Idle : PendingEnd::Requeue;
}

// A wake-up of an async task: an idle one becomes queued again (answers true:
// the caller hands it to its pool, with the reference the idle task held); one
// being polled is marked to be polled once more; nothing for a task already
// queued or finished.
template <class Word>
bool wake_word(Word& word) noexcept {
  std::uint32_t seen = word.load(std::memory_order_acquire);
  for (;;) {
    if (is_finished_word(seen)) return false;
    if (phase_of(seen) == TaskState::Running) {
      if ((seen & WOKEN) != 0 ||
          word.compare_exchange_weak(seen, seen | WOKEN, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return false;
      }
    } else {
      if ((seen & IDLE) == 0) return false;
      if (word.compare_exchange_weak(seen, seen & ~IDLE, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return true;
      }
    }
  }
}

// Ends a claimed task as Done and drops the queue's reference in the same
// step, unless a waiter must be woken first (the reference then keeps the
// block alive until it was); answers the word before the step.
template <class Word>
std::uint32_t complete_word(Word& word) noexcept {
  // The usual word of a running task, guessed for the reason given in
  // `claim_queued`.
  std::uint32_t seen = START_REFS | RUNNING_PHASE;
  for (;;) {
    const bool keep_ref = (seen & JOIN_WAITER) != 0;
    const std::uint32_t next = seen + RUNNING_TO_DONE - (keep_ref ? 0 : QUEUE_REF);
    if (word.compare_exchange_weak(seen, next, std::memory_order_seq_cst, std::memory_order_relaxed)) return seen;
  }
}

// Drops one reference; answers true when it was the last one (the caller
// frees the block).
template <class Word>
bool release_word(Word& word, std::uint32_t ref) noexcept {
  return (word.fetch_sub(ref, std::memory_order_acq_rel) & REF_MASK) == ref;
}

}  // namespace kelvra_tasks::detail
