// Environment-map generation's set-up: the capability check and the plugin's wiring, the sizes a
// source may have and the blank maps it gets, the extraction, and the layouts and pipelines made
// at render start.

#include "generate_support.hpp"

#include "../pre_update_support.hpp"
#include "../render/shader_library_sources.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvra_pbr::light_probe::generate::generate_test {
namespace {

using namespace generate_support;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_core_pipeline::core_3d::graph::Node3d;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_light::EnvironmentMapLight;
using kelvra_light::GeneratedEnvironmentMapLight;
using kelvra_render::sync_world::RenderEntity;

// An app with a render sub-app on `made`, whose core 3D graph has the two nodes the generation
// passes go between.
kelvra_app::App render_app(const render::device_support::TestRenderDevice& made) {
  // The device and adapter come from the caller, so a test picks the limits and downlevel flags
  // that the plugin sees when it finishes. The asset plugins go in first because the shader and
  // image registrations build on them.
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  // This makes the render sub-app, so it has to run before the sub-app is asked for on the next
  // line.
  kelvra_render::initialize_render_app(app);
  World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  render.insert_resource(made.adapter);
  render.insert_resource(made.device);
  using Ext = rg::RenderGraphExt;
  Ext::add_render_sub_graph(render, Core3d{});
  // Empty nodes stand for the real passes: the wiring test reads just the edges, and both ends
  // must be in the graph for the generation nodes to be ordered between them.
  Ext::add_render_graph_node<rg::EmptyNode>(render, Core3d{}, Node3d(Node3d::EndPrepasses));
  Ext::add_render_graph_node<rg::EmptyNode>(render, Core3d{}, Node3d(Node3d::StartMainPass));
  return app;
}

// The answer refers into `app`, so it must not outlive it.
World& render_world(kelvra_app::App& app) { return app.get_sub_app_mut(kelvra_render::RenderApp{})->world(); }

// Whether a light with a loaded 16-texel source has its maps after one run of `Update`.
bool light_gets_maps(kelvra_app::App& app) {
  // The source is put straight into the assets, so it counts as loaded without a loader running.
  // The result of running `Update` is dropped on purpose: an app without the generation system
  // simply answers false, which is what the incapable-device test relies on.
  auto& images = app.world().resource_mut<kelvra_asset::Assets<kelvra_image::Image>>();
  GeneratedEnvironmentMapLight generated;
  // Sixteen is a power of two, so the size check cannot be the reason for a light without maps.
  generated.environment_map = images.add(specular_map_image(16));
  const Entity light = app.world().spawn(std::move(generated)).id();
  (void)app.world().try_run_schedule(kelvra_app::Update{});
  return app.world().entity(light).contains<EnvironmentMapLight>();
}

// Filters by level and by the generator's log target, so that information lines from other modules
// cannot break the exact comparisons in the tests.
std::vector<std::string> info_messages(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Info && record.target == "kelvra_pbr::light_probe::generate") {
      out.push_back(record.message);
    }
  }
  return out;
}

