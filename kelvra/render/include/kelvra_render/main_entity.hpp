#pragma once

// The render world's name for the main-world entity a render entity stands for: the key of phase
// bins, caches and per-entity tables. Kept apart from the pairing machinery (sync_world.hpp) so
// headers that only key tables by it stay light.

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/log/format.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvra_render::sync_world {

// Render world: the main-world entity this twin mirrors. Compares and hashes as that entity, so
// render-world tables keep per-entity data keyed by it across replaced twins.
struct MainEntity {
  kelvra_ecs::Entity entity;

  [[nodiscard]] constexpr kelvra_ecs::Entity id() const noexcept { return entity; }

  friend constexpr bool operator==(MainEntity, MainEntity) noexcept = default;
};

// The entity hash of the entity a `MainEntity` holds.
struct MainEntityHash {
  std::size_t operator()(MainEntity main) const noexcept { return kelvra_ecs::EntityHash{}(main.entity); }
};

// The bits of the entity a `MainEntity` holds, for the entity tables.
struct MainEntityKeyBits {
  [[nodiscard]] static constexpr std::uint64_t bits(MainEntity main) noexcept { return main.entity.to_u64(); }
};

// Tables keyed by main-world entities, as the entity tables are (kelvra_ecs/entity/entity_table.hpp).
template <class V>
using MainEntityHashMap = kelvra_ecs::entity_table::Map<MainEntity, V, MainEntityKeyBits>;
using MainEntityHashSet = kelvra_ecs::entity_table::Set<MainEntity, MainEntityKeyBits>;

}  // namespace kelvra_render::sync_world

namespace kelvra_render {
using sync_world::MainEntity;
}  // namespace kelvra_render

template <>
struct std::hash<kelvra_render::sync_world::MainEntity> : kelvra_render::sync_world::MainEntityHash {};

// "MainEntity(5v1)".
template <>
struct fmt::formatter<kelvra_render::sync_world::MainEntity> : fmt::formatter<std::string_view> {
  auto format(kelvra_render::sync_world::MainEntity main, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "MainEntity({})", main.entity);
  }
};
