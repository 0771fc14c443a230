// The sky pass's pipelines on the null device: what each key specialises into, and which camera
// views get which pipeline on devices with and without dual-source blending.

#include "kelvra_pbr/atmosphere/resources.hpp"

#include "kelvra_pbr/atmosphere.hpp"

#include "atmosphere_resources_support.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::atmosphere::sky_pipeline_test {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::view::Msaa;
using resources_support::AtmosphereRenderWorld;
using SkyPipelines = rr::SpecializedRenderPipelines<RenderSkyBindGroupLayouts>;

// Each definition as "NAME" for a boolean set to true, else with its kind and value.
std::vector<std::string> def_texts(const std::vector<kelvra_shader::ShaderDefVal>& defs) {
  // A definition that is not a true boolean gets a suffix that no expected list contains, so a
  // false boolean or a number fails the comparison and is shown by name.
  std::vector<std::string> out;
  for (const auto& def : defs) {
    // The kind is tested first, so as_bool is asked only of boolean definitions.
    if (def.kind() == kelvra_shader::ShaderDefVal::Kind::Bool && def.as_bool()) {
      out.push_back(def.name());
    } else {
      out.push_back(def.name() + " (not a true boolean)");
    }
  }
  return out;
}

// Calls specialize directly on the layouts resource, with no cache or view involved, and compares
// the returned descriptor field by field.
TEST(AtmosphereSkyPipeline, EachKeySpecialisesIntoItsPipeline) {
  struct Case {
    RenderSkyPipelineKey key;
    const char* label;
    std::vector<std::string> defs;
    bool msaa_layout;
    gpu::BlendFactor color_destination;
  };
  // Sample counts above 1 bring the multisampled layout and MULTISAMPLED together. Dual-source
  // blending is independent of the count: it appends its own definition and changes the colour
  // destination factor from SrcAlpha to Src1. The label carries the sample count alone, so {4,
  // false} and {4, true} share one.
  const std::vector<Case> cases{
      {{1, false}, "render_sky_pipeline_1", {}, false, gpu::BlendFactor::SrcAlpha},
      {{4, false}, "render_sky_pipeline_4", {"MULTISAMPLED"}, true, gpu::BlendFactor::SrcAlpha},
      {{4, true},
       "render_sky_pipeline_4",
       {"MULTISAMPLED", "DUAL_SOURCE_BLENDING"},
       true,
       gpu::BlendFactor::Src1},
      {{1, true}, "render_sky_pipeline_1", {"DUAL_SOURCE_BLENDING"}, false, gpu::BlendFactor::Src1},
      {{8, false}, "render_sky_pipeline_8", {"MULTISAMPLED"}, true, gpu::BlendFactor::SrcAlpha},
  };
  AtmosphereRenderWorld env;
  env.init_resources();
  const auto& sky = env.world.resource<RenderSkyBindGroupLayouts>();
  for (const Case& c : cases) {
    // The suffix tells apart the cases that share a label.
    SCOPED_TRACE(c.label + std::string(c.key.dual_source_blending ? " dual" : ""));
    const rr::RenderPipelineDescriptor d = sky.specialize(c.key);
    EXPECT_EQ(d.label, std::optional<std::string>(c.label));
    // An assertion, because the next check indexes the first element.
    ASSERT_EQ(d.layout.size(), 1U);
    EXPECT_EQ(d.layout[0].id, c.msaa_layout ? sky.render_sky_msaa.id : sky.render_sky.id);
    EXPECT_TRUE(d.push_constant_ranges.empty());

    EXPECT_EQ(d.vertex.shader, sky.fullscreen_shader.shader);
    EXPECT_EQ(d.vertex.entry_point, std::optional<std::string>("fullscreen_vertex_shader"));
    EXPECT_TRUE(d.vertex.shader_defs.empty());
    EXPECT_TRUE(d.vertex.buffers.empty());

    ASSERT_TRUE(d.fragment.has_value());
    EXPECT_EQ(d.fragment->shader, sky.fragment_shader);
    EXPECT_EQ(d.fragment->entry_point, std::nullopt);
    // Vectors compare in order, so MULTISAMPLED has to come before DUAL_SOURCE_BLENDING.
    EXPECT_EQ(def_texts(d.fragment->shader_defs), c.defs);
    ASSERT_EQ(d.fragment->targets.size(), 1U);
    // Colour becomes source + destination * factor, while alpha becomes 0 * source + 1 *
    // destination, so the target keeps its alpha. With SrcAlpha, a source colour of 0.2 and alpha
    // of 0.5 over a destination of 0.6 gives 0.2 + 0.6 * 0.5 = 0.5.
    const gpu::BlendState blend{{gpu::BlendFactor::One, c.color_destination, gpu::BlendOperation::Add},
                                {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
    EXPECT_EQ(d.fragment->targets[0],
              (gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, blend, gpu::ColorWrites::ALL}));

    EXPECT_EQ(d.primitive, gpu::PrimitiveState{});
    EXPECT_EQ(d.depth_stencil, std::nullopt);
    // The count follows the key, every bit of the sample mask is set and alpha-to-coverage is off.
    EXPECT_EQ(d.multisample, (gpu::MultisampleState{c.key.msaa_samples, ~0ULL, false}));
    EXPECT_FALSE(d.zero_initialize_workgroup_memory);
  }
}

// Camera views with `Atmosphere`: one pipeline per sample count, keyed with the device's
// dual-source blending.
TEST(AtmosphereSkyPipeline, ViewsOfOneSampleCountShareOnePipeline) {
  // Each pass builds a fresh world, so no pipeline id carries over from one kind of device to the
  // other.
  for (const bool dual_source : {false, true}) {
    SCOPED_TRACE(dual_source ? "with dual-source blending" : "without dual-source blending");
    AtmosphereRenderWorld env(dual_source ? gpu::Features(gpu::FeaturesWebGpu::DUAL_SOURCE_BLENDING)
                                          : gpu::Features{});
    env.init_resources();
    env.world.insert_resource(SkyPipelines{});
    auto queue = kelvra_ecs::into_system<&queue_render_sky_pipelines>();
    (void)queue.initialize(env.world);

    auto& world = env.world;
    const auto camera_view = [&](Msaa msaa, bool atmosphere) {
      // The sample count is a component of the view itself, so views in one world can differ in
      // it.
      auto entity = world.spawn(std::tuple{kelvra_camera::camera::Camera{}, msaa});
      if (atmosphere) entity.insert(Atmosphere{});
      return entity.id();
    };
    // Two views agree in sample count and one differs; the last two each lack one of the
    // components the system needs, Atmosphere or Camera.
    const Entity off_a = camera_view(Msaa::Off, true);
    const Entity off_b = camera_view(Msaa::Off, true);
    const Entity four = camera_view(Msaa::Sample4, true);
    const Entity plain = camera_view(Msaa::Off, false);
    const Entity no_camera = world.spawn(std::tuple{Atmosphere{}, Msaa::Off}).id();
    ASSERT_TRUE(queue.run(world));
    // The checks below follow a second run, so they also cover views that already carry an id from
    // the first.
    ASSERT_TRUE(queue.run(world));

    const auto id_of = [&](Entity e) -> std::optional<rr::CachedRenderPipelineId> {
      const auto* id = world.entity(e).get<RenderSkyPipelineId>();
      return id == nullptr ? std::nullopt : std::optional(id->id);
    };
    // These two guard the dereferences further down, and keep the equality of off_a and off_b from
    // passing with both empty.
    ASSERT_TRUE(id_of(off_a).has_value());
    ASSERT_TRUE(id_of(four).has_value());
    EXPECT_EQ(id_of(off_a), id_of(off_b));
    EXPECT_NE(id_of(off_a), id_of(four));
    EXPECT_EQ(id_of(plain), std::nullopt);
    EXPECT_EQ(id_of(no_camera), std::nullopt);

    // The cache holds exactly the two keys of the device's blending: asking again answers the
    // views' ids, the other blending is a new pipeline.
    auto& specialized = world.resource_mut<SkyPipelines>();
    const auto& cache = world.resource<rr::PipelineCache>();
    const auto& sky = world.resource<RenderSkyBindGroupLayouts>();
    // Msaa::Off stands for 1 sample in the key and Sample4 for 4. Had the system queued with the
    // wrong blending flag, these calls would meet a new key and return an id no view holds.
    EXPECT_EQ(specialized.specialize(cache, sky, {1, dual_source}), *id_of(off_a));
    EXPECT_EQ(specialized.specialize(cache, sky, {4, dual_source}), *id_of(four));
    // Only the flag differs from the key of off_a, so a lookup that ignored it would return that
    // view's id.
    const rr::CachedRenderPipelineId other = specialized.specialize(cache, sky, {1, !dual_source});
    EXPECT_NE(other, *id_of(off_a));
    EXPECT_NE(other, *id_of(four));
  }
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::sky_pipeline_test
