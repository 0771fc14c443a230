/*
 * Finds the light probes each camera can see and uploads them as one uniform per view. During
 * extraction, `gather_light_probes` runs once per probe kind: it drops unusable probes, culls the
 * rest against each camera's frustum, sorts them nearest first and stores a
 * `RenderViewLightProbes` on the camera's render entity. Later `upload_light_probes` packs both
 * kinds into a `LightProbesUniform` and records its offset on the view. Probes with the same asset
 * key share a texture slot, and `MAX_VIEW_REFLECTION_PROBES` bounds both slots and probes.
 * `LightProbePlugin` loads the shaders and registers the systems.
 */
#include "kelvra_pbr/light_probe/light_probe.hpp"

#include "kelvra_pbr/light_probe/environment_map_shaders.hpp"
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/light_probe/generate.hpp"

#include "light_probe/light_probe.wgsl.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_math/float_ord.hpp>
#include <kelvra_render/left_out.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/texture_binding.hpp>
#include <kelvra_shader/shader.hpp>

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <string>
#include <utility>

namespace kelvra_pbr::light_probe {

namespace {

constexpr std::string_view LIGHT_PROBE_LOG_TARGET = "kelvra_pbr::light_probe";

struct LightProbeShaderFile {
  std::string_view file_name;
  std::string_view source;
};

// The module's shader libraries in load order.
std::vector<LightProbeShaderFile> light_probe_shader_files() {
  return {{"light_probe.wgsl", light_probe_shader_source()},
          {"environment_map.wgsl", environment_map::environment_map_shader_source()},
          {"irradiance_volume.wgsl", irradiance_volume::irradiance_volume_shader_source()}};
}

// Whether the probe at `slot` fits the kind's binding arrays.
constexpr bool slot_is_bindable(std::size_t slot) noexcept { return slot < MAX_VIEW_REFLECTION_PROBES; }

}  // namespace

std::string_view light_probe_shader_source() noexcept {
  const auto& bytes = kestry_embedded::light_probe_light_probe_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- Probe kinds

std::optional<EnvironmentMapIds> LightProbeComponent<kelvra_light::EnvironmentMapLight>::id(
    const kelvra_light::EnvironmentMapLight& light, const PreparedImages& images) {
  const ImageId diffuse = light.diffuse_map.id();
  const ImageId specular = light.specular_map.id();
  if (!images.contains(diffuse) || !images.contains(specular)) return std::nullopt;
  return EnvironmentMapIds{diffuse, specular};
}

RenderViewLightProbes<kelvra_light::EnvironmentMapLight>
LightProbeComponent<kelvra_light::EnvironmentMapLight>::create_render_view_light_probes(
    const kelvra_light::EnvironmentMapLight* view_component, const PreparedImages& images) {
  RenderViewLightProbes<kelvra_light::EnvironmentMapLight> out;
  if (view_component == nullptr) return out;
  const ImageId diffuse = view_component->diffuse_map.id();
  const ImageId specular = view_component->specular_map.id();
  const auto* specular_image = images.get(specular);
  if (!images.contains(diffuse) || specular_image == nullptr) return out;
  // The list is still empty here, so the camera's own map pair takes the first slot, ahead of the
  // probes `gather_light_probes` adds later. A camera without a light, or with a map not yet
  // prepared, gets the default `out` from the returns above.
  out.view_info.cubemap_index = static_cast<std::int32_t>(out.get_or_insert_cubemap({diffuse, specular}));
  out.view_info.smallest_specular_mip_level = specular_image->mip_level_count - 1;
  out.view_info.intensity = view_component->intensity;
  out.view_info.affects_lightmapped_mesh_diffuse = view_component->affects_lightmapped_mesh_diffuse;
  return out;
}

std::optional<ImageId> LightProbeComponent<kelvra_light::IrradianceVolume>::id(
    const kelvra_light::IrradianceVolume& volume, const PreparedImages& images) {
  const ImageId voxels = volume.voxels.id();
  if (!images.contains(voxels)) return std::nullopt;
  return voxels;
}

RenderViewLightProbes<kelvra_light::IrradianceVolume>
LightProbeComponent<kelvra_light::IrradianceVolume>::create_render_view_light_probes(
    const kelvra_light::IrradianceVolume*, const PreparedImages&) {
  return {};
}

std::array<vecmath::Vec4, 3> light_from_world_rows(const vecmath::Affine3A& world_transform) noexcept {
  const vecmath::Affine3A inverse = world_transform.inverse();
  const vecmath::Mat3A& m = inverse.matrix3;
  const vecmath::Vec3A& t = inverse.translation;
  return {vecmath::Vec4(m.x_axis.x, m.y_axis.x, m.z_axis.x, t.x), vecmath::Vec4(m.x_axis.y, m.y_axis.y, m.z_axis.y, t.y),
          vecmath::Vec4(m.x_axis.z, m.y_axis.z, m.z_axis.z, t.z)};
}

// ---- Gathering

namespace {

constexpr std::string_view LOG_TARGET = "kelvra_pbr::light_probe";

// Names the component in log messages. Whatever isn't an `EnvironmentMapLight` is called an
// `IrradianceVolume`, so a third kind would need a branch here.
template <class C>
constexpr std::string_view type_name() noexcept {
  if constexpr (std::is_same_v<C, kelvra_light::EnvironmentMapLight>) {
    return "EnvironmentMapLight";
  } else {
    return "IrradianceVolume";
  }
}

// A single NaN or infinite component is enough. Such a transform would carry over into the
// inverse, the culling and the distance used for sorting.
bool non_finite_transform(const kelvra_transform::GlobalTransform& transform) noexcept {
  const vecmath::Affine3A& a = transform.affine();
  return !(a.matrix3.x_axis.is_finite() && a.matrix3.y_axis.is_finite() && a.matrix3.z_axis.is_finite() &&
           a.translation.is_finite());
}

// The first field of a camera's own light that the view reads and is NaN or infinite, empty when
// none is.
std::string_view non_finite_view_field(const kelvra_light::EnvironmentMapLight& light) noexcept {
  using kelvra_render::non_finite;
  if (non_finite(light.intensity)) return "intensity";
  const vecmath::Quat& r = light.rotation;
  if (non_finite(r.x) || non_finite(r.y) || non_finite(r.z) || non_finite(r.w)) return "rotation";
  return {};
}
// A camera's own irradiance volume lights nothing in its view: nothing of it is read.
std::string_view non_finite_view_field(const kelvra_light::IrradianceVolume&) noexcept { return {}; }

// Whether an environment light's maps are left out: a prepared map the view's cube binding cannot
// take (an array view of six layers, a depth cube, a multisampled image) would make the view's bind
// group invalid. The first time in a row it is named with the map and the reason; a map not yet
// prepared, or without six layers, is the bindings' to stand in for.
bool maps_left_out(const kelvra_light::EnvironmentMapLight& light, const PreparedImages& images,
                   const platform::gpu::Features& features, kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named,
                   std::string_view owner) {
  // Stays empty when both maps pass. The helper at the end is called in that case too, so it also
  // sees the good frames, which telling the first fault in a row depends on.
  std::string_view field;
  std::string fault;
  for (const auto& [name, handle] : {std::pair<std::string_view, const kelvra_asset::Handle<kelvra_image::Image>*>{
                                         "diffuse_map", &light.diffuse_map},
                                     {"specular_map", &light.specular_map}}) {
    const kelvra_render::texture::GpuImage* image = images.get(handle->id());
    if (image == nullptr || image->texture.value().descriptor().size.depth_or_array_layers != 6) continue;
    if (std::optional<std::string> problem = kelvra_render::texture::texture_binding_problem(
            *image, features, platform::gpu::TextureSampleType::Float, platform::gpu::TextureViewDimension::Cube))
        [[unlikely]] {
      field = name;
      fault = fmt::format("is the image {}, which the cube binding cannot take: {},", handle->id().to_string(), *problem);
      // The diffuse map is tested first, so when both are at fault the log names that one.
      break;
    }
  }
  return kelvra_render::left_out_field(field, entity, named, LOG_TARGET, "EnvironmentMapLight", owner, fault);
}

// Volumes aren't bound as cubes, so there is nothing to test; the overload lets
// `gather_light_probes` make the same call for both kinds.
bool maps_left_out(const kelvra_light::IrradianceVolume&, const PreparedImages&, const platform::gpu::Features&,
                   kelvra_ecs::Entity, kelvra_ecs::EntityHashSet&, std::string_view) {
  return false;
}

}  // namespace

template <class C>
void gather_light_probes(kelvra_ecs::Res<PreparedImages> images, kelvra_render::Extract<LightProbeQuery<C>> probes,
                         kelvra_render::Extract<LightProbeCameraQuery<C>> cameras,
                         kelvra_ecs::Local<std::vector<LightProbeInfo<C>>> all_probes,
                         kelvra_ecs::Local<std::vector<LightProbeInfo<C>>> view_probes,
                         kelvra_ecs::Commands commands, kelvra_ecs::Local<LightProbesLeftOut> left_out,
                         std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>> device) {
  using Traits = LightProbeComponent<C>;
  constexpr std::string_view TYPE = type_name<C>();
  const platform::gpu::Features features = device ? (*device)->features() : platform::gpu::Features{};
  // Both vectors are `Local`, so they persist between runs and keep their capacity. Without the
  // clears, here and per camera below, probes from earlier runs or other cameras would stay in the
  // lists.
  all_probes->clear();
  probes->for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform, const C& component) {
    // Intensity is tested before the transform and the first fault wins, so a message names one
    // field, together with either the probe's own type or `GlobalTransform`.
    std::string_view bad = kelvra_render::non_finite(Traits::intensity(component)) ? "intensity" : "";
    if (bad.empty() && non_finite_transform(transform)) bad = "transform";
    if (kelvra_render::left_out_field(bad, entity, left_out->probes, LOG_TARGET, bad == "transform" ? "GlobalTransform" : TYPE,
                                      "light probe")) {
      return;
    }
    if (maps_left_out(component, *images, features, entity, left_out->probe_maps, "light probe")) return;
    if (auto info = light_probe_info(kelvra_render::sync_world::MainEntity{entity}, transform.affine(), component, *images)) {
      all_probes->push_back(std::move(*info));
    }
  });

