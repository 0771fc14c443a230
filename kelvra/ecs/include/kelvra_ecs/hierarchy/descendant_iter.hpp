#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/hierarchy/hierarchy.hpp"
#include "kelvra_ecs/query/query.hpp"

#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <tuple>

// Breadth-first walk over the descendants of one entity.
namespace kelvra_ecs {

// The descendants of a root, level by level, each level in list order: the
// root's children, then their children, and so on. An entity the query does
// not match contributes no children. Every entity comes out at most once and
// the root never does, so parent links that form a cycle end the walk
// instead of repeating it.
template <QueryFilter F = std::tuple<>>
class DescendantIter {
 public:
  using ChildrenQuery = Query<const Children&, F>;

  DescendantIter(ChildrenQuery& children, Entity root) : children_(&children) {
    seen_.insert(root);
    push_children_of(root);
  }

  // The next descendant, or absent once the walk is done.
  std::optional<Entity> next() {
    if (queue_.empty()) return std::nullopt;
    const Entity entity = queue_.front();
    queue_.pop_front();
    push_children_of(entity);
    return entity;
  }

  // An input range over the remaining descendants.
  class Iterator {
   public:
    using value_type = Entity;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(DescendantIter* walk) : walk_(walk) { ++*this; }

    [[nodiscard]] Entity operator*() const noexcept { return current_; }
    Iterator& operator++() {
      const std::optional<Entity> next = walk_->next();
      if (next) {
        current_ = *next;
      } else {
        walk_ = nullptr;
      }
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& it, std::default_sentinel_t) noexcept { return it.walk_ == nullptr; }

   private:
    DescendantIter* walk_ = nullptr;
    Entity current_ = PLACEHOLDER;
  };

  [[nodiscard]] Iterator begin() { return Iterator(this); }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }

 private:
  void push_children_of(Entity entity) {
    auto children = children_->get(entity);
    if (!children) return;
    for (Entity child : children->get()) {
      if (seen_.insert(child).second) queue_.push_back(child);
    }
  }

  ChildrenQuery* children_;
  std::deque<Entity> queue_;
  EntityHashSet seen_;
};

}  // namespace kelvra_ecs
