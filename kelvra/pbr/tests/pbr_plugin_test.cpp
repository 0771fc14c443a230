// The renderer's root plugin: its shader library, sub-plugins, fallbacks and render-world set-up.

#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/instances.hpp"
#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"
#include "kelvra_pbr/render/light/light_view_entities.hpp"
#include "kelvra_pbr/render/light/prepare.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/shader_ref.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"

#include "pbr_app_support.hpp"
#include "render/render_device_support.hpp"
#include "schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/cluster/config.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pbr_plugin_test {

using kelvra_asset::Assets;
using kelvra_pbr::PbrPlugin;
using kelvra_pbr::pbr_material::StandardMaterial;

// Task pools, assets with shaders and images, and (when `render` is set) a render sub-app with the
// registries the mesh and material plugins add to.
using kelvra_pbr::pbr_app_support::pbr_app;
using kelvra_pbr::pbr_app_support::render_world;

using kelvra_pbr::pre_update_support::update_until;

// The library's shaders once all have loaded, in load order.
std::vector<const kelvra_shader::Shader*> loaded_library(kelvra_app::App& app) {
  // Both references stay in use across the app updates below, so neither resource may be removed
  // or replaced meanwhile. Tests that ignore the result still call this last, which lets the
  // pending loads finish before the app is destroyed.
  const auto& handles = app.world().resource<kelvra_pbr::PbrShaderLibraryHandles>().handles;
  const auto& shaders = app.world().resource<Assets<kelvra_shader::Shader>>();
  std::vector<const kelvra_shader::Shader*> loaded;
  // A failed wait is reported but does not end the function, which then returns only the shaders
  // found before the first absent one. Callers that index into the result must check its size
  // first.
  EXPECT_TRUE(update_until(app, [&] {
    // The condition may run many times, and each run starts over; otherwise shaders found by an
    // earlier attempt would be listed twice.
    loaded.clear();
    for (const auto& handle : handles) {
      const kelvra_shader::Shader* shader = shaders.get(handle.id());
      if (shader == nullptr) return false;
      loaded.push_back(shader);
    }
    return true;
  })) << "the library did not load";
  // The pointers lead into the app's shader store, so they must not outlive the app or be kept
  // across changes to that store.
  return loaded;
}

// Keeps the order of the list, so comparing the names also checks the order of registration.
std::vector<std::string> names_of(const std::vector<kelvra_app::BoxedPlugin>& plugins) {
  std::vector<std::string> names;
  for (const auto& plugin : plugins) names.push_back(plugin->name());
  return names;
}

template <class P>
const P* find(const std::vector<kelvra_app::BoxedPlugin>& plugins) {
  // Returns the first plugin of type P, or null if there is none. The result points into the
  // caller's list, so that list must be a named object that outlives it, not a temporary.
  for (const auto& plugin : plugins) {
    if (const P* found = plugin->downcast<P>()) return found;
  }
  return nullptr;
}

}  // namespace pbr_plugin_test

using namespace pbr_plugin_test;

