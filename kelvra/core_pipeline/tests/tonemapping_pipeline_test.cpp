/*
 * Checks how a tonemapping key becomes shader definitions, how colour grading becomes the key's
 * flags, and how both end in a specialized render pipeline. The first tests call the free
 * functions directly and compare plain values. One then runs the pipeline's start-up system in a
 * render app and reads the descriptor it specializes. The last drives
 * `prepare_view_tonemapping_pipelines` over several frames in one world, where the pipeline cache
 * carries over, so its steps depend on their order and the counts build on earlier frames.
 */
#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>

#include "render_test_support.hpp"

namespace kelvra_core_pipeline::tonemapping::tonemapping_pipeline_test {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::view::ColorGrading;
using kelvra_render::view::ExtractedView;
using kelvra_shader::ShaderDefVal;
using Flags = TonemappingGradingFlags;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

// Handles made here differ only in `n`, so equal ids mean that the same handle was passed through.
// The tests compare ids and need no shader source behind them.
ShaderHandle handle(std::uint64_t n) { return ShaderHandle(platform::base::Uuid::from_u128(0x70E3A900 + n)); }

// A definition as "NAME" (true), "NAME=3u" (unsigned) or "NAME=false".
std::string text_of(const ShaderDefVal& def) {
  switch (def.kind()) {
    case ShaderDefVal::Kind::Bool:
      return def.as_bool() ? def.name() : def.name() + "=false";
    case ShaderDefVal::Kind::Int:
      return def.name() + "=" + std::to_string(def.as_int()) + "i";
    case ShaderDefVal::Kind::UInt:
      return def.name() + "=" + std::to_string(def.as_uint()) + "u";
  }
  return {};
}
std::vector<std::string> texts_of(const std::vector<ShaderDefVal>& defs) {
  std::vector<std::string> out;
  for (const ShaderDefVal& def : defs) out.push_back(text_of(def));
  return out;
}

// The numbers must agree with entries 3 and 4 of the bind group layout checked below, the
// three-dimensional texture and its filtering sampler. A layout entry that moves needs its
// definition changed with it.
const std::string TEXTURE_INDEX = "TONEMAPPING_LUT_TEXTURE_BINDING_INDEX=3u";
const std::string SAMPLER_INDEX = "TONEMAPPING_LUT_SAMPLER_BINDING_INDEX=4u";

TEST(TonemappingPipelineKey, DefinitionsListTheBindingIndicesTheStepsAndTheMethodInOrder) {
  // A key built with `{}` has no dither, no grading step and method `None`. The component's
  // default differs: `Tonemapping{}` is `TonyMcMapface`, so an empty key does not stand for a
  // default component.
  EXPECT_EQ(texts_of(shader_defs(TonemappingPipelineKey{})),
            (std::vector<std::string>{TEXTURE_INDEX, SAMPLER_INDEX, "TONEMAP_METHOD_NONE"}));
  const TonemappingPipelineKey everything{DebandDither::Enabled, Tonemapping::BlenderFilmic,
                                          Flags{Flags::HUE_ROTATE | Flags::WHITE_BALANCE |
                                                Flags::SECTIONAL_COLOR_GRADING}};
  EXPECT_EQ(texts_of(shader_defs(everything)),
            (std::vector<std::string>{TEXTURE_INDEX, SAMPLER_INDEX, "DEBAND_DITHER", "HUE_ROTATE", "WHITE_BALANCE",
                                      "SECTIONAL_COLOR_GRADING", "TONEMAP_METHOD_BLENDER_FILMIC"}));
  // Steps that are off leave no entry behind: without dither and with one flag the list is four
  // long, and the method is still its last element.
  EXPECT_EQ(texts_of(shader_defs({DebandDither::Disabled, Tonemapping::AgX, Flags{Flags::WHITE_BALANCE}})),
            (std::vector<std::string>{TEXTURE_INDEX, SAMPLER_INDEX, "WHITE_BALANCE", "TONEMAP_METHOD_AGX"}));

  // Read by variant index, so the names must stand in the order of the enum's values, one for
  // each: index 4 is AgX, index 7 BlenderFilmic.
  const char* const methods[] = {
      "TONEMAP_METHOD_NONE",       "TONEMAP_METHOD_REINHARD",
      "TONEMAP_METHOD_REINHARD_LUMINANCE", "TONEMAP_METHOD_ACES_FITTED",
      "TONEMAP_METHOD_AGX",        "TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM",
      "TONEMAP_METHOD_TONY_MC_MAPFACE", "TONEMAP_METHOD_BLENDER_FILMIC",
  };
  for (std::uint8_t index = 0; index < Tonemapping::VARIANT_COUNT; ++index) {
    const auto defs = shader_defs({DebandDither::Disabled, static_cast<Tonemapping::Value>(index), Flags{}});
    ASSERT_EQ(defs.size(), 3U);
    EXPECT_EQ(text_of(defs.back()), methods[index]);
  }
}

TEST(TonemappingPipelineKey, GradingFlagsFollowOnlyTheStepsThatAreNotIdentity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The starting point already has unusual exposure, post-saturation and midtones range. Each case
  // copies them, so a flag wrongly derived from one of them would show up in the cases that expect
  // 0.
  ColorGrading neutral;
  neutral.global.exposure = 2.5F;
  neutral.global.post_saturation = 0.25F;
  neutral.global.midtones_range = {0.1F, 0.9F};

  struct Case {
    const char* name;
    void (*change)(ColorGrading&, float);
    std::uint8_t flags;
  };
  // The steps are tested for exact identity, with no tolerance: a lift of 1e-7 already turns on
  // sectional grading. NaN equals nothing, so it counts as a change, while -0.0 equals 0.0 and
  // leaves hue rotation off. Tint and temperature share one flag, and either is enough for it.
  const Case cases[] = {
      {"neutral, whatever exposure and post-saturation", [](ColorGrading&, float) {}, 0},
      {"tiny midtones lift", [](ColorGrading& g, float) { g.midtones.lift = 1e-7F; }, Flags::SECTIONAL_COLOR_GRADING},
      {"highlights gain", [](ColorGrading& g, float) { g.highlights.gain = 1.5F; }, Flags::SECTIONAL_COLOR_GRADING},
      {"shadows saturation NaN", [](ColorGrading& g, float n) { g.shadows.saturation = n; },
       Flags::SECTIONAL_COLOR_GRADING},
      {"tint alone", [](ColorGrading& g, float) { g.global.tint = 0.1F; }, Flags::WHITE_BALANCE},
      {"temperature alone", [](ColorGrading& g, float) { g.global.temperature = -0.3F; }, Flags::WHITE_BALANCE},
      {"NaN hue", [](ColorGrading& g, float n) { g.global.hue = n; }, Flags::HUE_ROTATE},
      {"negative zero hue", [](ColorGrading& g, float) { g.global.hue = -0.0F; }, 0},
      {"all three", [](ColorGrading& g, float) {
         g.global.hue = 1.0F;
         g.global.tint = 1.0F;
         g.shadows.contrast = 0.5F;
       },
       Flags::HUE_ROTATE | Flags::WHITE_BALANCE | Flags::SECTIONAL_COLOR_GRADING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorGrading grading = neutral;
    c.change(grading, nan);
    EXPECT_EQ(grading_flags_of(grading).bits, c.flags);
  }
}

TEST(TonemappingPipeline, LayoutHasTheFiveFragmentEntries) {
  const auto stage = gpu::ShaderStages::FRAGMENT;
  // Textures and samplers go in pairs: the unfilterable texture at 1 with the non-filtering
  // sampler at 2, the filterable one at 3 with the filtering sampler at 4. WebGPU rejects a
  // filtering sampler used on an unfilterable texture, so a change to one half of a pair concerns
  // the other.
  const std::vector<gpu::BindGroupLayoutEntry> expected{
      {0, stage, gpu::BindingType::uniform_buffer(true, 768), std::nullopt},
      {1, stage, gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2),
       std::nullopt},
      {2, stage, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering), std::nullopt},
      {3, stage, gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D3),
       std::nullopt},
      {4, stage, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt},
  };
  EXPECT_EQ(tonemapping_bind_group_layout_entries(), expected);
}

