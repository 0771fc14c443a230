/*
 * Hands out entity handles that record commands for later instead of changing the world at once,
 * and picks the handler that command errors go to.
 */
#include "kelvra_ecs/world/commands.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_ecs {

namespace command_detail {

ErrorHandler resolve_default_error_handler(const World& world) noexcept {
  // A handler set as a resource in this world wins over the global default.
  const DefaultErrorHandler* resource = world.get_resource<DefaultErrorHandler>();
  return resource != nullptr ? resource->handler : default_error_handler();
}

void report_command_error(KelvraError error, ErrorHandler handler) {
  handler(std::move(error), ErrorOrigin::Command{DebugName::type_name()});
}

}  // namespace command_detail

EntityCommands Commands::spawn_empty() {
  const Entity entity = entities_->reserve_entity();
  EntityCommands spawned(entity, *this);
  // The id is known now, but the spawn tick is read when the command runs, so it is the tick of
  // the apply and not of this call.
  spawned.queue([](EntityWorldMut& handle) {
    World& world = handle.world();
    world.entities().set_spawned_or_despawned(handle.id().row, world.change_tick());
  });
  return spawned;
}

EntityCommands Commands::entity(Entity entity) {
  if (!entities_->contains(entity)) panic_despawned(entity);
  return EntityCommands(entity, *this);
}

platform::base::Expected<EntityCommands, EntityDoesNotExistError> Commands::get_entity(Entity entity) {
  if (!entities_->contains(entity)) return platform::base::Unexpected(EntityDoesNotExistError{entity, {}});
  return EntityCommands(entity, *this);
}

}  // namespace kelvra_ecs