TEST(PbrPlugin, SubPluginsComeInOrderAndTheDeferredPassOnlyWithItsSwitch) {
  // The names are full type paths with template arguments, so moving a type to another namespace
  // changes them. The extract-resource entry is one string made of two adjacent literals; a comma
  // between them would turn it into two entries.
  const std::vector<std::string> always{
      "kelvra_pbr::render::mesh::MeshRenderPlugin",
      "kelvra_pbr::material::MaterialsPlugin",
      "kelvra_pbr::material::MaterialPlugin<kelvra_pbr::pbr_material::StandardMaterial>",
      "kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionPlugin",
      "kelvra_pbr::render::fog::FogPlugin",
      "kelvra_render::extract_resource::ExtractResourcePlugin<kelvra_pbr::material::"
      "DefaultOpaqueRendererMethod>",
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::ShadowFilteringMethod>",
      "kelvra_pbr::lightmap::LightmapPlugin",
      "kelvra_pbr::light_probe::LightProbePlugin",
      "kelvra_pbr::render::gpu_preprocess::GpuMeshPreprocessPlugin",
      "kelvra_pbr::volumetric_fog::VolumetricFogPlugin",
      "kelvra_pbr::ssr::ScreenSpaceReflectionsPlugin",
      "kelvra_pbr::decal::clustered::ClusteredDecalPlugin",
      "kelvra_pbr::decal::forward::ForwardDecalPlugin",
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::directional_light::DirectionalLight>",
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::point_light::PointLight>",
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::spot_light::SpotLight>",
      "kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::ambient_light::AmbientLight>",
      "kelvra_pbr::atmosphere::AtmospherePlugin",
  };
  // The deferred pass comes last, so a single list serves both cases: with the entry appended for
  // the default, and as it stands when the switch is off.
  std::vector<std::string> with_deferred = always;
  with_deferred.push_back("kelvra_pbr::deferred::DeferredPbrLightingPlugin");
  EXPECT_EQ(names_of(PbrPlugin{}.sub_plugins()), with_deferred);
  PbrPlugin forward_only;
  forward_only.deferred_lighting_pass = false;
  EXPECT_EQ(names_of(forward_only.sub_plugins()), always);

  // The app gains them all, and the plugin itself once.
  kelvra_app::App app = pbr_app(false);
  // The app was built without a render sub-app, and the sub-plugins are still all registered.
  app.add_plugins(PbrPlugin{});
  for (const std::string& name : with_deferred) EXPECT_TRUE(app.is_plugin_added(name)) << name;
  EXPECT_EQ(PbrPlugin{}.name(), "kelvra_pbr::PbrPlugin");
  // Adding the plugin twice is a panic rather than a silent no-op, so code that composes plugins
  // must check first or add it in one place.
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(PbrPlugin{}); }),
            "Error adding plugin kelvra_pbr::PbrPlugin: : plugin was already added in application");
  (void)loaded_library(app);
}

TEST(PbrPlugin, EachSwitchReachesJustItsPlugins) {
  namespace mesh = kelvra_pbr::render::mesh;
  namespace material = kelvra_pbr::material;
  using GpuPreprocess = kelvra_pbr::render::gpu_preprocess::GpuMeshPreprocessPlugin;
  // Changes two switches and the debug bits together. The checks below then show both that each
  // value arrives and that neighbouring settings, such as shadows, keep their defaults.
  PbrPlugin plugin;
  plugin.standard_prepass = false;
  plugin.gpu_mesh_building = false;
  // Differs from the default of 0, so a plugin that did not receive the bits would show it.
  plugin.debug_bits = kelvra_pbr::RenderDebugBits{0x5A};
  const auto plugins = plugin.sub_plugins();
  // Looked up by type rather than by position, so reordering the sub-plugins does not disturb this
  // test.
  const auto* standard = find<material::MaterialPlugin<StandardMaterial>>(plugins);
  ASSERT_NE(standard, nullptr);
  EXPECT_FALSE(standard->prepass_enabled);
  // Turning off the prepass must not take shadows with it; the two are separate settings of the
  // same plugin.
  EXPECT_TRUE(standard->shadows_enabled);
  EXPECT_EQ(standard->debug_bits.bits, 0x5A);
  EXPECT_EQ(find<material::MaterialsPlugin>(plugins)->debug_bits.bits, 0x5A);
  EXPECT_EQ(find<mesh::MeshRenderPlugin>(plugins)->render_debug_flags, 0x5A);
  // The switch is called gpu_mesh_building on the root plugin and gpu_instance_building on the two
  // plugins that receive it.
  EXPECT_FALSE(find<GpuPreprocess>(plugins)->gpu_instance_building);

  // Kept in a variable because the pointers found below lead into this list.
  const auto defaults = PbrPlugin{}.sub_plugins();
  EXPECT_TRUE(find<material::MaterialPlugin<StandardMaterial>>(defaults)->prepass_enabled);
  EXPECT_EQ(find<material::MaterialPlugin<StandardMaterial>>(defaults)->debug_bits.bits, 0);
  // Both plugins get the switch as it stands.
  EXPECT_TRUE(find<GpuPreprocess>(defaults)->gpu_instance_building);
  EXPECT_TRUE(find<mesh::MeshRenderPlugin>(defaults)->gpu_instance_building);
  EXPECT_FALSE(find<mesh::MeshRenderPlugin>(plugins)->gpu_instance_building);
}

