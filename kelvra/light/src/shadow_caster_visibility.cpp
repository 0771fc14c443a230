/*
 * Finds, for each shadow-casting light, the meshes that can throw a shadow into its view, and
 * marks those meshes visible so that they are kept for rendering. Directional lights are tested
 * per view and cascade, point lights per cube face and spot lights against one frustum. Each pass
 * runs over the casters in parallel, collects entities in per-thread lists and then merges these
 * into the light's component on the calling thread. The local-light pass sets visibility at once,
 * while the directional pass queues a command for it. Both take the casters they find out of the
 * previous frame's visible set, and the per-thread lists are kept between runs to reuse their
 * storage.
 */
#include "kelvra_light/shadow_caster_visibility.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/usages.hpp>

#include <platform/base/hash.hpp>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvra_light {

namespace {

using kelvra_camera::primitives::Aabb;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::primitives::Sphere;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::VisibleEntityRanges;
using kelvra_camera::visibility::VisibleMeshEntities;
using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using EntityList = std::vector<Entity>;

// The lambda supplies a default pool for when none has been set up yet. The systems use this pool,
// while the `_in` functions take theirs as a parameter and so can run on any other.
const kelvra_tasks::TaskPool& compute_pool() {
  return kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
}

// An entity without the component counts as being on the default layers, for lights and casters
// alike. The result is a reference to the component or to a shared object, so nothing is copied
// per caster.
const RenderLayers& layers_or_default(const RenderLayers* layers) {
  return layers != nullptr ? *layers : RenderLayers::shared_default();
}

// The tests every pass makes first: inherited visibility, a shared layer and, when the caster has a
// range and ranges were computed, being in range (of `view` when given, else of any view).
bool passes_prefix(const InheritedVisibility& inherited, const RenderLayers& light_layers, const RenderLayers* layers,
                   bool has_range, const VisibleEntityRanges* ranges, Entity entity, const Entity* view) {
  if (!inherited.get()) return false;
  if (!light_layers.intersects(layers_or_default(layers))) return false;
  // A caster without a range, or a world where no ranges were computed, passes this test. The
  // directional pass gives a view because its cascades belong to one; the point and spot passes
  // give null, because their lists serve all views together.
  if (has_range && ranges != nullptr) {
    if (view != nullptr) return ranges->in_range_of_view(entity, *view);
    return ranges->entity_view_masks.contains(entity);
  }
  return true;
}

void set_visible(kelvra_ecs::Mut<ViewVisibility>& visibility) {
  // Reads first and writes only on a real change, because mutable access through `Mut` is what
  // marks the component as changed.
  if (!visibility.get().get()) visibility->set();
}

// Appends every list of `from` to the end of `to`, leaving `from` empty with its storage.
void move_append(EntityList& from, EntityList& to) {
  // The entities are copied and the source is only cleared, so a per-thread list keeps its
  // capacity for the next light or frame.
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

// Makes the directional pass's casters visible: each exists and has `ViewVisibility`, is set
// visible (marked changed only when it was not) and leaves the previous frame's visible set.
struct MarkDeferredVisible {
  std::vector<EntityList> lists;

  void operator()(kelvra_ecs::World& world) {
    // `resource_scope` takes the resource out for the duration of the call, which allows changing
    // it and the entities' components side by side.
    world.resource_scope<kelvra_camera::visibility::PreviousVisibleEntities>(
        [&](kelvra_ecs::World& w, kelvra_camera::visibility::PreviousVisibleEntities& previous) {
          for (const EntityList& list : lists) {
            for (const Entity entity : list) {
              // The command runs later than the search, so an entity may have been despawned or
              // lost the component by then; it is skipped.
              const ViewVisibility* visibility = w.get<ViewVisibility>(entity);
              if (visibility == nullptr) continue;
              if (!visibility->get()) w.get_mut<ViewVisibility>(entity)->set();
              previous.entities.erase(entity);
            }
          }
        });
  }
};

}  // namespace

// Gives memory back when a list has become much smaller than its storage, while leaving room to
// grow. With 10 entities in room for 100 the ratio is 10, and the new capacity is at least 100 / 5
// = 20. With room for 30 the ratio is 3, the target equals the capacity and the list stays as it
// is. An empty list releases everything.
void trim_caster_list(EntityList& list) {
  const std::size_t length = list.size();
  if (length == 0) {
    // Swapping with a temporary frees the storage, which `clear` would not do.
    EntityList().swap(list);
    return;
  }
  const std::size_t capacity = list.capacity();
  const std::size_t ratio = capacity / length;
  if (ratio < 3) return;
  // The division by `ratio / 2` is defined because the ratio is at least 3 here. The target never
  // falls below the length, so the copy below fits without another allocation.
  const std::size_t target = std::max(length, capacity / (ratio / 2));
  if (target >= capacity) return;
  EntityList trimmed;
  trimmed.reserve(target);
  trimmed.assign(list.begin(), list.end());
  list.swap(trimmed);
}

// Works through the lights one after another, with the casters of each view tested in parallel.
// The caster query gives no access to `ViewVisibility`, so the found entities are gathered in
// `deferred` and made visible by a command at the end.
void check_dir_light_mesh_visibility_in(const kelvra_tasks::TaskPool& pool, kelvra_ecs::Commands& commands,
                                        DirectionalCasterLightsQuery& lights, DirectionalCasterQuery& casters,
                                        const VisibleEntityRanges* ranges, DeferredVisibleLists& deferred,
                                        CascadeCasterLists& cascade_lists) {
  lights.for_each([&](const DirectionalLight& light, const kelvra_camera::primitives::CascadesFrusta& frusta,
                      kelvra_ecs::Mut<kelvra_camera::visibility::CascadesVisibleEntities> visible_mut,
                      const RenderLayers* light_layers, const ViewVisibility& light_visibility) {
    auto& entries = visible_mut->entities;
    // One entry per view of the frusta, one emptied list per cascade; views without frusta go.
    for (auto it = entries.begin(); it != entries.end();) {
      const auto view_frusta = frusta.frusta.find(it->first);
      if (view_frusta == frusta.frusta.end()) {
        // The iterator moves on before the erase, which invalidates only the erased position.
        entries.erase(it++);
        continue;
      }
      // The cascade count can change between frames, so surviving entries are resized before their
      // lists are emptied.
      it->second.resize(view_frusta->second.size());
      for (VisibleMeshEntities& list : it->second) list.entities.clear();
      ++it;
    }
    for (const auto& [view, view_frusta] : frusta.frusta) {
      if (!entries.contains(view)) entries.emplace(view, std::vector<VisibleMeshEntities>(view_frusta.size()));
    }
    // Ends the work for this light only. It stands after the reset above, so a light that was
    // switched off or is out of sight holds empty lists and not last frame's casters.
    if (!light.shadows_enabled || !light_visibility.get()) return;
    const RenderLayers& mask = layers_or_default(light_layers);

    for (const auto& [view, view_frusta] : frusta.frusta) {
      const std::vector<Frustum>& cascade_frusta = view_frusta;
      const Entity view_entity = view;
      // Each worker borrows its own lists through the first lambda and writes only to those, so
      // the test needs no lock.
      casters.par_iter().with_pool(pool).for_each_init(
          [&] {
            auto lists = cascade_lists.borrow_local_mut();
            // The lists are reused from earlier views, which may have had another number of
            // cascades.
            lists->resize(cascade_frusta.size());
            return std::pair{std::move(lists), deferred.borrow_local_mut()};
          },
          [&](auto& slot, Entity entity, const InheritedVisibility& inherited, const RenderLayers* layers,
              const Aabb* aabb, const GlobalTransform* transform, bool has_range, bool no_culling) {
            if (!passes_prefix(inherited, mask, layers, has_range, ranges, entity, &view_entity)) return;
            std::vector<EntityList>& cascades = *slot.first;
            EntityList& to_mark = *slot.second;
            // Without bounds or a transform there is nothing to test, so the caster goes into
            // every cascade rather than risk a missing shadow.
            if (aabb == nullptr || transform == nullptr) {
              to_mark.push_back(entity);
              for (EntityList& list : cascades) list.push_back(entity);
              return;
            }
            const std::size_t n = std::min(cascades.size(), cascade_frusta.size());
            bool found = false;
            for (std::size_t i = 0; i < n; ++i) {
              // `no_culling` is asked first and skips the frustum test, which puts such a caster
              // into every cascade.
              if (no_culling || cascade_frusta[i].intersects_obb(*aabb, transform->affine(), false, true)) {
                cascades[i].push_back(entity);
                found = true;
              }
            }
            // Recorded once per view, however many cascades it falls in. A caster in cascades 0
            // and 1 is in two cascade lists but adds one entry here.
            if (found) to_mark.push_back(entity);
          });
      // The lookup cannot fail: every view of the frusta was given an entry above.
      std::vector<VisibleMeshEntities>& entry = entries.find(view)->second;
      cascade_lists.for_each([&](std::vector<EntityList>& lists) {
        // A thread that took no part in this view still has the list count of an earlier one, so
        // the smaller count bounds the loop. Its surplus lists are empty, since each merge clears
        // them.
        const std::size_t n = std::min(entry.size(), lists.size());
        for (std::size_t i = 0; i < n; ++i) move_append(lists[i], entry[i].entities);
      });
    }
    for (auto& [view, lists] : entries) {
      for (VisibleMeshEntities& list : lists) trim_caster_list(list.entities);
    }
  });

  MarkDeferredVisible mark;
  deferred.for_each([&](EntityList& list) {
    // Moves the storage into the command and leaves a fresh list behind, because the command
    // outlives this call and the next run must start empty.
    if (!list.empty()) mark.lists.push_back(std::move(list));
    list = EntityList();
  });
  commands.queue(std::move(mark));
}

void check_dir_light_mesh_visibility(kelvra_ecs::Commands commands, DirectionalCasterLightsQuery lights,
                                     DirectionalCasterQuery casters,
                                     std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                                     kelvra_ecs::Local<DeferredVisibleLists> deferred,
                                     kelvra_ecs::Local<CascadeCasterLists> cascade_lists) {
  check_dir_light_mesh_visibility_in(compute_pool(), commands, lights, casters, ranges ? &ranges->get() : nullptr,
                                     *deferred, *cascade_lists);
}

// Handles each light once, even when several views see it, and fills its lists with casters for
// all views together. Lights are taken in turn and only the casters are tested in parallel. The
// result tells the caller whether per-thread lists were merged, so that it can mark the
// previous-visible set as changed.
bool check_point_light_mesh_visibility_in(const kelvra_tasks::TaskPool& pool, ViewClusterableObjectsQuery& views,
                                          PointCasterLightsQuery& point_lights, SpotCasterLightsQuery& spot_lights,
                                          LocalCasterQuery& casters, const VisibleEntityRanges* ranges,
                                          kelvra_camera::visibility::PreviousVisibleEntities& previous,
                                          LocalCasterState& state) {
  platform::base::clear_keeping_storage(state.handled_lights);
  bool merged = false;
  const auto forget_previous = [&](const EntityList& list) {
    merged = true;
    for (const Entity entity : list) previous.entities.erase(entity);
  };

  for (const cluster::VisibleClusterableObjects& view_objects : views.iter()) {
    for (const Entity light_entity : view_objects.entities) {
      // A light seen by two views would otherwise be cleared and computed a second time with the
      // same outcome.
      if (!state.handled_lights.insert(light_entity).second) continue;

      if (auto point = point_lights.get(light_entity)) {
        auto& [light, transform, frusta, visible_mut, light_layers] = *point;
        kelvra_camera::visibility::CubemapVisibleEntities& visible = *visible_mut;
        // Cleared before the shadow check, so a light whose shadows were turned off does not keep
        // its old casters.
        for (VisibleMeshEntities& face : visible.data) face.entities.clear();
        if (!light.shadows_enabled) continue;
        const RenderLayers& mask = layers_or_default(light_layers);
        const Sphere sphere{vecmath::Vec3A(transform.translation()), light.range};
        const kelvra_camera::primitives::CubemapFrusta& faces = frusta;
        casters.par_iter().with_pool(pool).for_each_init(
            [&] { return state.face_lists.borrow_local_mut(); },
            [&](auto& slot, Entity entity, const InheritedVisibility& inherited,
                kelvra_ecs::Mut<ViewVisibility> visibility, const RenderLayers* layers, const Aabb* aabb,
                const GlobalTransform* transform_of, bool has_range, bool no_culling) {
              if (!passes_prefix(inherited, mask, layers, has_range, ranges, entity, nullptr)) return;
              std::array<EntityList, 6>& lists = *slot;
              // A caster that cannot or must not be culled goes to all six faces and skips even
              // the range test.
              if (aabb == nullptr || transform_of == nullptr || no_culling) {
                set_visible(visibility);
                for (EntityList& list : lists) list.push_back(entity);
                return;
              }
              // One cheap test against the light's range spares the six frustum tests for casters
              // out of reach.
              if (!sphere.intersects_obb(*aabb, transform_of->affine())) return;
              for (std::size_t i = 0; i < 6; ++i) {
                // A caster that spans two faces is listed in both, and `set_visible` makes the
                // repeated marking harmless.
                if (faces.frusta[i].intersects_obb(*aabb, transform_of->affine(), true, true)) {
                  set_visible(visibility);
                  lists[i].push_back(entity);
                }
              }
            });
        state.face_lists.for_each([&](std::array<EntityList, 6>& lists) {
          for (std::size_t i = 0; i < 6; ++i) {
            // Must run before `move_append`, which empties the list. This part is sequential, so
            // the shared set needs no lock.
            forget_previous(lists[i]);
            move_append(lists[i], visible.data[i].entities);
          }
        });
        for (VisibleMeshEntities& face : visible.data) trim_caster_list(face.entities);
      }

      if (auto spot = spot_lights.get(light_entity)) {
        auto& [light, transform, frustum, visible_mut, light_layers] = *spot;
        VisibleMeshEntities& visible = *visible_mut;
        visible.entities.clear();
        if (!light.shadows_enabled) continue;
        const RenderLayers& mask = layers_or_default(light_layers);
        const Sphere sphere{vecmath::Vec3A(transform.translation()), light.range};
        const Frustum& cone = frustum;
        casters.par_iter().with_pool(pool).for_each_init(
            [&] { return state.spot_lists.borrow_local_mut(); },
            [&](auto& slot, Entity entity, const InheritedVisibility& inherited,
                kelvra_ecs::Mut<ViewVisibility> visibility, const RenderLayers* layers, const Aabb* aabb,
                const GlobalTransform* transform_of, bool has_range, bool no_culling) {
              if (!passes_prefix(inherited, mask, layers, has_range, ranges, entity, nullptr)) return;
              // The same order as for point lights, range first and then the frustum, only with a
              // single list. A caster that cannot or must not be culled skips both tests and is
              // added directly.
              if (aabb != nullptr && transform_of != nullptr && !no_culling) {
                if (!sphere.intersects_obb(*aabb, transform_of->affine())) return;
                if (!cone.intersects_obb(*aabb, transform_of->affine(), true, true)) return;
              }
              set_visible(visibility);
              slot->push_back(entity);
            });
        state.spot_lists.for_each([&](EntityList& list) {
          forget_previous(list);
          move_append(list, visible.entities);
        });
        // Trimmed after the merge, when the final length is known, so that one crowded frame does
        // not hold its memory for good.
        trim_caster_list(visible.entities);
      }
    }
  }
  return merged;
}

void check_point_light_mesh_visibility(ViewClusterableObjectsQuery views, PointCasterLightsQuery point_lights,
                                       SpotCasterLightsQuery spot_lights, LocalCasterQuery casters,
                                       std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                                       kelvra_ecs::ResMut<kelvra_camera::visibility::PreviousVisibleEntities> previous,
                                       kelvra_ecs::Local<LocalCasterState> state) {
  // The previous-visible set is marked changed only when a merge took entities out of it.
  if (check_point_light_mesh_visibility_in(compute_pool(), views, point_lights, spot_lights, casters,
                                           ranges ? &ranges->get() : nullptr, previous.bypass_change_detection(),
                                           *state)) {
    // The set was passed on with change detection bypassed, so its writes went unnoticed and the
    // mark has to be made by hand.
    previous.set_changed();
  }
}

}  // namespace kelvra_light
