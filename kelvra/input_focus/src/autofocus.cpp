// The on-add hook of the autofocus marker.

#include "kelvra_input_focus/autofocus.hpp"

#include <kelvra_ecs/world/deferred_world.hpp>

namespace kelvra_input_focus::autofocus {

// The resource is looked up without registering it; a present value is marked changed at the
// world's current tick before it is overwritten, so the write shows even when the focus already
// named this entity.
void on_auto_focus_added(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  InputFocus* focus = world.get_resource_mut<InputFocus>();
  if (focus == nullptr) return;
  focus->entity = context.entity;
}

void AutoFocus::on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  on_auto_focus_added(world, context);
}

}  // namespace kelvra_input_focus::autofocus