TEST(TonemappingPipeline, InitLoadsTheShaderAndSpecializeDescribesOneHdrTarget) {
  kelvra_app::App app = render_test_support::render_app();
  render_test_support::embed_pass_shaders(app);
  kelvra_app::SubApp& render_app = *app.get_sub_app_mut(kelvra_render::RenderApp{});
  kelvra_ecs::World& render = render_app.world();
  // Needed before the update: the pipeline takes its vertex shader from this resource, and the
  // made-up handle can be recognised in the results below.
  render.insert_resource(FullscreenShader{handle(1)});
  render_app.add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system<&init_tonemapping_pipeline>());
  app.update();
  ASSERT_TRUE(render.contains_resource<TonemappingPipeline>());
  const TonemappingPipeline& pipeline = render.resource<TonemappingPipeline>();
  ASSERT_NE(pipeline.fragment_shader.path(), nullptr);
  EXPECT_EQ(pipeline.fragment_shader.path()->to_string(),
            "embedded://kelvra_core_pipeline/tonemapping/tonemapping.wgsl");
  EXPECT_EQ(pipeline.fullscreen_shader.shader.id(), handle(1).id());

  const TonemappingPipelineKey key{DebandDither::Enabled, Tonemapping::Reinhard, Flags{Flags::HUE_ROTATE}};
  const rr::RenderPipelineDescriptor descriptor = pipeline.specialize(key);
  EXPECT_EQ(descriptor.label, std::optional<std::string>("tonemapping pipeline"));
  ASSERT_EQ(descriptor.layout.size(), 1U);
  EXPECT_EQ(descriptor.layout[0].id, pipeline.hdr_texture_layout.id);
  EXPECT_TRUE(descriptor.push_constant_ranges.empty());
  EXPECT_EQ(descriptor.vertex.shader.id(), handle(1).id());
  EXPECT_EQ(descriptor.vertex.entry_point, std::optional<std::string>("fullscreen_vertex_shader"));
  EXPECT_TRUE(descriptor.vertex.shader_defs.empty());
  EXPECT_EQ(descriptor.primitive, gpu::PrimitiveState{});
  EXPECT_FALSE(descriptor.depth_stencil.has_value());
  EXPECT_EQ(descriptor.multisample, gpu::MultisampleState{});
  EXPECT_FALSE(descriptor.zero_initialize_workgroup_memory);
  ASSERT_TRUE(descriptor.fragment.has_value());
  EXPECT_EQ(descriptor.fragment->shader.id(), pipeline.fragment_shader.id());
  EXPECT_FALSE(descriptor.fragment->entry_point.has_value());
  // For this key the list is the two binding indices, `DEBAND_DITHER`, `HUE_ROTATE` and
  // `TONEMAP_METHOD_REINHARD`. Comparing with `shader_defs` ties the descriptor to the function
  // whose output the first test spells out.
  EXPECT_EQ(texts_of(descriptor.fragment->shader_defs), texts_of(shader_defs(key)));
  ASSERT_EQ(descriptor.fragment->targets.size(), 1U);
  // Without a blend state the output replaces what the target held, in all channels. The key has
  // no format field, so the format does not vary with it.
  EXPECT_EQ(descriptor.fragment->targets[0],
            (gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrites::ALL}));
}