  // Every probe fills a cube of side 1 around its local origin, given as centre and half extents,
  // and its transform takes that to world size: a scale of 4 reaches 2 units to each side.
  const kelvra_camera::primitives::Aabb unit_box{vecmath::Vec3A(0.0F, 0.0F, 0.0F), vecmath::Vec3A(0.5F, 0.5F, 0.5F)};
  std::vector<std::pair<kelvra_math::FloatOrd, std::size_t>> order;
  cameras->for_each([&](kelvra_ecs::Entity camera, const kelvra_render::sync_world::RenderEntity& render_entity,
                        const kelvra_transform::GlobalTransform& camera_transform,
                        const kelvra_camera::Frustum& frustum, const C* own) {
    if (own != nullptr && kelvra_render::left_out_field(non_finite_view_field(*own), camera, left_out->views, LOG_TARGET,
                                                        TYPE, "camera")) {
      // The camera loses just its own light here; the probes it sees are still gathered.
      own = nullptr;
    }
    if (own != nullptr && maps_left_out(*own, *images, features, camera, left_out->view_maps, "camera")) own = nullptr;
    view_probes->clear();
    for (const LightProbeInfo<C>& probe : *all_probes) {
      if (frustum.intersects_obb(unit_box, probe.world_transform, true, false)) view_probes->push_back(probe);
    }

    // Nearest first; equal distances keep the query's order.
    const vecmath::Vec3 eye = camera_transform.translation();
    order.clear();
    for (std::size_t i = 0; i < view_probes->size(); ++i) {
      const vecmath::Vec3 d = vecmath::Vec3((*view_probes)[i].world_transform.translation) - eye;
      // The squared distance sorts the same as the distance and spares the root: 3 and 4 units
      // compare as 9 and 16. The index makes each pair distinct, so plain `std::sort` settles ties
      // by query order, and it points into `view_probes`, not `all_probes`.
      order.emplace_back(kelvra_math::FloatOrd(d.x * d.x + d.y * d.y + d.z * d.z), i);
    }
    if (order.size() >= 2) std::sort(order.begin(), order.end());

    RenderViewLightProbes<C> view = Traits::create_render_view_light_probes(own, *images);
    // The nearest probes up to the limit are considered, and one skipped below for lack of a slot
    // isn't replaced by a farther one. Were the limit 8, a camera with its own map and 8 probes
    // with other, distinct maps would want 9 slots, so the farthest probe is left out.
    const std::size_t kept = std::min<std::size_t>(order.size(), MAX_VIEW_REFLECTION_PROBES);
    for (std::size_t n = 0; n < kept; ++n) {
      const LightProbeInfo<C>& probe = (*view_probes)[order[n].second];
      // A key that would take a slot past the binding arrays leaves its probe out of the view.
      if (!view.binding_slots.contains(probe.asset_key) && !slot_is_bindable(view.binding_textures.size())) continue;
      // A probe whose key already has a slot reuses it, so several probes can share one texture,
      // and such a probe still fits when the slots are full.
      const std::uint32_t slot = view.get_or_insert_cubemap(probe.asset_key);
      view.probes.push_back(RenderLightProbe{probe.light_from_world, static_cast<std::int32_t>(slot), probe.intensity,
                                             probe.affects_lightmapped_mesh_diffuse ? 1U : 0U});
      // Entry i here belongs to entry i of `probes`, so the two pushes must stay together.
      view.probe_entities.push_back(probe.main_entity);
    }

    auto target = commands.get_entity(render_entity.id());
    if (!target) platform::base::panic("View entity wasn't synced.");
    // The render entity can still hold the component from an earlier frame, so an empty result
    // removes it; otherwise the view would stay lit by probes it no longer sees.
    if (view.is_empty()) {
      target->template remove<RenderViewLightProbes<C>>();
    } else {
      target->insert(std::move(view));
    }
  });
}

