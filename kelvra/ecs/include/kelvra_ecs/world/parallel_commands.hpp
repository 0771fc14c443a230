#pragma once

#include "kelvra_ecs/system/system_param.hpp"
#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/world/commands.hpp"

#include <kelvra_tasks/parallel.hpp>

#include <concepts>
#include <functional>

// Commands written from several threads of one system, as from the batches
// of Query::par_iter: each thread writes into its own CommandQueue, and the
// system's apply point applies every thread's queue.
//
//   void grow(Query<Entity, With<Seed>> seeds, ParallelCommands commands) {
//     seeds.par_iter().for_each([&](Entity seed) {
//       commands.command_scope([&](Commands& c) { c.entity(seed).insert(Sprout{}); });
//     });
//   }
namespace kelvra_ecs {

// One CommandQueue per thread that has written through a ParallelCommands
// parameter, made on the thread's first write and kept for the life of the
// system's state.
using ParallelCommandQueues = kelvra_tasks::Parallel<CommandQueue>;

// The system parameter: a view of the system's per-thread queues and of the
// world's entity allocator. Copies share both; the value may be used from any
// thread while the system runs.
class ParallelCommands {
 public:
  ParallelCommands(ParallelCommandQueues& queues, const Entities& entities) noexcept
      : queues_(&queues), entities_(&entities) {}

  // Calls `f(commands)` with a Commands over the calling thread's queue,
  // which is borrowed exclusively for the duration of the call (its first
  // use on this thread makes it, empty). A nested command_scope on the same
  // thread panics; other threads are not affected. Returns what `f` returns.
  template <class F>
    requires std::invocable<F&, Commands&>
  decltype(auto) command_scope(F&& f) const {
    auto queue = queues_->borrow_local_mut();
    Commands commands(*queue, *entities_);
    return std::invoke(f, commands);
  }

 private:
  ParallelCommandQueues* queues_;
  const Entities* entities_;
};

namespace parallel_commands_detail {
// For every thread's queue, in the order the threads first wrote: flushes the
// world's entities and its own queue, then applies that queue.
void apply_queues(ParallelCommandQueues& queues, World& world);
// Appends every thread's queue to the world's own queue, which applies them
// at its next flush.
void queue_into_world(ParallelCommandQueues& queues, DeferredWorld world);
}  // namespace parallel_commands_detail

// Claims no world data, as Commands does; the system gets deferred work.
template <>
struct SystemParamTraits<ParallelCommands> : SystemParamDefaults {
  static constexpr bool READ_ONLY = false;
  using State = ParallelCommandQueues;

  [[nodiscard]] static State init_state(World&) { return State{}; }
  static void init_access(State&, SystemMetadata& meta, FilteredAccessSet&, World&) noexcept {
    meta.set_has_deferred();
  }
  [[nodiscard]] static ParallelCommands get_param(State& state, const SystemMetadata&, UnsafeWorldCell world,
                                                  Tick) noexcept {
    return ParallelCommands(state, world.entities());
  }
  static void apply(State& state, const SystemMetadata&, World& world) {
    parallel_commands_detail::apply_queues(state, world);
  }
  static void queue(State& state, const SystemMetadata&, DeferredWorld world) {
    parallel_commands_detail::queue_into_world(state, world);
  }
};

}  // namespace kelvra_ecs
