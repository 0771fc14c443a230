#pragma once

#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Messages: buffered values that systems write and later systems read, one
// queue per message type, held as the resource Messages<T>.
//
// A queue keeps two buffers. Writers append to the newer one; once per frame
// message_update_system updates every registered queue: the older buffer is
// emptied and the two swap roles, so a message stays readable until the
// second update after it was written. Readers keep a cursor (the count of
// messages they have seen) and read what came after it, older buffer first.
//
// The system parameters MessageWriter<T> and MessageReader<T> are in
// message_param.hpp.
namespace kelvra_ecs {

template <class T>
class Local;

// The running number of a message within its queue: ids start at 0 and grow
// by one per message written; they are never reused.
template <class T>
struct MessageId {
  std::size_t id = 0;

  friend constexpr auto operator<=>(MessageId, MessageId) noexcept = default;
};

// A held message with its id.
template <class T>
struct MessageInstance {
  MessageId<T> message_id;
  T message;
};

// The consecutive ids of a batch written at once.
template <class T>
class MessageIdRange {
 public:
  class iterator {
   public:
    using value_type = MessageId<T>;
    using difference_type = std::ptrdiff_t;
    using reference = MessageId<T>;
    using iterator_category = std::input_iterator_tag;

    iterator() = default;
    explicit iterator(std::size_t id) noexcept : id_(id) {}
    [[nodiscard]] MessageId<T> operator*() const noexcept { return MessageId<T>{id_}; }
    iterator& operator++() noexcept {
      ++id_;
      return *this;
    }
    iterator operator++(int) noexcept { return iterator(id_++); }
    friend bool operator==(iterator, iterator) noexcept = default;

   private:
    std::size_t id_ = 0;
  };

  MessageIdRange(std::size_t first, std::size_t last) noexcept : first_(first), last_(last) {}

  [[nodiscard]] iterator begin() const noexcept { return iterator(first_); }
  [[nodiscard]] iterator end() const noexcept { return iterator(last_); }
  [[nodiscard]] std::size_t size() const noexcept { return last_ - first_; }
  [[nodiscard]] bool empty() const noexcept { return first_ == last_; }

 private:
  std::size_t first_;
  std::size_t last_;
};

template <class T>
class Messages;
template <class T>
class MessageReadCursor;

namespace message_detail {

// Where a cursor's read starts in each buffer, and the cursor's value just
// before the first message is handed out.
struct ReadPlan {
  std::size_t skip_a = 0;
  std::size_t skip_b = 0;
  std::size_t cursor = 0;
};

// Lays out a read from `cursor` over buffer a (first id `start_a`, `len_a`
// messages), buffer b, and `message_count` messages written so far.
[[nodiscard]] ReadPlan plan_read(std::size_t cursor, std::size_t start_a, std::size_t len_a,
                                 std::size_t start_b, std::size_t len_b, std::size_t message_count) noexcept;

// The number of messages a cursor at `cursor` has not read, of `held` held.
[[nodiscard]] constexpr std::size_t unread_count(std::size_t cursor, std::size_t held,
                                                 std::size_t message_count) noexcept {
  const std::size_t unseen = message_count > cursor ? message_count - cursor : 0;
  return held < unseen ? held : unseen;
}

}  // namespace message_detail

// Walks two runs of held messages, the first then the second, yielding the
// messages as `const T&`.
template <class T>
class MessageIterator {
 public:
  using Instance = MessageInstance<T>;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using reference = const T&;
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;

  MessageIterator() = default;
  MessageIterator(const Instance* first, const Instance* first_end, const Instance* second,
                  const Instance* second_end) noexcept
      : pos_(first), end_(first_end), next_(second), next_end_(second_end) {
    if (pos_ == end_) enter_second();
  }

  [[nodiscard]] const T& operator*() const noexcept { return pos_->message; }
  [[nodiscard]] const T* operator->() const noexcept { return &pos_->message; }
  // The message under the iterator with its id.
  [[nodiscard]] const Instance& instance() const noexcept { return *pos_; }

  MessageIterator& operator++() noexcept {
    if (++pos_ == end_) enter_second();
    return *this;
  }
  MessageIterator operator++(int) noexcept {
    MessageIterator before = *this;
    ++*this;
    return before;
  }

  friend bool operator==(const MessageIterator& it, std::default_sentinel_t) noexcept {
    return it.pos_ == it.end_;
  }
  friend bool operator==(const MessageIterator& a, const MessageIterator& b) noexcept {
    return a.pos_ == b.pos_;
  }

 private:
  // Moves on to the second run; in the second run already, stays at its end.
  void enter_second() noexcept {
    pos_ = next_;
    end_ = next_end_;
    next_ = next_end_;
  }

