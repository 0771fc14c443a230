/*
 * Specializes a mesh pipeline on a null device and compares the resulting descriptors with
 * written-out values, so a change to key decoding, definition order, vertex locations or layout
 * choice shows up here. The fixture turns a key and a vertex layout into a descriptor, and the
 * tests vary one or the other. Expected bind group layouts are taken from the same pipeline object
 * and compared by id, never by content. Two further groups leave the fixture aside: one uploads a
 * placeholder image, the other builds a pipeline from the resources of a world.
 */
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include "render_device_support.hpp"
#include "vertex_layout_support.hpp"

#include "../pass_shaders_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::mesh {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::MeshVertexBufferLayoutRef;
using kelvra_shader::ShaderDefVal;
using Key = MeshPipelineKey;
using Index = mesh_view_bindings::MeshViewLayoutIndex;

using vertex_layout_support::layout_of;

// Keeps order and duplicates but drops the values, so comparing the result with a list checks the
// push order and repeated names while saying nothing about what a definition is set to.
std::vector<std::string> names(const std::vector<ShaderDefVal>& defs) {
  std::vector<std::string> out;
  for (const auto& def : defs) out.push_back(def.name());
  return out;
}

// Matches by name alone; a definition of another kind or value still counts as present.
bool has(const std::vector<ShaderDefVal>& defs, const std::string& name) {
  return std::any_of(defs.begin(), defs.end(), [&](const ShaderDefVal& d) { return d.name() == name; });
}

// Gives the first match, or null when the name is absent. The pointer leads into `defs`, so the
// vector must outlive it: passing a temporary would leave it dangling after the statement.
const ShaderDefVal* find_def(const std::vector<ShaderDefVal>& defs, const std::string& name) {
  const auto it = std::find_if(defs.begin(), defs.end(), [&](const ShaderDefVal& d) { return d.name() == name; });
  return it == defs.end() ? nullptr : &*it;
}

// A pipeline on a null device with storage buffers (so joints live in storage buffers), its
// placeholder image left out.
class MeshPipelineSpecialize : public ::testing::Test {
 protected:
  // Must stay declared ahead of `pipeline`, whose initializer reads the device and adapter;
  // members are initialized in declaration order.
  device_support::TestRenderDevice gpu_ = device_support::null_render_device_with_storage_buffers(8);
  // The optional device facts start out off, so definitions that depend on them are absent unless
  // a test sets the fields on its own copy.
  MeshPipeline pipeline{mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter),
                        nullptr,
                        gpu_.device.get_supported_read_only_binding_type(3),
                        MeshLayouts::create(gpu_.device, gpu_.adapter),
                        kelvra_asset::Handle<kelvra_shader::Shader>{},
                        std::nullopt,
                        false,
                        false,
                        false};
  // The smallest layout used here. With it a descriptor carries VERTEX_POSITIONS as its one vertex
  // attribute definition, so other differences come from the key.
  MeshVertexBufferLayoutRef positions = layout_of({Mesh::ATTRIBUTE_POSITION});

  // Turns a failed specialization into an exception carrying the error text, which googletest
  // reports as a failure of the running test; the value is moved out only after that check.
  rr::RenderPipelineDescriptor specialize(Key key, const MeshVertexBufferLayoutRef& layout) const {
    auto made = pipeline.specialize(key, layout);
    if (!made) throw std::runtime_error(made.error().to_string());
    return *std::move(made);
  }
  // Takes raw bits so that a test can put a value into a key field that has no named constant,
  // such as 5 in the field at bit 25.
  rr::RenderPipelineDescriptor specialize(Key::Bits bits) const { return specialize(Key(bits), positions); }
};

