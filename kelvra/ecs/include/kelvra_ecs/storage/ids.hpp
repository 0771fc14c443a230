#pragma once

#include <platform/log/format.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>

// Dense ids and 32-bit rows shared by the storage layer.
namespace kelvra_ecs {

// Dense id shared by components and resources; indexes the registry's infos.
struct ComponentId {
  std::size_t value = 0;

  [[nodiscard]] constexpr std::size_t index() const noexcept { return value; }
  friend constexpr bool operator==(ComponentId, ComponentId) = default;
  friend constexpr auto operator<=>(ComponentId, ComponentId) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// A 32-bit row or slot index stored as the bitwise NOT of the index, so the
// all-zero pattern means "absent" and the largest index is never used.
template <class Tag>
struct NotIndex32 {
  std::uint32_t stored = 0;

  static constexpr std::uint32_t MAX_INDEX = std::numeric_limits<std::uint32_t>::max() - 1;

  [[nodiscard]] static constexpr NotIndex32 from_index(std::uint32_t index) noexcept {
    return NotIndex32{~index};
  }
  [[nodiscard]] constexpr std::uint32_t index() const noexcept { return ~stored; }
  [[nodiscard]] constexpr bool is_absent() const noexcept { return stored == 0; }
  friend constexpr bool operator==(NotIndex32, NotIndex32) = default;
};

struct TableRowTag {};
struct ArchetypeSlotTag {};

// Row of an entity in its table.
using TableRow = NotIndex32<TableRowTag>;
// Position of an entity in its archetype's entity list.
using ArchetypeSlot = NotIndex32<ArchetypeSlotTag>;

// Dense 32-bit ids handed out in creation order and never reused; 0 is the
// empty table / archetype.
struct TableId {
  std::uint32_t value = 0;
  static constexpr TableId empty() noexcept { return TableId{0}; }
  [[nodiscard]] constexpr std::size_t index() const noexcept { return value; }
  friend constexpr bool operator==(TableId, TableId) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

struct ArchetypeId {
  std::uint32_t value = 0;
  static constexpr ArchetypeId empty() noexcept { return ArchetypeId{0}; }
  [[nodiscard]] constexpr std::size_t index() const noexcept { return value; }
  friend constexpr bool operator==(ArchetypeId, ArchetypeId) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

struct BundleId {
  std::size_t value = 0;
  [[nodiscard]] constexpr std::size_t index() const noexcept { return value; }
  friend constexpr bool operator==(BundleId, BundleId) = default;
};

}  // namespace kelvra_ecs

// Debug form of a component id: "ComponentId(4)".
template <>
struct fmt::formatter<kelvra_ecs::ComponentId> : fmt::formatter<std::string_view> {
  auto format(kelvra_ecs::ComponentId id, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "ComponentId({})", id.value);
  }
};
