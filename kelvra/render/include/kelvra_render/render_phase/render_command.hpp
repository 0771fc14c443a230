#pragma once

// Render commands, module kelvra_render::render_phase.
//
// A render command is one step of drawing a phase item: bind a pipeline, bind a group, issue the
// draw. A command type C describes itself with three read-only inputs and one step:
//
//   struct SetSomething {
//     using Param = std::tuple<kelvra_ecs::Res<A>, std::optional<kelvra_ecs::Res<B>>>;  // system params
//     using ViewQuery = std::tuple<const ViewOffset&, kelvra_ecs::Has<Marker>>;         // of the view
//     using ItemQuery = std::tuple<>;                                                   // of the item
//     template <class P>
//     static RenderCommandResult render(const P& item, QueryItem<ViewQuery> view,
//                                       const std::optional<QueryItem<ItemQuery>>& entity,
//                                       const Param& params, TrackedRenderPass& pass);
//   };
//
// A `std::tuple` of commands is itself a command: its parameters, view query and item query are
// those of its elements, and it runs them in order, stopping at the first that does not succeed.
//
// `RenderCommandState<P, C>` is the draw function (`Draw<P>`) of a command: it keeps the system
// state of the parameters and the query states, and `add_render_command` registers one with the
// `DrawFunctions<P>` of the render world.

#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/phase_item.hpp"
#include "kelvra_render/render_resource/pipeline_id.hpp"

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/type_name.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kelvra_app {
class SubApp;
}  // namespace kelvra_app

namespace kelvra_render::render_resource {
class PipelineCache;
}  // namespace kelvra_render::render_resource

namespace kelvra_render::render_phase {

// What a render command answers: go on, leave the item undrawn without an error, or fail the draw
// with a text that lives as long as the program.
class RenderCommandResult {
 public:
  enum class Kind : std::uint8_t { Success, Skip, Failure };

  [[nodiscard]] static constexpr RenderCommandResult success() noexcept { return {Kind::Success, {}}; }
  [[nodiscard]] static constexpr RenderCommandResult skip() noexcept { return {Kind::Skip, {}}; }
  [[nodiscard]] static constexpr RenderCommandResult failure(std::string_view text) noexcept {
    return {Kind::Failure, text};
  }

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  [[nodiscard]] constexpr bool is_success() const noexcept { return kind_ == Kind::Success; }
  // The failure's text; empty for the other kinds.
  [[nodiscard]] constexpr std::string_view text() const noexcept { return text_; }

  friend constexpr bool operator==(const RenderCommandResult&, const RenderCommandResult&) noexcept = default;

 private:
  constexpr RenderCommandResult(Kind kind, std::string_view text) noexcept : kind_(kind), text_(text) {}

  Kind kind_;
  std::string_view text_;
};

// What a query hands a command for one entity.
template <class Q>
using QueryItem = typename kelvra_ecs::QueryDataTraits<Q>::Item;

namespace render_command_detail {

template <class... Ts>
using TupleCat = decltype(std::tuple_cat(std::declval<Ts>()...));

template <class Params>
struct ReadOnlyParams;
template <class... Ps>
struct ReadOnlyParams<std::tuple<Ps...>> : std::bool_constant<(kelvra_ecs::ReadOnlySystemParam<Ps> && ...)> {};

template <class Params>
struct SystemStateOf;
template <class... Ps>
struct SystemStateOf<std::tuple<Ps...>> {
  using Type = kelvra_ecs::SystemState<Ps...>;
};

// The parameters `Offset` .. `Offset + size of Sub` of `flat`, as a tuple of their own.
template <std::size_t Offset, class Sub, class Flat, std::size_t... I>
[[nodiscard]] Sub slice(const Flat& flat, std::index_sequence<I...>) {
  return Sub{std::get<Offset + I>(flat)...};
}

// The kelvra_ecs lookup error of the view entity as the draw error it stands for.
[[nodiscard]] DrawError view_query_error(const kelvra_ecs::QueryEntityError& error) noexcept;
// The outcome of a whole command as a draw function answers it: Skip is no error.
[[nodiscard]] platform::base::Expected<void, DrawError> draw_result(RenderCommandResult result);
[[noreturn]] void panic_missing_draw_functions(std::string_view phase_item_type_path);
[[nodiscard]] kelvra_ecs::World& world_of(kelvra_app::SubApp& app);

}  // namespace render_command_detail

// How the draw code sees a command; a tuple of commands is one command.
template <class C>
struct RenderCommandTraits {
  using Param = typename C::Param;
  using ViewQuery = typename C::ViewQuery;
  using ItemQuery = typename C::ItemQuery;