// The reference case: a key with only a shadow filter and a projection set, so the fixed state
// below is what zero in the remaining fields decodes to.
TEST_F(MeshPipelineSpecialize, AFullMeshGetsItsDefinitionsAttributesAndFixedState) {
  const auto layout = layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL, Mesh::ATTRIBUTE_UV_0,
                                 Mesh::ATTRIBUTE_UV_1, Mesh::ATTRIBUTE_TANGENT, Mesh::ATTRIBUTE_COLOR});
  const Key key(Key::SHADOW_FILTER_METHOD_GAUSSIAN | Key::VIEW_PROJECTION_PERSPECTIVE);
  const rr::RenderPipelineDescriptor d = specialize(key, layout);
  // VERTEX_UVS is expected twice because each UV set pushes the shared name and then its own, A or
  // B. Removing the duplicate would break this exact comparison even though the set of names stays
  // the same.
  EXPECT_EQ(names(d.vertex.shader_defs),
            (std::vector<std::string>{"MESH_PIPELINE", "VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_POSITIONS",
                                      "VERTEX_NORMALS", "VERTEX_UVS", "VERTEX_UVS_A", "VERTEX_UVS", "VERTEX_UVS_B",
                                      "VERTEX_TANGENTS", "VERTEX_COLORS", "VIEW_PROJECTION_PERSPECTIVE",
                                      "SHADOW_FILTER_METHOD_GAUSSIAN", "SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS",
                                      "IRRADIANCE_VOLUMES_ARE_USABLE"}));
  // No transmission quality is set in the key, which yields 4 taps; the ultra setting in a later
  // test yields 32. The kind matters as well as the number, since this definition is a signed
  // integer while the binding indices are unsigned.
  const ShaderDefVal* taps = find_def(d.vertex.shader_defs, "SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS");
  EXPECT_EQ(taps->kind(), ShaderDefVal::Kind::Int);
  EXPECT_EQ(taps->as_int(), 4);
  EXPECT_FALSE(has(d.vertex.shader_defs, "PER_OBJECT_BUFFER_BATCH_SIZE"));
  EXPECT_FALSE(has(d.vertex.shader_defs, "SKINS_USE_UNIFORM_BUFFERS"));

  // Fatal on a wrong count, because the next lines index the first buffer.
  ASSERT_EQ(d.vertex.buffers.size(), 1U);
  std::vector<std::uint32_t> locations;
  for (const auto& attribute : d.vertex.buffers[0].attributes) locations.push_back(attribute.shader_location);
  // The locations belong to the attributes and are not a running count: a mesh with only positions
  // and joints still gets its joints at 6 and 7.
  EXPECT_EQ(locations, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  // Six attributes at 16 bytes apiece make 96. The same spacing explains the offsets 16 and 32
  // expected for the joint attributes further down.
  EXPECT_EQ(d.vertex.buffers[0].array_stride, 96U);
  EXPECT_FALSE(d.vertex.entry_point.has_value());

  // Group 0 is the view's main layout, group 1 the view's binding arrays and group 2 the mesh.
  // Index 0 fits because the key asks for no multisampling, prepass or order-independent
  // transparency.
  ASSERT_EQ(d.layout.size(), 3U);
  EXPECT_EQ(d.layout[0].id, pipeline.view_layouts[Index{0}].main_layout.id);
  EXPECT_EQ(d.layout[1].id, pipeline.view_layouts[Index{0}].binding_array_layout.id);
  EXPECT_EQ(d.layout[2].id, pipeline.mesh_layouts.model_only.id);
  EXPECT_TRUE(d.push_constant_ranges.empty());

  ASSERT_TRUE(d.fragment.has_value());
  // Both stages must agree on the definitions, in the same order.
  EXPECT_EQ(names(d.fragment->shader_defs), names(d.vertex.shader_defs));
  EXPECT_FALSE(d.fragment->entry_point.has_value());
  ASSERT_EQ(d.fragment->targets.size(), 1U);
  // Without the HDR bit the target is the 8-bit sRGB format; the test that sets the bit expects
  // Rgba16Float. Opaque meshes carry no blend state.
  EXPECT_EQ(d.fragment->targets[0],
            std::optional(gpu::ColorTargetState{gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt, gpu::ColorWrites::ALL}));

  // Starts from the default state and changes two fields, so the comparison also pins the
  // untouched ones to their defaults. The point list is what a zero topology field decodes to, not
  // a triangle list.
  gpu::PrimitiveState primitive;
  primitive.topology = gpu::PrimitiveTopology::PointList;
  primitive.cull_mode = gpu::Face::Back;
  EXPECT_EQ(d.primitive, primitive);
  // A fragment passes when its depth is greater than or equal to the stored one, which is the
  // reversed depth convention: nearer surfaces have larger values. Flipping the comparison alone
  // would keep the farthest surface.
  gpu::DepthStencilState depth;
  depth.format = gpu::TextureFormat::Depth32Float;
  depth.depth_write_enabled = true;
  depth.depth_compare = gpu::CompareFunction::GreaterEqual;
  EXPECT_EQ(d.depth_stencil, std::optional(depth));
  EXPECT_EQ(d.multisample, (gpu::MultisampleState{1, ~0ULL, false}));
  EXPECT_EQ(d.label, std::optional<std::string>("opaque_mesh_pipeline"));
}

