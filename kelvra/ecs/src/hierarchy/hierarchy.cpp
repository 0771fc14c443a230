/*
 * Binds the parent-child components to the generic relationship code. The component hooks and the
 * calls that add or despawn children forward to templates instantiated for ChildOf or Children, so
 * the bookkeeping on both sides lives in those templates. The one check with logic of its own
 * follows an entity's ChildOf to its parent and warns if a given component is not found there.
 */
#include "kelvra_ecs/hierarchy/hierarchy.hpp"

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/entity/entity_ref.hpp"
#include "kelvra_ecs/hierarchy/relationship.hpp"

#include <platform/log/log.hpp>

#include <fmt/format.h>

namespace kelvra_ecs {

void ChildOf::on_insert(DeferredWorld world, HookContext context) { relationship::on_insert<ChildOf>(world, context); }

void ChildOf::on_replace(DeferredWorld world, HookContext context) {
  relationship::on_replace<ChildOf>(world, context);
}

void Children::on_replace(DeferredWorld world, HookContext context) {
  relationship::target_on_replace<Children>(world, context);
}

void Children::on_despawn(DeferredWorld world, HookContext context) {
  relationship::target_on_despawn<Children>(world, context);
}

ComponentCloneBehavior Children::clone_behavior() noexcept {
  return ComponentCloneBehavior{&relationship::clone_relationship_target_component<Children>};
}

// Only logs and changes nothing in the world. The entity itself must exist, or this panics;
// without a ChildOf there is no parent to check. A parent that cannot be found draws the same
// warning as one that lacks the component.
void validate_parent_has_component(DeferredWorld world, HookContext context) {
  const std::optional<EntityRef> entity = world.get_entity(context.entity);
  if (!entity) panic_despawned(context.entity);
  const ChildOf* child_of = entity->get<ChildOf>();
  if (child_of == nullptr) return;
  const Entity parent = child_of->parent();
  const std::optional<EntityRef> found = world.get_entity(parent);
  if (found && found->contains_id(context.component_id)) return;
  // Leaves before the name and the message are built when nobody would see the warning.
  if (!platform::log::enabled(platform::log::Level::Warn, HIERARCHY_LOG_TARGET)) return;
  const std::string_view name = DebugName::type_name().shortname();
  platform::log::warn(HIERARCHY_LOG_TARGET,
                      "warning[K0004]: Entity {} with the {} component has a parent ({}) without {}.\n"
                      "This will cause inconsistent behaviors! See: {}",
                      context.entity, name, parent, name, error_help_address("K0004"));
}

// The span points at the by-value parameter, so it is valid only until this call returns.
EntityWorldMut& EntityWorldMut::add_child(Entity child) { return add_related<ChildOf>(std::span(&child, 1)); }

EntityWorldMut& EntityWorldMut::add_children(std::span<const Entity> children) {
  return add_related<ChildOf>(children);
}

EntityWorldMut& EntityWorldMut::despawn_children() { return despawn_related<Children>(); }

EntityCommands& EntityCommands::despawn_children() { return despawn_related<Children>(); }

}  // namespace kelvra_ecs
