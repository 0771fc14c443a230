#pragma once

// The data for moving input focus between entities by direction: `NavNeighbors`, an entity's
// neighbour in each of eight directions, and the resource `DirectionalNavigationMap`, which holds
// the neighbours of every entity that takes part. Data only: no plugin inserts the resource, no
// system reads it, and nothing here picks a neighbour for a direction. The map holds entity ids
// only; it does not notice despawned entities. Reflection: reflect/directional_navigation.hpp.

#include "kelvra_input_focus/input_focus.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <array>
#include <cstddef>
#include <optional>

namespace kelvra_input_focus::directional_navigation {

// The neighbour of one entity in each of eight directions; an empty slot means no neighbour that
// way. Slot i is the compass octant of index i: 0 north, 1 north-east, 2 east, 3 south-east,
// 4 south, 5 south-west, 6 west, 7 north-west.
struct NavNeighbors {
  static constexpr std::size_t SLOTS = 8;
  using Slots = std::array<std::optional<kelvra_ecs::Entity>, SLOTS>;

  // All eight empty by default.
  Slots neighbors{};

  // Equal when every slot is: both empty, or the same entity (index and generation).
  friend bool operator==(const NavNeighbors&, const NavNeighbors&) = default;
  // "NavNeighbors { neighbors: [None, Some(3v0), None, None, None, None, None, None] }".
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The entity map of the navigation resource: an `EntityHashMap` of `NavNeighbors` with a type of
// its own, so that reflection can tell the map ("EntityHashMap<NavNeighbors>", a tuple struct) from
// the hash table inside it (field 0). Used as the hash table it is.
class NavNeighborsMap : public kelvra_ecs::EntityHashMap<NavNeighbors> {
 public:
  using Table = kelvra_ecs::EntityHashMap<NavNeighbors>;
  using Table::Table;

  [[nodiscard]] const Table& table() const noexcept { return *this; }
  [[nodiscard]] Table& table() noexcept { return *this; }

  // The same entries with equal records, in whatever order.
  friend bool operator==(const NavNeighborsMap& a, const NavNeighborsMap& b) {
    return a.table() == b.table();
  }
};

// The neighbours of every entity in the directional navigation set. Empty by default.
struct DirectionalNavigationMap {
  NavNeighborsMap neighbors;

  // The same number of entries, each key of one present in the other with an equal record.
  friend bool operator==(const DirectionalNavigationMap&, const DirectionalNavigationMap&) = default;
  // "DirectionalNavigationMap { neighbors: EntityHashMap({3v0: NavNeighbors { neighbors: [...] }}) }",
  // entries in the map's storage order.
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input_focus::directional_navigation

namespace kelvra_input_focus {
using directional_navigation::DirectionalNavigationMap;
using directional_navigation::NavNeighbors;
using directional_navigation::NavNeighborsMap;
}  // namespace kelvra_input_focus
