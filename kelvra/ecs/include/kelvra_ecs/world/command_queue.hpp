#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvra_ecs {

class World;

template <class Context>
class BasicCommandQueue;

namespace detail {

// Every entry starts with the address of its command type's operations.
inline constexpr std::size_t COMMAND_HEADER_SIZE = sizeof(std::uintptr_t);
// Commands up to this alignment are stored in the byte buffer; more strictly
// aligned ones are boxed on the heap and the buffer keeps the box.
inline constexpr std::size_t MAX_INLINE_COMMAND_ALIGN = alignof(std::max_align_t);

// What the queue knows of one command type. `run_or_drop` consumes the command
// stored at `command`: with a context it moves the command out of the buffer,
// destroys the stored object and then runs the command on the context (so the
// buffer may grow and move while it runs); without one it only destroys it.
struct CommandOps {
  void (*run_or_drop)(std::byte* command, void* context);
  // Move-constructs the command at `dst` from `src` and destroys `src`; null
  // when copying the bytes moves the command.
  void (*relocate)(std::byte* dst, std::byte* src) noexcept;
  std::uint32_t size;   // 0 for a stateless command: the entry is its header alone
  std::uint32_t align;  // the command's alignment; its bytes start at a multiple of it
};

// A growable byte array whose storage is aligned for any inline command, so an
// offset aligned to a command's alignment is an aligned address. Growing keeps
// every entry at its offset and relocates the live commands one by one, unless
// all of them move by copying their bytes.
class CommandBytes {
 public:
  CommandBytes() = default;
  CommandBytes(CommandBytes&& other) noexcept;
  CommandBytes& operator=(CommandBytes&& other) noexcept;
  CommandBytes(const CommandBytes&) = delete;
  CommandBytes& operator=(const CommandBytes&) = delete;
  ~CommandBytes();

  [[nodiscard]] std::byte* data() noexcept { return reinterpret_cast<std::byte*>(blocks_.get()); }
  [[nodiscard]] std::size_t len() const noexcept { return len_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

  // Room for `len() + extra` bytes.
  void reserve(std::size_t extra);
  // Drops the entries from `len` on from the length; their commands must
  // already be consumed or moved elsewhere.
  void truncate(std::size_t len) noexcept;
  // Starts an entry for `ops` at the end: reserves room, writes the header and
  // returns where the command's bytes go. The length is unchanged until
  // end_entry, so a command whose construction throws leaves nothing behind.
  std::byte* begin_entry(const CommandOps& ops);
  void end_entry(const CommandOps& ops) noexcept;
  // Room for one more entry of `ops`, so that the next begin_entry for it
  // cannot fail.
  void reserve_entry(const CommandOps& ops);

 private:
  friend void move_entries(CommandBytes& src, std::size_t from, std::size_t to, CommandBytes& dst);

  struct alignas(MAX_INLINE_COMMAND_ALIGN) Block {
    std::byte bytes[MAX_INLINE_COMMAND_ALIGN];
  };

  void note_entry(const CommandOps& ops) noexcept;

  std::unique_ptr<Block[]> blocks_;
  std::size_t len_ = 0;
  std::size_t capacity_ = 0;
  // True while every live entry moves by copying its bytes; then a range of
  // entries moves with one copy to any offset that keeps `max_align_`.
  bool bitwise_ = true;
  std::size_t max_align_ = 1;
};

// The three parts of a queue: the entries, the read position (where the next
// unapplied entry starts) and the buffer that collects the unapplied entries
// while a panic unwinds through nested applies. Destroying it drops every
// command it still holds, unapplied.
struct CommandQueueState {
  CommandBytes bytes;
  std::size_t cursor = 0;
  CommandBytes panic_recovery;

  CommandQueueState() = default;
  CommandQueueState(CommandQueueState&& other) noexcept;
  CommandQueueState& operator=(CommandQueueState&& other) noexcept;
  CommandQueueState(const CommandQueueState&) = delete;
  CommandQueueState& operator=(const CommandQueueState&) = delete;
  ~CommandQueueState();