// Each row gives the label, blend state, definitions, depth writing and coverage that one blend
// value must produce together, because a pass is wrong if only some of them change.
TEST_F(MeshPipelineSpecialize, TheBlendFieldChoosesThePass) {
  // The colour result is source × destination + destination × (1 − source alpha). A source of 0.5
  // with alpha 1 over 0.4 gives 0.2; with alpha 0 and a premultiplied source of 0 the destination
  // stays 0.4.
  const gpu::BlendState multiply{{gpu::BlendFactor::Dst, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
                                 {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
  struct Case {
    Key::Bits bits;
    const char* label;
    std::optional<gpu::BlendState> blend;
    // Names from `pass_defs` that must be present; the loop below requires the remaining ones to
    // be absent, so an empty list is a real expectation.
    std::vector<std::string> defs;
    bool depth_write;
    bool alpha_to_coverage;
  };
  // The transparent rows stop writing depth, while alpha to coverage keeps writing it like an
  // opaque mesh and switches on the multisample flag instead of a blend state. The raw values 5, 6
  // and 7 in the blend field fall back to the opaque pass.
  const std::vector<Case> cases = {
      {Key::BLEND_ALPHA | Key::OIT_ENABLED, "oit_mesh_pipeline", std::nullopt, {"OIT_ENABLED"}, false, false},
      {Key::BLEND_ALPHA, "alpha_blend_mesh_pipeline", gpu::BlendState::alpha_blending(), {}, false, false},
      {Key::BLEND_PREMULTIPLIED_ALPHA, "premultiplied_alpha_mesh_pipeline",
       gpu::BlendState::premultiplied_alpha_blending(), {"PREMULTIPLY_ALPHA", "BLEND_PREMULTIPLIED_ALPHA"}, false,
       false},
      {Key::BLEND_MULTIPLY, "multiply_mesh_pipeline", multiply, {"PREMULTIPLY_ALPHA", "BLEND_MULTIPLY"}, false, false},
      {Key::BLEND_ALPHA_TO_COVERAGE, "alpha_to_coverage_mesh_pipeline", std::nullopt, {"ALPHA_TO_COVERAGE"}, true,
       true},
      {Key::BLEND_OPAQUE, "opaque_mesh_pipeline", std::nullopt, {}, true, false},
      // OIT with another blend changes only the view layout.
      {Key::BLEND_OPAQUE | Key::OIT_ENABLED, "opaque_mesh_pipeline", std::nullopt, {}, true, false},
      {Key::Bits{5} << 25, "opaque_mesh_pipeline", std::nullopt, {}, true, false},
      {Key::Bits{6} << 25, "opaque_mesh_pipeline", std::nullopt, {}, true, false},
      {Key::Bits{7} << 25, "opaque_mesh_pipeline", std::nullopt, {}, true, false},
  };
  const std::vector<std::string> pass_defs = {"OIT_ENABLED", "PREMULTIPLY_ALPHA", "BLEND_PREMULTIPLIED_ALPHA",
                                              "BLEND_MULTIPLY", "ALPHA_TO_COVERAGE"};
  for (const Case& c : cases) {
    const rr::RenderPipelineDescriptor d = specialize(c.bits);
    // Reports the raw bits because several rows share the opaque label and could not be told apart
    // by it.
    EXPECT_EQ(d.label, std::optional<std::string>(c.label)) << c.bits;
    EXPECT_EQ(d.fragment->targets[0]->blend, c.blend) << c.label;
    EXPECT_EQ(d.depth_stencil->depth_write_enabled, c.depth_write) << c.label;
    EXPECT_EQ(d.multisample.alpha_to_coverage_enabled, c.alpha_to_coverage) << c.label;
    for (const std::string& def : pass_defs) {
      const bool expected = std::find(c.defs.begin(), c.defs.end(), def) != c.defs.end();
      EXPECT_EQ(has(d.vertex.shader_defs, def), expected) << c.label << " " << def;
    }
    // The view layout follows the OIT bit whatever the blend value is. An opaque mesh in such a
    // view must still match the view's bind group, although its pass stays opaque.
    const Index index{static_cast<std::uint8_t>((c.bits & Key::OIT_ENABLED) != 0 ? Index::OIT_ENABLED : 0)};
    EXPECT_EQ(d.layout[0].id, pipeline.view_layouts[index].main_layout.id) << c.label;
  }
}

// LOAD_PREPASS_NORMALS needs four things at once: the normal prepass, a single sample, no read of
// the view transmission texture, and an opaque or alpha-to-coverage blend. The false rows break
// one of these each, except the last transmission row, which pairs the texture read with alpha to
// coverage.
TEST_F(MeshPipelineSpecialize, PrepassNormalsAreLoadedOnlyBySingleSampledOpaquePasses) {
  struct Case {
    Key::Bits bits;
    bool load;
  };
  // The field at bit 22 holds the base-two logarithm of the sample count, so 2 means 4 samples.
  for (const Case c : {Case{Key::NORMAL_PREPASS, true}, Case{Key::NORMAL_PREPASS | Key::BLEND_ALPHA_TO_COVERAGE, true},
                       Case{Key::NORMAL_PREPASS | (Key::Bits{2} << 22), false},
                       Case{Key::NORMAL_PREPASS | Key::READS_VIEW_TRANSMISSION_TEXTURE, false},
                       Case{Key::NORMAL_PREPASS | Key::BLEND_ALPHA_TO_COVERAGE | Key::READS_VIEW_TRANSMISSION_TEXTURE,
                            false},
                       Case{Key::NORMAL_PREPASS | Key::BLEND_ALPHA, false}, Case{Key::BLEND_OPAQUE, false}}) {
    const auto defs = specialize(c.bits).vertex.shader_defs;
    EXPECT_EQ(has(defs, "LOAD_PREPASS_NORMALS"), c.load) << c.bits;
    // NORMAL_PREPASS keeps following its key bit even where loading is refused; the two
    // definitions are independent.
    EXPECT_EQ(has(defs, "NORMAL_PREPASS"), (c.bits & Key::NORMAL_PREPASS) != 0) << c.bits;
  }
}

// Sets many view bits together to fix the order in which their definitions are pushed. The order
// in which the bits are combined here has no influence on it.
TEST_F(MeshPipelineSpecialize, ViewBitsPushTheirDefinitionsInOrder) {
  // HDR adds no definition of its own and shows up only in the target format. The value 3 at bit
  // 22 asks for 8 samples, which is also why LOAD_PREPASS_NORMALS is not expected despite the
  // normal prepass.
  const Key::Bits bits = Key::NORMAL_PREPASS | Key::DEPTH_PREPASS | Key::MOTION_VECTOR_PREPASS |
                         Key::HAS_PREVIOUS_SKIN | Key::HAS_PREVIOUS_MORPH | Key::DEFERRED_PREPASS |
                         Key::VIEW_PROJECTION_ORTHOGRAPHIC | Key::TONEMAP_IN_SHADER | Key::TONEMAP_METHOD_TONY_MC_MAPFACE |
                         Key::DEBAND_DITHER | Key::MAY_DISCARD | Key::ENVIRONMENT_MAP | Key::IRRADIANCE_VOLUME |
                         Key::LIGHTMAPPED | Key::LIGHTMAP_BICUBIC_SAMPLING | Key::TEMPORAL_JITTER |
                         Key::SHADOW_FILTER_METHOD_TEMPORAL | Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_ULTRA |
                         Key::VISIBILITY_RANGE_DITHER | Key::DISTANCE_FOG | Key::SCREEN_SPACE_AMBIENT_OCCLUSION |
                         Key::HDR | (Key::Bits{3} << 22);
  const rr::RenderPipelineDescriptor d = specialize(bits);
  // Shader tonemapping pushes its two lookup table bindings between TONEMAP_IN_SHADER and the
  // method's name. LIGHTMAPPED appears under the different name LIGHTMAP.
  EXPECT_EQ(names(d.vertex.shader_defs),
            (std::vector<std::string>{"MESH_PIPELINE",
                                      "VERTEX_OUTPUT_INSTANCE_INDEX",
                                      "VERTEX_POSITIONS",
                                      "MULTISAMPLED",
                                      "SCREEN_SPACE_AMBIENT_OCCLUSION",
                                      "NORMAL_PREPASS",
                                      "DEPTH_PREPASS",
                                      "MOTION_VECTOR_PREPASS",
                                      "HAS_PREVIOUS_SKIN",
                                      "HAS_PREVIOUS_MORPH",
                                      "DEFERRED_PREPASS",
                                      "VIEW_PROJECTION_ORTHOGRAPHIC",
                                      "TONEMAP_IN_SHADER",
                                      "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX",
                                      "TONEMAPPING_LUT_SAMPLER_BINDING_INDEX",
                                      "TONEMAP_METHOD_TONY_MC_MAPFACE",
                                      "DEBAND_DITHER",
                                      "MAY_DISCARD",
                                      "ENVIRONMENT_MAP",
                                      "IRRADIANCE_VOLUME",
                                      "LIGHTMAP",
                                      "LIGHTMAP_BICUBIC_SAMPLING",
                                      "TEMPORAL_JITTER",
                                      "SHADOW_FILTER_METHOD_TEMPORAL",
                                      "SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS",
                                      "VISIBILITY_RANGE_DITHER",
                                      "DISTANCE_FOG",
                                      "IRRADIANCE_VOLUMES_ARE_USABLE"}));
  const auto& defs = d.vertex.shader_defs;
  EXPECT_EQ(find_def(defs, "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX")->kind(), ShaderDefVal::Kind::UInt);
  // These numbers have to equal the binding slots of the lookup texture and its sampler in the
  // view layout, so moving either binding means changing the definition too.
  EXPECT_EQ(find_def(defs, "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX")->as_uint(), 18U);
  EXPECT_EQ(find_def(defs, "TONEMAPPING_LUT_SAMPLER_BINDING_INDEX")->as_uint(), 19U);
  EXPECT_EQ(find_def(defs, "SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS")->as_int(), 32);
  EXPECT_EQ(d.fragment->targets[0]->format, gpu::TextureFormat::Rgba16Float);
  // 2 to the power 3, from the sample field of the key.
  EXPECT_EQ(d.multisample.count, 8U);
  // Only multisampling and the four prepasses choose the view layout here. The fog, tonemapping,
  // probe and lightmap bits leave the index alone.
  const Index index{Index::MULTISAMPLED | Index::DEPTH_PREPASS | Index::NORMAL_PREPASS | Index::MOTION_VECTOR_PREPASS |
                    Index::DEFERRED_PREPASS};
  EXPECT_EQ(d.layout[0].id, pipeline.view_layouts[index].main_layout.id);
  EXPECT_EQ(d.layout[1].id, pipeline.view_layouts[index].binding_array_layout.id);
}

TEST_F(MeshPipelineSpecialize, UnproducedFieldValuesPushNothingAndDebandNeedsTonemapping) {
  // Puts 3 into the two-bit fields at bits 31 and 33, values for which no definition exists, and
  // asks for dithering without shader tonemapping.
  const Key::Bits bits = (Key::Bits{3} << 31) | (Key::Bits{3} << 33) | Key::DEBAND_DITHER;
  const auto defs = names(specialize(bits).vertex.shader_defs);
  for (const auto& def : defs) {
    // `rfind` with position 0 can match only at the start, so this is a prefix test: any result
    // other than npos means that some definition of that family was pushed.
    EXPECT_EQ(def.rfind("SHADOW_FILTER_METHOD", 0), std::string::npos) << def;
    EXPECT_EQ(def.rfind("VIEW_PROJECTION", 0), std::string::npos) << def;
  }
  // The dither bit takes effect only together with TONEMAP_IN_SHADER; the ordering test above sets
  // both and does get the definition.
  EXPECT_EQ(std::count(defs.begin(), defs.end(), "DEBAND_DITHER"), 0);
}

TEST_F(MeshPipelineSpecialize, TopologyComesFromTheKey) {
  // The field begins at bit 60, so the shift needs the 64-bit key type. A raw 6 there decodes to a
  // triangle list, whereas 0 decodes to a point list.
  EXPECT_EQ(specialize(Key::Bits{6} << 60).primitive.topology, gpu::PrimitiveTopology::TriangleList);
  EXPECT_EQ(specialize(Key::from_primitive_topology(gpu::PrimitiveTopology::LineStrip).bits).primitive.topology,
            gpu::PrimitiveTopology::LineStrip);
}

TEST_F(MeshPipelineSpecialize, DeviceFactsAddTheirDefinitions) {
  // Works on a copy, leaving the fixture's pipeline with its facts off. Specialization reads these
  // fields from the object, so they can be set without a device that supports them.
  MeshPipeline capable = pipeline;
  capable.binding_arrays_are_usable = true;
  capable.clustered_decals_are_usable = true;
  capable.per_object_buffer_batch_size = 372;
  capable.skins_use_uniform_buffers = true;
  auto made = capable.specialize(Key(), positions);
  ASSERT_TRUE(made.has_value());
  const auto& defs = made->vertex.shader_defs;
  // Usable binding arrays account for both MULTIPLE_ names. The irradiance volume definition is
  // expected on the bare pipeline too, so it does not depend on the facts set here.
  for (const char* def : {"MULTIPLE_LIGHT_PROBES_IN_ARRAY", "MULTIPLE_LIGHTMAPS_IN_ARRAY",
                          "IRRADIANCE_VOLUMES_ARE_USABLE", "CLUSTERED_DECALS_ARE_USABLE", "SKINS_USE_UNIFORM_BUFFERS"}) {
    EXPECT_TRUE(has(defs, def)) << def;
  }
  // Fatal, since the following lines dereference the result.
  ASSERT_NE(find_def(defs, "PER_OBJECT_BUFFER_BATCH_SIZE"), nullptr);
  EXPECT_EQ(find_def(defs, "PER_OBJECT_BUFFER_BATCH_SIZE")->kind(), ShaderDefVal::Kind::UInt);
  EXPECT_EQ(find_def(defs, "PER_OBJECT_BUFFER_BATCH_SIZE")->as_uint(), 372U);
  // The copy shares the layouts.
  EXPECT_EQ(capable.mesh_layouts.skinned.id, pipeline.mesh_layouts.skinned.id);
}

// Skinning requires both joint attributes in the vertex layout; morphing, lightmaps and motion
// come from the key. The helper is called directly for the table and then once through the whole
// pipeline.
TEST_F(MeshPipelineSpecialize, JointsNeedBothAttributesAndPickTheLayoutWithMorphsAndMotion) {
  // Weights come before indices here, the reverse of the order in which the helper emits them, so
  // the expectations show that locations do not follow the vertex buffer's order.
  const auto joints = layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_JOINT_WEIGHT, Mesh::ATTRIBUTE_JOINT_INDEX});
  const auto index_only = layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_JOINT_INDEX});
  const MeshLayouts& l = pipeline.mesh_layouts;
  struct Case {
    const char* name;
    const MeshVertexBufferLayoutRef* layout;
    Key::Bits bits;
    const rr::BindGroupLayout* expected;
    bool skinned;
  };
  const Key::Bits motion = Key::MOTION_VECTOR_PREPASS;
  // Skinning and morphing take precedence over a lightmap: the skinned and morphed rows with
  // LIGHTMAPPED ignore it. Motion selects a separate layout only for meshes that deform; a plain
  // mesh keeps `model_only`.
  const std::vector<Case> cases = {
      {"plain", &positions, 0, &l.model_only, false},
      {"plain with motion", &positions, motion, &l.model_only, false},
      {"lightmapped", &positions, Key::LIGHTMAPPED | motion, &l.lightmapped, false},
      {"joint index only", &index_only, motion, &l.model_only, false},
      {"skinned", &joints, 0, &l.skinned, true},
      {"skinned lightmapped motion", &joints, Key::LIGHTMAPPED | motion, &l.skinned_motion, true},
      {"morphed", &positions, Key::MORPH_TARGETS, &l.morphed, false},
      {"morphed motion", &positions, Key::MORPH_TARGETS | motion | Key::LIGHTMAPPED, &l.morphed_motion, false},
      {"morphed skinned", &joints, Key::MORPH_TARGETS, &l.morphed_skinned, true},
      {"morphed skinned motion", &joints, Key::MORPH_TARGETS | motion, &l.morphed_skinned_motion, true},
  };
  for (const Case& c : cases) {
    std::vector<ShaderDefVal> defs;
    std::vector<kelvra_mesh::VertexAttributeDescriptor> attributes;
    // Passes 5 as the first joint location, so the index lands at 5 and the weight at 6. The full
    // pipeline's 6 and 7 therefore come from its caller's argument and are not fixed in the
    // helper.
    const rr::BindGroupLayout chosen =
        setup_morph_and_skinning_defs(l, *c.layout, 5, Key(c.bits), defs, attributes, false);
    EXPECT_EQ(chosen.id, c.expected->id) << c.name;
    std::vector<std::string> expected_defs;
    if (c.skinned) expected_defs.emplace_back("SKINNED");
    if ((c.bits & Key::MORPH_TARGETS) != 0) expected_defs.emplace_back("MORPH_TARGETS");
    // SKINNED precedes MORPH_TARGETS when both apply. The lightmap influences the layout choice
    // but adds nothing to this list.
    EXPECT_EQ(names(defs), expected_defs) << c.name;
    if (c.skinned) {
      ASSERT_EQ(attributes.size(), 2U);
      EXPECT_EQ(attributes[0], (kelvra_mesh::VertexAttributeDescriptor{5, Mesh::ATTRIBUTE_JOINT_INDEX.id,
                                                                       "Vertex_JointIndex"}));
      EXPECT_EQ(attributes[1], (kelvra_mesh::VertexAttributeDescriptor{6, Mesh::ATTRIBUTE_JOINT_WEIGHT.id,
                                                                       "Vertex_JointWeight"}));
    } else {
      EXPECT_TRUE(attributes.empty()) << c.name;
    }
  }

  // The mesh pipeline puts the joints at 6 and 7, after the six optional attributes.
  const rr::RenderPipelineDescriptor d = specialize(Key(), joints);
  const auto& attributes = d.vertex.buffers[0].attributes;
  ASSERT_EQ(attributes.size(), 3U);
  EXPECT_EQ(attributes[1].shader_location, 6U);
  EXPECT_EQ(attributes[1].offset, 32U);  // the joint index, third in the packed layout
  EXPECT_EQ(attributes[2].shader_location, 7U);
  // The weight sits second in the buffer, at 1 × 16 bytes, although its location is the higher
  // one.
  EXPECT_EQ(attributes[2].offset, 16U);
  EXPECT_EQ(d.layout[2].id, l.skinned.id);
  std::vector<ShaderDefVal> uniform_defs;
  std::vector<kelvra_mesh::VertexAttributeDescriptor> none;
  (void)setup_morph_and_skinning_defs(l, positions, 6, Key(), uniform_defs, none, true);
  // The uniform buffer definition follows the flag alone: this mesh has no joints and still gets
  // it.
  EXPECT_EQ(names(uniform_defs), std::vector<std::string>{"SKINS_USE_UNIFORM_BUFFERS"});
}