TEST(PbrPlugin, LibraryIsEmbeddedLoadedAndKept) {
  kelvra_app::App app = pbr_app(false);
  app.add_plugins(PbrPlugin{});
  const auto& files = kelvra_pbr::pbr_shader_files();
  // "ssao/ssao_utils.wgsl" is the ambient occlusion plugin's, which keeps it loaded.
  ASSERT_EQ(files.size(), 21U);
  // Shows that the ambient occlusion plugin came along with the root plugin and owns its utility
  // shader, which is therefore not counted in the library.
  EXPECT_TRUE(app.world().contains_resource<kelvra_pbr::ssao::SsaoUtilsShader>());
  // These positions are a contract within the test: the checks further down use 10, 14, 16, 19 and
  // 20 as indices into the loaded list. Inserting a file in the middle shifts them all.
  EXPECT_EQ(files[0].relative_path, "render/pbr_types.wgsl");
  EXPECT_EQ(files[14].relative_path, "render/pbr.wgsl");
  EXPECT_EQ(files[16].relative_path, "render/pbr_prepass.wgsl");
  EXPECT_EQ(files[19].relative_path, "meshlet/dummy_visibility_buffer_resolve.wgsl");
  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  for (const auto& file : files) {
    const auto data = registry.root_dir.get_asset("kelvra_pbr/" + std::string(file.relative_path));
    ASSERT_TRUE(data.has_value()) << file.relative_path;
    // Compares lengths, not contents, between the registered bytes and the compiled-in source.
    EXPECT_EQ(data->value.bytes().size(), file.source.size()) << file.relative_path;
    EXPECT_FALSE(file.source.empty());
  }
  const auto loaded = loaded_library(app);
  // Stops the test if loading was incomplete, since the loop below walks both lists with one
  // index.
  ASSERT_EQ(loaded.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Holds only if the handles were stored in the same order as the file table, because the
    // loaded list follows the handles.
    EXPECT_EQ(loaded[i]->path, "embedded://kelvra_pbr/" + std::string(files[i].relative_path));
    EXPECT_TRUE(loaded[i]->shader_defs.empty());
    // Entries 14 and 16 are the main and prepass entry shaders, which declare no import path of
    // their own. Every other file is a module that shaders import by name, so it must have a
    // custom one.
    const bool entry = i == 14 || i == 16;
    EXPECT_EQ(loaded[i]->import_path.kind() == kelvra_shader::ShaderImport::Kind::Custom, !entry)
        << files[i].relative_path;
  }
  EXPECT_EQ(loaded[10]->import_path, kelvra_shader::ShaderImport::Custom("kelvra_pbr::pbr_functions"));
  // The import name does not follow the file name here: the dummy file answers to the name without
  // "dummy", so an import of that module resolves.
  EXPECT_EQ(loaded[19]->import_path,
            kelvra_shader::ShaderImport::Custom("kelvra_pbr::meshlet_visibility_buffer_resolve"));
  EXPECT_EQ(loaded[20]->import_path, kelvra_shader::ShaderImport::Custom("kelvra_pbr::fog"));

  // The standard material names its entry shaders by the paths they were loaded under.
  const kelvra_shader::ShaderRef pbr = kelvra_pbr::shader_ref("kelvra_pbr/render/pbr.wgsl");
  // path() returns a pointer that is null for a reference without a path, so the test stops here
  // rather than dereference it.
  ASSERT_NE(pbr.path(), nullptr);
  EXPECT_EQ(pbr.path()->to_string(), "embedded://kelvra_pbr/render/pbr.wgsl");
  // A label would name a sub-asset within the file; the shader is the file's main asset.
  EXPECT_FALSE(pbr.path()->has_label());
  // Equality with the reference built from the library path ties the material to the embedded
  // file. Renaming the file without updating the material would leave it pointing at nothing
  // loaded.
  EXPECT_EQ(pbr, StandardMaterial::fragment_shader());
  EXPECT_EQ(pbr, StandardMaterial::deferred_fragment_shader());
  EXPECT_EQ(kelvra_pbr::shader_ref("kelvra_pbr/render/pbr_prepass.wgsl"),
            StandardMaterial::prepass_fragment_shader());
}