// A render world on the null device with the tonemapping pipeline (made-up shader handles), its
// empty cache and `prepare_view_tonemapping_pipelines` in a schedule of its own.
struct PrepareWorld {
  // Declared first, hence built before the world and destroyed after it: the constructor and
  // `view` use its device, and the world's resources are made from it.
  render_test_support::TestRenderDevice gpu = render_test_support::null_render_device();
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};

  PrepareWorld() {
    world.insert_resource(TonemappingPipeline::create(gpu.device, FullscreenShader{handle(2)}, handle(3)));
    world.insert_resource(std::move(gpu.cache));
    world.init_resource<rr::SpecializedRenderPipelines<TonemappingPipeline>>();
    schedule.add_systems(kelvra_ecs::into_system<&prepare_view_tonemapping_pipelines>());
  }

  Entity view() {
    return world.spawn(std::tuple{ExtractedView{}, render_test_support::view_target(gpu.device, gpu::TextureFormat::Rgba16Float)})
        .id();
  }
  // Runs the system and the pipeline queue; answers how many pipelines the cache holds.
  std::size_t frame() {
    schedule.run(world);
    // The run queues pipelines for new keys; the queue is processed before counting, so the count
    // covers this frame's requests as well.
    world.resource_mut<rr::PipelineCache>().process_queue();
    return world.resource<rr::PipelineCache>().pipeline_count();
  }
  std::optional<rr::CachedRenderPipelineId> id_of(Entity entity) {
    const auto* pipeline = world.get<ViewTonemappingPipeline>(entity);
    if (pipeline == nullptr) return std::nullopt;
    return pipeline->id;
  }
};

