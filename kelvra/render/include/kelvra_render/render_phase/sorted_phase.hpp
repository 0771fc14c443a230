#pragma once

// Sorted render phases, module kelvra_render::render_phase.
//
// A sorted phase is the list of one view's items of one type (transparent and transmissive meshes),
// queued each frame, put into drawing order by `sort_phase_system` and drawn in that order. The
// batching rewrites the items' batch ranges in place: the head of a batch covers itself and the
// items merged into it, which follow it in the list and are not drawn again.

#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/phase_item.hpp"
#include "kelvra_render/view/retained_view_entity.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/range.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace kelvra_ecs {
template <class T>
class ResMut;
}  // namespace kelvra_ecs

namespace kelvra_render::render_phase {

template <SortedPhaseItem P>
class SortedRenderPhase {
 public:
  void add(P item) { items.push_back(std::move(item)); }
  void clear() noexcept { items.clear(); }

  // Orders the items with the item type's sort; fewer than two items are left alone.
  void sort();

  // Draws every item (a batch once, from its head) into `pass` for the view `view`; stops at the
  // first draw error and returns it.
  platform::base::Expected<void, DrawError> render(TrackedRenderPass& pass, const kelvra_ecs::World& world,
                                                   kelvra_ecs::Entity view) const;
  // Draws the items at positions `range` only. A range outside the list stops the program with
  // "`Range` provided to `render_range()` is out of bounds".
  platform::base::Expected<void, DrawError> render_range(TrackedRenderPass& pass, const kelvra_ecs::World& world,
                                                         kelvra_ecs::Entity view,
                                                         platform::base::Range<std::size_t> range) const;

  std::vector<P> items;
};

// The sorted phases of every view for one item type: render-world resource.
template <SortedPhaseItem P>
class ViewSortedRenderPhases {
 public:
  using Map = platform::base::HashMap<RetainedViewEntity, SortedRenderPhase<P>>;

  // Moved, never copied, as `ViewBinnedRenderPhases`: no unit that registers the resource
  // instantiates the copy of each view's items.
  ViewSortedRenderPhases() = default;
  ViewSortedRenderPhases(const ViewSortedRenderPhases&) = delete;
  ViewSortedRenderPhases& operator=(const ViewSortedRenderPhases&) = delete;
  ViewSortedRenderPhases(ViewSortedRenderPhases&&) = default;
  ViewSortedRenderPhases& operator=(ViewSortedRenderPhases&&) = default;
  ~ViewSortedRenderPhases() = default;

  // Inserts an empty phase for the view, or empties the existing one (keeping its storage).
  void insert_or_clear(const RetainedViewEntity& view);

  // Drops the phases of views not in `live_views`.
  void retain_views(const platform::base::HashSet<RetainedViewEntity>& live_views);

  [[nodiscard]] SortedRenderPhase<P>* get(const RetainedViewEntity& view);
  [[nodiscard]] const SortedRenderPhase<P>* get(const RetainedViewEntity& view) const;
  bool remove(const RetainedViewEntity& view) { return phases.erase(view) != 0; }

  Map phases;
};

// In `PhaseSort`: sorts every view's phase of item type P.
template <SortedPhaseItem P>
void sort_phase_system(kelvra_ecs::ResMut<ViewSortedRenderPhases<P>> phases);

// `SortedRenderPhasePlugin` (phase_plugins.hpp) adds the sorted phase's resource and its batching
// systems.

}  // namespace kelvra_render::render_phase

// The sorted phase templates for one item type P, compiled once, as the binned ones
// (binned_phase.hpp): KELVRA_RENDER_SORTED_PHASE_INSTANCES(extern, P) in P's header,
// KELVRA_RENDER_SORTED_PHASE_INSTANCES(, P) in its source, which includes sorted_phase_impl.hpp.
#define KELVRA_RENDER_SORTED_PHASE_INSTANCES(EXTERN, P)                                      \
  EXTERN template class ::kelvra_render::render_phase::SortedRenderPhase<P>;                 \
  EXTERN template class ::kelvra_render::render_phase::ViewSortedRenderPhases<P>;            \
  EXTERN template void ::kelvra_render::render_phase::sort_phase_system<P>(                  \
      ::kelvra_ecs::ResMut<::kelvra_render::render_phase::ViewSortedRenderPhases<P>>)