// The template's body is in this file, so other translation units can link just to the kinds
// instantiated here; a new kind needs an instantiation of its own.
template void gather_light_probes<kelvra_light::EnvironmentMapLight>(
    kelvra_ecs::Res<PreparedImages>, kelvra_render::Extract<LightProbeQuery<kelvra_light::EnvironmentMapLight>>,
    kelvra_render::Extract<LightProbeCameraQuery<kelvra_light::EnvironmentMapLight>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::EnvironmentMapLight>>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::EnvironmentMapLight>>>, kelvra_ecs::Commands,
    kelvra_ecs::Local<LightProbesLeftOut>, std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>>);
template void gather_light_probes<kelvra_light::IrradianceVolume>(
    kelvra_ecs::Res<PreparedImages>, kelvra_render::Extract<LightProbeQuery<kelvra_light::IrradianceVolume>>,
    kelvra_render::Extract<LightProbeCameraQuery<kelvra_light::IrradianceVolume>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::IrradianceVolume>>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::IrradianceVolume>>>, kelvra_ecs::Commands,
    kelvra_ecs::Local<LightProbesLeftOut>, std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>>);

// ---- Upload

namespace {

// Fills the front of the fixed array and returns the number used; entries past that keep their
// defaults. `gather_light_probes` caps its list at the same limit, so the panic marks a list built
// some other way and stops the copy from running past the array.
template <class C>
std::int32_t copy_probes(const RenderViewLightProbes<C>& view,
                         std::array<RenderLightProbe, MAX_VIEW_REFLECTION_PROBES>& out) {
  if (view.probes.size() > MAX_VIEW_REFLECTION_PROBES) {
    platform::base::panic("a view holds more than " + std::to_string(MAX_VIEW_REFLECTION_PROBES) +
                          " light probes of one kind");
  }
  std::copy(view.probes.begin(), view.probes.end(), out.begin());
  return static_cast<std::int32_t>(view.probes.size());
}

}  // namespace