TEST(EnvironmentMapGenerationPlugin, WiresTheSystemsAndPutsBothNodesBetweenThePrepassesAndTheMainPass) {
  using schedule_support::contains;
  using schedule_support::system_of;
  // Eight storage textures per stage pass the capability check, which refuses five, but are too
  // few for the combined layout, which needs twelve.
  auto made = device_with_storage_textures(8);
  kelvra_app::App app = render_app(made);
  EnvironmentMapGenerationPlugin plugin;
  EXPECT_EQ(plugin.name(), "kelvra_pbr::light_probe::generate::EnvironmentMapGenerationPlugin");
  plugin.build(app);
  // Building adds no generation system to `Update`. The wiring waits for `finish`, which can look
  // at the render device first.
  EXPECT_FALSE(schedule_support::contains(schedule_support::systems_in(app.world(), kelvra_app::Update{}),
                                          system_of<&generate_environment_map_light>()));
  // The capture starts right before `finish`, so an empty result means that a capable device
  // causes no message there.
  const platform::log::CaptureLogs logs;
  plugin.finish(app);
  EXPECT_TRUE(info_messages(logs).empty());

  EXPECT_TRUE(contains(schedule_support::systems_in(app.world(), kelvra_app::Update{}),
                       system_of<&generate_environment_map_light>()));
  World& render = render_world(app);
  EXPECT_TRUE(contains(schedule_support::systems_in(render, kelvra_render::ExtractSchedule{}),
                       system_of<&extract_generated_environment_map_entities>()));
  const auto frame = schedule_support::systems_in(render, kelvra_render::Render{});
  EXPECT_TRUE(contains(frame, system_of<&prepare_generated_environment_map_intermediate_textures>()));
  EXPECT_TRUE(contains(frame, system_of<&prepare_generated_environment_map_bind_groups>()));
  EXPECT_TRUE(contains(schedule_support::systems_in(render, kelvra_render::RenderStartup{}),
                       system_of<&initialize_generated_environment_map_resources>()));

  // Every generated light gets a render twin, and its maps.
  const Entity light = app.world().spawn(GeneratedEnvironmentMapLight{}).id();
  // The marker was not part of the spawn; it comes from what `finish` registered for generated
  // lights. On an incapable device the same spawn lacks it.
  EXPECT_TRUE(app.world().entity(light).contains<kelvra_render::sync_world::SyncToRenderWorld>());
  EXPECT_TRUE(light_gets_maps(app));

  // EndPrepasses -> Downsampling -> Filtering -> StartMainPass.
  const rg::RenderGraph& core = *render.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  // Names the direct predecessors of a node: for an incoming edge, the output node is the one that
  // runs before. The lists are compared whole, so a leftover direct edge from EndPrepasses to
  // StartMainPass would fail the test as surely as a missing one.
  const auto inputs = [&](const rg::RenderLabel& label) {
    std::vector<std::string> names;
    for (const rg::Edge& edge : (**core.get_node_state(label.intern())).edges.input_edges())
      names.emplace_back(edge.get_output_node()->debug_text());
    return names;
  };
  EXPECT_EQ(inputs(GeneratorNode(GeneratorNode::Downsampling)), std::vector<std::string>{"EndPrepasses"});
  EXPECT_EQ(inputs(GeneratorNode(GeneratorNode::Filtering)), std::vector<std::string>{"Downsampling"});
  EXPECT_EQ(inputs(Node3d(Node3d::StartMainPass)), std::vector<std::string>{"Filtering"});
  // The cast gives null for a node of another type, so this tells the real downsampling node from
  // an empty one under the same label.
  EXPECT_NE((**core.get_node_state(GeneratorNode(GeneratorNode::Downsampling).intern()))
                .node->template as_any<DownsamplingNode>(),
            nullptr);

  // The three shaders load from the module's embedded folder.
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  // The handles are kept in a vector that outlives the polling below, which looks the shaders up
  // by their ids.
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> loads;
  for (const std::string_view file :
       {DOWNSAMPLE_SHADER_FILE, ENVIRONMENT_FILTER_SHADER_FILE, COPY_SHADER_FILE}) {
    loads.push_back(
        server.load<kelvra_shader::Shader>("embedded://kelvra_pbr/light_probe/" + std::string(file)));
  }
  // Loading takes a number of updates, so the app is updated until the three shaders are present
  // or the helper gives up.
  EXPECT_TRUE(pre_update_support::update_until(app, [&] {
    const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
    return std::all_of(loads.begin(), loads.end(),
                       [&](const auto& handle) { return shaders.get(handle.id()) != nullptr; });
  }));
}

