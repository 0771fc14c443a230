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

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/experimental/occlusion_culling.hpp"
#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "kelvra_render/view/visibility/range.hpp"

namespace kelvra_render::view {

namespace view_plugin_detail {

// The namespace the library is embedded under: its package names the embedded folder, and this
// file's folder below `src` the folder inside it ("kelvra_render/view/view.wgsl").
constexpr std::string_view NAMESPACE = "kelvra_render::view";
constexpr std::string_view FILE_NAME = "view.wgsl";

}  // namespace view_plugin_detail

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
  if (!render.contains_resource<ViewUniforms>()) render.insert_resource(ViewUniforms::from_world(render));
  init_view_target_attachments(render);
}

}  // namespace kelvra_render::view
