#include "platform/gltf/budget.hpp"

#include <limits>

namespace platform::gltf {

bool ByteBudget::charge(std::uint64_t count, std::uint64_t size) noexcept {
  if (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size) return false;
  const std::uint64_t bytes = count * size;
  std::uint64_t current = remaining_.load(std::memory_order_relaxed);
  do {
    if (bytes > current) return false;
  } while (!remaining_.compare_exchange_weak(current, current - bytes, std::memory_order_relaxed,
                                             std::memory_order_relaxed));
  return true;
}

}  // namespace platform::gltf