  const Instance* pos_ = nullptr;
  const Instance* end_ = nullptr;
  const Instance* next_ = nullptr;
  const Instance* next_end_ = nullptr;
};

// Every message a queue holds, older buffer first, in the order written.
template <class T>
class MessageRange {
 public:
  MessageRange() = default;
  explicit MessageRange(MessageIterator<T> first) noexcept : first_(first) {}

  [[nodiscard]] MessageIterator<T> begin() const noexcept { return first_; }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }

 private:
  MessageIterator<T> first_;
};

// A cursor's read: the unread messages, oldest first. Each message counts as
// read once the iteration reaches it, so a loop left early leaves the rest
// unread. Single pass: take begin() once.
template <class T>
class MessageReadRange {
 public:
  class iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using iterator_concept = std::input_iterator_tag;

    iterator() = default;
    iterator(MessageIterator<T> it, std::size_t* cursor) noexcept : it_(it), cursor_(cursor) {}

    [[nodiscard]] const T& operator*() const noexcept { return *it_; }
    [[nodiscard]] const T* operator->() const noexcept { return &*it_; }
    [[nodiscard]] const MessageInstance<T>& instance() const noexcept { return it_.instance(); }

    iterator& operator++() noexcept {
      ++it_;
      if (it_ != std::default_sentinel) ++*cursor_;
      return *this;
    }
    void operator++(int) noexcept { ++*this; }

    friend bool operator==(const iterator& it, std::default_sentinel_t end) noexcept { return it.it_ == end; }

   private:
    MessageIterator<T> it_;
    std::size_t* cursor_ = nullptr;
  };

  MessageReadRange(MessageIterator<T> first, std::size_t* cursor) noexcept : first_(first), cursor_(cursor) {}

  // Hands out the first unread message, counting it as read.
  [[nodiscard]] iterator begin() const noexcept {
    if (first_ != std::default_sentinel) ++*cursor_;
    return iterator(first_, cursor_);
  }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }

 private:
  MessageIterator<T> first_;
  std::size_t* cursor_;
};

// One reader's position in a queue: the count of messages it has seen. A new
// cursor is at 0, so it reads every message the queue still holds. A reader
// that does not read for more than two updates loses the messages the
// updates removed, without notice.
template <class T>
class MessageReadCursor {
 public:
  MessageReadCursor() = default;

  // The messages of `messages` this cursor has not read, oldest first; the
  // cursor moves past each as the iteration reaches it. The range refers to
  // this cursor and to `messages`.
  [[nodiscard]] MessageReadRange<T> read(const Messages<T>& messages) noexcept {
    const auto& a = messages.a_.messages;
    const auto& b = messages.b_.messages;
    const message_detail::ReadPlan plan =
        message_detail::plan_read(last_message_count_, messages.a_.start_message_count, a.size(),
                                  messages.b_.start_message_count, b.size(), messages.message_count_);
    last_message_count_ = plan.cursor;
    return MessageReadRange<T>(MessageIterator<T>(a.data() + plan.skip_a, a.data() + a.size(),
                                                  b.data() + plan.skip_b, b.data() + b.size()),
                               &last_message_count_);
  }
  // How many messages of `messages` this cursor has not read.
  [[nodiscard]] std::size_t len(const Messages<T>& messages) const noexcept {
    return message_detail::unread_count(last_message_count_, messages.len(), messages.message_count_);
  }
  [[nodiscard]] bool is_empty(const Messages<T>& messages) const noexcept { return len(messages) == 0; }
  // Counts every message written so far as read.
  void clear(const Messages<T>& messages) noexcept { last_message_count_ = messages.message_count_; }

  // The count of messages seen.
  [[nodiscard]] std::size_t last_message_count() const noexcept { return last_message_count_; }

 private:
  template <class>
  friend class Messages;
  explicit MessageReadCursor(std::size_t last_message_count) noexcept
      : last_message_count_(last_message_count) {}

  std::size_t last_message_count_ = 0;
};

// The queue of message type T, a resource: two buffers of (message, id),
// each with the id of its first message, and the count of messages written.
// Buffer b is the newer one; writers append there.
template <class T>
class Messages {
 public:
  Messages() = default;

  // Appends the message under the next id.
  MessageId<T> write(T message) {
    const MessageId<T> id{message_count_};
    b_.messages.push_back(MessageInstance<T>{id, std::move(message)});
    ++message_count_;
    return id;
  }
  // Appends every message of `messages` (anything a range-for walks, whose
  // elements convert to T) in order under consecutive ids; returns the ids.
  template <class R>
  MessageIdRange<T> extend(R&& messages) {
    const std::size_t first = message_count_;
    if constexpr (requires { std::size(messages); }) reserve_more(std::size(messages));
    for (auto&& message : messages) {
      b_.messages.push_back(
          MessageInstance<T>{MessageId<T>{message_count_}, T(std::forward<decltype(message)>(message))});
      ++message_count_;
    }
    return MessageIdRange<T>(first, message_count_);
  }
  // The same for a vector given up by its owner: its messages are moved in.
  MessageIdRange<T> extend(std::vector<T>&& messages) {
    const std::size_t first = message_count_;
    reserve_more(messages.size());
    for (T& message : messages) {
      b_.messages.push_back(MessageInstance<T>{MessageId<T>{message_count_}, std::move(message)});
      ++message_count_;
    }
    return MessageIdRange<T>(first, message_count_);
  }

