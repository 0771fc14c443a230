#pragma once

#include "kelvra_ecs/entity/entity.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <vector>

namespace kelvra_ecs {

// How a relationship target keeps the entities that point at it. One
// specialisation per collection type; each offers the same static operations:
//   with_capacity(n) -> an empty collection with room for n entities
//   add(c, e)        -> appends or inserts e; whether the collection changed
//   remove(c, e)     -> removes one entry equal to e; whether one was found
//   len(c), clear(c)
// and the collection itself is a range of `Entity`.
template <class C>
struct RelationshipSourceCollection;

// An ordered list that keeps duplicates: `add` always appends, `remove` takes
// out the first equal entry and keeps the order of the others.
template <>
struct RelationshipSourceCollection<std::vector<Entity>> {
  using Collection = std::vector<Entity>;

  [[nodiscard]] static Collection with_capacity(std::size_t n) {
    Collection list;
    list.reserve(n);
    return list;
  }
  static bool add(Collection& list, Entity entity) {
    list.push_back(entity);
    return true;
  }
  static bool remove(Collection& list, Entity entity) {
    const auto found = std::find(list.begin(), list.end(), entity);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
  }
  [[nodiscard]] static std::size_t len(const Collection& list) noexcept { return list.size(); }
  static void clear(Collection& list) noexcept { list.clear(); }
};

// An unordered set without duplicates. Its members leave all at once through
// `EntityHashSet::drain`.
template <>
struct RelationshipSourceCollection<EntityHashSet> {
  using Collection = EntityHashSet;

  [[nodiscard]] static Collection with_capacity(std::size_t n) {
    Collection set;
    set.reserve(n);
    return set;
  }
  static bool add(Collection& set, Entity entity) { return set.insert(entity).second; }
  static bool remove(Collection& set, Entity entity) { return set.erase(entity) != 0; }
  [[nodiscard]] static std::size_t len(const Collection& set) noexcept { return set.size(); }
  static void clear(Collection& set) noexcept { set.clear(); }
};

// A type with a relationship source collection specialisation above.
template <class C>
concept EntitySourceCollection = requires(C& c, const C& cc, Entity e, std::size_t n) {
  { RelationshipSourceCollection<C>::with_capacity(n) } -> std::same_as<C>;
  { RelationshipSourceCollection<C>::add(c, e) } -> std::same_as<bool>;
  { RelationshipSourceCollection<C>::remove(c, e) } -> std::same_as<bool>;
  { RelationshipSourceCollection<C>::len(cc) } -> std::same_as<std::size_t>;
  RelationshipSourceCollection<C>::clear(c);
  { *cc.begin() } -> std::convertible_to<Entity>;
};

}  // namespace kelvra_ecs