TEST(PbrPlugin, WithoutARenderAppTheMainWorldIsSetUpAndTheNoiseImageGoesAgain) {
  kelvra_app::App app = pbr_app(false);
  app.add_plugins(PbrPlugin{});
  kelvra_ecs::World& world = app.world();
  EXPECT_EQ(world.resource<kelvra_pbr::material::DefaultOpaqueRendererMethod>(),
            kelvra_pbr::material::DefaultOpaqueRendererMethod{});
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  EXPECT_NE(registry->get_with_type_path("kelvra_pbr::pbr_material::StandardMaterial"), nullptr);

  // The fallback is stored under the id of a default-constructed handle, so an entity whose
  // material handle was never assigned still finds a material.
  const StandardMaterial* fallback =
      world.resource<Assets<StandardMaterial>>().get(kelvra_asset::Handle<StandardMaterial>().id());
  ASSERT_NE(fallback, nullptr);
  StandardMaterial expected;
  // Only the colour departs from the defaults. It is set as sRGB, unlike the linear default, and
  // the comparison goes through the reflected debug text, which covers the fields that text shows.
  expected.base_color = kelvra_color::Srgba{1.0F, 0.0F, 0.5F, 1.0F};
  EXPECT_EQ(kelvra_reflect::debug_string(*fallback), kelvra_reflect::debug_string(expected));

  // The placeholder was added and its handle released: it is gone once the drop is seen.
  EXPECT_TRUE(update_until(app, [&] { return world.resource<Assets<kelvra_image::Image>>().len() == 0; }));
  (void)loaded_library(app);
}

TEST(PbrPlugin, ALightsFirstExtractedRecordGivesItsRenderEntityAnEmptyShadowViewMap) {
  kelvra_app::App app = pbr_app(true);
  app.add_plugins(PbrPlugin{});
  kelvra_ecs::World& render = render_world(app);
  using kelvra_pbr::render::light::ExtractedPointLight;
  // Spawned directly in the render world, so the test needs no light in the main world and no
  // extraction run.
  const kelvra_ecs::Entity light =
      render
          .spawn(ExtractedPointLight{
              {}, 1.0F, 1.0F, 0.0F, {}, true, 0.0F, 0.0F, 0.1F, std::nullopt, false, false, true})
          .id();
  // Applies the commands queued by the spawn. The component looked up next was not part of what
  // was spawned, so it can only come from what the plugin set up to react to a new light.
  render.flush();
  EXPECT_NE(render.entity(light).get<kelvra_pbr::render::light::LightViewEntities>(), nullptr);
  (void)loaded_library(app);
}