LightProbesUniform light_probes_uniform(
    const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>* environment_maps,
    const RenderViewLightProbes<kelvra_light::IrradianceVolume>* irradiance_volumes) {
  LightProbesUniform uniform;
  if (environment_maps != nullptr) {
    const ViewEnvironmentMapInfo& info = environment_maps->view_info;
    uniform.view_cubemap_index = info.cubemap_index;
    uniform.smallest_specular_mip_level_for_view = info.smallest_specular_mip_level;
    uniform.intensity_for_view = info.intensity;
    uniform.view_environment_map_affects_lightmapped_mesh_diffuse = info.affects_lightmapped_mesh_diffuse ? 1U : 0U;
    uniform.reflection_probe_count = copy_probes(*environment_maps, uniform.reflection_probes);
  }
  if (irradiance_volumes != nullptr) {
    uniform.irradiance_volume_count = copy_probes(*irradiance_volumes, uniform.irradiance_volumes);
  }
  return uniform;
}

void upload_light_probes(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_render::view::ExtractedView>> views,
    kelvra_ecs::ResMut<LightProbesBuffer> light_probes_buffer,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Option<const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>&>,
                                 kelvra_ecs::Option<const RenderViewLightProbes<kelvra_light::IrradianceVolume>&>>>
        view_light_probes,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue) {
  // The writer has to be told the number of uniforms up front, so the views are gathered and
  // counted first: three views ask for room for three.
  std::vector<kelvra_ecs::Entity> entities;
  views.for_each([&](kelvra_ecs::Entity entity) { entities.push_back(entity); });
  if (entities.empty()) return;

  auto writer = light_probes_buffer->buffer.get_writer(entities.size(), *device, *queue);
  if (!writer) return;
  for (const kelvra_ecs::Entity entity : entities) {
    // Both components are optional in this query, so a view with neither still matches, and gets a
    // uniform of defaults and an offset like the others.
    auto found = view_light_probes.get(entity);
    if (!found) {
      platform::log::error(LIGHT_PROBE_LOG_TARGET, "Failed to find `RenderViewLightProbes` for the view!");
      continue;
    }
    const auto [environment_maps, irradiance_volumes] = *found;
    // Each view has a uniform of its own in the shared buffer, and the offset stored on the entity
    // is what finds it again.
    const std::uint32_t offset = writer->write(light_probes_uniform(environment_maps, irradiance_volumes));
    commands.entity(entity).insert(ViewLightProbesUniformOffset{offset});
  }
}

