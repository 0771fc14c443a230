// The rules that fill a prepared material's properties, and the look-ups the render systems use.

#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/properties.hpp"

#include <string>
#include <variant>

namespace kelvra_pbr::material {

namespace erased_key_detail {
// `operation` is spliced into the middle of the sentence, so it should read as a phrase before
// "with a key of another type".
void wrong_key_type(const char* operation) {
  platform::base::panic(std::string("erased material key: ") + operation + " with a key of another type");
}
}  // namespace erased_key_detail

// The order of the tests decides mixed cases. A blended material that also reads the transmission
// texture is Transparent, and a masked one that reads it is Transmissive. Modes not tested here,
// such as alpha to coverage, end as Opaque.
MaterialPhaseKind material_phase(const kelvra_render::AlphaMode& alpha_mode,
                                 bool reads_view_transmission_texture) noexcept {
  using kelvra_render::AlphaMode;
  if (std::holds_alternative<AlphaMode::Blend>(alpha_mode) ||
      std::holds_alternative<AlphaMode::Premultiplied>(alpha_mode) ||
      std::holds_alternative<AlphaMode::Add>(alpha_mode) || std::holds_alternative<AlphaMode::Multiply>(alpha_mode)) {
    return MaterialPhaseKind::Transparent;
  }
  if (reads_view_transmission_texture) return MaterialPhaseKind::Transmissive;
  if (std::holds_alternative<AlphaMode::Mask>(alpha_mode)) return MaterialPhaseKind::AlphaMask;
  return MaterialPhaseKind::Opaque;
}

// The phase's enum value indexes `ids.material`, so the enumerators and that array must keep the
// same order. An id that is not set gives no entry, and a later look-up by its label then returns
// nothing.
MaterialDrawFunctions material_draw_functions(MaterialPhaseKind phase, const MaterialDrawFunctionIds& ids) {
  MaterialDrawFunctions entries;
  if (const auto id = ids.material[static_cast<std::size_t>(phase)]) {
    entries.push_back({MaterialDrawFunction{}.intern(), *id});
  }
  // Only these two phases get prepass and deferred entries. Transmissive and transparent materials
  // carry at most a main and a shadow entry.
  if (phase == MaterialPhaseKind::Opaque || phase == MaterialPhaseKind::AlphaMask) {
    const bool opaque = phase == MaterialPhaseKind::Opaque;
    if (const auto id = opaque ? ids.opaque_prepass : ids.alpha_mask_prepass) {
      entries.push_back({PrepassDrawFunction{}.intern(), *id});
    }
    if (const auto id = opaque ? ids.opaque_deferred : ids.alpha_mask_deferred) {
      entries.push_back({DeferredDrawFunction{}.intern(), *id});
    }
  }
  if (ids.shadow) entries.push_back({ShadowsDrawFunction{}.intern(), *ids.shadow});
  return entries;
}

std::optional<DrawFunctionId> MaterialProperties::get_draw_function(
    kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> label) const noexcept {
  // Labels are matched by interned identity, so the caller must pass an interned label. The first
  // match wins.
  for (const MaterialDrawFunctionEntry& entry : draw_functions) {
    if (entry.label.ref_eq(label)) return entry.id;
  }
  return std::nullopt;
}

std::optional<kelvra_asset::Handle<kelvra_shader::Shader>> MaterialProperties::get_shader(
    kelvra_ecs::Interned<kelvra_ecs::ShaderLabel> label) const {
  for (const MaterialShaderEntry& entry : shaders) {
    if (entry.label.ref_eq(label)) return entry.shader;
  }
  return std::nullopt;
}

std::optional<kelvra_asset::Handle<kelvra_shader::Shader>> material_shader_handle(
    const kelvra_shader::ShaderRef& shader, const kelvra_asset::AssetServer* asset_server) {
  // A handle wins over a path, and a path can be loaded only with an asset server. In the
  // remaining cases nothing is returned, and a material without a shader entry keeps the mesh
  // pipeline's own shader.
  if (const auto* handle = shader.handle()) return *handle;
  if (const auto* path = shader.path(); path != nullptr && asset_server != nullptr) {
    return asset_server->load<kelvra_shader::Shader>(*path);
  }
  return std::nullopt;
}

void init_material_pipeline(kelvra_ecs::Commands commands,
                            kelvra_ecs::Res<kelvra_pbr::render::mesh::MeshPipeline> mesh_pipeline) {
  // The mesh pipeline must exist before this system runs, as it is the base that each material
  // specialization starts from.
  commands.insert_resource(MaterialPipeline{*mesh_pipeline});
}

}  // namespace kelvra_pbr::material