TEST(EnvironmentMapGenerationPlugin, AnIncapableDeviceIsLoggedAndGetsNothing) {
  struct Case {
    const char* name;
    std::uint32_t storage_textures;
    std::uint32_t workgroup_storage;
    std::uint32_t workgroup_width;
    bool compute;
  };
  // Each row spoils one requirement and keeps the others at passing values, so a refusal can be
  // traced to that one. Five storage textures is one below the six that the split layouts work
  // with.
  const Case cases[] = {{"five storage textures", 5, 16384, 256, true},
                        {"no workgroup storage", 8, 0, 256, true},
                        {"no workgroup width", 8, 16384, 0, true},
                        {"no compute shaders", 8, 16384, 256, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::Limits limits;
    limits.max_storage_textures_per_shader_stage = c.storage_textures;
    limits.max_compute_workgroup_storage_size = c.workgroup_storage;
    limits.max_compute_workgroup_size_x = c.workgroup_width;
    auto made = render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
    // A missing compute stage is a downlevel flag of the adapter rather than a limit. It has to be
    // changed before `render_app` puts the adapter into the render world and before the check
    // below reads it.
    if (!c.compute) {
      gpu::DownlevelCapabilities downlevel;
      downlevel.flags = gpu::DownlevelFlags::ALL & ~gpu::DownlevelFlags::COMPUTE_SHADERS;
      gpu::null::set_downlevel(made.adapter.value(), downlevel);
    }
    // The predicate is asked directly first, so a failure shows whether the check or the plugin's
    // use of it is at fault.
    EXPECT_FALSE(
        generation_supported(made.device.limits(), made.adapter.value().get_downlevel_capabilities()));
    kelvra_app::App app = render_app(made);
    const platform::log::CaptureLogs logs;
    EnvironmentMapGenerationPlugin{}.finish(app);
    // The whole list is compared, so the message must appear exactly once and with nothing beside
    // it.
    EXPECT_EQ(info_messages(logs), std::vector<std::string>{std::string(UNSUPPORTED_MESSAGE)});
    EXPECT_FALSE(schedule_support::contains(schedule_support::systems_in(app.world(), kelvra_app::Update{}),
                                            schedule_support::system_of<&generate_environment_map_light>()));
    // Nothing makes the light's maps, and it has no render twin.
    const Entity light = app.world().spawn(GeneratedEnvironmentMapLight{}).id();
    EXPECT_FALSE(app.world().entity(light).contains<kelvra_render::sync_world::SyncToRenderWorld>());
    // Even a loaded source of a valid size stays without maps, since the system that would make
    // them was not added.
    EXPECT_FALSE(light_gets_maps(app));
  }
  // Without a render sub-app nothing is checked or added.
  kelvra_app::App bare;
  // Finishing must return quietly here; a lookup that took the render sub-app for granted would
  // stop the program.
  EnvironmentMapGenerationPlugin{}.finish(bare);
  EXPECT_FALSE(schedule_support::contains(schedule_support::systems_in(bare.world(), kelvra_app::Update{}),
                                          schedule_support::system_of<&generate_environment_map_light>()));
}

TEST(GeneratedEnvironmentMapSize, OnlySquarePowersOfTwoUpTo8192AreAcceptedWithTheirLevelCounts) {
  // A full chain halves down to one texel, so a width of 2^n has n + 1 levels: 512 is 2^9 and
  // gives 10, 8192 is 2^13 and gives 14.
  EXPECT_EQ(mip_level_count(1), 1U);
  EXPECT_EQ(mip_level_count(512), 10U);
  EXPECT_EQ(mip_level_count(4096), 13U);
  EXPECT_EQ(mip_level_count(8192), 14U);
  // The intermediate chain stops at the last level the downsampling writes.
  EXPECT_EQ(intermediate_mip_level_count(4096), 13U);
  // Here the cap takes effect: 8192 has 14 levels, but the chain keeps 13 and ends at level 12,
  // which is 2 texels wide. At 4096 the full chain has exactly 13, so the cap changes nothing, and
  // 64 keeps its 7.
  EXPECT_EQ(intermediate_mip_level_count(8192), 13U);
  EXPECT_EQ(intermediate_mip_level_count(64), 7U);
  for (const std::uint32_t width : {1U, 2U, 512U, 8192U})
    EXPECT_EQ(source_size_error(width, width), std::nullopt) << width;
  // The refusals cover the separate conditions: 512×256 has two powers of two but is not square,
  // 384 and 3 are square but no powers of two, zero must not slip through a bit test, and 16384 is
  // over the limit. The last is the highest power of two that 32 bits hold.
  const std::pair<std::uint32_t, std::uint32_t> refused[] = {
      {512, 256}, {384, 384}, {0, 0}, {16384, 16384}, {3, 3}, {0x80000000U, 0x80000000U}};
  for (const auto& [width, height] : refused) {
    EXPECT_EQ(source_size_error(width, height),
              fmt::format(
                  "GeneratedEnvironmentMapLight source cubemap must be square power-of-two ≤ 8192, got {}×{}",
                  width, height));
  }
  // Spelled out as a literal, so the text is pinned even if the formatting in the loop above
  // changed along with the code.
  EXPECT_EQ(
      source_size_error(512, 256),
      std::optional<std::string>("GeneratedEnvironmentMapLight source cubemap must be square power-of-two ≤ "
                                 "8192, got 512×256"));
}

// A main world with images and the generation system.
class GenerateFrame : public ::testing::Test {
 protected:
  // The body runs after the members are constructed, so `world` and `system` exist here. The image
  // assets go in before the system is initialized against the world.
  GenerateFrame() {
    world.init_resource<kelvra_asset::Assets<kelvra_image::Image>>();
    (void)system.initialize(world);
  }

  // Makes a source of six layers, as a cube map needs, and leaves width and height free so that
  // tests can ask for refused shapes as well.
  kelvra_asset::Handle<kelvra_image::Image> source(std::uint32_t width, std::uint32_t height) {
    return images().add(kelvra_image::Image::new_fill({width, height, 6}, gpu::TextureDimension::D2, {},
                                                      gpu::TextureFormat::Rgba8Unorm,
                                                      kelvra_asset::RenderAssetUsages::all()));
  }
  kelvra_asset::Assets<kelvra_image::Image>& images() {
    return world.resource_mut<kelvra_asset::Assets<kelvra_image::Image>>();
  }
  // The intensity, rotation and flag are set to recognizable values, which the first test then
  // looks for on the `EnvironmentMapLight` that the system adds.
  Entity light(kelvra_asset::Handle<kelvra_image::Image> handle) {
    GeneratedEnvironmentMapLight generated;
    generated.environment_map = std::move(handle);
    generated.intensity = 250.0F;
    generated.rotation = vecmath::Quat::from_rotation_y(0.5F);
    generated.affects_lightmapped_mesh_diffuse = false;
    return world.spawn(std::move(generated)).id();
  }
  // A fatal assertion in a helper leaves just the helper, so the calling test still goes on after
  // a failed run.
  void frame() { ASSERT_TRUE(system.run(world)); }
  // The generation system's own error lines: the capture also takes what threads left running by
  // earlier tests of the program write meanwhile.
  std::vector<std::string> error_messages() const {
    std::vector<std::string> messages;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Error && record.target == "kelvra_pbr::light_probe::generate")
        messages.push_back(record.message);
    }
    return messages;
  }
  // Counts from the start of the fixture, not from the last frame, so a test that runs more frames
  // has to expect the running total.
  std::size_t errors() const { return error_messages().size(); }

  World world;
  // Capturing starts with the fixture and lasts as long as it does, so errors from every frame of
  // a test are seen.
  const platform::log::CaptureLogs logs;
  // One system object serves all frames of a test, so what it remembers between runs carries over.
  // The tests for maps made once and refusals logged once depend on that; a new system per frame
  // would not test them.
  decltype(kelvra_ecs::into_system<&generate_environment_map_light>()) system =
      kelvra_ecs::into_system<&generate_environment_map_light>();
};