// Covers both ends of the upload: the default image becomes a valid 1×1×1 texture that uses the
// sampler handed in, and an image without pixel data must stop with a panic.
TEST(DummyGpuImage, WritesTheDefaultImageAndRefusesOneWithoutData) {
  auto gpu = device_support::null_render_device_with_storage_buffers(8);
  const rr::texture::DefaultImageSampler sampler{or_panic(gpu.device.create_sampler(gpu::SamplerDescriptor{}))};
  const auto image = dummy_gpu_image(gpu.device, gpu.queue, sampler, kelvra_image::Image());
  EXPECT_TRUE(image.texture.value().is_valid());
  EXPECT_EQ(image.texture_format, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(image.size, (gpu::Extent3d{1, 1, 1}));
  EXPECT_EQ(image.sampler.id(), sampler.sampler.id());

  // Clears the optional data while leaving the rest of the image as it was, so the panic can only
  // come from the absent bytes.
  kelvra_image::Image empty;
  empty.data.reset();
  EXPECT_EQ(platform::testing::panic_text([&] { (void)dummy_gpu_image(gpu.device, gpu.queue, sampler, empty); }),
            "Image was created without data");
}

TEST(MeshPipelineFromWorld, LoadsTheEmbeddedShaderAndCopiesShareEverything) {
  // The app supplies the asset server and the embedded sources; the pipeline is built from a
  // separate world that holds just the resources inserted below.
  kelvra_app::App app;
  pass_shaders_support::add_shader_assets(app);
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();

  kelvra_ecs::World world;
  auto gpu = device_support::null_render_device_with_storage_buffers(8);
  // Inserts a copy of the server. Loads through either one must name the same asset, which the id
  // comparison below relies on.
  world.insert_resource(kelvra_asset::AssetServer(server));
  world.insert_resource(rr::texture::DefaultImageSampler{or_panic(gpu.device.create_sampler(gpu::SamplerDescriptor{}))});
  world.insert_resource(mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter));
  world.insert_resource(gpu.device);
  world.insert_resource(gpu.adapter);
  world.insert_resource(gpu.queue);

  const MeshPipeline pipeline = MeshPipeline::from_world(world);
  // Asking again for the same path gives the same id, so this proves which shader was requested
  // without waiting for it to load.
  const auto expected = server.load<kelvra_shader::Shader>(kelvra_asset::io::embedded::embedded_asset_path(
      SHADER_NAMESPACE, "mesh.wgsl", "kelvra/pbr/src/render/mesh.cpp"));
  EXPECT_EQ(pipeline.shader.id(), expected.id());
  // With storage buffers available, instances need no fixed batch size and skins need no uniform
  // buffers.
  EXPECT_FALSE(pipeline.per_object_buffer_batch_size.has_value());
  EXPECT_FALSE(pipeline.skins_use_uniform_buffers);
  EXPECT_FALSE(pipeline.binding_arrays_are_usable);
  EXPECT_FALSE(pipeline.clustered_decals_are_usable);
  EXPECT_EQ(pipeline.clustered_forward_buffer_binding_type.kind, gpu::BindingKind::StorageBuffer);
  ASSERT_NE(pipeline.dummy_white_gpu_image, nullptr);
  EXPECT_TRUE(pipeline.dummy_white_gpu_image->texture_view.value().is_valid());
  // Equal layout ids show that the pipeline took the view layouts stored in the world instead of
  // creating a second set, whose ids would not match.
  EXPECT_EQ(pipeline.view_layouts[Index{9}].main_layout.id,
            world.resource<mesh_view_bindings::MeshPipelineViewLayouts>()[Index{9}].main_layout.id);

  const MeshPipeline copy = pipeline;  // NOLINT(performance-unnecessary-copy-initialization)
  // Pointer equality: the copies refer to one placeholder image and do not upload another.
  EXPECT_EQ(copy.dummy_white_gpu_image, pipeline.dummy_white_gpu_image);
  EXPECT_EQ(copy.mesh_layouts.morphed_skinned_motion.id, pipeline.mesh_layouts.morphed_skinned_motion.id);
  EXPECT_EQ(copy.shader.id(), pipeline.shader.id());
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
