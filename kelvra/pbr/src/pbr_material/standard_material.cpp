/*
 * Names the standard material's shaders and adapts a render pipeline descriptor to a material key.
 * Specialization turns key bits into shader definitions through a table, then sets culling, label
 * and depth bias. It edits the descriptor in place and reads nothing from the material itself, so
 * a property that should change the pipeline has to be in the key first.
 */
#include "kelvra_pbr/pbr_material/standard_material.hpp"

#include <array>
#include <utility>

#include <kelvra_asset/path.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include "kelvra_pbr/material/keys.hpp"
#include "kelvra_pbr/material/properties.hpp"

namespace kelvra_pbr::pbr_material {

namespace {

constexpr std::string_view PBR_SHADER = "embedded://kelvra_pbr/render/pbr.wgsl";
constexpr std::string_view PBR_PREPASS_SHADER = "embedded://kelvra_pbr/render/pbr_prepass.wgsl";

// One row links key bits to the shader definition they switch on. A mask may hold several bits:
// with only diffuse transmission set, both the diffuse row and the diffuse-or-specular row apply.
struct KeyDefinition {
  std::uint64_t mask;
  const char* name;
};

// In the order they are appended; a row applies when the key shares a bit with its mask.
constexpr std::array<KeyDefinition, 12> KEY_DEFINITIONS = {{
    {StandardMaterialKey::HAS_NORMAL_MAP, "STANDARD_MATERIAL_NORMAL_MAP"},
    {StandardMaterialKey::USES_RELIEF_MAPPING, "RELIEF_MAPPING"},
    {StandardMaterialKey::HAS_DIFFUSE_TRANSMISSION, "STANDARD_MATERIAL_DIFFUSE_TRANSMISSION"},
    {StandardMaterialKey::HAS_SPECULAR_TRANSMISSION, "STANDARD_MATERIAL_SPECULAR_TRANSMISSION"},
    {StandardMaterialKey::HAS_DIFFUSE_TRANSMISSION | StandardMaterialKey::HAS_SPECULAR_TRANSMISSION,
     "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION"},
    {StandardMaterialKey::HAS_CLEARCOAT, "STANDARD_MATERIAL_CLEARCOAT"},
    {StandardMaterialKey::HAS_ANISOTROPY, "STANDARD_MATERIAL_ANISOTROPY"},
    {StandardMaterialKey::BASE_COLOR_ON_UV1, "STANDARD_MATERIAL_BASE_COLOR_UV_B"},
    {StandardMaterialKey::EMISSIVE_ON_UV1, "STANDARD_MATERIAL_EMISSIVE_UV_B"},
    {StandardMaterialKey::METALLIC_ROUGHNESS_ON_UV1, "STANDARD_MATERIAL_METALLIC_ROUGHNESS_UV_B"},
    {StandardMaterialKey::OCCLUSION_ON_UV1, "STANDARD_MATERIAL_OCCLUSION_UV_B"},
    {StandardMaterialKey::NORMAL_MAP_ON_UV1, "STANDARD_MATERIAL_NORMAL_MAP_UV_B"},
}};

}  // namespace

kelvra_shader::ShaderRef StandardMaterial::fragment_shader() { return kelvra_shader::ShaderRef::from_static(PBR_SHADER); }

kelvra_shader::ShaderRef StandardMaterial::prepass_fragment_shader() {
  return kelvra_shader::ShaderRef::from_static(PBR_PREPASS_SHADER);
}

// Deferred rendering uses the same source as the forward fragment shader; only the prepass has its
// own.
kelvra_shader::ShaderRef StandardMaterial::deferred_fragment_shader() {
  return kelvra_shader::ShaderRef::from_static(PBR_SHADER);
}

// Meant to run once per descriptor, since definitions and the label prefix are added to what is
// there: a second run would repeat the definitions and give "pbr_pbr_". It has no failing path and
// ignores the pipeline and the mesh layout.
platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError>
StandardMaterial::specialize(const material::MaterialPipeline& /*pipeline*/,
                             kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
                             const kelvra_mesh::MeshVertexBufferLayoutRef& /*layout*/,
                             material::TypedMaterialPipelineKey<StandardMaterialKey> key) {
  const StandardMaterialKey material_key = key.material_key;
  // A pipeline without a fragment stage, such as a depth-only one, gets no definitions from the
  // table, but the settings below still apply.
  if (descriptor.fragment) {
    for (const KeyDefinition& definition : KEY_DEFINITIONS) {
      if (material_key.contains(definition.mask)) {
        descriptor.fragment->shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool(definition.name, true));
      }
    }
  }
  if (material_key.contains(StandardMaterialKey::CULLS_FRONT_FACES)) {
    descriptor.primitive.cull_mode = platform::gpu::Face::Front;
  } else if (material_key.contains(StandardMaterialKey::CULLS_BACK_FACES)) {
    descriptor.primitive.cull_mode = platform::gpu::Face::Back;
  } else {
    // Clears a cull mode the descriptor may have brought along, so the key alone decides and both
    // faces are drawn.
    descriptor.primitive.cull_mode.reset();
  }
  if (descriptor.label) descriptor.label = "pbr_" + *descriptor.label;
  // Replaces the constant bias and leaves the other bias settings alone. The value is the whole
  // number stored by standard_material_key, so fractions are already gone.
  if (descriptor.depth_stencil) descriptor.depth_stencil->bias.constant = material_key.depth_bias();
  return {};
}

}  // namespace kelvra_pbr::pbr_material
