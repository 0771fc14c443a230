// The lighting shader composes, validates and passes `spirv-val` for the definitions its pipeline
// gives; on the software driver its triangle lands at the depth the id copy stores for each id.

#include "kelvra_pbr/deferred/deferred_lighting.hpp"

#include "../render/compose_support.hpp"
#include "../render/mesh_shader_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_core_pipeline/deferred/copy_lighting_id.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::deferred {
namespace {

using namespace render::shader_testing;
using shadeloom::compose::ShaderDefValue;
namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;

// Turns `names` into the definitions of one compose call and adds the two tonemapping table
// bindings as unsigned values. A name already set by `defs_of` is overwritten. The bindings are
// given whether or not the case tonemaps.
shadeloom::compose::ShaderDefs lighting_defs(const std::vector<std::string>& names) {
  auto defs = defs_of(names, 8);
  // 18 and 19 must stay the numbers the pipeline's `specialize` writes for these two names; the
  // pipeline test next door checks the same pair.
  defs.insert_or_assign("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", ShaderDefValue::UInt(18));
  defs.insert_or_assign("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", ShaderDefValue::UInt(19));
  return defs;
}

TEST(DeferredLightingShader, ComposesForTheKeysOfItsPipeline) {
  const std::vector<Library> libraries = pbr_libraries();
  // One composer holds the libraries for all the cases; what differs from case to case goes into
  // the compose call, so the cases do not affect one another's definitions.
  auto composer = composer_of(libraries, library_defs());
  ASSERT_TRUE(composer.has_value());
  const std::vector<std::string> base{"DEFERRED_LIGHTING_PIPELINE", "DEPTH_PREPASS", "DEFERRED_PREPASS"};
  struct Case {
    const char* name;
    std::vector<std::string> more;
  };
  // Each case names exactly one shadow filter method, as a pipeline key does: a key whose view
  // sets none still ends up with the Gaussian one.
  const std::vector<Case> cases{
      {"deferred_gaussian", {"SHADOW_FILTER_METHOD_GAUSSIAN"}},
      {"deferred_hardware", {"SHADOW_FILTER_METHOD_HARDWARE_2X2"}},
      {"deferred_temporal", {"SHADOW_FILTER_METHOD_TEMPORAL"}},
      {"deferred_ssao", {"SCREEN_SPACE_AMBIENT_OCCLUSION", "SHADOW_FILTER_METHOD_GAUSSIAN"}},
      {"deferred_tonemapped",
       {"TONEMAP_IN_SHADER", "TONEMAP_METHOD_TONY_MC_MAPFACE", "DEBAND_DITHER", "SHADOW_FILTER_METHOD_GAUSSIAN"}},
      // A camera with irradiance volumes (and environment maps) to sample: the volumes' light
      // function exists only where the pipeline makes them usable.
      {"deferred_irradiance_volume",
       {"IRRADIANCE_VOLUME", "IRRADIANCE_VOLUMES_ARE_USABLE", "SHADOW_FILTER_METHOD_GAUSSIAN"}},
      {"deferred_light_probes",
       {"ENVIRONMENT_MAP", "IRRADIANCE_VOLUME", "IRRADIANCE_VOLUMES_ARE_USABLE", "SHADOW_FILTER_METHOD_GAUSSIAN"}},
      {"deferred_everything",
       {"TONEMAP_IN_SHADER", "TONEMAP_METHOD_AGX", "SCREEN_SPACE_AMBIENT_OCCLUSION", "NORMAL_PREPASS",
        "MOTION_VECTOR_PREPASS", "DISTANCE_FOG", "SHADOW_FILTER_METHOD_TEMPORAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names = base;
    names.insert(names.end(), c.more.begin(), c.more.end());
    const auto module = compose_checked(*composer, deferred_lighting_shader_source(), lighting_defs(names), c.name);
    // A fatal assertion here leaves the whole test, not just this round of the loop, so the cases
    // after the first one that fails to compose are not tried.
    ASSERT_TRUE(module.has_value());
    // Both entry points, and the id at group 2, binding 0.
    ASSERT_EQ(module->entry_points.size(), 2U);
    bool id_bound = false;
    // The id is looked for by its group and binding, not by its variable name, since the slot is
    // what the pipeline layout has to match. Variables without a binding are passed over before
    // the slot is read.
    for (const auto entry : module->global_variables) {
      const ir::GlobalVariable& variable = entry.value;
      if (variable.binding && variable.binding->group == 2 && variable.binding->binding == 0) id_bound = true;
    }
    EXPECT_TRUE(id_bound);
  }
}

// ---- The id depth on the software driver --------------------------------------------------------

constexpr std::uint32_t WIDTH = 4;
// Eight texels, two bytes each, are enough to show that the triangle covers the whole target: a
// texel it missed would keep the clear value and break the comparison.
constexpr std::uint32_t HEIGHT = 2;

// The format comes from the id copy's own constant, so the test follows the pass if that changes.
// `COPY_SRC` is there for the read-back after the draw.
gpu::Texture depth_target(const gpu::Device& device) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "id depth";
  descriptor.size = {WIDTH, HEIGHT, 1};
  descriptor.format = kelvra_core_pipeline::deferred::copy_lighting_id::DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
  return device.create_texture(descriptor);
}

// Draws one triangle with `pipeline` and `groups` into a fresh id depth texture cleared to 0.5
// (neither id's depth) and answers its texels.
std::vector<std::uint16_t> draw_depths(const gpu::Device& device, const gpu::Queue& queue,
                                       const gpu::RenderPipeline& pipeline, const std::vector<gpu::BindGroup>& groups) {
  const gpu::Texture texture = depth_target(device);
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = "id depth";
  // Depth 0.5 lies near 32768 in 16 bits, between 127 x 257 = 32639 and 128 x 257 = 32896, so an
  // untouched texel cannot pass for any id. The store operation must keep the result, because it
  // is read after the pass.
  pass_descriptor.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
      texture.create_view({}), gpu::Operations<float>{gpu::LoadOp<float>::clear(0.5F), gpu::StoreOp::Store},
      std::nullopt};
  const gpu::CommandEncoder encoder = device.create_command_encoder({"id depth"});
  {
    gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
    pass.set_pipeline(pipeline);
    // A group's place in the vector is its slot, so callers must pass the groups in the order of
    // the pipeline layout and fill unused lower slots with empty groups.
    for (std::uint32_t g = 0; g < groups.size(); ++g) pass.set_bind_group(g, groups[g], {});
    pass.draw(0, 3);
    pass.end();
  }
  queue.submit(encoder.finish());
  const auto bytes = platform::testing::read_texels(device, queue, texture, 2);
  std::vector<std::uint16_t> depths(WIDTH * HEIGHT);
  // The vector returned on failure is all zeros, which is just what id 0 expects. The recorded
  // failure is therefore what keeps a lost read-back from passing as a good result.
  if (!bytes || bytes->size() != depths.size() * 2) {
    ADD_FAILURE() << "the depths did not read back";
    return depths;
  }
  std::memcpy(depths.data(), bytes->data(), bytes->size());
  return depths;
}

// The compare function lets every covered texel take the fragment's depth whatever the clear value
// is. With `Less`, id 255 at depth 1.0 would lose to 0.5; with `Greater`, ids 0, 1 and 2 would.
// The real lighting pipeline tests for equality and writes nothing, which would leave nothing to
// read here.
gpu::DepthStencilState writing_depth() {
  gpu::DepthStencilState depth;
  depth.format = kelvra_core_pipeline::deferred::copy_lighting_id::DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT;
  depth.depth_write_enabled = true;
  depth.depth_compare = gpu::CompareFunction::Always;
  return depth;
}

// The module is copied into shared ownership, so the caller keeps its own and the shader source
// does not depend on how long that one lives.
gpu::ShaderModule module_of(const gpu::Device& device, const ir::Module& module, const std::string& name) {
  return device.create_shader_module({name, gpu::ShaderSource::from_ir(std::make_shared<const ir::Module>(module))});
}

// The lighting pass's triangle (its vertex stage, here with depth writes) and the id copy store
// bit-identical depths: id x 257 of the 16-bit range, for the ids at both ends and the default.
TEST(DeferredLightingShader, TheTriangleLandsAtTheDepthTheIdCopyStoresOnTheSoftwareDriver) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;

