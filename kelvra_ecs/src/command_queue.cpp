/*
 * Applies or drops queued commands in order, tracking the running batch with a cursor so that
 * commands can queue more.
 */
#include "kelvra_ecs/command_queue.hpp"

#include "kelvra_ecs/world.hpp"

#include <iterator>

namespace kelvra_ecs::command_queue_detail {

void State::apply_or_drop_queued(World* world) {
  const std::size_t start = cursor;
  const std::size_t stop = commands.size();
  // Hides this batch from nested calls: is_empty and a nested flush see just what is pushed from
  // here on.
  cursor = stop;
  std::size_t next = start;
  try {
    while (next < stop) {
      // Moved out first, since a running command may push and reallocate the vector.
      std::unique_ptr<Command> command = std::move(commands[next]);
      ++next;
      if (world != nullptr) {
        command->apply(*world);
        command.reset();
        world->flush();
      }
    }
  } catch (...) {
    // Keep what was not applied (the rest of the batch, then what was queued
    // meanwhile) in order; the failed command is consumed.
    std::vector<std::unique_ptr<Command>> survivors(std::make_move_iterator(commands.begin() + next),
                                                    std::make_move_iterator(commands.end()));
    // With start 0 and three commands, a throw in the second leaves next at 2: the third survives,
    // followed by newer ones.
    commands.resize(start);
    for (auto& survivor : survivors) commands.push_back(std::move(survivor));
    cursor = start;
    throw;
  }
  commands.resize(start);
  cursor = start;
}

}  // namespace kelvra_ecs::command_queue_detail

namespace kelvra_ecs {

void CommandQueue::apply(World& world) {
  world.flush_entities();
  // Work already queued on the world runs before this queue's commands.
  world.flush_commands();
  state_.apply_or_drop_queued(&world);
}

void CommandQueue::append(CommandQueue& other) {
  auto& from = other.state_.commands;
  for (std::size_t i = other.state_.cursor; i < from.size(); ++i) state_.commands.push_back(std::move(from[i]));
  from.resize(other.state_.cursor);
}

}  // namespace kelvra_ecs
