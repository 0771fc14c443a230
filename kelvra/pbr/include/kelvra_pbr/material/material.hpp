#pragma once

// The material interface, module kelvra_pbr::material.
//
// A material type M is an asset that describes its own bind group; its bind-group data
// (`bind_group_data()`) is M's key, which must be copyable, comparable and hashable. M states the
// rest of what the material system asks of it by optional members, each with a default:
//
//   static ShaderRef vertex_shader();             and fragment_shader, prepass_vertex_shader,
//                                                 prepass_fragment_shader, deferred_vertex_shader,
//                                                 deferred_fragment_shader: the Default marker
//   AlphaMode alpha_mode() const;                 Opaque (or a field `alpha_mode` holding it)
//   OpaqueRendererMethod opaque_render_method() const;   Auto (the application's default; or a
//                                                 field `opaque_render_method` holding it)
//   OpaqueRendererMethod reported_opaque_render_method() const;   for a type whose method is a
//                                                 field but not always its value; asked first
//   float depth_bias() const;                     0 (or a field `depth_bias` holding it)
//   bool reads_view_transmission_texture() const; false
//   static bool needs_depth_prepass();            false; true for a material whose shaders read the
//                                                 view's depth prepass, so that views without one
//                                                 skip its draws
//   static Expected<void, SpecializedMeshPipelineError> specialize(
//       const MaterialPipeline&, RenderPipelineDescriptor&, const MeshVertexBufferLayoutRef&,
//       TypedMaterialPipelineKey<Key>);           success without change
//
// The interface is resolved per type at compile time; M's code is reached at run time only through
// the erased specialize function and its key's table.

#include "kelvra_pbr/material/keys.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/material/properties.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_shader/shader.hpp>

#include <concepts>
#include <utility>

