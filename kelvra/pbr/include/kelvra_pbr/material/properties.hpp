#pragma once

// The erased, shared records through which every material type is treated alike once prepared,
// module kelvra_pbr::material.
//
// - `MaterialPhaseKind`: the main pass a prepared material is drawn in.
// - `MaterialProperties`: what the shared render systems need of one prepared material asset,
//   captured once and never changed; shared by reference count.
// - `PreparedMaterial`: a material asset's render-world form, its binding and its properties.
// - `MaterialPipeline`: render-world resource, a copy of the mesh pipeline that every material
//   specializer carries.
//
// The rules that fill the properties (phase, renderer method, mesh key bits, draw functions) are
// plain functions here, so that every material type's preparation applies the same ones.

#include "kelvra_pbr/material/keys.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/material_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/label/intern.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/small_vector.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kelvra_mesh {
class MeshVertexBufferLayoutRef;
}  // namespace kelvra_mesh

namespace kelvra_render::render_resource {
struct RenderPipelineDescriptor;
}  // namespace kelvra_render::render_resource

namespace kelvra_pbr::material {

using kelvra_render::render_phase::DrawFunctionId;

// The main pass of a prepared material; the phase items are Opaque3d, AlphaMask3d, Transmissive3d
// and Transparent3d.
enum class MaterialPhaseKind : std::uint8_t {
  Opaque = 0,
  AlphaMask = 1,
  Transmissive = 2,
  Transparent = 3,
};

// The first rule that holds: blending modes are transparent, then a reader of the view
// transmission texture is transmissive, then a cut-off is alpha-masked; the rest is opaque
// (alpha to coverage included).
[[nodiscard]] MaterialPhaseKind material_phase(const kelvra_render::AlphaMode& alpha_mode,
                                               bool reads_view_transmission_texture) noexcept;

// The mesh key bits a material adds: the view-transmission bit exactly when it reads that texture.
[[nodiscard]] constexpr kelvra_pbr::render::mesh::MeshPipelineKey material_mesh_pipeline_key_bits(
    bool reads_view_transmission_texture) noexcept {
  using Key = kelvra_pbr::render::mesh::MeshPipelineKey;
  return Key(reads_view_transmission_texture ? Key::READS_VIEW_TRANSMISSION_TEXTURE : Key::NONE);
}

// The draw-function ids a preparation found registered: the material draw command in each main
// phase's `DrawFunctions` (indexed by `MaterialPhaseKind`), the prepass draw command in the opaque
// and alpha-mask prepass and deferred phases, and in the shadow phase. An empty id means that
// phase's `DrawFunctions` does not hold the command.
struct MaterialDrawFunctionIds {
  std::optional<DrawFunctionId> material[4]{};
  std::optional<DrawFunctionId> opaque_prepass{};
  std::optional<DrawFunctionId> alpha_mask_prepass{};
  std::optional<DrawFunctionId> opaque_deferred{};
  std::optional<DrawFunctionId> alpha_mask_deferred{};
  std::optional<DrawFunctionId> shadow{};
};

struct MaterialDrawFunctionEntry {
  kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> label;
  DrawFunctionId id;
};
struct MaterialShaderEntry {
  kelvra_ecs::Interned<kelvra_ecs::ShaderLabel> label;
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
};

using MaterialDrawFunctions = platform::base::SmallVector<MaterialDrawFunctionEntry, 4>;
using MaterialShaders = platform::base::SmallVector<MaterialShaderEntry, 3>;

// The entries in their fixed order: the material draw command of the phase (always, when
// registered), then prepass and deferred only for opaque and alpha-mask phases, then shadows.
[[nodiscard]] MaterialDrawFunctions material_draw_functions(MaterialPhaseKind phase,
                                                            const MaterialDrawFunctionIds& ids);

struct MaterialPipeline;

// The erased form of a material type's `specialize`; it owns the key and drops it before it returns.
using ErasedMaterialSpecializeFn = platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError> (*)(
    const MaterialPipeline& pipeline, kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
    const kelvra_mesh::MeshVertexBufferLayoutRef& layout, ErasedMaterialPipelineKey key);

// GCC 12 at -O3 reads the implicit moves of the draw-function list, a small vector held inline,
// as reads of its unset heap fields (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct MaterialProperties {
  kelvra_render::AlphaMode alpha_mode;
  ErasedMaterialKey material_key;
  kelvra_pbr::render::mesh::MeshPipelineKey mesh_pipeline_key_bits;
  std::optional<kelvra_render::render_resource::BindGroupLayout> material_layout;
  MaterialDrawFunctions draw_functions;
  MaterialShaders shaders;
  ErasedMaterialSpecializeFn specialize = nullptr;
  float depth_bias = 0.0F;
  bool reads_view_transmission_texture = false;
  bool bindless = false;
  bool shadows_enabled = false;
  bool prepass_enabled = false;
  // The material's shaders read the view's depth prepass; a view without one skips its draws.
  bool needs_depth_prepass = false;
  OpaqueRendererMethod render_method;
  MaterialPhaseKind render_phase = MaterialPhaseKind::Opaque;

  // The id of the first entry whose label is L's interned label; none without one.
  template <class L>
  [[nodiscard]] std::optional<DrawFunctionId> get_draw_function(const L& label = L{}) const {
    return get_draw_function(label.intern());
  }
  [[nodiscard]] std::optional<DrawFunctionId> get_draw_function(
      kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> label) const noexcept;

  // A copy of the handle of the first entry with this label; none without one.
  [[nodiscard]] std::optional<kelvra_asset::Handle<kelvra_shader::Shader>> get_shader(
      kelvra_ecs::Interned<kelvra_ecs::ShaderLabel> label) const;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A material asset's render-world form.
struct PreparedMaterial {
  material_bind_groups::MaterialBindingId binding;
  std::shared_ptr<const MaterialProperties> properties;
};

// Render-world resource shared by every material type: the mesh pipeline it specializes on top of.
struct MaterialPipeline {
  kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline;
};

// Render start-up: queues the insertion of `MaterialPipeline` holding a copy of the mesh pipeline.
void init_material_pipeline(kelvra_ecs::Commands commands,
                            kelvra_ecs::Res<kelvra_pbr::render::mesh::MeshPipeline> mesh_pipeline);

}  // namespace kelvra_pbr::material
