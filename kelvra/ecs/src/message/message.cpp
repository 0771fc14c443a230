/*
 * Works out which buffered messages a reader has yet to see, and decides when registered message
 * resources get their update. Messages lie in two buffers, and a cursor counts messages over the
 * whole sequence, not within a buffer. The update system runs the registry's entries and then sets
 * the state to Waiting unless it is Always; the run condition holds the system back while that
 * state lasts.
 */
#include "kelvra_ecs/message/message.hpp"

#include "kelvra_ecs/system/system_param.hpp"

namespace kelvra_ecs {

namespace message_detail {

ReadPlan plan_read(std::size_t cursor, std::size_t start_a, std::size_t len_a, std::size_t start_b,
                   std::size_t len_b, std::size_t message_count) noexcept {
  // A cursor before a buffer's first message reads all of it; one past its
  // end reads none of it.
  const auto skip_in = [cursor](std::size_t start, std::size_t len) noexcept {
    // The comparison keeps the unsigned subtraction from wrapping when the cursor lies before the
    // buffer.
    const std::size_t skip = cursor > start ? cursor - start : 0;
    return skip < len ? skip : len;
  };
  ReadPlan plan;
  plan.skip_a = skip_in(start_a, len_a);
  plan.skip_b = skip_in(start_b, len_b);
  const std::size_t unread = (len_a - plan.skip_a) + (len_b - plan.skip_b);
  // With starts 4 and 7, lengths 3 and 2 and a count of 9, cursor 5 skips one message, leaves 4
  // unread and stays 5; cursor 0 moves up to 4, past messages no longer held.
  plan.cursor = message_count - unread;
  return plan;
}

}  // namespace message_detail

void MessageRegistry::register_update(ComponentId component_id, MessageUpdateFn update) {
  messages_.push_back(RegisteredMessage{component_id, false, update});
}

void MessageRegistry::run_updates(World& world, Tick last_change_tick) {
  const UnsafeWorldCell cell = world.as_unsafe_world_cell();
  const Tick this_run = world.change_tick();
  for (RegisteredMessage& entry : messages_) {
    const std::optional<ValueWithTicks> found = cell.get_resource_by_id(entry.component_id);
    if (!found) continue;
    const bool changed = found->changed->is_more_recent(last_change_tick, this_run);
    if (!entry.previously_updated && !changed) continue;
    entry.update(MutUntyped(*found, last_change_tick, this_run));
    // A change causes an update in this run and one more in the next, even if nothing changed in
    // between; after that the entry rests until the next change.
    entry.previously_updated = changed || !entry.previously_updated;
  }
}

void message_update_system(World& world, Local<Tick> last_change_tick) {
  world.try_resource_scope<MessageRegistry>([&](World& scoped, Mut<MessageRegistry> registry) {
    registry.get_mut().run_updates(scoped, *last_change_tick);
    if (registry.get().state != MessageUpdateState::Always)
      registry.get_mut().state = MessageUpdateState::Waiting;
  });
  *last_change_tick = world.change_tick();
}

// A missing registry does not hold the system back.
bool message_update_condition(std::optional<Res<MessageRegistry>> registry) {
  return !registry || registry->get().state != MessageUpdateState::Waiting;
}

}  // namespace kelvra_ecs
