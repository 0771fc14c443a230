#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/component/removed_components.hpp"
#include "kelvra_ecs/system/system_param.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

// The removed-component reader: the entities that lost component T (removed,
// or despawned while holding it), each seen once per reader, oldest first.
//
//   void detach(RemovedComponents<ChildOf> orphans) {
//     for (Entity entity : orphans.read()) ...
//   }
//
// The world keeps two updates' worth of messages (World::clear_trackers swaps
// them); a reader that runs less often than that misses the oldest ones.
namespace kelvra_ecs {

// The messages a reader has not read yet, in id order.
class RemovedComponentsRange {
 public:
  class Iterator {
   public:
    using value_type = Entity;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const RemovedComponentBuffer* buffer, std::size_t id) noexcept : buffer_(buffer), id_(id) {}

    [[nodiscard]] Entity operator*() const noexcept { return buffer_->at(id_).entity; }
    Iterator& operator++() noexcept {
      ++id_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator old = *this;
      ++id_;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.id_ == b.id_; }

   private:
    const RemovedComponentBuffer* buffer_ = nullptr;
    std::size_t id_ = 0;
  };

  RemovedComponentsRange() = default;
  RemovedComponentsRange(const RemovedComponentBuffer* buffer, std::size_t begin, std::size_t end) noexcept
      : buffer_(buffer), begin_(begin), end_(end) {}

  [[nodiscard]] Iterator begin() const noexcept { return Iterator(buffer_, begin_); }
  [[nodiscard]] Iterator end() const noexcept { return Iterator(buffer_, end_); }
  [[nodiscard]] std::size_t size() const noexcept { return end_ - begin_; }
  [[nodiscard]] bool empty() const noexcept { return begin_ == end_; }

 private:
  const RemovedComponentBuffer* buffer_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The read position of one reader: the id of the first message it has not read.
struct RemovedComponentsCursor {
  ComponentId component;
  std::size_t next_id = 0;
};

template <class T>
class RemovedComponents {
 public:
  RemovedComponents(const RemovedComponentBuffer* buffer, RemovedComponentsCursor& cursor) noexcept
      : buffer_(buffer), cursor_(&cursor) {}

  // The unread messages' entities, oldest first; they count as read at once.
  [[nodiscard]] RemovedComponentsRange read() noexcept {
    if (buffer_ == nullptr) return {};
    const std::size_t begin = std::max(cursor_->next_id, buffer_->oldest_id());
    const std::size_t end = buffer_->message_count();
    cursor_->next_id = end;
    return RemovedComponentsRange(buffer_, std::min(begin, end), end);
  }
  // How many unread messages are held.
  [[nodiscard]] std::size_t len() const noexcept {
    if (buffer_ == nullptr) return 0;
    const std::size_t end = buffer_->message_count();
    return end - std::min(end, std::max(cursor_->next_id, buffer_->oldest_id()));
  }
  [[nodiscard]] bool is_empty() const noexcept { return len() == 0; }
  // Counts every held message as read.
  void clear() noexcept {
    if (buffer_ != nullptr) cursor_->next_id = buffer_->message_count();
  }

 private:
  const RemovedComponentBuffer* buffer_;
  RemovedComponentsCursor* cursor_;
};

// Claims no access: the removal messages belong to the world, which only
// structural changes (never a running system) write.
template <class T>
struct SystemParamTraits<RemovedComponents<T>> : SystemParamDefaults {
  using State = RemovedComponentsCursor;

  [[nodiscard]] static State init_state(World& world) { return State{world.register_component<T>(), 0}; }
  static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&) noexcept {}
  [[nodiscard]] static RemovedComponents<T> get_param(State& state, const SystemMetadata&,
                                                      UnsafeWorldCell world, Tick) {
    return RemovedComponents<T>(world.world().removed_components().get(state.component), state);
  }
};

}  // namespace kelvra_ecs