TEST_F(GenerateFrame, ALoadedSourceGetsOneBlankPairOnceAndSourcesOfEachSizeTheirLevels) {
  // Pairs of a source width and the levels its specular map must have: both ends of the accepted
  // range and one size between them.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {512, 10}, {8192, 14}};
  std::vector<Entity> lights;
  for (const auto& [width, levels] : sizes) lights.push_back(light(source(width, width)));
  // A source still loading: nothing until it is there.
  const kelvra_asset::Handle<kelvra_image::Image> loading(platform::base::Uuid::from_u128(77));
  // The handle has an id but no image behind it, which is how a source that is still loading looks
  // to the system.
  const Entity waiting = light(loading);
  frame();
  EXPECT_FALSE(world.entity(waiting).contains<EnvironmentMapLight>());

  for (std::size_t i = 0; i < lights.size(); ++i) {
    SCOPED_TRACE(sizes[i].first);
    const auto* maps = world.entity(lights[i]).get<EnvironmentMapLight>();
    // Fatal, because the checks below read through the pointer.
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->intensity, 250.0F);
    EXPECT_EQ(maps->rotation, vecmath::Quat::from_rotation_y(0.5F));
    EXPECT_FALSE(maps->affects_lightmapped_mesh_diffuse);
    const kelvra_image::Image* diffuse = images().get(maps->diffuse_map.id());
    const kelvra_image::Image* specular = images().get(maps->specular_map.id());
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(specular, nullptr);
    EXPECT_EQ(diffuse->texture_descriptor.size, (gpu::Extent3d{32, 32, 6}));
    EXPECT_EQ(diffuse->texture_descriptor.mip_level_count, 1U);
    ASSERT_TRUE(diffuse->data.has_value());
    // One level of 32×32 texels on six faces at 8 bytes each (four half floats) comes to 49152
    // bytes. Together with the next check this says that the diffuse map starts out black rather
    // than undefined.
    EXPECT_EQ(diffuse->data->size(), 32U * 32U * 6U * 8U);
    EXPECT_TRUE(
        std::all_of(diffuse->data->begin(), diffuse->data->end(), [](std::uint8_t b) { return b == 0; }));
    // The specular map takes the size of its source, while the diffuse map is 32 texels wide
    // whatever the source is.
    EXPECT_EQ(specular->texture_descriptor.size, (gpu::Extent3d{sizes[i].first, sizes[i].first, 6}));
    EXPECT_EQ(specular->texture_descriptor.mip_level_count, sizes[i].second);
    // The specular map carries no data on the CPU side. At a width of 8192, level 0 alone would
    // take 8192 × 8192 × 6 × 8 bytes, which is 3 GiB.
    EXPECT_FALSE(specular->data.has_value());
    for (const kelvra_image::Image* map : {diffuse, specular}) {
      EXPECT_EQ(map->texture_descriptor.format, gpu::TextureFormat::Rgba16Float);
      // The maps are written as storage textures by the generation passes and sampled afterwards,
      // so both usages have to be there from creation; a texture's usage cannot be widened later.
      EXPECT_TRUE(gpu::contains(map->texture_descriptor.usage,
                                gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING));
      EXPECT_FALSE(gpu::contains(map->texture_descriptor.usage, gpu::TextureUsages::RENDER_ATTACHMENT));
      EXPECT_TRUE(map->asset_usage.is_all());
      ASSERT_TRUE(map->texture_view_descriptor.has_value());
      // A view with default settings over six layers would be a 2D array, which cannot be bound
      // where a shader expects a cube.
      EXPECT_EQ(map->texture_view_descriptor->dimension, gpu::TextureViewDimension::Cube);
    }
    EXPECT_EQ(specular->texture_view_descriptor->mip_level_count,
              std::optional<std::uint32_t>(sizes[i].second));
  }
  // The two lights of the same source size own distinct maps.
  EXPECT_NE(world.entity(lights[0]).get<EnvironmentMapLight>()->specular_map.id(),
            world.entity(lights[1]).get<EnvironmentMapLight>()->specular_map.id());

  // Once made, never again; the waiting light gets its pair when its source arrives.
  const std::size_t before = images().len();
  // The image arrives under the id the waiting light already holds, so the light component itself
  // is not touched. The system has to look again at lights without maps, not just at changed ones.
  ASSERT_TRUE(images().insert(
      loading.id(),
      kelvra_image::Image::new_fill({64, 64, 6}, gpu::TextureDimension::D2, {},
                                    gpu::TextureFormat::Rgba8Unorm, kelvra_asset::RenderAssetUsages::all())));
  frame();
  frame();
  EXPECT_TRUE(world.entity(waiting).contains<EnvironmentMapLight>());
  // One image is the source that arrived and two are its maps. The second frame and the three
  // lights served earlier add nothing.
  EXPECT_EQ(images().len(), before + 1 + 2);
  // Waiting for a source is no error, so the frame in which it was missing must have logged
  // nothing.
  EXPECT_EQ(errors(), 0U);
}

