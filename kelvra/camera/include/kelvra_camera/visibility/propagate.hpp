#pragma once

// Hierarchy propagation of `Visibility` into `InheritedVisibility`, and the hook that files an
// entity under the visibility class of a component type when that component is added.

#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/deferred_world.hpp>

#include <tuple>

namespace kelvra_camera::visibility {

// Entities whose `Visibility` or `ChildOf` was added or changed since the last run.
using VisibilityChangedQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const Visibility&, kelvra_ecs::Option<const kelvra_ecs::ChildOf&>,
               kelvra_ecs::Option<const kelvra_ecs::Children&>>,
    std::tuple<kelvra_ecs::With<InheritedVisibility>,
               kelvra_ecs::Or<kelvra_ecs::Changed<Visibility>, kelvra_ecs::Changed<kelvra_ecs::ChildOf>>>>;
using VisibilityQuery =
    kelvra_ecs::Query<std::tuple<const Visibility&, kelvra_ecs::Mut<InheritedVisibility>>>;
using VisibilityChildrenQuery =
    kelvra_ecs::Query<const kelvra_ecs::Children&,
                      std::tuple<kelvra_ecs::With<Visibility>, kelvra_ecs::With<InheritedVisibility>>>;

// Recomputes `InheritedVisibility` for every entity whose `Visibility` or `ChildOf` changed, from
// its own setting and its parent's current value (a missing parent, or one without the visibility
// components, counts as visible), and walks down from each entity whose value changed. Values are
// written only when they change, and a walk stops below an entity whose value stays.
void visibility_propagate_system(VisibilityChangedQuery changed, VisibilityQuery visibility,
                                 VisibilityChildrenQuery children);

// Gives `entity` and, depth first in child order, its descendants the visibility that follows from
// `parent_visible`, stopping below every entity whose value does not change. Fails (false) only
// when `entity` has no `Visibility` or `InheritedVisibility`; a descendant without them ends its
// branch. The walk keeps its pending entities on the heap, so the depth of the hierarchy is
// bounded only by memory.
bool propagate_recursive(bool parent_visible, kelvra_ecs::Entity entity, VisibilityQuery& visibility,
                         VisibilityChildrenQuery& children);

// Appends `class_id` to the entity's `VisibilityClass`, marking it changed, when it has one.
void add_visibility_class_id(kelvra_ecs::DeferredWorld& world, kelvra_ecs::Entity entity,
                             kelvra_ecs::TypeId class_id);

// An on-add hook of component type C: files the entity under C's class. Adding C again after a
// removal files it a second time.
template <class C>
void add_visibility_class(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  add_visibility_class_id(world, context.entity, kelvra_ecs::type_id<C>());
}

}  // namespace kelvra_camera::visibility
