#pragma once

#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/node.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/expected.hpp>

#include <concepts>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kelvra_render::render_graph {

namespace view_node_detail {

template <class T>
struct ViewFilterOf {
  using Type = std::tuple<>;
};
template <class T>
requires requires { typename T::ViewFilter; }
struct ViewFilterOf<T> {
  using Type = typename T::ViewFilter;
};

}  // namespace view_node_detail

// The filter of a view node's query: its `ViewFilter`, or none.
template <class T>
using ViewFilterOf = typename view_node_detail::ViewFilterOf<T>::Type;

// A node that runs once per view with the view entity's item of its view
// query. It names the query's data as `ViewQuery` (read-only terms: the
// render world is lent to it read-only), may name a filter as `ViewFilter`,
// and provides
//   Expected<void, NodeRunError> run(RenderGraphContext&, renderer::RenderContext&,
//                                    Item, const kelvra_ecs::World&) const;
// Wrap it in a ViewNodeRunner to add it to a graph.
template <class T>
concept ViewNode = kelvra_ecs::QueryData<typename T::ViewQuery> && kelvra_ecs::QueryFilter<ViewFilterOf<T>> &&
    kelvra_ecs::QueryDataTraits<typename T::ViewQuery>::IS_READ_ONLY &&
    requires(const T& node, RenderGraphContext& graph, renderer::RenderContext& render,
             typename kelvra_ecs::QueryDataTraits<typename T::ViewQuery>::Item item,
             const kelvra_ecs::World& world) {
  {
    node.run(graph, render, std::forward<decltype(item)>(item), world)
    } -> std::same_as<platform::base::Expected<void, NodeRunError>>;
};

// The graph node around a view node: holds the node and its view query
// state, and has no input or output slots. Each run looks the graph's view
// entity up in the query and runs the node with its item; a view that does
// not match is skipped with success.
template <ViewNode N>
class ViewNodeRunner final : public NodeBase<ViewNodeRunner<N>> {
 public:
  using ViewQuery = typename N::ViewQuery;
  using ViewFilter = ViewFilterOf<N>;
  using State = kelvra_ecs::QueryState<ViewQuery, ViewFilter>;
  using Item = typename kelvra_ecs::QueryDataTraits<ViewQuery>::Item;

  // Builds the query state from `world` (registering the query's components
  // as needed); the runner may only run against that world.
  ViewNodeRunner(N node, kelvra_ecs::World& world) : node_(std::move(node)), state_(world) {}

  // The node built from the world (or by its default) and a fresh state.
  [[nodiscard]] static ViewNodeRunner from_world(kelvra_ecs::World& world) requires(
      kelvra_ecs::FromWorld<N> || std::default_initializable<N>) {
    if constexpr (kelvra_ecs::FromWorld<N>) {
      return ViewNodeRunner(N::from_world(world), world);
    } else {
      return ViewNodeRunner(N{}, world);
    }
  }

  [[nodiscard]] const N& node() const noexcept { return node_; }
  [[nodiscard]] const State& state() const noexcept { return state_; }

  // Matches the archetypes `world` created since the last update; stops the
  // program when `world` is not the state's world.
  void update(kelvra_ecs::World& world) override { state_.update_archetypes(world); }

  platform::base::Expected<void, NodeRunError> run(RenderGraphContext& graph, renderer::RenderContext& render,
                                                   const kelvra_ecs::World& world) const override {
    state_.validate_world(world.id());
    const kelvra_ecs::Entity view = graph.view_entity();
    // The query only reads (ViewNode requires read-only terms), so lending
    // it the world mutably changes nothing.
    auto& lent = const_cast<kelvra_ecs::World&>(world);
    const kelvra_ecs::Query<ViewQuery, ViewFilter> query(lent.as_unsafe_world_cell(), state_,
                                                         world.last_change_tick(), world.read_change_tick());
    auto item = query.get_unchecked(view);
    if (!item) return {};
    return node_.run(graph, render, static_cast<Item>(std::move(*item)), world);
  }

 private:
  N node_;
  // Lookups only read the state; it is mutable because a query is built
  // over a non-const state.
  mutable State state_;
};

}  // namespace kelvra_render::render_graph