TEST_F(GenerateFrame, ARefusedSourceIsLoggedOnceAndJudgedAgainWhenItChanges) {
  const Entity wide = light(source(512, 256));
  const Entity odd = light(source(384, 384));
  frame();
  // The second frame changes nothing and is there to show that a refusal is not repeated each
  // frame.
  frame();
  // The order is compared as well, and it follows the order in which the lights were spawned.
  EXPECT_EQ(
      error_messages(),
      (std::vector<std::string>{
          "GeneratedEnvironmentMapLight source cubemap must be square power-of-two ≤ 8192, got 512×256",
          "GeneratedEnvironmentMapLight source cubemap must be square power-of-two ≤ 8192, got 384×384"}));
  EXPECT_FALSE(world.entity(wide).contains<EnvironmentMapLight>());
  EXPECT_FALSE(world.entity(odd).contains<EnvironmentMapLight>());
  // The two sources are the only images, so a refusal leaves no half-made pair behind.
  EXPECT_EQ(images().len(), 2U);

  // Another refused source is a new refusal; an accepted one gets its maps.
  world.entity_mut(wide).get_mut<GeneratedEnvironmentMapLight>()->environment_map = source(100, 100);
  // The two lights change in different ways. `wide` gets a new handle, while `odd` keeps its
  // handle and the image behind it is edited in place, so both kinds of change must lead to a new
  // judgement.
  auto& refused_image =
      *images().get_mut(world.entity(odd).get<GeneratedEnvironmentMapLight>()->environment_map.id());
  // Changing the descriptor is enough, since the size is judged from it and not from the pixel
  // data.
  refused_image.texture_descriptor.size = {256, 256, 6};
  frame();
  frame();
  // The two refusals from before plus one for the 100×100 source. The second frame repeats
  // nothing, and the source that became 256×256 adds no error.
  EXPECT_EQ(errors(), 3U);
  EXPECT_FALSE(world.entity(wide).contains<EnvironmentMapLight>());
  EXPECT_TRUE(world.entity(odd).contains<EnvironmentMapLight>());
}

// A main world with generated lights lent to a render world with prepared images.
TEST(ExtractGeneratedEnvironmentMaps, OnlyLightsWithAllThreeImagesPreparedGetTheirRenderMaps) {
  GeneratorWorld render;
  World main;
  // The lights are spawned after this line and still have to be found, so the resource has to
  // reach `main` itself and not an earlier state of it.
  render.world.insert_resource(kelvra_render::MainWorld(main));
  auto extract = kelvra_ecs::into_system<&extract_generated_environment_map_entities>();
  (void)extract.initialize(render.world);

  // Uses the ids `base` to `base + 2` for source, diffuse and specular, so bases ten apart do not
  // collide. An image that is not prepared is a handle whose id has no entry in `PreparedImages`.
  // The answer is the render-world twin, which is where the extracted component is expected.
  const auto spawn = [&](std::uint64_t base, bool source_prepared, bool specular_prepared) {
    // The twin is spawned by hand and linked through `RenderEntity`, because no sync plugin runs
    // in this test.
    const Entity twin = render.world.spawn_empty().id();
    GeneratedEnvironmentMapLight generated;
    generated.environment_map =
        source_prepared ? render.image(base, 16, 16, 6) : ImageHandle(platform::base::Uuid::from_u128(base));
    EnvironmentMapLight maps;
    maps.diffuse_map = render.image(base + 1, 32, 32, 6);
    maps.specular_map = specular_prepared ? render.image(base + 2, 16, 16, 6, 5)
                                          : ImageHandle(platform::base::Uuid::from_u128(base + 2));
    main.spawn(std::tuple{RenderEntity{twin}, std::move(generated), std::move(maps)});
    return twin;
  };
  const Entity ready = spawn(10, true, true);
  const Entity no_source = spawn(20, false, true);
  const Entity no_specular = spawn(30, true, false);
  ASSERT_TRUE(extract.run(render.world));
  const auto* map = render.world.entity(ready).get<RenderEnvironmentMap>();
  // Fatal, since `map` is read below.
  ASSERT_NE(map, nullptr);
  const auto& images = render.world.resource<PreparedImages>();
  // Comparing texture ids shows that the source went into the source field and was not swapped
  // with one of the two outputs.
  EXPECT_EQ(map->environment_map.texture.id(),
            images.get(ImageHandle(platform::base::Uuid::from_u128(10)).id())->texture.id());
  // Five levels are the full chain of a 16-texel map, and no other image here has that count, so
  // this tells the specular map apart.
  EXPECT_EQ(map->specular_map.mip_level_count, 5U);
  EXPECT_EQ(map->diffuse_map.size, (gpu::Extent3d{32, 32, 6}));
  EXPECT_FALSE(render.world.entity(no_source).contains<RenderEnvironmentMap>());
  EXPECT_FALSE(render.world.entity(no_specular).contains<RenderEnvironmentMap>());

  // A light whose twin is gone stops the program.
  const Entity gone = spawn(40, true, true);
  render.world.despawn(gone);
  // The helper catches the panic and gives its text, so the test can go on and compare it.
  const std::string text = platform::testing::panic_text([&] { (void)extract.run(render.world); });
  EXPECT_EQ(text, "Entity not synced to render world");
}