  template <class P>
  [[nodiscard]] static RenderCommandResult render(const P& item, QueryItem<ViewQuery> view,
                                                  const std::optional<QueryItem<ItemQuery>>& entity,
                                                  const Param& params, TrackedRenderPass& pass) {
    return C::render(item, std::move(view), entity, params, pass);
  }
};

template <class... Cs>
struct RenderCommandTraits<std::tuple<Cs...>> {
  using Param = render_command_detail::TupleCat<typename RenderCommandTraits<Cs>::Param...>;
  using ViewQuery = std::tuple<typename RenderCommandTraits<Cs>::ViewQuery...>;
  using ItemQuery = std::tuple<typename RenderCommandTraits<Cs>::ItemQuery...>;

  template <class P>
  [[nodiscard]] static RenderCommandResult render(const P& item, QueryItem<ViewQuery> view,
                                                  const std::optional<QueryItem<ItemQuery>>& entity,
                                                  const Param& params, TrackedRenderPass& pass) {
    RenderCommandResult result = RenderCommandResult::success();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((result = render_one<I>(item, view, entity, params, pass), result.is_success()) && ...);
    }(std::index_sequence_for<Cs...>{});
    return result;
  }

 private:
  // Where each element's parameters start in the flat parameter tuple.
  static constexpr std::array<std::size_t, sizeof...(Cs) + 1> OFFSETS = [] {
    std::array<std::size_t, sizeof...(Cs) + 1> offsets{};
    const std::array<std::size_t, sizeof...(Cs)> sizes{std::tuple_size_v<typename RenderCommandTraits<Cs>::Param>...};
    for (std::size_t i = 0; i < sizes.size(); ++i) offsets[i + 1] = offsets[i] + sizes[i];
    return offsets;
  }();

  template <std::size_t I, class P>
  [[nodiscard]] static RenderCommandResult render_one(const P& item, const QueryItem<ViewQuery>& view,
                                                      const std::optional<QueryItem<ItemQuery>>& entity,
                                                      const Param& params, TrackedRenderPass& pass) {
    using Element = RenderCommandTraits<std::tuple_element_t<I, std::tuple<Cs...>>>;
    using ElementParam = typename Element::Param;
    std::optional<QueryItem<typename Element::ItemQuery>> element_entity;
    if (entity) element_entity.emplace(std::get<I>(*entity));
    return Element::render(
        item, std::get<I>(view), element_entity,
        render_command_detail::slice<OFFSETS[I], ElementParam>(
            params, std::make_index_sequence<std::tuple_size_v<ElementParam>>{}),
        pass);
  }
};

// The draw function of command C (a command or a tuple of them) for phase items P.
//
// `prepare` brings the view and item query states up to date with the world. `draw` fetches the
// parameters, then the view entity's item: a view entity that does not exist is
// `ViewEntityNotFound`, one the view query does not match is `InvalidViewQuery`, and no command runs.
// The world is not changed while a phase is drawn, so the parameters and the last view's item are
// fetched once after each `prepare` and kept for the draws that follow (a draw from another world
// fetches again).
// The item entity's query item is handed over when it matches. Success and Skip are success;
// Failure is `RenderCommandFailure` with the command's text.
template <class P, class C>
class RenderCommandState final : public Draw<P> {
 public:
  using Traits = RenderCommandTraits<C>;
  using ViewQuery = typename Traits::ViewQuery;
  using ItemQuery = typename Traits::ItemQuery;
  using Params = typename Traits::Param;

  static_assert(render_command_detail::ReadOnlyParams<Params>::value, "render command parameters must be read-only");
  static_assert(kelvra_ecs::QueryDataTraits<ViewQuery>::IS_READ_ONLY, "render command view queries must be read-only");
  static_assert(kelvra_ecs::QueryDataTraits<ItemQuery>::IS_READ_ONLY, "render command item queries must be read-only");

  // Builds the parameter and query states from `world`, registering what they name; the function
  // may only draw from that world.
  explicit RenderCommandState(kelvra_ecs::World& world) : params_(world), view_(world), item_(world) {}

  void prepare(const kelvra_ecs::World& world) override {
    view_.update_archetypes(world);
    item_.update_archetypes(world);
    fetched_.reset();
  }

