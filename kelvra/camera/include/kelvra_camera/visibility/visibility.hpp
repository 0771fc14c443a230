#pragma once

// The visibility components and set labels that cameras use, module kelvra_camera::visibility.
// `Visibility` and `VisibleEntities` are required by every camera; the visibility systems that fill
// them are added by `VisibilityPlugin`. Systems: kelvra_camera/visibility/update_frusta.hpp; plugins:
// kelvra_camera/visibility/plugins.hpp.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/type_id.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvra_camera::visibility {

// Whether an entity is drawn: `Inherited` follows its parent, `Hidden` and `Visible` decide for
// the entity and, unless they override it, its descendants. The default is `Inherited`.
struct Visibility {
  enum Value : std::uint8_t { Inherited, Hidden, Visible };
  static constexpr std::string_view NAMES[] = {"Inherited", "Hidden", "Visible"};

  Value value = Inherited;

  constexpr Visibility() noexcept = default;
  constexpr Visibility(Value v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] constexpr std::string_view name() const noexcept { return NAMES[value]; }

  friend constexpr bool operator==(Visibility, Visibility) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Visibility>();
  }
};

// The entities visible from a view, per visibility class (the type id of the class's marker).
// Classes keep the order in which they were first written. The default is empty.
struct VisibleEntities {
  struct Class {
    kelvra_ecs::TypeId class_id;
    std::vector<kelvra_ecs::Entity> entities;
    friend bool operator==(const Class&, const Class&) = default;
  };

  std::vector<Class> classes;

  // The entities of a class; empty for a class never written.
  [[nodiscard]] std::span<const kelvra_ecs::Entity> get(kelvra_ecs::TypeId class_id) const noexcept {
    for (const Class& c : classes) {
      if (c.class_id == class_id) return c.entities;
    }
    return {};
  }

  // The entities of a class, added empty when the class is not there yet.
  [[nodiscard]] std::vector<kelvra_ecs::Entity>& get_mut(kelvra_ecs::TypeId class_id) {
    for (Class& c : classes) {
      if (c.class_id == class_id) return c.entities;
    }
    classes.push_back(Class{class_id, {}});
    return classes.back().entities;
  }

  // Empties every class and keeps the classes (and their storage) for the next frame.
  void clear_all() noexcept {
    for (Class& c : classes) c.entities.clear();
  }

  friend bool operator==(const VisibleEntities&, const VisibleEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VisibleEntities>();
  }
};

// The visibility sets of PostUpdate, in the order in which they run: bounds are computed, camera
// frusta follow their transforms and projections, visibility propagates down the hierarchy, each
// view's visible entities are collected, and entities hidden this frame are marked invisible.
struct VisibilitySystems : kelvra_ecs::SystemSetEnumBase<VisibilitySystems> {
  enum Variant {
    CalculateBounds,
    UpdateFrusta,
    VisibilityPropagate,
    CheckVisibility,
    MarkNewlyHiddenEntitiesInvisible,
  };
  static constexpr std::string_view NAMES[] = {"CalculateBounds", "UpdateFrusta", "VisibilityPropagate",
                                               "CheckVisibility", "MarkNewlyHiddenEntitiesInvisible"};
  using EnumLabelBase::EnumLabelBase;
};

}  // namespace kelvra_camera::visibility
