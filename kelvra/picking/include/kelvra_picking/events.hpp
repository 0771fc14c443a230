#pragma once

// The payloads of pointer events, module kelvra_picking::events: one record per kind of event,
// holding only what is particular to it (which pointer and which entity an event concerns is not
// part of a payload), and `DragEntry`, the bookkeeping of one drag. Nothing in the engine sends
// them; they are reflected values. Each is equal to a record of its own type whose fields are all
// equal (floats as floats); none has a default, a hash or a debug form of its own.
// Reflection: kelvra_picking/reflect/events.hpp.

#include "kelvra_picking/backend/hit_data.hpp"
#include "kelvra_picking/pointer.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_input/mouse.hpp>

#include <platform/base/duration.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_picking::events {

// A pointer came over the entity.
struct Over {
  backend::HitData hit;

  friend bool operator==(const Over&, const Over&) = default;
};

// A pointer left the entity.
struct Out {
  backend::HitData hit;

  friend bool operator==(const Out&, const Out&) = default;
};

// A button was pressed on the entity.
struct Press {
  pointer::PointerButton button;
  backend::HitData hit;

  friend bool operator==(const Press&, const Press&) = default;
};

// A button was released on the entity.
struct Release {
  pointer::PointerButton button;
  backend::HitData hit;

  friend bool operator==(const Release&, const Release&) = default;
};

// The entity was clicked with a button.
struct Click {
  pointer::PointerButton button;
  backend::HitData hit;
  platform::base::Duration duration;

  friend bool operator==(const Click&, const Click&) = default;
};

// A pointer moved over the entity.
struct Move {
  backend::HitData hit;
  vecmath::Vec2 delta;

  friend bool operator==(const Move&, const Move&) = default;
};

// A drag with a button started on the entity.
struct DragStart {
  pointer::PointerButton button;
  backend::HitData hit;

  friend bool operator==(const DragStart&, const DragStart&) = default;
};

// The drag moved.
struct Drag {
  pointer::PointerButton button;
  vecmath::Vec2 distance;
  vecmath::Vec2 delta;

  friend bool operator==(const Drag&, const Drag&) = default;
};

// The drag ended.
struct DragEnd {
  pointer::PointerButton button;
  vecmath::Vec2 distance;

  friend bool operator==(const DragEnd&, const DragEnd&) = default;
};

// A dragged entity came over the entity.
struct DragEnter {
  pointer::PointerButton button;
  kelvra_ecs::Entity dragged;
  backend::HitData hit;

  friend bool operator==(const DragEnter&, const DragEnter&) = default;
};

// A dragged entity moved over the entity.
struct DragOver {
  pointer::PointerButton button;
  kelvra_ecs::Entity dragged;
  backend::HitData hit;

  friend bool operator==(const DragOver&, const DragOver&) = default;
};

// A dragged entity left the entity.
struct DragLeave {
  pointer::PointerButton button;
  kelvra_ecs::Entity dragged;
  backend::HitData hit;

  friend bool operator==(const DragLeave&, const DragLeave&) = default;
};

// An entity was dropped on the entity.
struct DragDrop {
  pointer::PointerButton button;
  kelvra_ecs::Entity dropped;
  backend::HitData hit;

  friend bool operator==(const DragDrop&, const DragDrop&) = default;
};

// Where one drag started and where it is now.
struct DragEntry {
  vecmath::Vec2 start_pos;
  vecmath::Vec2 latest_pos;

  friend bool operator==(const DragEntry&, const DragEntry&) = default;
};

// A pointer scrolled over the entity.
struct Scroll {
  kelvra_input::mouse::MouseScrollUnit unit;
  float x;
  float y;
  backend::HitData hit;

  friend bool operator==(const Scroll&, const Scroll&) = default;
};

// The pointer's interaction with the entity was cancelled.
struct Cancel {
  backend::HitData hit;

  friend bool operator==(const Cancel&, const Cancel&) = default;
};

}  // namespace kelvra_picking::events