  platform::base::Expected<void, DrawError> draw(const kelvra_ecs::World& world, TrackedRenderPass& pass,
                                                 kelvra_ecs::Entity view, const P& item) override {
    // Every parameter and query term is read-only, so lending the world mutably changes nothing.
    const kelvra_ecs::UnsafeWorldCell cell = const_cast<kelvra_ecs::World&>(world).as_unsafe_world_cell();
    if (!fetched_ || fetched_->world != &world) {
      fetched_.emplace(&world, params_.get_unsafe(cell), world.last_change_tick(), world.read_change_tick());
    }
    Fetched& fetched = *fetched_;
    if (!fetched.view_item || fetched.view != view) {
      fetched.view_item.reset();
      const kelvra_ecs::Query<ViewQuery> views(cell, view_, fetched.last_run, fetched.this_run);
      auto view_item = views.get_unchecked(view);
      if (!view_item) {
        return platform::base::Unexpected<DrawError>(render_command_detail::view_query_error(view_item.error()));
      }
      fetched.view = view;
      fetched.view_item.emplace(static_cast<QueryItem<ViewQuery>>(*view_item));
    }
    const kelvra_ecs::Query<ItemQuery> items(cell, item_, fetched.last_run, fetched.this_run);
    std::optional<QueryItem<ItemQuery>> entity;
    if (auto found = items.get_unchecked(item.entity())) entity.emplace(static_cast<QueryItem<ItemQuery>>(*found));

    return render_command_detail::draw_result(Traits::render(item, *fetched.view_item, entity, fetched.params, pass));
  }

 private:
  // What the draws after one `prepare` share.
  struct Fetched {
    Fetched(const kelvra_ecs::World* w, Params p, kelvra_ecs::Tick last, kelvra_ecs::Tick current)
        : world(w), params(std::move(p)), last_run(last), this_run(current) {}
    const kelvra_ecs::World* world;
    Params params;
    kelvra_ecs::Tick last_run;
    kelvra_ecs::Tick this_run;
    kelvra_ecs::Entity view{};
    std::optional<QueryItem<ViewQuery>> view_item;
  };

  typename render_command_detail::SystemStateOf<Params>::Type params_;
  kelvra_ecs::QueryState<ViewQuery> view_;
  kelvra_ecs::QueryState<ItemQuery> item_;
  std::optional<Fetched> fetched_;
};

// Builds the draw function of the commands `Cs...`, run in order, from `world` and adds it to the
// world's `DrawFunctions<P>`; answers its id. A world without that resource stops the program.
template <class P, class... Cs>
DrawFunctionId add_render_command(kelvra_ecs::World& world) {
  using State = RenderCommandState<P, std::tuple<Cs...>>;
  State state(world);
  const auto* functions = world.get_resource<DrawFunctions<P>>();
  if (functions == nullptr) render_command_detail::panic_missing_draw_functions(kelvra_ecs::full_type_name<P>());
  return functions->write()->template add_with<State>(std::move(state));
}

// The same on the render sub-app; answers the sub-app, for chaining.
template <class P, class... Cs>
kelvra_app::SubApp& add_render_command(kelvra_app::SubApp& app) {
  (void)add_render_command<P, Cs...>(render_command_detail::world_of(app));
  return app;
}

// Sets the item's specialised pipeline on the pass; skips the item while that pipeline is not a
// made render pipeline (still queued, failed, a compute pipeline, or unknown to the cache).
// Drawing with it needs the pipeline cache's header where the draw function is built.
struct SetItemPipeline {
  using Param = std::tuple<kelvra_ecs::Res<render_resource::PipelineCache>>;
  using ViewQuery = std::tuple<>;
  using ItemQuery = std::tuple<>;

  template <CachedRenderPipelinePhaseItem P>
  [[nodiscard]] static RenderCommandResult render(const P& item, QueryItem<ViewQuery>,
                                                  const std::optional<QueryItem<ItemQuery>>&, const Param& params,
                                                  TrackedRenderPass& pass) {
    return set_pipeline(*std::get<0>(params), item.cached_pipeline(), pass);
  }

  [[nodiscard]] static RenderCommandResult set_pipeline(const render_resource::PipelineCache& cache,
                                                        render_resource::CachedRenderPipelineId id,
                                                        TrackedRenderPass& pass);
};

}  // namespace kelvra_render::render_phase
