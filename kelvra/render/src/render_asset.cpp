/*
 * Holds the shared parts of render asset preparation: log reports, plugin names, system
 * registration without a dependency, and the per-frame byte budget. The limit is set in the main
 * world, copied to the render world's limiter at each extraction, and the limiter is reset in the
 * Cleanup set of the same frame.
 */
#include "kelvra_render/render_asset.hpp"

#include <fmt/format.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/extract_param.hpp"

namespace kelvra_render::render_asset {

namespace detail {

void report_bind_group_failure(std::string_view type_path, const render_resource::AsBindGroupError& error) {
  platform::log::error("kelvra_render::render_asset", "{} Bind group construction failed: {}", type_path,
                       error.display());
}

void report_refused(std::string_view warning) {
  platform::log::warn("kelvra_render::render_asset", "{}", warning);
}

void report_budget_exhausted(std::string_view type_path, std::size_t remaining, std::size_t wrote) {
  platform::log::debug("kelvra_render::render_asset",
                       "{} write budget exhausted with {} assets remaining (wrote {})", type_path, remaining,
                       wrote);
}

std::string plugin_name(std::string_view plugin_path, std::string_view asset_type_path,
                        std::string_view dependency_type_path) {
  // Keeps names distinct per dependency: plugin P with asset A gives "P<A>", and with dependency D
  // it gives "P<A, D>".
  if (dependency_type_path.empty()) return fmt::format("{}<{}>", plugin_path, asset_type_path);
  return fmt::format("{}<{}, {}>", plugin_path, asset_type_path, dependency_type_path);
}

}  // namespace detail

// With void as the dependency there is no other asset type to wait for, so the system is added
// with no extra ordering.
void RenderAssetDependency<void>::register_system(kelvra_app::SubApp& render_app,
                                                  kelvra_ecs::SystemConfigs config) {
  render_app.add_systems(Render{}, std::move(config));
}

void extract_render_asset_bytes_per_frame(Extract<kelvra_ecs::Res<RenderAssetBytesPerFrame>> bytes_per_frame,
                                          kelvra_ecs::ResMut<RenderAssetBytesPerFrameLimiter> limiter) {
  // Overwritten at each extraction, so a limit written directly to the limiter lasts only until
  // the next one.
  limiter.get_mut().max_bytes = bytes_per_frame->max_bytes;
}

void reset_render_asset_bytes_per_frame(kelvra_ecs::ResMut<RenderAssetBytesPerFrameLimiter> limiter) {
  // With no limit nothing was counted, and the limiter is left untouched.
  if (limiter.get().max_bytes) limiter.get_mut().reset();
}

void install_render_asset_budget(kelvra_app::App& app) {
  // Created even when there is no render sub-app, so main-world code can set the limit either way.
  app.world().init_resource<RenderAssetBytesPerFrame>();
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->world().init_resource<RenderAssetBytesPerFrameLimiter>();
  render_app->add_systems(ExtractSchedule{},
                          kelvra_ecs::into_system<&extract_render_asset_bytes_per_frame>());
  // Cleanup follows the prepare sets in the base schedule, so the count covers the whole frame's
  // preparation before it is reset.
  render_app->add_systems(
      Render{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&reset_render_asset_bytes_per_frame>())
                    .in_set(RenderSystems(RenderSystems::Cleanup)));
}

}  // namespace kelvra_render::render_asset

namespace kelvra_render::erased_render_asset {

// The type-erased counterpart follows the same rule: no dependency, no added ordering.
void ErasedRenderAssetDependency<void>::register_system(kelvra_app::SubApp& render_app,
                                                        kelvra_ecs::SystemConfigs config) {
  render_app.add_systems(Render{}, std::move(config));
}

}  // namespace kelvra_render::erased_render_asset
