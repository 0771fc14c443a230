/*
 * Goes through a set of command queues one by one, either applying each to the world at once or
 * appending it to the world's own queue for later.
 */
#include "kelvra_ecs/world/parallel_commands.hpp"

#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/world/world.hpp"

namespace kelvra_ecs::parallel_commands_detail {

void apply_queues(ParallelCommandQueues& queues, World& world) {
  queues.for_each([&world](CommandQueue& queue) { queue.apply(world); });
}

void queue_into_world(ParallelCommandQueues& queues, DeferredWorld world) {
  queues.for_each([&world](CommandQueue& queue) { world.command_queue().append(queue); });
}

}  // namespace kelvra_ecs::parallel_commands_detail
