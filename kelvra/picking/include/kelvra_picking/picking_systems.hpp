#pragma once

// The system-set label under which picking systems are grouped, module kelvra_picking. No
// schedule of the engine uses it yet. Not reflected.

#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_picking {

// The stages of picking in the order a schedule would run them: reading pointer input, after it,
// the backends, hover, after hover, and the last stage. A named set: `is_anonymous` answers false.
struct PickingSystems : kelvra_ecs::SystemSetEnumBase<PickingSystems> {
  enum Variant { Input, PostInput, Backend, Hover, PostHover, Last };
  static constexpr std::string_view NAMES[] = {"Input", "PostInput", "Backend", "Hover", "PostHover", "Last"};
  using EnumLabelBase::EnumLabelBase;
};

}  // namespace kelvra_picking