// ---- Plugin

void LightProbePlugin::build(kelvra_app::App& app) {
  // The handles are collected in a resource, so they live on in the main world instead of ending
  // with this function.
  LightProbeShaderHandles kept;
  for (const LightProbeShaderFile& file : light_probe_shader_files()) {
    kept.handles.push_back(
        kelvra_render::embed_and_load_shader(app, "kelvra_pbr", file.file_name, file.source));
  }
  app.world().insert_resource(std::move(kept));

  app.add_plugins(generate::EnvironmentMapGenerationPlugin{});
  app.add_plugins(kelvra_render::ExtractInstancesPlugin<EnvironmentMapIds>(false));

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Without a render app the shaders and the two plugins above are still installed, and just the
  // render-side resources and systems are skipped.
  if (render_app == nullptr) return;

  kelvra_ecs::World& world = render_app->world();
  if (!world.contains_resource<LightProbesBuffer>()) world.insert_resource(LightProbesBuffer{});
  if (!world.contains_resource<EnvironmentMapUniformBuffer>()) world.insert_resource(EnvironmentMapUniformBuffer{});

  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  render_app->add_systems(kelvra_render::ExtractSchedule{},
                          kelvra_ecs::group(into_system<&gather_environment_map_uniform>(),
                                            into_system<&gather_light_probes<kelvra_light::EnvironmentMapLight>>(),
                                            into_system<&gather_light_probes<kelvra_light::IrradianceVolume>>()));
  render_app->add_systems(kelvra_render::Render{},
                          kelvra_ecs::group(into_system<&upload_light_probes>(),
                                            into_system<&prepare_environment_uniform_buffer>())
                              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources)));
}

}  // namespace kelvra_pbr::light_probe