TEST(GeneratorResources, SixStorageTexturesSplitTheDownsamplingAndTwelveWithReadWriteStorageCombineIt) {
  struct Case {
    std::uint32_t storage_textures;
    gpu::null::Preset preset;
    bool combined;
    Lines layouts;
  };
  // The trace lists layouts in the order they are made, so these lists fix the order as well as
  // the labels and entry counts. Split, each downsampling pass has 9 entries; combined, one layout
  // of 15 takes the place of both.
  const Lines split{"create_bind_group_layout 'downsampling_first_bind_group_layout' entries 9",
                    "create_bind_group_layout 'downsampling_second_bind_group_layout' entries 9",
                    "create_bind_group_layout 'radiance_bind_group_layout' entries 5",
                    "create_bind_group_layout 'irradiance_bind_group_layout' entries 5",
                    "create_bind_group_layout 'copy_bind_group_layout' entries 2"};
  const Lines combined{"create_bind_group_layout 'downsampling_bind_group_layout_combined' entries 15",
                       "create_bind_group_layout 'radiance_bind_group_layout' entries 5",
                       "create_bind_group_layout 'irradiance_bind_group_layout' entries 5",
                       "create_bind_group_layout 'copy_bind_group_layout' entries 2"};
  // The lavapipe preset has no read-write half-float storage.
  const Case cases[] = {{6, gpu::null::Preset::Full, false, split},
                        {11, gpu::null::Preset::Full, false, split},
                        {12, gpu::null::Preset::Full, true, combined},
                        {64, gpu::null::Preset::Lavapipe, false, split}};
  // Six and eleven storage textures stay split and twelve is the first count that combines. The
  // last row has 64, far more than enough, so there it must be the missing read-write access that
  // keeps the passes apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storage_textures);
    gpu::Limits limits;
    limits.max_storage_textures_per_shader_stage = c.storage_textures;
    // The device gets the full feature set of its preset, so that permission to use the adapter's
    // own format features is not what decides these rows.
    const auto made =
        render::device_support::null_render_device(c.preset, gpu::null::preset_features(c.preset), limits);
    const bool combine =
        combine_bind_group(made.device.limits(), made.device.features(),
                           made.adapter.value().get_texture_format_features(gpu::TextureFormat::Rgba16Float));
    EXPECT_EQ(combine, c.combined);
    std::optional<GeneratorBindGroupLayouts> layouts;
    // Started after the device is made, so the trace holds just the calls of the layout creation.
    gpu::null::start_trace(made.device.gpu_device());
    // Validation errors are collected in this scope, so a layout that breaks the device's limits
    // shows up as a message on the row that caused it.
    made.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    layouts.emplace(create_generator_bind_group_layouts(made.device, combine));
    if (const auto error = made.device.gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    EXPECT_EQ(gpu::null::take_trace(made.device.gpu_device()), c.layouts);
    // When combined, both fields hold the same layout, so code that asks for the first or the
    // second pass needs no special case. When split, the ids have to differ.
    EXPECT_EQ(layouts->downsampling_first.id == layouts->downsampling_second.id, c.combined);
  }

  // A device that may not use the adapter's own format features cannot read and write half floats,
  // whatever the adapter reports.
  const auto plain = render::device_support::null_render_device(gpu::null::Preset::Full, {}, gpu::Limits{});
  const auto reported = plain.adapter.value().get_texture_format_features(gpu::TextureFormat::Rgba16Float);
  // Makes sure of the premise: if the adapter did not report read-write storage, the refusal below
  // would prove nothing about the device's features.
  ASSERT_TRUE(gpu::contains(reported.flags, gpu::TextureFormatFeatureFlags::STORAGE_READ_WRITE));
  gpu::Limits many;
  // Well above the twelve needed, so the count cannot be the reason for the refusal.
  many.max_storage_textures_per_shader_stage = 64;
  EXPECT_FALSE(combine_bind_group(many, plain.device.features(), reported));

  // Level 6 is read back through binding 8 only when combined.
  const auto access_of = [](const std::vector<gpu::BindGroupLayoutEntry>& entries, std::uint32_t binding) {
    return entries.at(binding).ty.access;
  };
  const auto combined_entries = downsampling_layout_entries(true);
  EXPECT_EQ(access_of(combined_entries, 8), gpu::StorageTextureAccess::ReadWrite);
  // Checks the neighbours of binding 8 and some further away, so that read-write access does not
  // spread beyond the level that is read back.
  for (const std::uint32_t binding : {3U, 7U, 9U, 14U})
    EXPECT_EQ(access_of(combined_entries, binding), gpu::StorageTextureAccess::WriteOnly);
  EXPECT_EQ(access_of(downsampling_layout_entries(false), 8), gpu::StorageTextureAccess::WriteOnly);
}

