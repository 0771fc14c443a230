#pragma once

// The atmosphere's render-graph label and its two view nodes, module kelvra_pbr::atmosphere.
//
// `AtmosphereLutsNode` fills a view's four lookup tables in one compute pass, after the prepasses
// and before the main pass; `RenderSkyNode` draws the sky over the view target between the opaque
// and the transparent main passes. Both are wrapped in a `ViewNodeRunner`, which skips a view
// lacking any component of the node's query.

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light.hpp"

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/expected.hpp>

#include <cstdint>
#include <string_view>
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

namespace kelvra_pbr::atmosphere {

// The labels of the atmosphere's nodes in the `Core3d` sub-graph: the lookup-table pass, the sky
// pass and the environment probe pass.
struct AtmosphereNode : kelvra_ecs::RenderLabelEnumBase<AtmosphereNode> {
  enum Variant : std::uint8_t {
    RenderLuts,
    RenderSky,
    Environment,
  };
  static constexpr std::string_view NAMES[] = {
      "RenderLuts",
      "RenderSky",
      "Environment",
  };
  using EnumLabelBase::EnumLabelBase;
};

// The lookup-table pass of one view: transmittance, multiple scattering, sky view and aerial view,
// in that order, each table's dispatch reading the ones before it.
class AtmosphereLutsNode {
 public:
  using ViewQuery =
      std::tuple<const GpuAtmosphereSettings&, const AtmosphereBindGroups&,
                 const kelvra_render::extract_component::DynamicUniformIndex<Atmosphere>&,
                 const kelvra_render::extract_component::DynamicUniformIndex<GpuAtmosphereSettings>&,
                 const AtmosphereTransformsOffset&, const kelvra_render::view::ViewUniformOffset&,
                 const kelvra_pbr::render::light::ViewLightsUniformOffset&>;

  // One compute pass "atmosphere_luts" (and the diagnostics span of that name with a recorder)
  // holding the four dispatches, each with its table's bind group at group 0 and its dynamic
  // offsets in binding order. Records nothing while any of the four pipelines is not ready. Always
  // succeeds.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      ViewQuery view, const kelvra_ecs::World& world) const;
};

// The sky pass of one view: one full-screen triangle over the view target.
class RenderSkyNode {
 public:
  using ViewQuery =
      std::tuple<const AtmosphereBindGroups&, const kelvra_render::view::ViewTarget&,
                 const kelvra_render::extract_component::DynamicUniformIndex<Atmosphere>&,
                 const kelvra_render::extract_component::DynamicUniformIndex<GpuAtmosphereSettings>&,
                 const AtmosphereTransformsOffset&, const kelvra_render::view::ViewUniformOffset&,
                 const kelvra_pbr::render::light::ViewLightsUniformOffset&, const RenderSkyPipelineId&>;

  // One render pass "render_sky" (and the diagnostics span of that name with a recorder) over the
  // view target's colour attachment alone: the sky pipeline, the view's `render_sky` group at
  // group 0 with its five offsets, three vertices and one instance. Records nothing while the
  // pipeline is not ready. Always succeeds.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      ViewQuery view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_pbr::atmosphere
