#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/index_check.hpp"
#include "kelvra_ecs/storage/list_growth.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <new>
#include <vector>

namespace kelvra_ecs {

// One message telling that an entity lost a component (or was despawned with it).
struct RemovedComponentEntity {
  Entity entity;
  friend bool operator==(RemovedComponentEntity, RemovedComponentEntity) = default;
};

// The double-buffered messages of one component: messages written since the
// last update, and those of the update before. Every message has an id, the
// number of messages sent to the buffer before it; readers keep the id they
// have read up to.
class RemovedComponentBuffer {
 public:
  void send(Entity entity) {
    if (!has_room(current_)) [[unlikely]]
      return send_growing(entity);
    current_.push_back(RemovedComponentEntity{entity});
  }
  // Takes back the last message sent.
  void unsend() noexcept { current_.pop_back(); }
  // Room for one message, so that the next `try_send` cannot fail.
  void reserve_one() {
    if (!has_room(current_)) grow_for_one(current_);
  }
  // `send`, answering false (and sending nothing) when the buffer cannot grow.
  [[nodiscard]] bool try_send(Entity entity) noexcept {
    if (!has_room(current_)) [[unlikely]]
      return try_send_growing(entity);
    current_.push_back(RemovedComponentEntity{entity});
    return true;
  }
  // Drops the older buffer's messages and starts a new current buffer.
  void update() {
    previous_start_ = current_start_;
    current_start_ += current_.size();
    previous_.swap(current_);
    current_.clear();
  }
  [[nodiscard]] std::span<const RemovedComponentEntity> current() const noexcept { return current_; }
  [[nodiscard]] std::span<const RemovedComponentEntity> previous() const noexcept { return previous_; }
  [[nodiscard]] std::size_t len() const noexcept { return current_.size() + previous_.size(); }
  // The id of the oldest message still held (previous buffer first).
  [[nodiscard]] std::size_t oldest_id() const noexcept { return previous_start_; }
  // The id the next message will get: how many were ever sent.
  [[nodiscard]] std::size_t message_count() const noexcept { return current_start_ + current_.size(); }
  // The held message with id `id`, which must lie in [oldest_id(), message_count()).
  [[nodiscard]] const RemovedComponentEntity& at(std::size_t id) const noexcept {
    return id < current_start_ ? previous_[id - previous_start_] : current_[id - current_start_];
  }
  // Drops every held message; ids keep counting.
  void clear() noexcept {
    current_start_ += current_.size();
    previous_start_ = current_start_;
    previous_.clear();
    current_.clear();
  }

 private:
  [[gnu::noinline]] bool try_send_growing(Entity entity) noexcept {
    try {
      grow_for_one(current_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    current_.push_back(RemovedComponentEntity{entity});
    return true;
  }
  [[gnu::noinline]] void send_growing(Entity entity) {
    grow_for_one(current_);
    current_.push_back(RemovedComponentEntity{entity});
  }

  std::vector<RemovedComponentEntity> previous_;
  std::vector<RemovedComponentEntity> current_;
  std::size_t previous_start_ = 0;
  std::size_t current_start_ = 0;
};

// Per component id, the entities that lost that component. A buffer is made
// on the first message for its component.
class RemovedComponentMessages {
 public:
  void send(ComponentId component, Entity entity) { buffer(component).send(entity); }
  // `send` for each of `components`, as a despawn sends them.
  void send_each(std::span<const ComponentId> components, Entity entity) {
    for (ComponentId component : components) buffer(component).send(entity);
  }
  // `send_each`, all or nothing: false when a buffer cannot be made or grow,
  // after the messages already sent are taken back.
  [[nodiscard]] bool send_each_or_none(std::span<const ComponentId> components, Entity entity) {
    for (std::size_t i = 0; i < components.size(); ++i) {
      RemovedComponentBuffer* target = try_buffer(components[i]);
      if (target == nullptr || !target->try_send(entity)) [[unlikely]]
        return take_back(components.first(i));
    }
    return true;
  }
  // Room for one message of each of `components`, so that the next
  // `send_each_or_none` for them cannot fail.
  void reserve_each(std::span<const ComponentId> components) {
    for (ComponentId component : components) buffer(component).reserve_one();
  }
  // Takes back the last message of each of `components`, as sent by a
  // `send_each_or_none` that answered true.
  void unsend_each(std::span<const ComponentId> components) noexcept { (void)take_back(components); }
  [[nodiscard]] const RemovedComponentBuffer* get(ComponentId component) const noexcept {
    return component.index() < buffers_.size() && buffers_[component.index()] ? &*buffers_[component.index()]
                                                                              : nullptr;
  }
  void update() {
    for (std::optional<RemovedComponentBuffer>& buffer : buffers_) {
      if (buffer) buffer->update();
    }
  }
  // Drops every message of every component.
  void clear() noexcept {
    for (std::optional<RemovedComponentBuffer>& buffer : buffers_) {
      if (buffer) buffer->clear();
    }
  }

 private:
  // The component's buffer, made on first use; null when it cannot be made.
  RemovedComponentBuffer* try_buffer(ComponentId component) noexcept {
    if (!is_index_of(buffers_, component.index()) || !buffers_[component.index()]) [[unlikely]]
      return make_buffer(component);
    return &*buffers_[component.index()];
  }
  [[gnu::noinline]] RemovedComponentBuffer* make_buffer(ComponentId component) noexcept {
    try {
      return &buffer(component);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // Takes back one message of each of `components`; answers false.
  [[gnu::noinline]] bool take_back(std::span<const ComponentId> components) noexcept {
    for (ComponentId component : components) buffers_[component.index()]->unsend();
    return false;
  }

  // The component's buffer, made on first use.
  RemovedComponentBuffer& buffer(ComponentId component) {
    if (!is_index_of(buffers_, component.index())) [[unlikely]]
      buffers_.resize(component.index() + 1);
    std::optional<RemovedComponentBuffer>& buffer = buffers_[component.index()];
    if (!buffer) [[unlikely]]
      buffer.emplace();
    return *buffer;
  }

  std::vector<std::optional<RemovedComponentBuffer>> buffers_;
};

}  // namespace kelvra_ecs
