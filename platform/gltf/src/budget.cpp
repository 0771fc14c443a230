/*
 * Keeps a count of bytes that may still be taken, which several threads can charge at once without
 * a lock. A charge either takes its whole amount or nothing, and the first refusal is recorded for
 * a later error message.
 */
#include "platform/gltf/budget.hpp"

#include <limits>

namespace platform::gltf {

bool ByteBudget::charge(std::uint64_t count, std::uint64_t size) noexcept {
  const bool overflows = size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size;
  const std::uint64_t bytes = overflows ? std::numeric_limits<std::uint64_t>::max() : count * size;
  std::uint64_t current = remaining_.load(std::memory_order_relaxed);
  // A failed exchange puts the new remainder into `current`, so the amount is tested again before
  // each attempt.
  do {
    if (overflows || bytes > current) {
      if (!refused_.exchange(true, std::memory_order_relaxed)) {
        refused_bytes_.store(bytes, std::memory_order_relaxed);
        refused_remaining_.store(current, std::memory_order_relaxed);
      }
      return false;
    }
  } while (!remaining_.compare_exchange_weak(current, current - bytes, std::memory_order_relaxed,
                                             std::memory_order_relaxed));
  return true;
}

std::optional<ByteBudget::Charge> ByteBudget::hold(std::uint64_t count, std::uint64_t size) noexcept {
  if (!charge(count, size)) return std::nullopt;
  // The product cannot overflow here, since `charge` refuses a product that would.
  return Charge(*this, count * size);
}

void ByteBudget::give_back(std::uint64_t bytes) noexcept {
  remaining_.fetch_add(bytes, std::memory_order_relaxed);
}

std::optional<ByteBudget::Refusal> ByteBudget::refusal() const noexcept {
  if (!refused_.load(std::memory_order_relaxed)) return std::nullopt;
  return Refusal{refused_bytes_.load(std::memory_order_relaxed),
                 refused_remaining_.load(std::memory_order_relaxed)};
}

}  // namespace platform::gltf
