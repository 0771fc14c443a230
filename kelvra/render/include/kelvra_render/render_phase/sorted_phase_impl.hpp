#pragma once

// The bodies of the sorted phase templates (sorted_phase.hpp). Included only by the source that
// defines a sorted item type, which instantiates them once for it:
//
//   #include "kelvra_render/render_phase/sorted_phase_impl.hpp"
//   template struct kelvra_render::render_phase::SortedPhaseDefinitions<Transparent3d>;
//
// Everything that does not depend on the item type is in phase_core.cpp.

#include "kelvra_render/render_phase/phase_core.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <span>
#include <tuple>
#include <utility>

namespace kelvra_render::render_phase {

template <SortedPhaseItem P>
void SortedRenderPhase<P>::sort() {
  if (items.size() >= 2) P::sort(std::span<P>(items));
}

template <SortedPhaseItem P>
platform::base::Expected<void, DrawError> SortedRenderPhase<P>::render(TrackedRenderPass& pass,
                                                                       const kelvra_ecs::World& world,
                                                                       kelvra_ecs::Entity view) const {
  return render_range(pass, world, view, {0, items.size()});
}

template <SortedPhaseItem P>
platform::base::Expected<void, DrawError> SortedRenderPhase<P>::render_range(
    TrackedRenderPass& pass, const kelvra_ecs::World& world, kelvra_ecs::Entity view,
    platform::base::Range<std::size_t> range) const {
  phase_core::check_render_range(range, items.size());
  const auto& draw_functions = world.resource<DrawFunctions<P>>();
  auto functions = draw_functions.write();
  functions->prepare(world);
  // The head of a batch covers the items merged into it, which follow it: step over them.
  const std::size_t length = range.end - range.start;
  std::size_t i = 0;
  while (i < length) {
    const P& item = items[range.start + i];
    const auto& batch = item.batch_range();
    if (batch.end <= batch.start) {
      ++i;
      continue;
    }
    Draw<P>* function = functions->get(item.draw_function());
    if (function == nullptr)
      phase_core::panic_unregistered_draw_function(item.draw_function(), functions->size());
    auto drawn = function->draw(world, pass, view, item);
    if (!drawn) return platform::base::Unexpected<DrawError>(std::move(drawn.error()));
    i += batch.end - batch.start;
  }
  return {};
}

template <SortedPhaseItem P>
void ViewSortedRenderPhases<P>::insert_or_clear(const RetainedViewEntity& view) {
  phases[view].clear();
}

template <SortedPhaseItem P>
void ViewSortedRenderPhases<P>::retain_views(const platform::base::HashSet<RetainedViewEntity>& live_views) {
  platform::base::erase_if(phases, [&](const auto& entry) { return !live_views.contains(entry.first); });
}

template <SortedPhaseItem P>
SortedRenderPhase<P>* ViewSortedRenderPhases<P>::get(const RetainedViewEntity& view) {
  auto found = phases.find(view);
  return found == phases.end() ? nullptr : &found->second;
}

template <SortedPhaseItem P>
const SortedRenderPhase<P>* ViewSortedRenderPhases<P>::get(const RetainedViewEntity& view) const {
  auto found = phases.find(view);
  return found == phases.end() ? nullptr : &found->second;
}

template <SortedPhaseItem P>
void sort_phase_system(kelvra_ecs::ResMut<ViewSortedRenderPhases<P>> phases) {
  for (auto& entry : phases->phases) entry.second.sort();
}

// Instantiates every sorted phase template for P: explicitly instantiate this once, in the source
// that defines P. `emit` hands out the address of each member and function, so that the one
// instantiation emits them all.
template <SortedPhaseItem P>
struct SortedPhaseDefinitions {
  using Views = ViewSortedRenderPhases<P>;

  static auto emit() {
    return std::make_tuple(
        &SortedRenderPhase<P>::sort, &SortedRenderPhase<P>::render, &SortedRenderPhase<P>::render_range,
        &Views::insert_or_clear, &Views::retain_views,
        static_cast<SortedRenderPhase<P>* (Views::*)(const RetainedViewEntity&)>(&Views::get),
        static_cast<const SortedRenderPhase<P>* (Views::*)(const RetainedViewEntity&) const>(&Views::get),
        &sort_phase_system<P>);
  }
};

}  // namespace kelvra_render::render_phase
