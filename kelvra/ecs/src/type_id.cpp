/*
 * Hands out process-wide type indices and hashes the id types by their value.
 */
#include "kelvra_ecs/type_id.hpp"

#include "kelvra_ecs/storage/ids.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_ecs {

namespace type_id_detail {
std::size_t next_type_index() noexcept {
  // One counter serves all callers, starting at 0. Relaxed order is enough, since only the
  // uniqueness of each number matters.
  static std::atomic<std::size_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace type_id_detail

std::uint64_t ComponentId::fixed_hash() const noexcept { return platform::base::hash_u64(value); }
std::uint64_t TableId::fixed_hash() const noexcept { return platform::base::hash_u64(value); }
std::uint64_t ArchetypeId::fixed_hash() const noexcept { return platform::base::hash_u64(value); }

}  // namespace kelvra_ecs
