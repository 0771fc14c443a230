/*
 * Checks what adding the material plugins leaves behind in an app: plugin names and uniqueness,
 * marker resources, registered systems, draw functions and types. Most tests build an app with
 * material_app, add the shared plugin and one plugin per material type, then look into the main
 * world and, through render_world, the render world. The small material types exist only to give
 * the templates distinct arguments, so per-type effects can be told from shared ones. The last
 * test skips the plugins and calls material_properties directly to follow a shader path to an
 * asset handle. Resources a test wants kept must be inserted before the plugins are added.
 */
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/queue.hpp"
#include "kelvra_pbr/material/specialize.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_shader/shader.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/wait.hpp>

#include "../schedule_support.hpp"

#include "kelvra_pbr/prepass/plugin.hpp"

#include "../draw_functions_support.hpp"

#include <kelvra_render/shader_assets.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace material_plugin_test {

namespace rr = kelvra_render::render_resource;

// A material whose bind group is one uniform buffer.
struct UniformMaterial {
  // Returned as the bind group data. No test here sets it, so materials of one type all report 0.
  std::uint64_t word = 0;
  [[nodiscard]] std::uint64_t bind_group_data() const { return word; }
  // Describes a single entry at binding 0, a uniform buffer seen by the fragment stage. The device
  // and the flag are ignored, so the layout is the same on every call.
  static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(const kelvra_render::renderer::RenderDevice&,
                                                                         bool) {
    return {{0, platform::gpu::ShaderStages::FRAGMENT, platform::gpu::BindingType::uniform_buffer(), std::nullopt}};
  }
  // Succeeds with a default-constructed group, which is enough here because the tests look at
  // registration and shader handles, not at bind group contents.
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&, bool) const {
    return rr::UnpreparedBindGroup{};
  }
};
// Two distinct types with the same behaviour: whatever the plugin does per type must show up once
// for each of them, and settings given to one must not leak to the other.
struct WaterMaterial : UniformMaterial {};
struct DecalMaterial : UniformMaterial {};

// These constants feed the TypePath specializations below, and the plugin names expected by the
// tests spell out the same crate and type parts.
inline constexpr kelvra_reflect::NamedPath WATER_PATH = KELVRA_NAMED_PATH("material_plugin_test", "WaterMaterial");
inline constexpr kelvra_reflect::NamedPath DECAL_PATH = KELVRA_NAMED_PATH("material_plugin_test", "DecalMaterial");

}  // namespace material_plugin_test

// A specialization has to be declared before anything instantiates TypePath for the type, and
// outside the unrelated test namespace, which is why that namespace is closed here and reopened
// afterwards.
template <>
struct kelvra_reflect::TypePath<material_plugin_test::WaterMaterial>
    : kelvra_reflect::NamedTypePath<material_plugin_test::WATER_PATH> {};
template <>
struct kelvra_reflect::TypePath<material_plugin_test::DecalMaterial>
    : kelvra_reflect::NamedTypePath<material_plugin_test::DECAL_PATH> {};

namespace material_plugin_test {

using namespace kelvra_pbr::material;
using kelvra_pbr::prepass::PrepassEnabled;

// Builds the app the plugins expect to find: task pools and assets first, then the shader assets.
// With `render` false there is no render sub-app, and render_world must not be used on the result.
kelvra_app::App material_app(bool render) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  if (render) {
    // The sub-app has to exist before its world can be fetched for the draw function registries
    // just below.
    kelvra_render::initialize_render_app(app);
    // The core 3D plugin's registries, which the material and prepass draw commands are added to.
    kelvra_pbr::draw_functions_support::insert_3d_draw_functions(
        app.get_sub_app_mut(kelvra_render::RenderApp{})->world());
  }
  return app;
}

// Works only on an app built with material_app(true), because the sub-app lookup is dereferenced
// without a check. The reference points into the app, so it must not outlive it.
kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
}

}  // namespace material_plugin_test

using namespace material_plugin_test;

// The name carries the material's type path, which lets plugins for two materials live side by
// side while a second one for the same material is refused.
TEST(MaterialPlugins, NamesAreTheFullTypePathsAndEachIsAddedOnce) {
  EXPECT_EQ(MaterialsPlugin().name(), "kelvra_pbr::material::MaterialsPlugin");
  EXPECT_EQ(MaterialPlugin<WaterMaterial>().name(),
            "kelvra_pbr::material::MaterialPlugin<material_plugin_test::WaterMaterial>");
  EXPECT_TRUE(MaterialsPlugin().is_unique());
  EXPECT_TRUE(MaterialPlugin<WaterMaterial>().is_unique());

  kelvra_app::App app = material_app(true);
  app.add_plugins(MaterialsPlugin(), MaterialPlugin<WaterMaterial>(), MaterialPlugin<DecalMaterial>(false, false));
  // The duplicate is refused even though its settings are spelled out differently: identity comes
  // from the plugin type, not from its arguments. The refusal is a panic, so its text is captured
  // and compared in full.
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(MaterialPlugin<WaterMaterial>(false, false)); }),
            "Error adding plugin kelvra_pbr::material::MaterialPlugin<material_plugin_test::WaterMaterial>: : plugin "
            "was already added in application");
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(MaterialsPlugin()); }),
            "Error adding plugin kelvra_pbr::material::MaterialsPlugin: : plugin was already added in application");
}