  // The once-per-frame step: buffer a takes buffer b's messages and first id;
  // b takes a's former storage, emptied (its messages dropped), and starts at
  // the current count.
  void update() {
    std::swap(a_, b_);
    b_.messages.clear();
    b_.start_message_count = message_count_;
  }

  // The number of messages held in both buffers.
  [[nodiscard]] std::size_t len() const noexcept { return a_.messages.size() + b_.messages.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return len() == 0; }
  // The count of messages ever written: the id the next one gets.
  [[nodiscard]] std::size_t message_count() const noexcept { return message_count_; }

  // Every held message, older buffer first, in the order written.
  [[nodiscard]] MessageRange<T> iter() const noexcept {
    return MessageRange<T>(MessageIterator<T>(a_.messages.data(), a_.messages.data() + a_.messages.size(),
                                              b_.messages.data(), b_.messages.data() + b_.messages.size()));
  }

  // A cursor that reads every held message.
  [[nodiscard]] MessageReadCursor<T> get_cursor() const noexcept { return MessageReadCursor<T>(); }
  // A cursor that reads only messages written from now on.
  [[nodiscard]] MessageReadCursor<T> get_cursor_current() const noexcept {
    return MessageReadCursor<T>(message_count_);
  }

 private:
  // Room for `more` messages in buffer b, growing geometrically so that many
  // small batches stay linear.
  void reserve_more(std::size_t more) {
    std::vector<MessageInstance<T>>& list = b_.messages;
    const std::size_t needed = list.size() + more;
    if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
  }

  friend class MessageReadCursor<T>;

  struct Sequence {
    std::vector<MessageInstance<T>> messages;
    // The id of the first message.
    std::size_t start_message_count = 0;
  };

  Sequence a_;
  Sequence b_;
  std::size_t message_count_ = 0;
};

// --- The registry and the per-frame update

// When message_update_system updates the queues: on every run (Always), or
// only after the fixed-step loop has signalled (Waiting until Ready).
enum class MessageUpdateState : std::uint8_t { Always = 0, Waiting = 1, Ready = 2 };

// Updates one queue, given untyped; it does not mark the queue changed.
using MessageUpdateFn = void (*)(MutUntyped messages);

// One registered message type: its queue's resource id, whether its last
// pass updated it, and its update function.
struct RegisteredMessage {
  ComponentId component_id;
  bool previously_updated = false;
  MessageUpdateFn update = nullptr;
};

namespace message_detail {
template <class T>
void update_messages(MutUntyped messages) {
  static_cast<Messages<T>*>(messages.bypass_change_detection())->update();
}
}  // namespace message_detail

// The resource listing every registered message type, in registration order.
class MessageRegistry {
 public:
  // When the update system updates the queues; the fixed-step loop sets it.
  MessageUpdateState state = MessageUpdateState::Always;

  // Registers T as a message type of `world`: inserts an empty Messages<T>
  // when the world holds none, then lists it in the registry (inserting the
  // registry when absent). Registering a type twice lists it twice: callers
  // check for the queue first.
  template <class T>
  static void register_message(World& world) {
    const ComponentId id = world.init_resource<Messages<T>>();
    world.get_resource_or_init<MessageRegistry>().register_update(id, &message_detail::update_messages<T>);
  }

  // Lists the queue `component_id` with its update function.
  void register_update(ComponentId component_id, MessageUpdateFn update);

  // The update pass: every listed queue still in the world that changed since
  // `last_change_tick` (judged at the world's change tick), or that the last
  // pass updated, is updated; a queue is updated once more after its last
  // change, which empties it, then left alone until it changes again.
  void run_updates(World& world, Tick last_change_tick);

  [[nodiscard]] const std::vector<RegisteredMessage>& registered() const noexcept { return messages_; }

 private:
  std::vector<RegisteredMessage> messages_;
};

// The set holding message_update_system.
struct MessageUpdateSystems : SystemSetBase<MessageUpdateSystems> {
  static constexpr std::string_view NAME = "MessageUpdateSystems";
};

// The exclusive system updating every registered queue, early in the frame:
// takes the registry out of the world for the update pass (putting it back
// also when the pass panics), moves a Ready state back to Waiting, and
// records the world's change tick for its next run. Without a registry it
// only records the tick.
void message_update_system(World& world, Local<Tick> last_change_tick);

// The run condition of message_update_system: false only while the registry
// waits for the fixed-step signal.
[[nodiscard]] bool message_update_condition(std::optional<Res<MessageRegistry>> registry);

}  // namespace kelvra_ecs
