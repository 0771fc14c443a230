#pragma once

// Clones a component value through the clone behaviour its registration stores, the way an entity
// cloner would, and hands back what was written for the target.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <optional>
#include <utility>

namespace kelvra_light::testing {

class IdentityMapper final : public kelvra_ecs::EntityMapper {
 public:
  kelvra_ecs::Entity get_mapped(kelvra_ecs::Entity source) override { return source; }
  void set_mapped(kelvra_ecs::Entity, kelvra_ecs::Entity) override {}
};

// Nothing when the registration stores no clone behaviour of its own.
template <class C>
std::optional<C> clone_through_registration(kelvra_ecs::World& world, const C& value) {
  using kelvra_ecs::ComponentId;
  using kelvra_ecs::Entity;
  IdentityMapper mapper;
  const ComponentId id = world.register_component<C>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  if (!info.clone_behavior().is_custom()) return std::nullopt;
  kelvra_ecs::PendingComponents pending;
  kelvra_ecs::EntityCloneState state;
  kelvra_ecs::ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending,
                                    world.entities(), mapper, state);
  info.clone_behavior().custom(&value, ctx);
  std::optional<C> out;
  pending.drain([&](ComponentId, void* written) {
    auto* typed = static_cast<C*>(written);
    out.emplace(std::move(*typed));
    typed->~C();
  });
  return out;
}

}  // namespace kelvra_light::testing
