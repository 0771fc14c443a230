#pragma once

#include "kelvra_ecs/message/message.hpp"
#include "kelvra_ecs/system/system_param.hpp"

#include <cstddef>
#include <utility>

// The system parameters that write and read a message queue:
//
//   void on_collision(MessageWriter<Collision> collisions) { collisions.write({a, b}); }
//   void play_sounds(MessageReader<Collision> collisions) {
//     for (const Collision& hit : collisions.read()) ...
//   }
//
// Both fail validation (reported, not skipped) when the world holds no
// Messages<T>: register the message type first.
namespace kelvra_ecs {

// Writes messages of type T: write access to the Messages<T> resource.
// Every write marks the queue changed at the system's run.
template <class T>
class MessageWriter {
 public:
  explicit MessageWriter(ResMut<Messages<T>> messages) noexcept : messages_(std::move(messages)) {}

  // Appends the message under the next id.
  MessageId<T> write(T message) { return messages_.get_mut().write(std::move(message)); }
  // Appends the messages in order under consecutive ids; returns the ids.
  template <class R>
  MessageIdRange<T> write_batch(R&& messages) {
    return messages_.get_mut().extend(std::forward<R>(messages));
  }

 private:
  ResMut<Messages<T>> messages_;
};

// Reads messages of type T: shared access to Messages<T> and a cursor of its
// own, kept by the system between runs.
template <class T>
class MessageReader {
 public:
  MessageReader(const Messages<T>& messages, MessageReadCursor<T>& cursor) noexcept
      : messages_(&messages), cursor_(&cursor) {}

  // The messages this reader has not read, oldest first; each counts as read
  // once the iteration reaches it.
  [[nodiscard]] MessageReadRange<T> read() noexcept { return cursor_->read(*messages_); }
  // How many messages this reader has not read.
  [[nodiscard]] std::size_t len() const noexcept { return cursor_->len(*messages_); }
  [[nodiscard]] bool is_empty() const noexcept { return cursor_->is_empty(*messages_); }
  // Counts every message written so far as read.
  void clear() noexcept { cursor_->clear(*messages_); }

 private:
  const Messages<T>* messages_;
  MessageReadCursor<T>* cursor_;
};

namespace message_detail {
// Fails, not skipping, with "Message not initialized" (field "::messages")
// when resource `id` is absent.
[[nodiscard]] ValidationResult validate_messages(ComponentId id, UnsafeWorldCell world);
}  // namespace message_detail

template <class T>
struct SystemParamTraits<MessageWriter<T>> : SystemParamDefaults {
  static constexpr bool READ_ONLY = false;
  using State = ComponentId;

  [[nodiscard]] static State init_state(World& world) {
    return system_param_detail::init_resource_state<Messages<T>>(world);
  }
  static void init_access(State& id, SystemMetadata& meta, FilteredAccessSet& access, World&) {
    system_param_detail::claim_resource_write(id, DebugName::type_name(), meta, access);
  }
  [[nodiscard]] static ValidationResult validate_param(State& id, const SystemMetadata&,
                                                       UnsafeWorldCell world) {
    return message_detail::validate_messages(id, world);
  }
  [[nodiscard]] static MessageWriter<T> get_param(State& id, const SystemMetadata& meta,
                                                  UnsafeWorldCell world, Tick this_run) {
    const ValueWithTicks found = system_param_detail::fetch_resource(id, world, meta, DebugName::type_name());
    return MessageWriter<T>(ResMut<Messages<T>>(*static_cast<Messages<T>*>(found.value), *found.added,
                                                *found.changed, meta.last_run, this_run));
  }
};

template <class T>
struct SystemParamTraits<MessageReader<T>> : SystemParamDefaults {
  struct State {
    ComponentId messages;
    MessageReadCursor<T> cursor;
  };

  [[nodiscard]] static State init_state(World& world) {
    return State{system_param_detail::init_resource_state<Messages<T>>(world), {}};
  }
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World&) {
    system_param_detail::claim_resource_read(state.messages, DebugName::type_name(), meta, access);
  }
  [[nodiscard]] static ValidationResult validate_param(State& state, const SystemMetadata&,
                                                       UnsafeWorldCell world) {
    return message_detail::validate_messages(state.messages, world);
  }
  [[nodiscard]] static MessageReader<T> get_param(State& state, const SystemMetadata& meta,
                                                  UnsafeWorldCell world, Tick) {
    const ValueWithTicks found =
        system_param_detail::fetch_resource(state.messages, world, meta, DebugName::type_name());
    return MessageReader<T>(*static_cast<const Messages<T>*>(found.value), state.cursor);
  }
};

}  // namespace kelvra_ecs
