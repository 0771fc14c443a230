// The material bind-group command and the registration of the material draw command.

#include "kelvra_pbr/material/draw.hpp"

#include "kelvra_pbr/material/prepare.hpp"
#include "kelvra_pbr/prepass/draw.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>

namespace kelvra_pbr::material {

namespace {

// The pointer argument only lets the compiler deduce `Cs` from a tuple type; it is null and never
// read.
template <class P, class... Cs>
void add_material_command_tuple(kelvra_ecs::World& world, std::tuple<Cs...>*) {
  (void)kelvra_render::render_phase::add_render_command<P, Cs...>(world);
}

}  // namespace

// Follows a chain from entity to instance, allocator, prepared material, slab and bind group. A
// gap at any link skips the draw before the pass is touched, so no stale group is set.
kelvra_render::render_phase::RenderCommandResult set_material_bind_group(
    std::size_t index, const PreparedMaterials& materials, const RenderMaterialInstances& instances,
    const material_bind_groups::MaterialBindGroupAllocators& allocators, kelvra_render::MainEntity entity,
    kelvra_render::render_phase::TrackedRenderPass& pass) {
  using kelvra_render::render_phase::RenderCommandResult;
  const RenderMaterialInstance* instance = instances.get(entity);
  if (instance == nullptr) return RenderCommandResult::skip();
  // Allocators are looked up by the material's asset type, so the type id inside the untyped id
  // picks the right one.
  const material_bind_groups::MaterialBindGroupAllocator* allocator =
      allocators.get_for_asset(instance->material_id.type_id());
  if (allocator == nullptr) return RenderCommandResult::skip();
  const PreparedMaterial* material = materials.get(instance->material_id);
  if (material == nullptr) return RenderCommandResult::skip();
  const std::optional<material_bind_groups::MaterialSlab> slab = allocator->get(material->binding.group);
  // A slab can exist without a bind group, so both are checked before the dereference.
  if (!slab || slab->bind_group() == nullptr) return RenderCommandResult::skip();
  pass.set_bind_group(index, *slab->bind_group(), {});
  return RenderCommandResult::success();
}

void add_material_draw_commands(kelvra_ecs::World& render_world) {
  namespace core_3d = kelvra_core_pipeline::core_3d;
  // A typed null, passed on only for the list of commands in its type.
  constexpr DrawMeshWithMaterial* COMMAND = nullptr;
  add_material_command_tuple<core_3d::Transmissive3d>(render_world, COMMAND);
  add_material_command_tuple<core_3d::Transparent3d>(render_world, COMMAND);
  add_material_command_tuple<core_3d::Opaque3d>(render_world, COMMAND);
  add_material_command_tuple<core_3d::AlphaMask3d>(render_world, COMMAND);
  render_world.insert_resource(
      MaterialDrawCommandTypes::of<DrawMeshWithMaterialFunction, prepass::PrepassDrawCommandsFunction>());
}

void add_shadow_draw_commands(kelvra_ecs::World& render_world) {
  using kelvra_pbr::render::light::Shadow;
  // Comes before the registration below, which adds its command to this resource.
  render_world.init_resource<kelvra_render::render_phase::DrawFunctions<Shadow>>();
  // Shadows are drawn with the prepass commands, not with `DrawMeshWithMaterial`.
  constexpr prepass::PrepassDrawCommands* COMMAND = nullptr;
  add_material_command_tuple<Shadow>(render_world, COMMAND);
}

}  // namespace kelvra_pbr::material
