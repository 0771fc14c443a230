#pragma once

// The render-world pieces the prepass and shadow queueing benchmarks draw: one mesh in vertex and
// index slabs, and one opaque forward material.

#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/properties.hpp"

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>

#include "../tests/render/vertex_layout_support.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace kelvra_pbr::queue_bench_support {

// A mesh of positions and normals, in vertex slab 2 and index slab 5.
inline kelvra_asset::AssetId<kelvra_mesh::Mesh> insert_slabbed_mesh(kelvra_ecs::World& world) {
  const kelvra_asset::AssetId<kelvra_mesh::Mesh> mesh_id{kelvra_asset::AssetIndex{0, 1}};
  world.resource_mut<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>().insert(
      mesh_id, kelvra_render::mesh::RenderMesh{
                   .morph_targets = std::nullopt,
                   .indexing = {},
                   .layout = render::vertex_layout_support::layout_of(
                       {kelvra_mesh::Mesh::ATTRIBUTE_POSITION, kelvra_mesh::Mesh::ATTRIBUTE_NORMAL})});
  kelvra_render::mesh::allocator::MeshAllocator allocator;
  allocator.vertex_slab_of_mesh[mesh_id] = kelvra_render::mesh::allocator::SlabId{2};
  allocator.index_slab_of_mesh[mesh_id] = kelvra_render::mesh::allocator::SlabId{5};
  world.insert_resource(std::move(allocator));
  return mesh_id;
}

// An opaque forward material of key `key` with shadows and prepass on, drawn with the prepass draw
// function 4 and `extra`, in bind group 1; answers its id.
template <class Key>
kelvra_asset::UntypedAssetId insert_opaque_material(kelvra_ecs::World& world, Key key,
                                                    kelvra_render::render_resource::BindGroupLayout layout,
                                                    material::MaterialDrawFunctionEntry extra) {
  const kelvra_asset::UntypedAssetId material_id =
      kelvra_asset::AssetId<Key>(kelvra_asset::AssetIndex{0, 1}).untyped();
  material::MaterialProperties properties{
      .alpha_mode = kelvra_render::AlphaMode::Opaque{},
      .material_key = material::ErasedMaterialKey(std::move(key)),
      .mesh_pipeline_key_bits = material::material_mesh_pipeline_key_bits(false),
      .material_layout = std::move(layout),
      .draw_functions = {},
      .shaders = {},
      .shadows_enabled = true,
      .prepass_enabled = true,
      .render_method = material::OpaqueRendererMethod::Forward,
      .render_phase = material::MaterialPhaseKind::Opaque};
  properties.draw_functions.push_back(
      {material::PrepassDrawFunction{}.intern(), kelvra_render::render_phase::DrawFunctionId{4}});
  properties.draw_functions.push_back(extra);
  world.resource_mut<material::PreparedMaterials>().insert(
      material_id, material::PreparedMaterial{
                       {material_bind_groups::MaterialBindGroupIndex{1}, {}},
                       std::make_shared<const material::MaterialProperties>(std::move(properties))});
  return material_id;
}

}  // namespace kelvra_pbr::queue_bench_support