  [[nodiscard]] bool is_empty() const noexcept { return cursor >= bytes.len(); }
  // Drops every command, unapplied, leaving the state empty.
  void clear() noexcept;
};

// Runs after every command applied to `context`.
using CommandFlush = void (*)(void* context);

// Applies (with a context) or drops (without) every entry from the read
// position to the length the buffer has on entry; see command_queue.cpp.
void apply_or_drop_queued(CommandQueueState& queue, void* context, CommandFlush flush);
// Moves every command of `src` to the end of `dst` and empties `src`'s entries.
void append_queue(CommandQueueState& dst, CommandQueueState& src);
// Moves the live entries in [from, to) of `src` to the end of `dst`.
void move_entries(CommandBytes& src, std::size_t from, std::size_t to, CommandBytes& dst);
CommandQueueState* new_queue_state();
void delete_queue_state(CommandQueueState* state) noexcept;
// Logs the warning of an owned queue that is destroyed with commands in it.
void warn_unapplied_commands(const CommandQueueState& queue);

template <class C>
inline constexpr bool STATELESS_COMMAND = std::is_empty_v<C>&& std::is_trivially_copyable_v<C>;

// Over-aligned commands, and commands whose move may throw (a relocation while
// the buffer grows must not fail halfway), live in a box.
template <class C>
inline constexpr bool BOXED_COMMAND = alignof(C) > MAX_INLINE_COMMAND_ALIGN ||
                                      !std::is_nothrow_move_constructible_v<C>;

template <class C>
struct CommandBox {
  std::unique_ptr<C> command;
};

template <class Context, class C>
struct CommandOpsFor {
  using Stored = std::conditional_t<BOXED_COMMAND<C>, CommandBox<C>, C>;

  template <class F>
  static void construct(std::byte* at, F&& command) {
    if constexpr (BOXED_COMMAND<C>) {
      ::new (static_cast<void*>(at)) Stored{std::make_unique<C>(std::forward<F>(command))};
    } else {
      ::new (static_cast<void*>(at)) Stored(std::forward<F>(command));
    }
  }

  static void run_or_drop(std::byte* at, void* context) {
    if constexpr (STATELESS_COMMAND<C>) {
      // Nothing was stored: a stateless command is rebuilt from no bytes.
      if (context != nullptr) {
        std::invoke(std::bit_cast<C>(std::array<std::byte, sizeof(C)>{}), *static_cast<Context*>(context));
      }
    } else {
      Stored* stored = std::launder(reinterpret_cast<Stored*>(at));
      if (context == nullptr) {
        stored->~Stored();
        return;
      }
      Stored command(std::move(*stored));
      stored->~Stored();
      if constexpr (BOXED_COMMAND<C>) {
        std::invoke(std::move(*command.command), *static_cast<Context*>(context));
      } else {
        std::invoke(std::move(command), *static_cast<Context*>(context));
      }
    }
  }

  static void relocate(std::byte* dst, std::byte* src) noexcept {
    Stored* from = std::launder(reinterpret_cast<Stored*>(src));
    ::new (static_cast<void*>(dst)) Stored(std::move(*from));
    from->~Stored();
  }

  static constexpr CommandOps OPS{
      &run_or_drop,
      std::is_trivially_copyable_v<Stored> ? nullptr : &relocate,
      STATELESS_COMMAND<C> ? 0u : static_cast<std::uint32_t>(sizeof(Stored)),
      STATELESS_COMMAND<C> ? 1u : static_cast<std::uint32_t>(alignof(Stored)),
  };
};

template <class Context>
void flush_after_command(void* context) {
  Context& world = *static_cast<Context*>(context);
  world.flush_entities();
  world.flush_components();
  world.flush_commands();
}

}  // namespace detail

// A view of a command queue's state; every copy shares it. The world keeps its
// own queue this way, and deferred access writes into it through copies.
//
// A command is any movable callable that can be called once as an rvalue with
// `Context&`. Commands are stored back to back in one byte buffer, each after
// the address of its type's operations; applying runs them in order, and a
// command that queues more commands into the queue being applied sees them run
// right after it (through the context's flush), before the rest of the batch.
//
// `Context` is the world type commands are applied to (World in the engine).
// Applying needs these of it, in the order of a full flush after every command:
// flush_entities(), flush_components() and flush_commands(), the last applying
// the context's own queue when it is not empty.
template <class Context>
class BasicRawCommandQueue {
 public:
  // A view of no queue; only assignment and destroy() (a no-op) are allowed.
  BasicRawCommandQueue() = default;

