#pragma once

// Interim command queue: just the operations the world needs (push, apply,
// emptiness, append). It keeps each command as a boxed callable; the packed
// byte-buffer queue replaces it without changing these calls.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {

class World;

namespace command_queue_detail {

struct Command {
  virtual ~Command() = default;
  virtual void apply(World& world) = 0;
};

template <class F>
struct TypedCommand final : Command {
  template <class G>
  explicit TypedCommand(G&& g) : f(std::forward<G>(g)) {}
  void apply(World& world) override { f(world); }
  F f;
};

// The queue's state. Applying is re-entrant: commands queued while a command
// runs land after the batch being applied and run in the flush that follows
// that command.
struct State {
  std::vector<std::unique_ptr<Command>> commands;
  std::size_t cursor = 0;

  template <class F>
  void push(F&& f) {
    commands.push_back(std::make_unique<TypedCommand<std::decay_t<F>>>(std::forward<F>(f)));
  }
  [[nodiscard]] bool is_empty() const noexcept { return cursor >= commands.size(); }
  // Applies (with a world, flushing it after each command) or drops (without)
  // every command from the cursor to the end as it stands now. When a command
  // panics, the commands not yet applied stay queued and the panic goes on.
  void apply_or_drop_queued(World* world);
};

}  // namespace command_queue_detail

// The world's own queue. Copies share the same state.
class RawCommandQueue {
 public:
  RawCommandQueue() : state_(std::make_shared<command_queue_detail::State>()) {}

  // Queues `command`, a callable taking World&.
  template <class F>
    requires std::is_invocable_v<std::decay_t<F>&, World&>
  void push(F&& command) {
    state_->push(std::forward<F>(command));
  }
  [[nodiscard]] bool is_empty() const noexcept { return state_->is_empty(); }
  [[nodiscard]] std::size_t len() const noexcept { return state_->commands.size() - state_->cursor; }
  void apply_or_drop_queued(World* world) { state_->apply_or_drop_queued(world); }

 private:
  std::shared_ptr<command_queue_detail::State> state_;
};

// An owned queue, for code that collects commands away from a world.
class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(CommandQueue&&) noexcept = default;
  CommandQueue& operator=(CommandQueue&&) noexcept = default;
  ~CommandQueue() { state_.apply_or_drop_queued(nullptr); }

  template <class F>
    requires std::is_invocable_v<std::decay_t<F>&, World&>
  void push(F&& command) {
    state_.push(std::forward<F>(command));
  }
  [[nodiscard]] bool is_empty() const noexcept { return state_.is_empty(); }
  // Flushes the world's entities and own queue, then applies these commands.
  void apply(World& world);
  // Moves every command of `other` to the end of this queue.
  void append(CommandQueue& other);

 private:
  command_queue_detail::State state_;
};

}  // namespace kelvra_ecs
