#pragma once

// The light-probe plugin and its per-view systems, module kelvra_pbr::light_probe.
//
// Every frame, for each 3D camera, `gather_light_probes<C>` collects the probes of kind C whose
// box the camera's frustum touches (near plane tested, far plane not), keeps the eight nearest to
// the camera, gives their textures binding slots first come first served (the camera's own
// environment map first) and puts the result on the camera's render twin as a
// `RenderViewLightProbes<C>`, or removes that component when nothing was gathered. A probe whose
// texture key would take a slot past the binding arrays' eight is left out of that view.
// `upload_light_probes` then writes one `LightProbesUniform` per view into `LightProbesBuffer` and
// gives each view its `ViewLightProbesUniformOffset`.
//
// The shader library "light_probe.wgsl" (`kelvra_pbr::light_probe`) finds a fragment's probe.

#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"
#include "kelvra_pbr/light_probe/shader_sources.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_instances.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

template <>
struct kelvra_render::extract_instances::ExtractInstance<kelvra_pbr::light_probe::EnvironmentMapIds> {
  using Data = const kelvra_light::EnvironmentMapLight&;
  using Filter = std::tuple<>;
  // The ids of both images, whatever the kind of their handles; never declines.
  static std::optional<kelvra_pbr::light_probe::EnvironmentMapIds> extract(
      const kelvra_light::EnvironmentMapLight& light) {
    return kelvra_pbr::light_probe::EnvironmentMapIds{light.diffuse_map.id(), light.specular_map.id()};
  }
};

namespace kelvra_pbr::light_probe {

// Main world: the module's shader libraries in load order, kept loaded for the program's lifetime
// so that other shaders can import them.
struct LightProbeShaderHandles {
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> handles;
};

// Wires the light probes into the app: loads the module's three shader libraries, adds the
// environment-map generation and the instance extraction of `EnvironmentMapIds` (all entities),
// and, with a render sub-app, the probe buffers, the gather systems and the upload.
struct LightProbePlugin : kelvra_app::PluginBase<LightProbePlugin> {
  void build(kelvra_app::App& app) override;
};

template <class C>
using LightProbeQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const C&>,
                                          kelvra_ecs::With<kelvra_light::LightProbe>>;
template <class C>
using LightProbeCameraQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::sync_world::RenderEntity&,
                                 const kelvra_transform::GlobalTransform&, const kelvra_camera::Frustum&,
                                 kelvra_ecs::Option<const C&>>,
                      kelvra_ecs::With<kelvra_camera::Camera3d>>;

// The probes and the cameras' own lights left out for a NaN or infinite value, named once each
// until they are whole again.
struct LightProbesLeftOut {
  kelvra_ecs::EntityHashSet probes;
  kelvra_ecs::EntityHashSet views;
  // Environment lights whose maps the bindings cannot take, of probes and of cameras.
  kelvra_ecs::EntityHashSet probe_maps;
  kelvra_ecs::EntityHashSet view_maps;
};

// Extraction: each 3D camera's probes of kind C. A camera without a render twin stops the program
// with "View entity wasn't synced.". A probe whose intensity or transform, or a camera's own
// environment light whose intensity or rotation, is NaN or infinite would turn every surface it reaches black: it is
// left out of the frame with the warning "<type>::<field> of light probe <entity> (or camera
// <entity>) has a NaN or infinite value and is left out of the frame" the first time in a row.
template <class C>
void gather_light_probes(kelvra_ecs::Res<PreparedImages> images, kelvra_render::Extract<LightProbeQuery<C>> probes,
                         kelvra_render::Extract<LightProbeCameraQuery<C>> cameras,
                         kelvra_ecs::Local<std::vector<LightProbeInfo<C>>> all_probes,
                         kelvra_ecs::Local<std::vector<LightProbeInfo<C>>> view_probes,
                         kelvra_ecs::Commands commands, kelvra_ecs::Local<LightProbesLeftOut> left_out,
                         std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>> device);

extern template void gather_light_probes<kelvra_light::EnvironmentMapLight>(
    kelvra_ecs::Res<PreparedImages>, kelvra_render::Extract<LightProbeQuery<kelvra_light::EnvironmentMapLight>>,
    kelvra_render::Extract<LightProbeCameraQuery<kelvra_light::EnvironmentMapLight>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::EnvironmentMapLight>>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::EnvironmentMapLight>>>, kelvra_ecs::Commands,
    kelvra_ecs::Local<LightProbesLeftOut>, std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>>);
extern template void gather_light_probes<kelvra_light::IrradianceVolume>(
    kelvra_ecs::Res<PreparedImages>, kelvra_render::Extract<LightProbeQuery<kelvra_light::IrradianceVolume>>,
    kelvra_render::Extract<LightProbeCameraQuery<kelvra_light::IrradianceVolume>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::IrradianceVolume>>>,
    kelvra_ecs::Local<std::vector<LightProbeInfo<kelvra_light::IrradianceVolume>>>, kelvra_ecs::Commands,
    kelvra_ecs::Local<LightProbesLeftOut>, std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>>);

// One view's record from its probe components (either may be null). More than eight probes of a
// kind stop the program.
[[nodiscard]] LightProbesUniform light_probes_uniform(
    const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>* environment_maps,
    const RenderViewLightProbes<kelvra_light::IrradianceVolume>* irradiance_volumes);

// Render (PrepareResources): one record per view, in view order, and the view's offset.
void upload_light_probes(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_render::view::ExtractedView>> views,
    kelvra_ecs::ResMut<LightProbesBuffer> light_probes_buffer,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Option<const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>&>,
                                 kelvra_ecs::Option<const RenderViewLightProbes<kelvra_light::IrradianceVolume>&>>>
        view_light_probes,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue);

}  // namespace kelvra_pbr::light_probe
