#pragma once

// The ambient occlusion passes of one view, wrapped in a `ViewNodeRunner` under
// `NodePbr::ScreenSpaceAmbientOcclusion` by `ScreenSpaceAmbientOcclusionPlugin`: after the
// prepasses and before the main pass, three compute passes turn the view's prepass depth and
// normals into its "ssao_texture", which the main pass's lighting reads.

#include "kelvra_pbr/ssao/prepare.hpp"

#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/base/expected.hpp>

#include <cstdint>
#include <tuple>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs
namespace kelvra_render::render_graph {
class RenderGraphContext;
struct NodeRunError;
}  // namespace kelvra_render::render_graph
namespace kelvra_render::renderer {
class RenderContext;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::ssao {

// The workgroups that cover `pixels` when a workgroup covers `per_workgroup` of them: the
// quotient rounded up (0 stays 0).
[[nodiscard]] constexpr std::uint32_t workgroups_for(std::uint32_t pixels,
                                                     std::uint32_t per_workgroup) noexcept {
  return pixels / per_workgroup + (pixels % per_workgroup != 0 ? 1 : 0);
}

class SsaoNode {
 public:
  using ViewQuery = std::tuple<const kelvra_render::camera::ExtractedCamera&, const SsaoPipelineId&,
                               const SsaoBindGroups&, const kelvra_render::view::ViewUniformOffset&>;

  // Inside the debug group "ssao" (and the diagnostics span "ssao" with a recorder): the depth
  // preprocessing over 16 x 16 pixel workgroups, then the main pass and the denoiser over 8 x 8
  // ones, the viewport's pixels each, every pass with its group 0 and the common group 1 at the
  // view's uniform offset. Records nothing, and succeeds, while any of the three pipelines is not
  // ready or the camera has no viewport size.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      ViewQuery view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_pbr::ssao
