#pragma once

#include "kelvra_ecs/change_detection/change_detection.hpp"

#include <kelvra_reflect/refs.hpp>

// A change-tracking exclusive handle of a stored component or resource seen
// as a reflected value: the counterpart of Mut<T> for code that knows the
// type only through reflection.
namespace kelvra_ecs::reflect {

class MutReflect : public detail::ChangeTicksMut {
 public:
  MutReflect(kelvra_reflect::ReflectMut value, TickRefsMut ticks) noexcept : ChangeTicksMut(ticks), value_(value) {}
  MutReflect(MutReflect&&) noexcept = default;
  MutReflect& operator=(MutReflect&&) noexcept = default;
  MutReflect(const MutReflect&) = delete;
  MutReflect& operator=(const MutReflect&) = delete;

  // Reads without marking.
  [[nodiscard]] kelvra_reflect::ReflectRef get() const noexcept { return value_.as_ref(); }
  // Marks the value changed at the holder's current tick.
  [[nodiscard]] kelvra_reflect::ReflectMut get_mut() noexcept {
    set_changed();
    return value_;
  }
  [[nodiscard]] kelvra_reflect::ReflectMut into_inner() noexcept { return get_mut(); }
  // Writable, leaving the ticks alone.
  [[nodiscard]] kelvra_reflect::ReflectMut bypass_change_detection() noexcept { return value_; }

 private:
  kelvra_reflect::ReflectMut value_;
};

}  // namespace kelvra_ecs::reflect
