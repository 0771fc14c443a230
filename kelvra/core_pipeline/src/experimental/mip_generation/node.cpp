/*
 * Runs depth downsampling as a render graph node, first for the view being rendered and then for
 * its occlusion culling subviews. The node keeps two query states between frames: update refreshes
 * them against the world, and run uses them to look up entities. The pipelines are fetched once
 * per run and passed to downsample_depth for each pyramid. Missing components or pipelines lead to
 * skipped work, not to an error.
 */
#include "kelvra_core_pipeline/experimental/mip_generation/node.hpp"

#include <memory>
#include <tuple>
#include <utility>

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/view/view_target.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/pipeline.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

namespace oc = kelvra_render::experimental::occlusion_culling;
using kelvra_render::view::ViewDepthTexture;

// Holding the query types in a nested struct defined here keeps them out of the class's own
// declaration. The subview list is optional in ViewQuery, so a view without subviews still
// matches.
struct DownsampleDepthNode::States {
  using ViewQuery =
      std::tuple<const ViewDepthPyramid&, const ViewDownsampleDepthBindGroup&, const ViewDepthTexture&,
                 kelvra_ecs::Option<const oc::OcclusionCullingSubviewEntities&>>;
  using SubviewQuery = std::tuple<const ViewDepthPyramid&, const ViewDownsampleDepthBindGroup&,
                                  const oc::OcclusionCullingSubview&>;

  // Lookups only read the states; they are mutable because a query is built over a non-const state.
  mutable kelvra_ecs::QueryState<ViewQuery> views;
  mutable kelvra_ecs::QueryState<SubviewQuery> subviews;

  explicit States(kelvra_ecs::World& world) : views(world), subviews(world) {}
};

// The states are built from this world, and run checks that it is given the same one. The label's
// text later names the compute passes.
DownsampleDepthNode::DownsampleDepthNode(core_3d::graph::Node3d label, kelvra_ecs::World& world)
    : label_(label.debug_text()), states_(std::make_unique<States>(world)) {}
// The move operations and destructor are defaulted here, where States is a complete type, since
// unique_ptr needs that to delete it. A moved-from node has no states, so neither update nor run
// may be called on it.
DownsampleDepthNode::DownsampleDepthNode(DownsampleDepthNode&&) noexcept = default;
DownsampleDepthNode& DownsampleDepthNode::operator=(DownsampleDepthNode&&) noexcept = default;
DownsampleDepthNode::~DownsampleDepthNode() = default;

// Has to run before run does: a query state knows just the archetypes it has been shown, so
// entities in newer ones wouldn't be found.
void DownsampleDepthNode::update(kelvra_ecs::World& world) {
  states_->views.update_archetypes(world);
  states_->subviews.update_archetypes(world);
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> DownsampleDepthNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    const kelvra_ecs::World& world) const {
  // Query states are tied to the world they were built from; this check comes before the states
  // are used for unchecked lookups.
  states_->views.validate_world(world.id());
  // Both queries only read, so lending them the world mutably changes nothing.
  auto& lent = const_cast<kelvra_ecs::World&>(world);
  const kelvra_ecs::Query<States::ViewQuery> views(lent.as_unsafe_world_cell(), states_->views,
                                                   world.last_change_tick(), world.read_change_tick());
  auto view = views.get_unchecked(graph.view_entity());
  // A view lacking a pyramid, a bind group or a depth texture has nothing to downsample. Its
  // subviews are skipped with it.
  if (!view) return {};
  const auto& [pyramid, bind_group, depth, subview_entities] = *view;
  // Looked up once for the view and all its subviews.
  const ReadyDownsampleDepthPipelines pipelines = ready_downsample_depth_pipelines(world);
  // Size and sample count come from the depth texture itself, so the dispatch covers the whole
  // texture and the matching pipeline pair is picked.
  const auto& size = depth.texture.value().descriptor();
  downsample_depth(label_, render, pipelines, pyramid, bind_group, size.size.width, size.size.height,
                   size.sample_count);
  // An absent optional component arrives as a null pointer.
  if (subview_entities == nullptr) return {};

  const kelvra_ecs::Query<States::SubviewQuery> subviews(lent.as_unsafe_world_cell(), states_->subviews,
                                                         world.last_change_tick(), world.read_change_tick());
  for (const kelvra_ecs::Entity entity : subview_entities->field0) {
    auto subview = subviews.get_unchecked(entity);
    // One subview without its components doesn't stop the remaining ones from being processed.
    if (!subview) continue;
    const auto& [subview_pyramid, subview_bind_group, occlusion_subview] = *subview;
    // Subview depth is square and single-sampled, so depth_size serves as both width and height.
    // These calls use the single-sample pair even when the main view is multisampled.
    downsample_depth(label_, render, pipelines, subview_pyramid, subview_bind_group,
                     occlusion_subview.depth_size, occlusion_subview.depth_size, 1);
  }
  return {};
}

// Builds the node over the same world whose graph receives it, which is what the world check in
// run relies on. Calling it with different labels gives independent nodes, each with its own query
// states.
void add_downsample_depth_node(kelvra_ecs::World& render_world, core_3d::graph::Node3d label) {
  kelvra_render::render_graph::app_detail::add_render_graph_node_boxed(
      render_world, core_3d::graph::Core3d{}.intern(), label.intern(),
      kelvra_ecs::full_type_name<DownsampleDepthNode>(),
      std::make_unique<DownsampleDepthNode>(label, render_world));
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