TEST(PbrPlugin, TheRenderWorldGetsTheBlueNoiseAndTheSharedMaterialSystems) {
  kelvra_app::App app = pbr_app(true);
  app.add_plugins(PbrPlugin{});
  kelvra_ecs::World& render = render_world(app);
  // The handle lives in the render world while the image it refers to is in the main world's
  // store, so the test has to look in both.
  ASSERT_TRUE(render.contains_resource<kelvra_pbr::Bluenoise>());
  const auto& images = app.world().resource<Assets<kelvra_image::Image>>();
  // Unlike the case without a render app, the handle is kept here, so the placeholder image stays
  // alive.
  ASSERT_EQ(images.len(), 1U);
  const kelvra_image::Image* noise = images.get(render.resource<kelvra_pbr::Bluenoise>().noise_image.id());
  ASSERT_NE(noise, nullptr);
  kelvra_image::Image expected;
  // Four bytes make exactly one Rgba8 texel, which matches the 1x1 size checked below.
  expected.data = std::vector<std::uint8_t>{255, 0, 255, 255};
  expected.texture_descriptor.format = platform::gpu::TextureFormat::Rgba8Unorm;
  // Writing pixel data into a texture requires the copy destination usage, and sampling it
  // requires the binding usage.
  expected.texture_descriptor.usage =
      platform::gpu::TextureUsages::TEXTURE_BINDING | platform::gpu::TextureUsages::COPY_DST;
  expected.asset_usage = kelvra_asset::RenderAssetUsages::RENDER_WORLD;
  EXPECT_EQ(*noise, expected);
  // The expected image never sets its size and takes it from the default, so the extent is checked
  // separately against fixed numbers.
  EXPECT_EQ(noise->texture_descriptor.size, (platform::gpu::Extent3d{1, 1, 1}));

  EXPECT_TRUE(render.contains_resource<kelvra_pbr::material::RenderMaterialBindings>());
  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  // The schedule checks below show that a system is present in its schedule. They say nothing
  // about its order relative to other systems.
  const auto startup = systems_in(render, kelvra_render::RenderStartup{});
  EXPECT_TRUE(
      contains(startup, system_of<&kelvra_pbr::material_bind_groups::init_fallback_bindless_resources>()));
  EXPECT_TRUE(contains(startup, system_of<&kelvra_pbr::cluster::init_global_clusterable_object_meta>()));
  const auto extract = systems_in(render, kelvra_render::ExtractSchedule{});
  EXPECT_TRUE(contains(extract, system_of<&kelvra_pbr::material::late_sweep_material_instances>()));
  EXPECT_TRUE(contains(extract, system_of<&kelvra_pbr::cluster::extract_clusters>()));
  const auto render_systems = systems_in(render, kelvra_render::Render{});
  EXPECT_TRUE(contains(render_systems, system_of<&kelvra_pbr::cluster::prepare_clusters>()));
  EXPECT_TRUE(contains(render_systems, system_of<&kelvra_pbr::render::light::prepare_lights>()));
  (void)loaded_library(app);
}

TEST(PbrPlugin, BlueNoiseAlreadyInTheRenderWorldIsKept) {
  kelvra_app::App app = pbr_app(true);
  // The image is made before the plugin is added, so the store already holds one entry when the
  // plugin builds.
  auto own = app.world().resource_mut<Assets<kelvra_image::Image>>().add(kelvra_image::Image{});
  // Taken now because the handle is moved into the resource on the next line.
  const auto own_id = own.id();
  // Must come before the plugin is added: the plugin decides while being added whether the
  // resource already exists.
  render_world(app).insert_resource(kelvra_pbr::Bluenoise{std::move(own)});
  app.add_plugins(PbrPlugin{});
  // A count of 1 shows that no placeholder was created at all, not merely that it was left unused.
  EXPECT_EQ(app.world().resource<Assets<kelvra_image::Image>>().len(), 1U);
  EXPECT_EQ(render_world(app).resource<kelvra_pbr::Bluenoise>().noise_image.id(), own_id);
  (void)loaded_library(app);
}

TEST(PbrPlugin, FinishHandsTheDevicesClusterSettingsToTheMainWorldOnlyWithARenderApp) {
  using kelvra_light::cluster::GlobalClusterSettings;
  kelvra_app::App without = pbr_app(false);
  // finish is called directly, without adding the plugin, so the result depends only on that step.
  // With no render app it must return without creating the resource.
  PbrPlugin{}.finish(without);
  EXPECT_FALSE(without.world().contains_resource<GlobalClusterSettings>());

  // The two values sit on either side of the threshold: three storage buffers are enough for
  // clustering to use them, two are not.
  for (const std::uint32_t storage_buffers : {2U, 3U}) {
    kelvra_app::App app = pbr_app(true);
    auto gpu = kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(storage_buffers);
    // finish reads the device and adapter from the render world, so both have to be in place
    // before it is called.
    render_world(app).insert_resource(gpu.device);
    render_world(app).insert_resource(gpu.adapter);
    // Present with default values beforehand, so the checks below show that finish puts the
    // device's values in its place.
    app.world().insert_resource(GlobalClusterSettings{});
    PbrPlugin{}.finish(app);
    const auto& settings = app.world().resource<GlobalClusterSettings>();
    EXPECT_EQ(settings.storage_buffers_supported, storage_buffers == 3) << storage_buffers;
    // The uniform buffer limit is the same in both rounds, as it does not depend on the number of
    // storage buffers.
    EXPECT_EQ(settings.max_uniform_buffer_clusterable_objects, 204U);
  }
}
