/*
 * Lets render-world systems read the main world through the `MainWorld` resource stored in the
 * render world. `register_main_world` yields the component id that the claim and both lookups
 * take, so it comes first.
 */
#include "kelvra_render/extract_param.hpp"

namespace kelvra_render::extract_param_detail {

using kelvra_ecs::ComponentId;
using kelvra_ecs::DebugName;
using kelvra_ecs::SystemParamValidationError;
using kelvra_ecs::UnsafeWorldCell;
using kelvra_ecs::World;

// `MainWorld` must already be in the render world when this is called.
World& main_world_for_init(World& render_world) { return render_world.resource_mut<MainWorld>().get(); }

ComponentId register_main_world(World& render_world) { return render_world.register_resource<MainWorld>(); }

// Appends one entry per call without looking for duplicates; the list is created on first use.
void record_main_world_reads(World& render_world, const kelvra_ecs::SystemMetadata& meta,
                             const kelvra_ecs::FilteredAccessSet& main_world_access) {
  render_world.get_resource_or_init<MainWorldReads>().entries.push_back(
      MainWorldReads::Entry{meta.system_type, main_world_access});
}

void claim_main_world_read(ComponentId id, const kelvra_ecs::SystemMetadata& meta,
                           kelvra_ecs::FilteredAccessSet& access) {
  kelvra_ecs::system_param_detail::claim_resource_read(id, DebugName::type_name(), meta, access);
}

platform::base::Expected<UnsafeWorldCell, SystemParamValidationError> find_main_world(
    ComponentId id, UnsafeWorldCell render_world) {
  // A missing resource becomes a validation error here, whereas `fetch_main_world` leaves that
  // case to `fetch_resource`.
  const std::optional<kelvra_ecs::ValueWithTicks> found = render_world.get_resource_by_id(id);
  if (!found) {
    return platform::base::Unexpected(
        SystemParamValidationError::invalid(DebugName::type_name(), "`MainWorld` resource does not exist"));
  }
  // The stored value is untyped, so this cast is right only if `id` is the one from
  // `register_main_world`.
  return UnsafeWorldCell(static_cast<const MainWorld*>(found->value)->get());
}

UnsafeWorldCell fetch_main_world(ComponentId id, UnsafeWorldCell render_world,
                                 const kelvra_ecs::SystemMetadata& meta) {
  const kelvra_ecs::ValueWithTicks found =
      kelvra_ecs::system_param_detail::fetch_resource(id, render_world, meta, DebugName::type_name());
  return UnsafeWorldCell(static_cast<const MainWorld*>(found.value)->get());
}

}  // namespace kelvra_render::extract_param_detail
