/*
 * Turns a mesh pipeline key, a material and a vertex layout into the description of one prepass or
 * deferred render pipeline. A single pass over the key bits and mesh attributes grows two lists
 * side by side, shader defines and vertex attributes, which the shared morph and skinning helper
 * then completes. Only after that are the vertex layout resolved, the colour targets chosen and
 * the need for a fragment stage decided. The material's own hook, if it has one, gets the finished
 * description last and can reject it.
 */
#include "kelvra_pbr/prepass/specializer.hpp"

#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::prepass {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::VertexAttributeDescriptor;
using kelvra_pbr::render::mesh::MeshPipelineKey;
using kelvra_shader::ShaderDefVal;

// Fails the build here, rather than where the pipelines are specialized, if the class stops
// meeting the concept.
static_assert(rr::SpecializedMeshPipeline<PrepassPipelineSpecializer>);

// Named rather than anonymous: unity batches join this file with other sources of the module.
namespace prepass_specializer_detail {

constexpr std::string_view LOG_TARGET = "kelvra_pbr::prepass";
// Has to match the material layout's final place in bind_group_layouts, since the shader receives
// this number as MATERIAL_BIND_GROUP.
constexpr std::uint32_t MATERIAL_BIND_GROUP_INDEX = 3;
constexpr std::uint32_t MESH_BIND_GROUP_INDEX = 2;
// The other fixed locations in specialize are 0 to 4 and 7, so a new attribute must not take one
// of those or the joint location.
constexpr std::uint32_t PREPASS_JOINT_LOCATION = 5;

void define(std::vector<ShaderDefVal>& defs, const char* name) { defs.emplace_back(std::string(name)); }

VertexAttributeDescriptor at_location(const MeshVertexAttribute& attribute, std::uint32_t location) {
  return VertexAttributeDescriptor{location, attribute.id, attribute.name};
}

}  // namespace prepass_specializer_detail