// Turns definitions into "NAME=value" texts, so one comparison covers names, values and order. A
// definition of another kind is reported by name, since the shaders are tested with integer
// definitions.
std::vector<std::string> def_texts(const std::vector<kelvra_shader::ShaderDefVal>& defs) {
  std::vector<std::string> out;
  for (const auto& def : defs) {
    EXPECT_EQ(def.kind(), kelvra_shader::ShaderDefVal::Kind::Int) << def.name();
    out.push_back(def.name() + "=" + std::to_string(def.as_int()));
  }
  return out;
}

TEST(GeneratorResources, PipelinesTakeTheBaseDefinitionsAndThePassesTheirsExceptTheCopy) {
  // Six storage textures make start-up choose the split layouts, so `layouts` holds different ones
  // for the two downsampling passes.
  GeneratorWorld split(6);
  const auto& layouts = split.world.resource<GeneratorBindGroupLayouts>();
  GeneratorShaders shaders;
  const auto subgroup = gpu::null::preset_features(gpu::null::Preset::Full);
  // Without the subgroup feature in the preset, the lists expected below would be wrong for a
  // reason that has nothing to do with the code under test.
  ASSERT_TRUE(subgroup.contains(gpu::FeaturesNative::SUBGROUP));

  // The base definitions depend on two independent inputs, so the checks cover either one alone
  // and both together, with the subgroup definition first.
  const auto defs = base_shader_defs(subgroup, false);
  EXPECT_EQ(def_texts(defs), std::vector<std::string>{"SUBGROUP_SUPPORT=1"});
  EXPECT_EQ(def_texts(base_shader_defs(gpu::Features{}, true)),
            std::vector<std::string>{"COMBINE_BIND_GROUP=1"});
  EXPECT_EQ(def_texts(base_shader_defs(subgroup, true)),
            (std::vector<std::string>{"SUBGROUP_SUPPORT=1", "COMBINE_BIND_GROUP=1"}));

  const auto descriptors = generator_pipeline_descriptors(layouts, shaders, defs, false);
  // This list, `labels` and `layout_ids` run parallel to the descriptors: index i means the same
  // pipeline in each, so a pipeline that is added or moved has to change in all of them. The pass
  // definition follows the base ones, and the copy takes none at all.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"downsample_first", {"SUBGROUP_SUPPORT=1", "FIRST_PASS=1"}},
      {"downsample_second", {"SUBGROUP_SUPPORT=1", "SECOND_PASS=1"}},
      {"generate_radiance_map", {"SUBGROUP_SUPPORT=1"}},
      {"generate_irradiance_map", {"SUBGROUP_SUPPORT=1"}},
      {"copy", {}}};
  const std::string labels[] = {"downsampling_first_pipeline", "downsampling_second_pipeline",
                                "radiance_pipeline", "irradiance_pipeline", "copy_pipeline"};
  const kelvra_render::render_resource::BindGroupLayoutId layout_ids[] = {
      layouts.downsampling_first.id, layouts.downsampling_second.id, layouts.radiance.id,
      layouts.irradiance.id, layouts.copy.id};
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(descriptors[i].label, std::optional<std::string>(labels[i]));
    EXPECT_EQ(descriptors[i].entry_point, std::optional<std::string>(expected[i].first));
    EXPECT_EQ(def_texts(descriptors[i].shader_defs), expected[i].second);
    // Fatal, because the next line reads the first layout.
    ASSERT_EQ(descriptors[i].layout.size(), 1U);
    EXPECT_EQ(descriptors[i].layout[0].id, layout_ids[i]);
    EXPECT_TRUE(descriptors[i].push_constant_ranges.empty());
    // With zero initialization off, a shader must write its workgroup memory before reading it;
    // the usual WGSL promise of zeroes does not hold for these pipelines.
    EXPECT_FALSE(descriptors[i].zero_initialize_workgroup_memory);
  }
  // Combined: no pass definitions.
  const auto together =
      generator_pipeline_descriptors(layouts, shaders, base_shader_defs(subgroup, true), true);
  EXPECT_EQ(def_texts(together[0].shader_defs),
            (std::vector<std::string>{"SUBGROUP_SUPPORT=1", "COMBINE_BIND_GROUP=1"}));
  // Both downsampling pipelines are built from the same definitions when combined, and just the
  // entry point tells the passes apart.
  EXPECT_EQ(def_texts(together[1].shader_defs), def_texts(together[0].shader_defs));
  // Index 4 is the copy, which stays without definitions in the combined case too.
  EXPECT_TRUE(together[4].shader_defs.empty());

  // Start-up inserted all five resources, with five distinct pipelines, the linear sampler and the
  // placeholder.
  const auto& pipelines = split.world.resource<GeneratorPipelines>();
  // Listed in the order of the descriptors, not in the order of the layouts, where the irradiance
  // and radiance entries come before the copy as well.
  const std::vector<std::size_t> ids{pipelines.downsampling_first.index, pipelines.downsampling_second.index,
                                     pipelines.radiance.index, pipelines.irradiance.index,
                                     pipelines.copy.index};
  // Start-up queues the five one after another, so their cache indices are consecutive, which also
  // makes them distinct. The first index is left open.
  EXPECT_EQ(ids, (std::vector<std::size_t>{ids[0], ids[0] + 1, ids[0] + 2, ids[0] + 3, ids[0] + 4}));
  EXPECT_FALSE(split.world.resource<DownsamplingConfig>().combine_bind_group);
  EXPECT_TRUE(split.world.contains_resource<GeneratorSamplers>());
  EXPECT_TRUE(split.world.contains_resource<GeneratorPlaceholder>());
  // Twelve storage textures on the same preset tip the choice the other way, so the configuration
  // follows the device and is not fixed.
  EXPECT_TRUE(GeneratorWorld(12).world.resource<DownsamplingConfig>().combine_bind_group);
}