TEST(MaterialPlugins, TheSharedPluginAddsThePrepassPluginsWithItsDebugBits) {
  kelvra_app::App app = material_app(true);
  // The value only has to be recognizable when it is read back from the prepass plugin below; a
  // default would not show that it was passed on.
  app.add_plugins(MaterialsPlugin(kelvra_pbr::RenderDebugBits{0x21}));
  EXPECT_TRUE(app.is_plugin_added("kelvra_pbr::prepass::PrepassPipelinePlugin"));
  const auto prepass = app.get_added_plugins<kelvra_pbr::prepass::PrepassPlugin>();
  // A fatal check, since the next line indexes the first element.
  ASSERT_EQ(prepass.size(), 1U);
  EXPECT_EQ(prepass[0]->debug_flags.bits, 0x21);
}

// Covers both settings on, both off, and one of each, and along the way what is registered per
// material type and what is shared.
TEST(MaterialPlugins, MarkersFollowTheSettings) {
  kelvra_app::App app = material_app(true);
  // The first argument governs the prepass marker and the second the shadow marker, as the mixed
  // case at the end of the test tells apart.
  app.add_plugins(MaterialsPlugin(), MaterialPlugin<WaterMaterial>(true, true),
                  MaterialPlugin<DecalMaterial>(false, false));
  kelvra_ecs::World& render = render_world(app);
  EXPECT_TRUE(render.contains_resource<PrepassEnabled<WaterMaterial>>());
  EXPECT_TRUE(render.contains_resource<ShadowsEnabled<WaterMaterial>>());
  EXPECT_FALSE(render.contains_resource<PrepassEnabled<DecalMaterial>>());
  EXPECT_FALSE(render.contains_resource<ShadowsEnabled<DecalMaterial>>());
  // Per type, in the main world.
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<WaterMaterial>>());
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<DecalMaterial>>());
  EXPECT_TRUE(app.world().resource<EntitiesNeedingSpecialization<DecalMaterial>>().marked_entities.empty());
  // The list of entities to specialize belongs to the main world alone; the render world must not
  // get a copy of the resource under the same type.
  EXPECT_FALSE(render.contains_resource<EntitiesNeedingSpecialization<DecalMaterial>>());

  // The shared allocator map and its per-frame chain once; one allocator start-up system per type.
  namespace mbg = kelvra_pbr::material_bind_groups;
  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  EXPECT_TRUE(render.contains_resource<mbg::MaterialBindGroupAllocators>());
  EXPECT_TRUE(render.contains_resource<MaterialMeshPipelines>());
  // Systems are identified by the function they were made from. Each template instantiation is its
  // own function, so the water and decal allocators count as two different start-up systems.
  const auto startup = systems_in(render, kelvra_render::RenderStartup{});
  EXPECT_TRUE(contains(startup, system_of<&init_material_pipeline>()));
  EXPECT_TRUE(contains(startup, system_of<&mbg::add_material_bind_group_allocator<WaterMaterial>>()));
  EXPECT_TRUE(contains(startup, system_of<&mbg::add_material_bind_group_allocator<DecalMaterial>>()));
  const auto frame = systems_in(render, kelvra_render::Render{});
  EXPECT_TRUE(contains(frame, system_of<&mbg::prepare_material_bind_groups>()));
  EXPECT_TRUE(contains(frame, system_of<&mbg::write_material_bind_group_buffers>()));
  EXPECT_TRUE(contains(frame, system_of<&specialize_material_meshes>()));
  // The material draw command in the four main phases, found by the preparation; the queueing.
  EXPECT_TRUE(contains(frame, system_of<&queue_material_meshes>()));
  EXPECT_TRUE(render.contains_resource<MaterialDrawCommandTypes>());
  // Entry 3 of the material array is the one looked up in the transparent phase's registry. The
  // lookup yields an optional, so an unregistered command would compare as empty instead of as id
  // 0.
  EXPECT_EQ(render.resource<kelvra_render::render_phase::DrawFunctions<kelvra_core_pipeline::core_3d::Transparent3d>>()
                .read()
                ->get_id(render.resource<MaterialDrawCommandTypes>().material[3]),
            std::optional<kelvra_render::render_phase::DrawFunctionId>(0));

  // Without the shared plugin and with only shadows on, the two markers prove independent: with
  // both settings equal, swapped arguments would go unnoticed.
  kelvra_app::App mixed = material_app(true);
  mixed.add_plugins(MaterialPlugin<WaterMaterial>(false, true));
  EXPECT_FALSE(render_world(mixed).contains_resource<PrepassEnabled<WaterMaterial>>());
  EXPECT_TRUE(render_world(mixed).contains_resource<ShadowsEnabled<WaterMaterial>>());
}

