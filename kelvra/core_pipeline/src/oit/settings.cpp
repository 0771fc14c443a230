// The add hook of the OIT camera settings.

#include "kelvra_core_pipeline/oit/settings.hpp"

#include <kelvra_ecs/world/deferred_world.hpp>
#include <platform/log/log.hpp>

namespace kelvra_core_pipeline::oit {

// Only warns: the settings are read through a const pointer, so a large count is neither clamped
// nor rejected here.
void OrderIndependentTransparencySettings::on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  const auto* settings = world.get<OrderIndependentTransparencySettings>(context.entity);
  // A count equal to the limit passes silently. The null test must stay first, since the second
  // operand reads through the pointer.
  if (settings == nullptr || settings->layer_count <= OIT_LAYER_COUNT_WARNING_LIMIT) return;
  platform::log::warn("kelvra_core_pipeline::oit",
                      "OrderIndependentTransparencySettings layer_count set to {} might be too high.",
                      settings->layer_count);
}

}  // namespace kelvra_core_pipeline::oit
