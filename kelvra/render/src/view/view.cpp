/*
 * Wires the view components, shader and systems into the app and adapts each camera's Msaa to the
 * device. ViewPlugin::build loads the shader, adds the extraction plugins and schedules the
 * systems; finish adds the render-world resources that those systems use.
 * fall_back_to_supported_msaa works in the main world, on the Msaa component that is extracted
 * from there. Its support masks come from sample_counts and are kept between runs.
 */
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/view/view.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include <kelvra_app/app.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/handles.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/experimental/occlusion_culling.hpp"
#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/msaa_fallback.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "kelvra_render/view/visibility/range.hpp"

namespace kelvra_render::view {

namespace view_plugin_detail {

// The namespace the library is embedded under: its package names the embedded folder, and this
// file's folder below `src` the folder inside it ("kelvra_render/view/view.wgsl").
constexpr std::string_view NAMESPACE = "kelvra_render::view";
constexpr std::string_view FILE_NAME = "view.wgsl";

// The sample counts of 1, 2, 4 and 8 (bit n: 2^n samples) the device takes for textures of both
// `main` and the depth format.
std::uint8_t sample_counts(const platform::gpu::Device& device, platform::gpu::TextureFormat main) {
  const platform::gpu::TextureFormatFeatures colour = device.format_features(main);
  const platform::gpu::TextureFormatFeatures depth = device.format_features(platform::gpu::TextureFormat::Depth32Float);
  // One sample is entered without asking the device, so the mask is never zero and Msaa::Off
  // always fits.
  std::uint8_t counts = 1;
  for (std::uint32_t bit = 1; bit < 4; ++bit) {
    // Both formats must take the count, because the colour and depth attachments of one render
    // pass need the same number of samples. Bit n is worth 2^n, so the mask adds up the counts
    // themselves: 1, 2 and 4 samples give 7.
    if (colour.sample_count_supported(1U << bit) && depth.sample_count_supported(1U << bit))
      counts = static_cast<std::uint8_t>(counts | (1U << bit));
  }
  return counts;
}

}  // namespace view_plugin_detail

void fall_back_to_supported_msaa(std::optional<kelvra_ecs::Res<renderer::RenderDevice>> device,
                                 MsaaCamerasQuery cameras, kelvra_ecs::Local<MsaaCounts> counts) {
  // Without a device there is nothing to check against, and the cameras keep what they asked for.
  if (!device) return;
  for (auto [entity, msaa, hdr] : cameras.iter()) {
    // Read through the const access; the mutable one is used only for the write below, when the
    // value really changes.
    const Msaa asked = *std::as_const(msaa);
    // A reference into the Local, so a mask filled in below lasts for later runs and the device is
    // asked once for each of the two formats.
    std::optional<std::uint8_t>& known = hdr ? counts->hdr : counts->sdr;
    if (!known) {
      known = view_plugin_detail::sample_counts(
          (*device)->gpu_device(),
          hdr ? platform::gpu::TextureFormat::Rgba16Float : platform::gpu::TextureFormat::Rgba8UnormSrgb);
    }
    // The count can be tested directly: with the mask 7, Sample4 gives 7 & 4 = 4 and stays, while
    // Sample8 gives 7 & 8 = 0 and falls back.
    if ((*known & asked.samples()) != 0) [[likely]] continue;
    Msaa used = Msaa::Off;
    // Goes from the highest count down and takes the first hit, whatever was asked: with the mask
    // 7, Sample8 becomes Sample4; with the mask 5, Sample2 is raised to Sample4. With the mask 1
    // nothing hits and Off remains.
    for (const Msaa candidate : {Msaa::Sample8, Msaa::Sample4, Msaa::Sample2}) {
      if ((*known & candidate.samples()) != 0) {
        used = candidate;
        break;
      }
    }
    platform::log::warn("kelvra_render::view",
                        "Msaa::{} of camera {} is not a sample count this device takes for its {} main texture "
                        "and depth texture; the camera draws with Msaa::{}",
                        asked.name(), entity, hdr ? "Rgba16Float" : "Rgba8UnormSrgb", used.name());
    *msaa = used;
  }
}

// Main-world resource: the strong handle of "view.wgsl", held so that the library stays loaded
// (and importable) for the whole run.
struct ViewShaderHandle {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

Rangefinder3d ExtractedView::rangefinder3d() const noexcept {
  // The third row of the inverse of [M t; 0 1] is (row 2 of M^-1, -row 2 of M^-1 . t).
  const vecmath::Mat3A inverse = world_from_view.matrix3().inverse();
  const vecmath::Vec3 row = vecmath::Vec3(inverse.row(2));
  const vecmath::Vec3 translation = world_from_view.translation();
  // The dot product with (p, 1) is row . (p - translation), the view-space z of p. With no
  // rotation and a translation of (0, 0, 5) the vector is (0, 0, 1, -5), so a point at z = 2 gives
  // -3.
  return Rangefinder3d{vecmath::Vec4(row, -row.dot(translation))};
}

void ViewPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  app.world().insert_resource(ViewShaderHandle{embed_and_load_shader(
      app, view_plugin_detail::NAMESPACE, view_plugin_detail::FILE_NAME, view_shader_source())});

  app.add_plugins(extract_component::ExtractComponentPlugin<Hdr>(),
                  extract_component::ExtractComponentPlugin<Msaa>(),
                  extract_component::ExtractComponentPlugin<experimental::occlusion_culling::OcclusionCulling>(),
                  visibility::RenderVisibilityRangePlugin{});

  // Added even without a render sub-app; the system returns at once while there is no
  // RenderDevice.
  app.add_systems(kelvra_app::PostUpdate{}, into_configs(into_system<&fall_back_to_supported_msaa>()));

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  add_view_target_systems(*render_app);
  render_app->add_systems(Render{}, into_configs(into_system<&prepare_view_uniforms>())
                                        .in_set(RenderSystems(RenderSystems::PrepareResources)));
}

void ViewPlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& render = render_app->world();
  // A ViewUniforms that is already there is kept and not replaced.
  if (!render.contains_resource<ViewUniforms>()) render.insert_resource(ViewUniforms::from_world(render));
  init_view_target_attachments(render);
}

}  // namespace kelvra_render::view