platform::base::Expected<rr::RenderPipelineDescriptor, rr::SpecializedMeshPipelineError>
PrepassPipelineSpecializer::specialize(const Key& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const {
  using namespace prepass_specializer_detail;
  using Bits = MeshPipelineKey;
  const MeshPipelineKey& mesh_key = key.mesh_key;
  std::vector<ShaderDefVal> shader_defs;
  shader_defs.reserve(32);
  std::vector<VertexAttributeDescriptor> vertex_attributes;
  vertex_attributes.reserve(8);

  if (properties->bindless) define(shader_defs, "BINDLESS");
  // The list starts as view, empty, material; the mesh layout is inserted further down, once the
  // skinning helper has chosen it.
  std::vector<rr::BindGroupLayout> bind_group_layouts{mesh_key.contains(Bits::MOTION_VECTOR_PREPASS)
                                                           ? pipeline.view_layout_motion_vectors
                                                           : pipeline.view_layout_no_motion_vectors,
                                                       pipeline.empty_layout};
  define(shader_defs, "PREPASS_PIPELINE");
  shader_defs.push_back(ShaderDefVal::UInt("MATERIAL_BIND_GROUP", MATERIAL_BIND_GROUP_INDEX));
  if (!properties->material_layout) platform::base::panic("a prepared material has no bind group layout");
  bind_group_layouts.push_back(*properties->material_layout);
  define(shader_defs, "VERTEX_OUTPUT_INSTANCE_INDEX");

  if (mesh_key.contains(Bits::DEPTH_PREPASS)) define(shader_defs, "DEPTH_PREPASS");
  if (mesh_key.contains(Bits::MAY_DISCARD)) define(shader_defs, "MAY_DISCARD");
  if (mesh_key.blend() == Bits::BLEND_PREMULTIPLIED_ALPHA) define(shader_defs, "BLEND_PREMULTIPLIED_ALPHA");
  if (mesh_key.blend() == Bits::BLEND_ALPHA) define(shader_defs, "BLEND_ALPHA");

  if (layout.contains(Mesh::ATTRIBUTE_POSITION)) {
    define(shader_defs, "VERTEX_POSITIONS");
    vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_POSITION, 0));
  }

  // Depth at the near plane of an orthographic view must not be clipped: the device switches
  // clipping off, or the fragment stage writes the true depth.
  const bool unclipped_depth = mesh_key.contains(Bits::UNCLIPPED_DEPTH_ORTHO);
  // Exactly one of two ways is taken when unclipped depth is wanted: with device support
  // primitive.unclipped_depth is set below, without it the shader defines are added and a fragment
  // stage is forced.
  const bool emulate_unclipped_depth = unclipped_depth && !pipeline.depth_clip_control_supported;
  if (emulate_unclipped_depth) {
    define(shader_defs, "UNCLIPPED_DEPTH_ORTHO_EMULATION");
    define(shader_defs, "PREPASS_FRAGMENT");
  }

  // Each attribute keeps its location even if others are absent: a mesh with only the second UV
  // set still uses location 2. Either set switches on VERTEX_UVS, and the suffixed names tell
  // which one is there.
  if (layout.contains(Mesh::ATTRIBUTE_UV_0)) {
    define(shader_defs, "VERTEX_UVS");
    define(shader_defs, "VERTEX_UVS_A");
    vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_UV_0, 1));
  }
  if (layout.contains(Mesh::ATTRIBUTE_UV_1)) {
    define(shader_defs, "VERTEX_UVS");
    define(shader_defs, "VERTEX_UVS_B");
    vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_UV_1, 2));
  }

  const bool normal_prepass = mesh_key.contains(Bits::NORMAL_PREPASS);
  const bool deferred_prepass = mesh_key.contains(Bits::DEFERRED_PREPASS);
  const bool motion_vector_prepass = mesh_key.contains(Bits::MOTION_VECTOR_PREPASS);
  if (normal_prepass) define(shader_defs, "NORMAL_PREPASS");
  if (normal_prepass || deferred_prepass) {
    define(shader_defs, "NORMAL_PREPASS_OR_DEFERRED_PREPASS");
    // Missing normals do not stop the build. They are warned about for a normal prepass, but pass
    // silently when only the deferred prepass asks for them.
    if (layout.contains(Mesh::ATTRIBUTE_NORMAL)) {
      define(shader_defs, "VERTEX_NORMALS");
      vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_NORMAL, 3));
    } else if (normal_prepass) {
      platform::log::warn(LOG_TARGET, "The default normal prepass expects the mesh to have vertex normal attributes.");
    }
    if (layout.contains(Mesh::ATTRIBUTE_TANGENT)) {
      define(shader_defs, "VERTEX_TANGENTS");
      vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_TANGENT, 4));
    }
  }

  if (deferred_prepass || motion_vector_prepass) define(shader_defs, "MOTION_VECTOR_PREPASS_OR_DEFERRED_PREPASS");
  if (deferred_prepass) define(shader_defs, "DEFERRED_PREPASS");
  if (mesh_key.contains(Bits::LIGHTMAPPED)) define(shader_defs, "LIGHTMAP");
  if (mesh_key.contains(Bits::LIGHTMAP_BICUBIC_SAMPLING)) define(shader_defs, "LIGHTMAP_BICUBIC_SAMPLING");

  if (layout.contains(Mesh::ATTRIBUTE_COLOR)) {
    define(shader_defs, "VERTEX_COLORS");
    vertex_attributes.push_back(at_location(Mesh::ATTRIBUTE_COLOR, 7));
  }

  if (motion_vector_prepass) define(shader_defs, "MOTION_VECTOR_PREPASS");
  if (mesh_key.contains(Bits::HAS_PREVIOUS_SKIN)) define(shader_defs, "HAS_PREVIOUS_SKIN");
  if (mesh_key.contains(Bits::HAS_PREVIOUS_MORPH)) define(shader_defs, "HAS_PREVIOUS_MORPH");
  if (pipeline.binding_arrays_are_usable) define(shader_defs, "MULTIPLE_LIGHTMAPS_IN_ARRAY");
  if (mesh_key.contains(Bits::VISIBILITY_RANGE_DITHER)) define(shader_defs, "VISIBILITY_RANGE_DITHER");
  // With the depth-clip emulation the list holds it twice; the pipeline cache merges by name.
  if (normal_prepass || deferred_prepass || motion_vector_prepass) define(shader_defs, "PREPASS_FRAGMENT");

  // The helper may add to both lists, so it has to run before the vertex layout is resolved and
  // before the defines are copied into the stages.
  const rr::BindGroupLayout mesh_layout = kelvra_pbr::render::mesh::setup_morph_and_skinning_defs(
      pipeline.mesh_layouts, layout, PREPASS_JOINT_LOCATION, mesh_key, shader_defs, vertex_attributes,
      pipeline.skins_use_uniform_buffers);
  // Inserting at index 2 moves the material layout from 2 to 3, giving view 0, empty 1, mesh 2,
  // material 3, as the group constants say.
  bind_group_layouts.insert(bind_group_layouts.begin() + MESH_BIND_GROUP_INDEX, mesh_layout);

  auto vertex_buffer_layout = layout.get_layout(vertex_attributes);
  if (!vertex_buffer_layout) {
    return platform::base::Unexpected(rr::SpecializedMeshPipelineError{std::move(vertex_buffer_layout).error()});
  }

  std::vector<std::optional<gpu::ColorTargetState>> targets =
      kelvra_core_pipeline::prepass::prepass_target_descriptors(normal_prepass, motion_vector_prepass,
                                                                deferred_prepass);
  // With no real target the list is emptied, so that the test for a fragment stage below can rely
  // on emptiness; a list of empty slots would force a stage that writes no colour.
  if (std::none_of(targets.begin(), targets.end(), [](const auto& target) { return target.has_value(); })) {
    targets.clear();
  }

  const auto shader_for = [&](const auto& label) {
    auto shader = properties->get_shader(label.intern());
    return shader ? std::move(*shader) : pipeline.default_shader;
  };
  // Asks for the material's own shader and not through shader_for, whose default would stand in
  // for a missing one and hide its absence.
  const bool material_discards =
      mesh_key.contains(Bits::MAY_DISCARD) && properties->get_shader(material::PrepassFragmentShader{}.intern());
  // A depth-only opaque mesh has no targets, no emulation and nothing to discard, so it gets no
  // fragment stage and its depth comes from rasterization alone.
  const bool fragment_required = !targets.empty() || emulate_unclipped_depth || material_discards;

  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = "prepass_pipeline";
  descriptor.layout = std::move(bind_group_layouts);
  descriptor.vertex.shader = deferred_prepass ? shader_for(material::DeferredVertexShader{})
                                              : shader_for(material::PrepassVertexShader{});
  // Copied here because the fragment stage needs the same defines; that stage comes second and
  // takes the original by move.
  descriptor.vertex.shader_defs = shader_defs;
  descriptor.vertex.buffers.push_back(std::move(*vertex_buffer_layout));
  if (fragment_required) {
    rr::FragmentState fragment;
    fragment.shader = deferred_prepass ? shader_for(material::DeferredFragmentShader{})
                                       : shader_for(material::PrepassFragmentShader{});
    fragment.shader_defs = std::move(shader_defs);
    fragment.targets = std::move(targets);
    descriptor.fragment = std::move(fragment);
  }

  descriptor.primitive.topology = mesh_key.primitive_topology();
  descriptor.primitive.strip_index_format = std::nullopt;
  descriptor.primitive.front_face = gpu::FrontFace::Ccw;
  descriptor.primitive.cull_mode = std::nullopt;
  descriptor.primitive.unclipped_depth = unclipped_depth && pipeline.depth_clip_control_supported;
  descriptor.primitive.polygon_mode = gpu::PolygonMode::Fill;
  descriptor.primitive.conservative = false;

  gpu::DepthStencilState depth_stencil;
  depth_stencil.format = gpu::TextureFormat::Depth32Float;
  depth_stencil.depth_write_enabled = true;
  // Reversed depth: nearer is greater.
  depth_stencil.depth_compare = gpu::CompareFunction::GreaterEqual;
  descriptor.depth_stencil = depth_stencil;

  descriptor.multisample.count = mesh_key.msaa_samples();
  descriptor.multisample.mask = ~0ULL;
  descriptor.multisample.alpha_to_coverage_enabled = false;

  // Runs last so that the hook sees every default set above, together with the full key and the
  // mesh layout. An error from it discards the description.
  if (properties->specialize != nullptr) {
    auto hooked = properties->specialize(pipeline.material_pipeline, descriptor, layout, key);
    if (!hooked) return platform::base::Unexpected(std::move(hooked).error());
  }
  return descriptor;
}

}  // namespace kelvra_pbr::prepass