  const std::vector<Library> libraries = pbr_libraries();
  auto composer = composer_of(libraries, library_defs());
  ASSERT_TRUE(composer.has_value());
  const auto lighting = compose_checked(
      *composer, deferred_lighting_shader_source(),
      lighting_defs({"DEFERRED_LIGHTING_PIPELINE", "DEPTH_PREPASS", "DEFERRED_PREPASS", "SHADOW_FILTER_METHOD_GAUSSIAN"}),
      "deferred_lighting_depth");
  ASSERT_TRUE(lighting.has_value());
  const std::vector<Library> fullscreen{
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"}};
  // The id copy needs no lighting libraries, so it gets a composer with the fullscreen source
  // alone. That source is also composed by itself below, to serve as the vertex module of the copy
  // pipeline.
  auto copy_composer = composer_of(fullscreen);
  ASSERT_TRUE(copy_composer.has_value());
  const auto copy = compose_checked(*copy_composer,
                                    kelvra_core_pipeline::deferred::copy_lighting_id::copy_deferred_lighting_id_shader_source(),
                                    {}, "copy_deferred_lighting_id");
  const auto copy_vertex = compose_checked(
      *copy_composer, kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), {}, "fullscreen");
  ASSERT_TRUE(copy.has_value() && copy_vertex.has_value());