namespace kelvra_pbr::material {

template <class M>
concept Material = std::copyable<M> && requires(const M& material) {
  { material.bind_group_data() } -> MaterialKeyType;
};

template <Material M>
using MaterialKey = decltype(std::declval<const M&>().bind_group_data());

// ---- the operations, with their defaults --------------------------------------------------------

#define KELVRA_PBR_MATERIAL_SHADER(NAME)                         \
  template <Material M>                                          \
  [[nodiscard]] kelvra_shader::ShaderRef NAME() {                \
    if constexpr (requires { M::NAME(); }) {                     \
      return kelvra_shader::ShaderRef(M::NAME());                \
    } else {                                                     \
      return kelvra_shader::ShaderRef();                         \
    }                                                            \
  }
KELVRA_PBR_MATERIAL_SHADER(vertex_shader)
KELVRA_PBR_MATERIAL_SHADER(fragment_shader)
KELVRA_PBR_MATERIAL_SHADER(prepass_vertex_shader)
KELVRA_PBR_MATERIAL_SHADER(prepass_fragment_shader)
KELVRA_PBR_MATERIAL_SHADER(deferred_vertex_shader)
KELVRA_PBR_MATERIAL_SHADER(deferred_fragment_shader)
#undef KELVRA_PBR_MATERIAL_SHADER

template <Material M>
[[nodiscard]] kelvra_render::AlphaMode alpha_mode(const M& material) {
  if constexpr (requires { material.alpha_mode(); }) {
    return material.alpha_mode();
  } else if constexpr (requires { { material.alpha_mode } -> std::convertible_to<kelvra_render::AlphaMode>; }) {
    return material.alpha_mode;
  } else {
    return kelvra_render::AlphaMode(kelvra_render::AlphaMode::Opaque{});
  }
}

template <Material M>
[[nodiscard]] OpaqueRendererMethod opaque_render_method(const M& material) {
  if constexpr (requires {
                  { material.reported_opaque_render_method() } -> std::same_as<OpaqueRendererMethod>;
                }) {
    return material.reported_opaque_render_method();
  } else if constexpr (requires { material.opaque_render_method(); }) {
    return material.opaque_render_method();
  } else if constexpr (requires {
                         { material.opaque_render_method } -> std::convertible_to<OpaqueRendererMethod>;
                       }) {
    return material.opaque_render_method;
  } else {
    return OpaqueRendererMethod::Auto;
  }
}

template <Material M>
[[nodiscard]] float depth_bias(const M& material) {
  if constexpr (requires { material.depth_bias(); }) {
    return material.depth_bias();
  } else if constexpr (requires { { material.depth_bias } -> std::convertible_to<float>; }) {
    return material.depth_bias;
  } else {
    return 0.0F;
  }
}

template <Material M>
[[nodiscard]] bool reads_view_transmission_texture(const M& material) {
  if constexpr (requires { material.reads_view_transmission_texture(); }) {
    return material.reads_view_transmission_texture();
  } else {
    return false;
  }
}

template <class M>
[[nodiscard]] constexpr bool needs_depth_prepass() {
  if constexpr (requires { M::needs_depth_prepass(); }) {
    return M::needs_depth_prepass();
  } else {
    return false;
  }
}

template <Material M>
[[nodiscard]] platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError>
specialize(const MaterialPipeline& pipeline, kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
           const kelvra_mesh::MeshVertexBufferLayoutRef& layout, TypedMaterialPipelineKey<MaterialKey<M>> key) {
  if constexpr (requires { M::specialize(pipeline, descriptor, layout, std::move(key)); }) {
    return M::specialize(pipeline, descriptor, layout, std::move(key));
  } else {
    return {};
  }
}

// The erased specialize function of M: reads M's key back (another type stops the program), builds
// the typed key and returns M's result unchanged. The key is dropped before it returns.
template <Material M>
platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError> erased_specialize(
    const MaterialPipeline& pipeline, kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
    const kelvra_mesh::MeshVertexBufferLayoutRef& layout, ErasedMaterialPipelineKey key) {
  TypedMaterialPipelineKey<MaterialKey<M>> typed{key.mesh_key, key.material_key.to_key<MaterialKey<M>>()};
  { [[maybe_unused]] const ErasedMaterialPipelineKey dropped = std::move(key); }
  return specialize<M>(pipeline, descriptor, layout, std::move(typed));
}

// ---- properties ----------------------------------------------------------------------------------

// The one shader entry of a stage: none for the Default marker, a handle as given, a path loaded
// through the asset server (a strong handle).
[[nodiscard]] std::optional<kelvra_asset::Handle<kelvra_shader::Shader>> material_shader_handle(
    const kelvra_shader::ShaderRef& shader, const kelvra_asset::AssetServer* asset_server);

// M's own shaders, in the order of the six stages, one entry per stage that is not the Default
// marker. Path shaders need the asset server; without one they are left out.
template <Material M>
[[nodiscard]] MaterialShaders material_shaders(const kelvra_asset::AssetServer* asset_server) {
  MaterialShaders shaders;
  const auto push = [&](kelvra_ecs::Interned<kelvra_ecs::ShaderLabel> label, const kelvra_shader::ShaderRef& ref) {
    if (auto handle = material_shader_handle(ref, asset_server)) shaders.push_back({label, std::move(*handle)});
  };
  push(MaterialVertexShader{}.intern(), vertex_shader<M>());
  push(MaterialFragmentShader{}.intern(), fragment_shader<M>());
  push(PrepassVertexShader{}.intern(), prepass_vertex_shader<M>());
  push(PrepassFragmentShader{}.intern(), prepass_fragment_shader<M>());
  push(DeferredVertexShader{}.intern(), deferred_vertex_shader<M>());
  push(DeferredFragmentShader{}.intern(), deferred_fragment_shader<M>());
  return shaders;
}

// What a preparation knows besides the material value: the render device's layout for M, whether
// bindless is really used, the presence of M's prepass and shadow markers, the render world's
// default renderer method and the registered draw functions.
struct MaterialPreparationContext {
  std::optional<kelvra_render::render_resource::BindGroupLayout> material_layout{};
  bool bindless = false;
  bool shadows_enabled = false;
  bool prepass_enabled = false;
  DefaultOpaqueRendererMethod default_opaque_renderer_method{};
  MaterialDrawFunctionIds draw_functions{};
  const kelvra_asset::AssetServer* asset_server = nullptr;
};

// Captures everything the shared systems need of one material value.
template <Material M>
[[nodiscard]] std::shared_ptr<const MaterialProperties> material_properties(const M& material,
                                                                            const MaterialPreparationContext& context) {
  const kelvra_render::AlphaMode alpha = alpha_mode(material);
  const bool reads_transmission = reads_view_transmission_texture(material);
  const MaterialPhaseKind phase = material_phase(alpha, reads_transmission);
  auto properties = std::make_shared<MaterialProperties>(MaterialProperties{
      .alpha_mode = alpha,
      .material_key = ErasedMaterialKey(material.bind_group_data()),
      .mesh_pipeline_key_bits = material_mesh_pipeline_key_bits(reads_transmission),
      .material_layout = context.material_layout,
      .draw_functions = material_draw_functions(phase, context.draw_functions),
      .shaders = material_shaders<M>(context.asset_server),
      .specialize = &erased_specialize<M>,
      .depth_bias = depth_bias(material),
      .reads_view_transmission_texture = reads_transmission,
      .bindless = context.bindless,
      .shadows_enabled = context.shadows_enabled,
      .prepass_enabled = context.prepass_enabled,
      .needs_depth_prepass = needs_depth_prepass<M>(),
      .render_method =
          resolve_opaque_renderer_method(opaque_render_method(material), context.default_opaque_renderer_method),
      .render_phase = phase,
  });
  return properties;
}

}  // namespace kelvra_pbr::material
