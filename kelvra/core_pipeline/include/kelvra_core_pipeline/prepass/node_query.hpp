#pragma once

// Forward declarations of what the view queries of the prepass and G-buffer nodes read, so that
// their headers stay small. A source that wraps one of the nodes in a `ViewNodeRunner` includes
// the full headers besides: kelvra_core_pipeline/prepass/view_prepass_textures.hpp,
// kelvra_core_pipeline/prepass/previous_view.hpp, kelvra_core_pipeline/skybox/prepass.hpp,
// kelvra_render/experimental/occlusion_culling.hpp and those that main_pass_3d_query.hpp names.

#include "kelvra_core_pipeline/core_3d/main_pass_3d_query.hpp"
#include "kelvra_core_pipeline/prepass/markers.hpp"

namespace kelvra_ecs {
template <class T>
struct Has;
}  // namespace kelvra_ecs

namespace kelvra_render::view {
struct NoIndirectDrawing;
}  // namespace kelvra_render::view

namespace kelvra_render::experimental::occlusion_culling {
struct OcclusionCulling;
}  // namespace kelvra_render::experimental::occlusion_culling

namespace kelvra_core_pipeline::prepass {
struct ViewPrepassTextures;
struct PreviousViewUniformOffset;
}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_core_pipeline::skybox::prepass {
struct RenderSkyboxPrepassPipeline;
struct SkyboxPrepassBindGroup;
}  // namespace kelvra_core_pipeline::skybox::prepass
