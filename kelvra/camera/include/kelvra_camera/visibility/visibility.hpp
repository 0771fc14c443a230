#pragma once

// The visibility components, the resource and the set labels of module kelvra_camera::visibility.
// A user sets `Visibility`; propagation turns it into each entity's `InheritedVisibility`; the
// per-view culling fills each view's `VisibleEntities` and each entity's `ViewVisibility`.
// Propagation and the class hook: kelvra_camera/visibility/propagate.hpp; frusta:
// kelvra_camera/visibility/update_frusta.hpp; plugins: kelvra_camera/visibility/plugins.hpp.
// Reflection is kept out of this header.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/component/lifecycle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <platform/base/panic.hpp>
#include <platform/base/small_vector.hpp>

#include <platform/base/hash.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvra_camera::visibility {

// Hashes a type identity by its own bits, with no further mixing.
struct TypeIdHash {
  std::size_t operator()(kelvra_ecs::TypeId id) const noexcept { return static_cast<std::size_t>(id.value); }
};

// Whether the entity is visible after hierarchy propagation: true unless it or an ancestor hides
// it. Written only when its value changes. Default false. Inserting it warns (K0004) when the
// entity's parent has none.
struct InheritedVisibility {
  bool value = false;

  static constexpr bool HIDDEN = false;
  static constexpr bool VISIBLE = true;

  [[nodiscard]] constexpr bool get() const noexcept { return value; }

  friend constexpr bool operator==(InheritedVisibility, InheritedVisibility) noexcept = default;

  static void on_insert(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<InheritedVisibility>();
  }
};

// Whether at least one active view found the entity visible in the current frame. Written only
// when its value flips. Default false.
struct ViewVisibility {
  bool value = false;

  static constexpr bool HIDDEN = false;

  [[nodiscard]] constexpr bool get() const noexcept { return value; }
  // Marks the entity visible.
  constexpr void set() noexcept { value = true; }

  friend constexpr bool operator==(ViewVisibility, ViewVisibility) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ViewVisibility>();
  }
};

// Whether an entity is drawn: `Inherited` follows its parent, `Hidden` and `Visible` decide for
// the entity and, unless they override it, its descendants. The default is `Inherited`. Inserting
// it brings `InheritedVisibility` and `ViewVisibility` (both false) when the entity lacks them.
struct Visibility {
  enum Value : std::uint8_t { Inherited, Hidden, Visible };
  static constexpr std::string_view NAMES[] = {"Inherited", "Hidden", "Visible"};

  Value value = Inherited;

  constexpr Visibility() noexcept = default;
  constexpr Visibility(Value v) noexcept : value(v) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] constexpr std::string_view name() const noexcept { return NAMES[value]; }

  friend constexpr bool operator==(Visibility, Visibility) noexcept = default;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Visibility>();
  }
};

// The classes (type identities of component types, such as a mesh component) under which the
// entity is listed in the views' visible-entity lists. The same class may appear twice. One class
// fits without allocating. Entity clones do not copy it. Default empty.
// GCC 12 at -O3 reads the implicit move of a class list held inline as a read of its unset heap
// fields (-Wmaybe-uninitialized, -Wuninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
struct VisibilityClass {
  platform::base::SmallVector<kelvra_ecs::TypeId, 1> classes;

  void push(kelvra_ecs::TypeId class_id) { classes.push_back(class_id); }
  [[nodiscard]] std::size_t size() const noexcept { return classes.size(); }
  [[nodiscard]] bool empty() const noexcept { return classes.empty(); }
  [[nodiscard]] auto begin() const noexcept { return classes.begin(); }
  [[nodiscard]] auto end() const noexcept { return classes.end(); }

  friend bool operator==(const VisibilityClass&, const VisibilityClass&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::ComponentCloneBehavior::ignore();
  }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The entities visible from a view, per class. A class once present stays present; its list is
// emptied and refilled each frame and keeps its capacity, so an empty list means that the class is
// known and nothing of it is visible. Default: no classes.
struct VisibleEntities {
  using Map = platform::base::HashMap<kelvra_ecs::TypeId, std::vector<kelvra_ecs::Entity>, TypeIdHash>;

  Map entities;

  // The entities of a class; empty for a class never written.
  [[nodiscard]] std::span<const kelvra_ecs::Entity> get(kelvra_ecs::TypeId class_id) const noexcept {
    const auto it = entities.find(class_id);
    if (it == entities.end()) return {};
    return it->second;
  }

  // The entities of a class, added empty when the class is not there yet.
  [[nodiscard]] std::vector<kelvra_ecs::Entity>& get_mut(kelvra_ecs::TypeId class_id) {
    return entities[class_id];
  }

  // The total number of listed entities over all classes.
  [[nodiscard]] std::size_t len() const noexcept {
    std::size_t n = 0;
    for (const auto& [class_id, list] : entities) n += list.size();
    return n;
  }

  // Empties every class and keeps the classes (and their storage) for the next frame.
  void clear_all() noexcept {
    for (auto& [class_id, list] : entities) list.clear();
  }

  friend bool operator==(const VisibleEntities&, const VisibleEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VisibleEntities>();
  }
};

// The entities a light (or a similar view) can see, as one list. Default empty.
struct VisibleMeshEntities {
  std::vector<kelvra_ecs::Entity> entities;

  friend bool operator==(const VisibleMeshEntities&, const VisibleMeshEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VisibleMeshEntities>();
  }
};

// One visible-entity list per cube face, in face order. Default: six empty lists.
struct CubemapVisibleEntities {
  static constexpr std::size_t FACES = 6;

  std::array<VisibleMeshEntities, FACES> data;

  // The list of one face; a face past the sixth is a panic.
  [[nodiscard]] const VisibleMeshEntities& get(std::size_t face) const { return data[checked(face)]; }
  [[nodiscard]] VisibleMeshEntities& get_mut(std::size_t face) { return data[checked(face)]; }

  friend bool operator==(const CubemapVisibleEntities&, const CubemapVisibleEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CubemapVisibleEntities>();
  }

 private:
  static std::size_t checked(std::size_t face) {
    if (face >= FACES) platform::base::panic("cube face index out of range");
    return face;
  }
};

// Per view entity, one visible-entity list per shadow cascade. Default empty.
struct CascadesVisibleEntities {
  kelvra_ecs::EntityHashMap<std::vector<VisibleMeshEntities>> entities;

  friend bool operator==(const CascadesVisibleEntities&, const CascadesVisibleEntities&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CascadesVisibleEntities>();
  }
};

// Resource: the entities visible at the end of the previous frame that no view has claimed yet this
// frame. Whatever is left in it when the frame's culling ends turns invisible. Default empty.
struct PreviousVisibleEntities {
  kelvra_ecs::EntityHashSet entities;
};

// Marker: the entity is never frustum-culled and never receives a computed `Aabb`.
struct NoFrustumCulling {
  friend constexpr bool operator==(NoFrustumCulling, NoFrustumCulling) noexcept = default;
};

// Marker on a view: the CPU frustum tests are skipped for every entity in that view.
struct NoCpuCulling {
  friend constexpr bool operator==(NoCpuCulling, NoCpuCulling) noexcept = default;
};

// The visibility sets of PostUpdate, in the order in which they run: bounds are computed, camera
// frusta follow their transforms and projections, visibility propagates down the hierarchy (these
// three in any order), each view's visible entities are collected, and entities hidden this frame
// are marked invisible.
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
