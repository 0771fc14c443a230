#pragma once

// What `AtmospherePlugin` (kelvra_pbr/renderer_plugins.hpp) owns itself, module
// kelvra_pbr::atmosphere: the render system that lets the sky pass sample an atmosphere camera's
// depth, and the capability checks of the plugin's finish step.
//
// Build step: the ten embedded shaders (the four libraries loaded for the whole run), the
// extraction of `Atmosphere`, `GpuAtmosphereSettings` and `AtmosphereEnvironmentMap` and the
// uniforms of the first two, and the probes' set-up in `Update`. Finish step, on a GPU with compute
// shaders and rgba16float storage textures only: the table and sky resources, the probes' start-up
// systems, the per-frame systems and the three nodes of `Core3d`.

#include "kelvra_pbr/atmosphere.hpp"

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/sync_world.hpp>

#include <optional>
#include <string_view>
#include <tuple>

namespace platform::gpu {
struct DownlevelCapabilities;
struct TextureFormatFeatures;
}  // namespace platform::gpu

namespace kelvra_pbr::atmosphere {

inline constexpr std::string_view LOG_TARGET = "kelvra_pbr::atmosphere";

// Render system (`RenderSystems::ManageViews`): adds the texture-binding usage to the depth
// textures of the cameras with `Atmosphere` whose `Camera3d` was added or changed, before the
// depth textures are made.
void configure_camera_depth_usages(
    kelvra_ecs::Query<
        kelvra_ecs::Mut<kelvra_camera::components::Camera3d>,
        std::tuple<kelvra_ecs::Changed<kelvra_camera::components::Camera3d>, kelvra_ecs::With<Atmosphere>>>
        cameras);

using AtmosphereGuardQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::sync_world::RenderEntity&, const Atmosphere&,
               kelvra_ecs::Option<const AtmosphereSettings&>>,
    kelvra_ecs::With<kelvra_camera::components::Camera3d>>;

// Extraction system: a 3D camera whose atmosphere or settings hold a NaN or an infinity is drawn as
// a camera without an atmosphere. Its twin loses the atmosphere, the settings and what the render
// side made of them (the extraction gives it neither), with one warning "Atmosphere of camera
// <entity> has a NaN or infinite value and is left out of the frame" when it is first left out;
// `named` keeps the cameras named, and an atmosphere whole again leaves it.
void leave_out_non_finite_atmosphere(kelvra_ecs::Commands commands,
                                     kelvra_render::Extract<AtmosphereGuardQuery> atmospheres,
                                     kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named);

// The warning the finish step logs when the adapter cannot run the atmosphere's passes (compute
// shaders first, then rgba16float storage textures); none when it can.
[[nodiscard]] std::optional<std::string_view> atmosphere_unsupported_reason(
    const platform::gpu::DownlevelCapabilities& downlevel,
    const platform::gpu::TextureFormatFeatures& rgba16float);

}  // namespace kelvra_pbr::atmosphere
