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

namespace event_fields {

// Field equality of the payloads: floats and vectors compare component by component as floats.
inline bool same(const vecmath::Vec2& a, const vecmath::Vec2& b) noexcept { return a.x == b.x && a.y == b.y; }
template <class T>
bool same(const T& a, const T& b) noexcept {
  return a == b;
}

}  // namespace event_fields

// A pointer came over the entity.
struct Over {
  backend::HitData hit;

  friend bool operator==(const Over& a, const Over& b) noexcept { return event_fields::same(a.hit, b.hit); }
};

// A pointer left the entity.
struct Out {
  backend::HitData hit;

  friend bool operator==(const Out& a, const Out& b) noexcept { return event_fields::same(a.hit, b.hit); }
};

// A button was pressed on the entity.
struct Press {
  pointer::PointerButton button;
  backend::HitData hit;

  friend bool operator==(const Press& a, const Press& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.hit, b.hit);
  }
};

// A button was released on the entity.
struct Release {
  pointer::PointerButton button;
  backend::HitData hit;

  friend bool operator==(const Release& a, const Release& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.hit, b.hit);
  }
};

// The entity was clicked with a button.
struct Click {
  pointer::PointerButton button;
  backend::HitData hit;
  platform::base::Duration duration;

  friend bool operator==(const Click& a, const Click& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.hit, b.hit) &&
           event_fields::same(a.duration, b.duration);
  }
};

// A pointer moved over the entity.
struct Move {
  backend::HitData hit;
  vecmath::Vec2 delta;

  friend bool operator==(const Move& a, const Move& b) noexcept {
    return event_fields::same(a.hit, b.hit) && event_fields::same(a.delta, b.delta);
  }
};

// A drag with a button started on the entity.
struct DragStart {
  pointer::PointerButton button;
  backend::HitData hit;

  friend bool operator==(const DragStart& a, const DragStart& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.hit, b.hit);
  }
};

// The drag moved.
struct Drag {
  pointer::PointerButton button;
  vecmath::Vec2 distance;
  vecmath::Vec2 delta;

  friend bool operator==(const Drag& a, const Drag& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.distance, b.distance) &&
           event_fields::same(a.delta, b.delta);
  }
};

// The drag ended.
struct DragEnd {
  pointer::PointerButton button;
  vecmath::Vec2 distance;

  friend bool operator==(const DragEnd& a, const DragEnd& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.distance, b.distance);
  }
};

// A dragged entity came over the entity.
struct DragEnter {
  pointer::PointerButton button;
  kelvra_ecs::Entity dragged;
  backend::HitData hit;

  friend bool operator==(const DragEnter& a, const DragEnter& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.dragged, b.dragged) &&
           event_fields::same(a.hit, b.hit);
  }
};

// A dragged entity moved over the entity.
struct DragOver {
  pointer::PointerButton button;
  kelvra_ecs::Entity dragged;
  backend::HitData hit;

  friend bool operator==(const DragOver& a, const DragOver& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.dragged, b.dragged) &&
           event_fields::same(a.hit, b.hit);
  }
};

// A dragged entity left the entity.
struct DragLeave {
  pointer::PointerButton button;
  kelvra_ecs::Entity dragged;
  backend::HitData hit;

  friend bool operator==(const DragLeave& a, const DragLeave& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.dragged, b.dragged) &&
           event_fields::same(a.hit, b.hit);
  }
};

// An entity was dropped on the entity.
struct DragDrop {
  pointer::PointerButton button;
  kelvra_ecs::Entity dropped;
  backend::HitData hit;

  friend bool operator==(const DragDrop& a, const DragDrop& b) noexcept {
    return event_fields::same(a.button, b.button) && event_fields::same(a.dropped, b.dropped) &&
           event_fields::same(a.hit, b.hit);
  }
};

// Where one drag started and where it is now.
struct DragEntry {
  vecmath::Vec2 start_pos;
  vecmath::Vec2 latest_pos;

  friend bool operator==(const DragEntry& a, const DragEntry& b) noexcept {
    return event_fields::same(a.start_pos, b.start_pos) && event_fields::same(a.latest_pos, b.latest_pos);
  }
};

// A pointer scrolled over the entity.
struct Scroll {
  kelvra_input::mouse::MouseScrollUnit unit;
  float x;
  float y;
  backend::HitData hit;

  friend bool operator==(const Scroll& a, const Scroll& b) noexcept {
    return event_fields::same(a.unit, b.unit) && event_fields::same(a.x, b.x) &&
           event_fields::same(a.y, b.y) && event_fields::same(a.hit, b.hit);
  }
};

// The pointer's interaction with the entity was cancelled.
struct Cancel {
  backend::HitData hit;

  friend bool operator==(const Cancel& a, const Cancel& b) noexcept {
    return event_fields::same(a.hit, b.hit);
  }
};

}  // namespace kelvra_picking::events