// The pipelines compile from the module's shader files over the layouts made for them, split and
// combined, with the renderer's libraries available for import.
TEST(GeneratorResources, PipelinesComposeFromTheEmbeddedShadersOnBothLayouts) {
  // Six gives the split layouts and 64 the combined one, as the world's device has read-write
  // half-float storage.
  for (const std::uint32_t storage_textures : {6U, 64U}) {
    SCOPED_TRACE(storage_textures);
    // Start-up has already queued the pipelines here; they wait in the cache until the shaders are
    // set below.
    GeneratorWorld frame(storage_textures);
    auto& cache = frame.world.resource_mut<rr::PipelineCache>();
    // A counter gives each library an id of its own; with a shared id, a later library would
    // replace an earlier one in the cache.
    std::uint64_t next_library = 0x11B0000;
    for (const auto& library : render::shader_testing::pbr_libraries()) {
      kelvra_shader::Shader shader = kelvra_shader::Shader::from_wgsl(library.source, library.file);
      // The two limits are set on the libraries themselves, because the generator's pipelines do
      // not define them.
      shader.shader_defs = {kelvra_shader::ShaderDefVal::UInt(
                                "MAX_CASCADES_PER_LIGHT", render::mesh_view_types::MAX_CASCADES_PER_LIGHT),
                            kelvra_shader::ShaderDefVal::UInt(
                                "MAX_DIRECTIONAL_LIGHTS", render::mesh_view_types::MAX_DIRECTIONAL_LIGHTS)};
      cache.set_shader(
          kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(next_library++)).id(),
          std::move(shader));
    }
    const auto& server = frame.world.resource<kelvra_asset::AssetServer>();
    const std::pair<std::string_view, std::string_view> files[] = {
        {DOWNSAMPLE_SHADER_FILE, downsample_shader_source()},
        {ENVIRONMENT_FILTER_SHADER_FILE, environment_filter_shader_source()},
        {COPY_SHADER_FILE, copy_shader_source()}};
    // The path is the one the plugin test loads from. Loading it again is expected to give the id
    // that the queued pipelines refer to, so setting the text under that id supplies their shader
    // without waiting for the asset to load.
    for (const auto& [file, source] : files) {
      const std::string path = "embedded://kelvra_pbr/light_probe/" + std::string(file);
      cache.set_shader(server.load<kelvra_shader::Shader>(path).id(),
                       kelvra_shader::Shader::from_wgsl(source, path));
    }
    // The scope encloses the queue processing, so a mismatch between a shader's bindings and the
    // layout made for it is caught here.
    frame.device().gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    cache.process_queue();
    cache.process_queue();
    if (const auto error = frame.device().gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    const auto& pipelines = frame.world.resource<GeneratorPipelines>();
    for (const rr::CachedComputePipelineId id : {pipelines.downsampling_first, pipelines.downsampling_second,
                                                 pipelines.radiance, pipelines.irradiance, pipelines.copy}) {
      const rr::CachedPipelineState* state = cache.get_compute_pipeline_state(id);
      // Fatal, since the next check calls through the pointer.
      ASSERT_NE(state, nullptr);
      // A missing pipeline with an error has failed to compile, and its text is shown; one without
      // an error has not been processed yet.
      EXPECT_NE(state->pipeline(), nullptr)
          << (state->error() != nullptr ? state->error()->to_string() : "still queued");
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::light_probe::generate::generate_test