  // Allocates the state of an empty queue. Its owner frees it with destroy().
  [[nodiscard]] static BasicRawCommandQueue create() {
    return BasicRawCommandQueue(detail::new_queue_state());
  }

  // Drops every command still queued, unapplied, and frees the state. Other
  // copies of this view are left dangling.
  void destroy() noexcept {
    detail::delete_queue_state(state_);
    state_ = nullptr;
  }

  // Appends a command; never applies anything.
  template <class F>
  void push(F&& command) {
    using C = std::remove_cvref_t<F>;
    static_assert(std::is_invocable_v<C, Context&>, "a command is called once, as an rvalue, with the world");
    using Ops = detail::CommandOpsFor<Context, C>;
    std::byte* at = state_->bytes.begin_entry(Ops::OPS);
    if constexpr (!detail::STATELESS_COMMAND<C>) Ops::construct(at, std::forward<F>(command));
    state_->bytes.end_entry(Ops::OPS);
  }

  // Makes room for one command of type F, so that the next push of one
  // cannot fail.
  template <class F>
  void reserve_for(const F&) {
    using Ops = detail::CommandOpsFor<Context, std::remove_cvref_t<F>>;
    state_->bytes.reserve_entry(Ops::OPS);
  }

  // True when the read position is at or beyond the end of the entries.
  [[nodiscard]] bool is_empty() const noexcept { return state_->is_empty(); }
  [[nodiscard]] std::size_t byte_len() const noexcept { return state_->bytes.len(); }
  [[nodiscard]] std::size_t read_position() const noexcept { return state_->cursor; }

  // Applies every queued command to `world` in order, flushing the world after
  // each one; with a null world every queued command is dropped unapplied. If a
  // command panics, the queue keeps every command that was neither applied nor
  // dropped, in order, and the panic propagates.
  void apply_or_drop_queued(Context* world) {
    detail::apply_or_drop_queued(*state_, world,
                                 world != nullptr ? &detail::flush_after_command<Context> : nullptr);
  }

  // Moves every command of `other` to the end of this queue, leaving `other`
  // empty. Not for a queue that is being applied.
  void append(BasicCommandQueue<Context>& other) { detail::append_queue(*state_, other.state_); }

  friend bool operator==(BasicRawCommandQueue, BasicRawCommandQueue) = default;

 private:
  friend class BasicCommandQueue<Context>;
  explicit BasicRawCommandQueue(detail::CommandQueueState* state) noexcept : state_(state) {}

  detail::CommandQueueState* state_ = nullptr;
};

// An owned command queue, such as a system's local command buffer. Destroying
// one that still holds commands logs a warning and drops them unapplied.
template <class Context>
class BasicCommandQueue {
 public:
  BasicCommandQueue() = default;
  BasicCommandQueue(BasicCommandQueue&& other) noexcept = default;
  BasicCommandQueue& operator=(BasicCommandQueue&& other) noexcept {
    if (this != &other) {
      detail::warn_unapplied_commands(state_);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  BasicCommandQueue(const BasicCommandQueue&) = delete;
  BasicCommandQueue& operator=(const BasicCommandQueue&) = delete;
  ~BasicCommandQueue() { detail::warn_unapplied_commands(state_); }

  template <class F>
  void push(F&& command) {
    raw().push(std::forward<F>(command));
  }

  [[nodiscard]] bool is_empty() const noexcept { return state_.is_empty(); }
  [[nodiscard]] std::size_t byte_len() const noexcept { return state_.bytes.len(); }

  // Flushes the world's entities and its own queue, then applies this queue's
  // commands to it as BasicRawCommandQueue::apply_or_drop_queued does.
  void apply(Context& world) {
    world.flush_entities();
    world.flush_commands();
    raw().apply_or_drop_queued(&world);
  }

  // Moves every command of `other` to the end of this queue, leaving `other` empty.
  void append(BasicCommandQueue& other) { detail::append_queue(state_, other.state_); }

  // A view of this queue; valid while the queue lives and is not moved.
  [[nodiscard]] BasicRawCommandQueue<Context> raw() noexcept {
    return BasicRawCommandQueue<Context>(&state_);
  }

 private:
  friend class BasicRawCommandQueue<Context>;
  detail::CommandQueueState state_;
};

using RawCommandQueue = BasicRawCommandQueue<World>;
using CommandQueue = BasicCommandQueue<World>;

}  // namespace kelvra_ecs
