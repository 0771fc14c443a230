#pragma once

// Forward declarations of what the view queries of the three main 3D pass nodes read, so that their
// headers stay small. A source that wraps a node in a `ViewNodeRunner` includes the full headers:
// kelvra_render/camera/camera.hpp, kelvra_render/view/view.hpp, kelvra_render/view/view_target.hpp,
// kelvra_camera/camera/exposure.hpp, kelvra_camera/components/camera3d.hpp and
// kelvra_core_pipeline/core_3d/transmission_texture.hpp.

#include <platform/base/expected.hpp>

namespace kelvra_ecs {
class World;
template <class D>
struct Option;
}  // namespace kelvra_ecs

namespace kelvra_camera::camera {
struct MainPassResolutionOverride;
}  // namespace kelvra_camera::camera

namespace kelvra_camera::components {
struct Camera3d;
}  // namespace kelvra_camera::components

namespace kelvra_render::camera {
struct ExtractedCamera;
}  // namespace kelvra_render::camera

namespace kelvra_render::view {
struct ExtractedView;
struct ViewTarget;
struct ViewDepthTexture;
struct ViewUniformOffset;
}  // namespace kelvra_render::view

namespace kelvra_render::render_graph {
class RenderGraphContext;
struct NodeRunError;
}  // namespace kelvra_render::render_graph

namespace kelvra_render::renderer {
class RenderContext;
}  // namespace kelvra_render::renderer

namespace kelvra_core_pipeline::core_3d {
struct ViewTransmissionTexture;
}  // namespace kelvra_core_pipeline::core_3d
