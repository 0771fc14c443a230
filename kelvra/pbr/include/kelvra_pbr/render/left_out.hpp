#pragma once

// What the render extraction does with a light, a fog or an atmosphere holding a NaN or an infinity
// where the shaders or the shared views read it: one such value would turn every surface it reaches
// black, so the object is left out of the frame and named once.

#include <kelvra_ecs/entity/entity.hpp>

#include <string_view>

namespace kelvra_pbr::render {

// Names a bad `entity` under `target` with the warning "<subject> <entity> has a NaN or infinite
// value and is left out of the frame" unless `named` holds it already, and adds it. Answers true.
bool name_left_out(kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named, std::string_view target,
                   std::string_view subject);

// Whether `bad`. The first time in a row an entity is bad it is named (`name_left_out`); once whole
// again it leaves `named`, and is named again when it next turns bad. The whole case stays inline:
// the extraction asks once per light per frame.
inline bool left_out_for_bad_value(bool bad, kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named,
                                   std::string_view target, std::string_view subject) {
  if (!bad) [[likely]] {
    if (!named.empty()) named.erase(entity);
    return false;
  }
  return name_left_out(entity, named, target, subject);
}

}  // namespace kelvra_pbr::render