// Adding the plugins must fill in missing resources without replacing those already there. Both
// worlds are seeded with a value that a freshly made resource would not be expected to hold.
TEST(MaterialPlugins, ExistingResourcesKeepTheirValues) {
  kelvra_app::App app = material_app(true);
  RenderMaterialInstances instances;
  instances.extraction_tick = kelvra_ecs::Tick{41};
  render_world(app).insert_resource(std::move(instances));
  EntitiesNeedingSpecialization<WaterMaterial> pending;
  // One entry is enough to tell the kept list from a new one, which the marker test above shows to
  // be empty.
  pending.marked_entities.push_back(app.world().spawn_empty().id());
  app.world().insert_resource(std::move(pending));

  app.add_plugins(MaterialsPlugin(), MaterialPlugin<WaterMaterial>());
  EXPECT_EQ(render_world(app).resource<RenderMaterialInstances>().extraction_tick, kelvra_ecs::Tick{41});
  EXPECT_EQ(app.world().resource<EntitiesNeedingSpecialization<WaterMaterial>>().marked_entities.size(), 1U);
}

TEST(MaterialPlugins, WithoutARenderAppOnlyTheMainAppStepsRunSilently) {
  // Capturing starts before the app is built, so records from building it and from adding the
  // plugins are all checked at the end.
  const platform::log::CaptureLogs logs;
  kelvra_app::App app = material_app(false);
  app.add_plugins(MaterialsPlugin(), MaterialPlugin<WaterMaterial>());
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<WaterMaterial>>());
  EXPECT_TRUE(app.world().contains_resource<EntitiesNeedingSpecialization<WaterMaterial>>());
  {
    // The inner block ends the lifetime of this read access before the app is used again.
    const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    EXPECT_NE(registry->get_with_type_path(
                  "kelvra_pbr::mesh_material::MeshMaterial3d<material_plugin_test::WaterMaterial>"),
              nullptr);
    EXPECT_TRUE(registry->contains<kelvra_asset::Handle<WaterMaterial>>());
  }
  // These three are render-side resources. With no render world to hold them, they must not end up
  // in the main world instead.
  EXPECT_FALSE(app.world().contains_resource<RenderMaterialInstances>());
  EXPECT_FALSE(app.world().contains_resource<ShadowsEnabled<WaterMaterial>>());
  EXPECT_FALSE(app.world().contains_resource<PrepassEnabled<WaterMaterial>>());
  // The comparison is strict, so a record at Warn fails as well. The message is printed to show
  // which record broke the silence.
  for (const auto& record : logs.records()) {
    EXPECT_GT(record.level, platform::log::Level::Warn) << record.message;
  }
}

namespace material_plugin_test {
// Adds a fragment shader given by path to the plain uniform material; it names no other shader, so
// one entry is expected in the properties.
struct PathShaderMaterial : UniformMaterial {
  static kelvra_shader::ShaderRef fragment_shader() { return kelvra_shader::ShaderRef::from_static("shaders/water.wgsl"); }
};
}  // namespace material_plugin_test

// A path shader becomes a strong handle from the asset server; without a server it is left out.
TEST(MaterialPlugins, PathShadersLoadThroughTheAssetServer) {
  const platform::log::CaptureLogs logs;
  kelvra_app::App app = material_app(false);
  kelvra_render::register_shader_assets(app);
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  // The context holds only a pointer to the server, which stays owned by the app's world.
  const auto loaded = material_properties(PathShaderMaterial{}, {.asset_server = &server});
  ASSERT_EQ(loaded->shaders.size(), 1U);
  const auto handle = loaded->get_shader(MaterialFragmentShader{}.intern());
  ASSERT_TRUE(handle.has_value());
  EXPECT_TRUE(handle->is_strong());
  // Loading the same path again must give the same asset id, which ties the stored handle to this
  // path and not just to some shader.
  EXPECT_EQ(handle->id(), server.load<kelvra_shader::Shader>("shaders/water.wgsl").id());
  EXPECT_TRUE(material_properties(PathShaderMaterial{}, {})->shaders.empty());
  // There is no such file. The load's error line is written on an I/O thread; waiting for it keeps
  // it out of what a later test captures.
  EXPECT_TRUE(platform::testing::wait_until([&] {
    // Each poll keeps one local list, so both iterators come from the same container while the I/O
    // thread may still be adding records.
    const auto records = logs.records();
    return std::any_of(records.begin(), records.end(), [](const platform::log::Record& record) {
      return record.target == "kelvra_asset::server" && record.message.ends_with("water.wgsl");
    });
  }));
}
