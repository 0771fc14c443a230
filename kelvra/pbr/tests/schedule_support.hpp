#pragma once

// What the plugin tests share: the systems a plugin added to a schedule, read off the schedule's
// graph before it is built.

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <algorithm>
#include <vector>

namespace kelvra_pbr::schedule_support {

using SystemType = kelvra_ecs::TypeId;

template <auto F>
SystemType system_of() {
  return kelvra_ecs::into_system<F>().type_id();
}

// The systems added to the schedule `label` of `world` (not built).
template <class Label>
std::vector<SystemType> systems_in(kelvra_ecs::World& world, Label label) {
  std::vector<SystemType> found;
  const kelvra_ecs::Schedule* schedule = world.resource<kelvra_ecs::Schedules>().get(label.intern());
  if (schedule == nullptr) return found;
  const kelvra_ecs::ScheduleGraph& graph = schedule->graph();
  for (const kelvra_ecs::NodeId node : graph.dependency.graph.nodes()) {
    if (!node.is_system()) continue;
    if (const auto* system = graph.systems.get(node.as_system())) found.push_back(system->system->type_id());
  }
  return found;
}

inline bool contains(const std::vector<SystemType>& systems, SystemType system) {
  return std::find(systems.begin(), systems.end(), system) != systems.end();
}

}  // namespace kelvra_pbr::schedule_support