TEST(PrepareViewTonemappingPipelines, EqualKeysShareAnIdAndViewsWithoutATargetGetNone) {
  PrepareWorld env;
  const Entity plain = env.view();
  const Entity reinhard = env.view();
  env.world.entity_mut(reinhard).insert(Tonemapping(Tonemapping::Reinhard));
  const Entity same = env.view();
  // Spells out the dither that `reinhard` leaves out; both give the key (Disabled, Reinhard), so
  // they must share one pipeline.
  env.world.entity_mut(same).insert(std::tuple{Tonemapping(Tonemapping::Reinhard), DebandDither(DebandDither::Disabled)});
  const Entity dithered = env.view();
  env.world.entity_mut(dithered).insert(DebandDither(DebandDither::Enabled));
  // Its AgX setting would make a fourth key, so the count of 3 below also shows that no pipeline
  // was requested for it.
  const Entity untargeted = env.world.spawn(std::tuple{ExtractedView{}, Tonemapping(Tonemapping::AgX)}).id();

  // Three keys: (Disabled, None), (Disabled, Reinhard) and (Enabled, None).
  EXPECT_EQ(env.frame(), 3U);
  ASSERT_TRUE(env.id_of(plain) && env.id_of(reinhard) && env.id_of(same) && env.id_of(dithered));
  EXPECT_EQ(*env.id_of(reinhard), *env.id_of(same));
  EXPECT_NE(*env.id_of(plain), *env.id_of(reinhard));
  EXPECT_NE(*env.id_of(plain), *env.id_of(dithered));
  EXPECT_FALSE(env.id_of(untargeted).has_value());

  // Later frames find every key cached: nothing is queued, the ids stay.
  const rr::CachedRenderPipelineId before = *env.id_of(reinhard);
  EXPECT_EQ(env.frame(), 3U);
  EXPECT_EQ(*env.id_of(reinhard), before);

  // A grading step that turns on is a new key; switching back reuses the first id.
  env.world.get_mut<ExtractedView>(plain)->color_grading.global.hue = 0.5F;
  // Read after the hue changed but before the next frame: the component still holds the id of the
  // key without hue rotation, since the system has not run again yet.
  const rr::CachedRenderPipelineId none = *env.id_of(plain);
  EXPECT_EQ(env.frame(), 4U);
  EXPECT_NE(*env.id_of(plain), none);
  env.world.get_mut<ExtractedView>(plain)->color_grading.global.hue = 0.0F;
  // The count stays at 4: a key that no view uses any more keeps its pipeline.
  EXPECT_EQ(env.frame(), 4U);
  EXPECT_EQ(*env.id_of(plain), none);
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_pipeline_test
