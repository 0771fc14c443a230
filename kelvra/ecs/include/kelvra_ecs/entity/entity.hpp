#pragma once

#include "kelvra_ecs/entity/entity_table.hpp"
#include "kelvra_ecs/storage/ids.hpp"

#include <platform/base/hash.hpp>
#include <platform/log/format.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <platform/base/expected.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_ecs {

struct EntityRowTag {};
// The 32-bit row index of an entity, stored in NOT form. Displays as the
// decimal row index.
using EntityRow = NotIndex32<EntityRowTag>;

// Unsigned 32-bit generation of a row; a fresh row starts at 0. Displays as
// the decimal number.
struct EntityGeneration {
  std::uint32_t value = 0;

  static constexpr EntityGeneration first() noexcept { return EntityGeneration{0}; }
  [[nodiscard]] constexpr EntityGeneration after_versions(std::uint32_t n) const noexcept {
    return EntityGeneration{value + n};
  }
  friend constexpr bool operator==(EntityGeneration, EntityGeneration) = default;
};

// The 64-bit handle of one object in a World: the stored (NOT-form) row in the
// low half, the generation in the high half. A low half of 0 never names a
// valid row, so it marks an absent entity wherever one is stored in 64 bits.
struct Entity {
  EntityRow row;
  EntityGeneration generation;

  [[nodiscard]] static constexpr Entity from_row(EntityRow row,
                                                 EntityGeneration generation = EntityGeneration{}) noexcept {
    return Entity{row, generation};
  }
  [[nodiscard]] static constexpr Entity from_index(std::uint32_t index,
                                                   EntityGeneration generation = EntityGeneration{}) noexcept {
    return Entity{EntityRow::from_index(index), generation};
  }

  [[nodiscard]] constexpr std::uint32_t index() const noexcept { return row.index(); }
  [[nodiscard]] constexpr std::uint64_t to_u64() const noexcept {
    return (std::uint64_t{generation.value} << 32) | row.stored;
  }
  // Every value whose low half is not 0.
  [[nodiscard]] static constexpr std::optional<Entity> try_from_u64(std::uint64_t bits) noexcept {
    const auto stored = static_cast<std::uint32_t>(bits);
    if (stored == 0) return std::nullopt;
    return Entity{EntityRow{stored}, EntityGeneration{static_cast<std::uint32_t>(bits >> 32)}};
  }

  friend constexpr bool operator==(Entity a, Entity b) noexcept { return a.to_u64() == b.to_u64(); }
};

// Row index 4,294,967,294, generation 0: the 64-bit value 1.
inline constexpr Entity PLACEHOLDER = Entity{EntityRow{1}, EntityGeneration{0}};

// The entity hash: to_u64 times 0x9E3779B900000001 modulo 2^64. The low half
// is the stored row; the high half mixes the row with the generation.
//
// The tables take a slot's tag from the hash's low seven bits and the start of a lookup from the
// rest, so they are handed the hash turned left by seven: the tag then comes from the mixed top
// bits. Handed the hash as it is, the tag would be the row's low seven bits.
struct EntityHash {
  static constexpr std::uint64_t MULTIPLIER = 0x9E37'79B9'0000'0001ull;

  [[nodiscard]] static constexpr std::uint64_t hash(Entity entity) noexcept { return entity.to_u64() * MULTIPLIER; }
  std::size_t operator()(Entity entity) const noexcept {
    return static_cast<std::size_t>(std::rotl(hash(entity), 7));
  }
};

// The 64 bits of an entity key, for the entity tables (entity_table.hpp).
struct EntityKeyBits {
  [[nodiscard]] static constexpr std::uint64_t bits(Entity entity) noexcept { return entity.to_u64(); }
};

// A map keyed by entities: the entries in insertion order, found through the entity's row.
template <class V>
using EntityHashMap = entity_table::Map<Entity, V, EntityKeyBits>;

// A set of entities, its members in insertion order, found through the entity's row.
class EntityHashSet : public entity_table::Set<Entity, EntityKeyBits> {
 public:
  using entity_table::Set<Entity, EntityKeyBits>::Set;

  // Every member once, in the set's order; the set is left empty.
  std::vector<Entity> drain() {
    std::vector<Entity> members(begin(), end());
    clear();
    return members;
  }
};

// Empties an entity-keyed table for the next frame and keeps room for as many entries as it held:
// a plain clear gives a large table's storage back, so the next frame's inserts would regrow it.
template <class Table>
void clear_keeping_room(Table& table) {
  if constexpr (requires { table.clear_keeping_room(); }) {
    table.clear_keeping_room();
  } else {
    const std::size_t held = table.size();
    table.clear();
    table.reserve(held);
  }
}

// Extra detail on a missing entity; this build tracks no caller locations.
struct EntityDoesNotExistDetails {
  static constexpr std::string_view DISPLAY =
      "does not exist (enable `track_location` feature for more details)";
  friend constexpr bool operator==(EntityDoesNotExistDetails, EntityDoesNotExistDetails) = default;
};

struct EntityDoesNotExistError {
  Entity entity;
  EntityDoesNotExistDetails details;

  // "The entity with ID 3v0 does not exist (enable `track_location` ...)".
  [[nodiscard]] std::string to_string() const;
  // "EntityDoesNotExistError { entity: 3v0, details: EntityDoesNotExistDetails }".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const EntityDoesNotExistError&, const EntityDoesNotExistError&) = default;
};

// Serialized form: the unsigned 64-bit to_u64 value.
inline constexpr std::string_view INVALID_ENTITY_MESSAGE = "Attempting to deserialize an invalid entity.";

[[nodiscard]] constexpr std::uint64_t serialize_entity(Entity entity) noexcept { return entity.to_u64(); }
// Fails with INVALID_ENTITY_MESSAGE when the low half is 0.
[[nodiscard]] platform::base::Expected<Entity, std::string> deserialize_entity(std::uint64_t bits);

}  // namespace kelvra_ecs

// Display and debug form alike: "PLACEHOLDER", else row index, 'v', generation ("5v2").
template <>
struct fmt::formatter<kelvra_ecs::Entity> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(kelvra_ecs::Entity entity, fmt::format_context& ctx) const {
    if (entity == kelvra_ecs::PLACEHOLDER) return fmt::format_to(ctx.out(), "PLACEHOLDER");
    return fmt::format_to(ctx.out(), "{}v{}", entity.index(), entity.generation.value);
  }
};

template <>
struct fmt::formatter<kelvra_ecs::EntityRow> : fmt::formatter<std::uint32_t> {
  auto format(kelvra_ecs::EntityRow row, fmt::format_context& ctx) const {
    return fmt::formatter<std::uint32_t>::format(row.index(), ctx);
  }
};

template <>
struct fmt::formatter<kelvra_ecs::EntityGeneration> : fmt::formatter<std::uint32_t> {
  auto format(kelvra_ecs::EntityGeneration generation, fmt::format_context& ctx) const {
    return fmt::formatter<std::uint32_t>::format(generation.value, ctx);
  }
};

template <>
struct fmt::formatter<kelvra_ecs::EntityDoesNotExistError> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const kelvra_ecs::EntityDoesNotExistError& error, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "The entity with ID {} {}", error.entity, error.details.DISPLAY);
  }
};