  // The triangle: groups 0 and 1 empty, the id at group 2.
  const gpu::BindGroupLayout empty = device.create_bind_group_layout({"empty", {}});
  const gpu::BindGroupLayout id_layout = device.create_bind_group_layout(
      {"deferred_lighting_layout",
       {{0, gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT,
         gpu::BindingType::uniform_buffer(false, std::uint64_t{4}), std::nullopt}}});
  // No fragment stage is set: the stored depth is then the one the vertex stage gives the
  // triangle, and the view bindings that shading would read can be left out as empty groups.
  gpu::RenderPipelineDescriptor triangle;
  triangle.label = "deferred lighting triangle";
  triangle.layout = device.create_pipeline_layout({"triangle", {empty, empty, id_layout}, {}});
  triangle.vertex.module = module_of(device, *lighting, "deferred_lighting");
  triangle.vertex.entry_point = "vertex";
  triangle.depth_stencil = writing_depth();
  const gpu::RenderPipeline triangle_pipeline = device.create_render_pipeline(triangle);

  // The copy: an 8-bit id texture in, the id over 255 as the fragment depth out.
  const gpu::BindGroupLayout ids_layout = device.create_bind_group_layout(
      {"ids", {{0, gpu::ShaderStages::FRAGMENT,
                gpu::BindingType::texture(gpu::TextureSampleType::Uint, gpu::TextureViewDimension::D2, false),
                std::nullopt}}});
  gpu::RenderPipelineDescriptor copier;
  copier.label = "id copy";
  copier.layout = device.create_pipeline_layout({"copy", {ids_layout}, {}});
  copier.vertex.module = module_of(device, *copy_vertex, "fullscreen");
  // The same depth state as the triangle's, so that a difference between the two results can come
  // only from the shaders.
  copier.depth_stencil = writing_depth();
  copier.fragment = gpu::FragmentState{module_of(device, *copy, "copy"), std::nullopt, {}, {}};
  const gpu::RenderPipeline copy_pipeline = device.create_render_pipeline(copier);

  for (const std::uint32_t id : {0U, 1U, 2U, 255U}) {
    SCOPED_TRACE(id);
    // Sixteen bytes are uploaded with the id in the first word; the bind group exposes just the
    // first four, the minimum size the layout states.
    const std::array<std::uint32_t, 4> uniform{id, 0, 0, 0};
    const gpu::Buffer buffer = device.create_buffer_init(
        {"id", std::span(reinterpret_cast<const std::uint8_t*>(uniform.data()), sizeof(uniform)),
         gpu::BufferUsages::UNIFORM});
    const gpu::BindGroup empty_group = device.create_bind_group({"empty", empty, {}});
    const gpu::BindGroup id_group =
        device.create_bind_group({"id", id_layout, {{0, gpu::BufferBinding{buffer, 0, 4}}}});
    const std::vector<std::uint16_t> drawn = draw_depths(device, queue, triangle_pipeline, {empty_group, empty_group, id_group});

    // The id texture has the size of the depth target, so there is one id texel for each depth
    // texel, all holding the same id.
    gpu::TextureDescriptor ids;
    ids.label = "ids";
    ids.size = {WIDTH, HEIGHT, 1};
    ids.format = gpu::TextureFormat::R8Uint;
    ids.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    const std::vector<std::uint8_t> texels(WIDTH * HEIGHT, static_cast<std::uint8_t>(id));
    const gpu::Texture id_texture =
        device.create_texture_with_data(queue, ids, gpu::TextureDataOrder::LayerMajor, texels);
    const gpu::BindGroup ids_group = device.create_bind_group({"ids", ids_layout, {{0, id_texture.create_view({})}}});
    const std::vector<std::uint16_t> copied = draw_depths(device, queue, copy_pipeline, {ids_group});

    // 257 is 65535 / 255, so id / 255 falls exactly on a 16-bit step: 1 gives 257, 2 gives 514 and
    // 255 gives 65535, the highest value that fits. The comparison is exact because the lighting
    // pass tests for equal depth; one step of difference would leave that id's pixels unshaded.
    const std::vector<std::uint16_t> expected(WIDTH * HEIGHT, static_cast<std::uint16_t>(id * 257U));
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(copied, expected);
  }
}

}  // namespace
}  // namespace kelvra_pbr::deferred
