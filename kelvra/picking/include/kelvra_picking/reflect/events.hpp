/*
 * Gives each pointer event payload, and the drag record, a reflected path, a trait set and a list
 * of named fields, one macro call per struct. The calls don't build on one another, since no
 * payload holds another payload. They build on the reflection of the field types, which the
 * includes bring in: the hit, the button, the entity, the scroll unit, the duration and the
 * vectors. The calls stand inside the events namespace, so Press, Release, Move, Scroll and Cancel
 * mean the payloads here and not the pointer actions of the same names. Unlike the hover, input
 * and picking headers, this one declares no registration specializations.
 */
#pragma once

// Reflection of the pointer event payloads, module "kelvra_picking::events": sixteen structs whose
// fields are reported in declared order. Each compares with its own equality (a value of another
// type, a dynamic one included, is unequal); none has a default or a hash; all print by the generic
// struct form.

#include "kelvra_picking/events.hpp"
#include "kelvra_picking/reflect/hit_data.hpp"
#include "kelvra_picking/reflect/pointer.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_input/reflect/mouse.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>

namespace kelvra_picking::events {

// In this call and those below, path and field names are strings apart from the C++ names, so
// renaming a struct or member leaves the reflected name as it was until the string is changed too.
// A member added to a payload counts in its defaulted equality at once, but reflection lists it
// only after a field entry is added here. Check each name against its member pointer: Drag has two
// Vec2 members, distance and delta, whose types cannot reveal a swap. PartialEq stands for the
// payload's own operator==, which compares the hit as well: an Over whose hit has a NaN depth is
// unequal even to its own copy.
KELVRA_REFLECT_STRUCT(Over, KELVRA_NAMED_PATH("kelvra_picking::events", "Over"),
                      Traits::PartialEq | Traits::Clone, field("hit", &Over::hit))
KELVRA_REFLECT_STRUCT(Out, KELVRA_NAMED_PATH("kelvra_picking::events", "Out"),
                      Traits::PartialEq | Traits::Clone, field("hit", &Out::hit))
KELVRA_REFLECT_STRUCT(Press, KELVRA_NAMED_PATH("kelvra_picking::events", "Press"),
                      Traits::PartialEq | Traits::Clone, field("button", &Press::button),
                      field("hit", &Press::hit))
KELVRA_REFLECT_STRUCT(Release, KELVRA_NAMED_PATH("kelvra_picking::events", "Release"),
                      Traits::PartialEq | Traits::Clone, field("button", &Release::button),
                      field("hit", &Release::hit))
KELVRA_REFLECT_STRUCT(Click, KELVRA_NAMED_PATH("kelvra_picking::events", "Click"),
                      Traits::PartialEq | Traits::Clone, field("button", &Click::button),
                      field("hit", &Click::hit), field("duration", &Click::duration))
KELVRA_REFLECT_STRUCT(Move, KELVRA_NAMED_PATH("kelvra_picking::events", "Move"),
                      Traits::PartialEq | Traits::Clone, field("hit", &Move::hit),
                      field("delta", &Move::delta))
KELVRA_REFLECT_STRUCT(DragStart, KELVRA_NAMED_PATH("kelvra_picking::events", "DragStart"),
                      Traits::PartialEq | Traits::Clone, field("button", &DragStart::button),
                      field("hit", &DragStart::hit))
KELVRA_REFLECT_STRUCT(Drag, KELVRA_NAMED_PATH("kelvra_picking::events", "Drag"),
                      Traits::PartialEq | Traits::Clone, field("button", &Drag::button),
                      field("distance", &Drag::distance), field("delta", &Drag::delta))
KELVRA_REFLECT_STRUCT(DragEnd, KELVRA_NAMED_PATH("kelvra_picking::events", "DragEnd"),
                      Traits::PartialEq | Traits::Clone, field("button", &DragEnd::button),
                      field("distance", &DragEnd::distance))
KELVRA_REFLECT_STRUCT(DragEnter, KELVRA_NAMED_PATH("kelvra_picking::events", "DragEnter"),
                      Traits::PartialEq | Traits::Clone, field("button", &DragEnter::button),
                      field("dragged", &DragEnter::dragged), field("hit", &DragEnter::hit))
KELVRA_REFLECT_STRUCT(DragOver, KELVRA_NAMED_PATH("kelvra_picking::events", "DragOver"),
                      Traits::PartialEq | Traits::Clone, field("button", &DragOver::button),
                      field("dragged", &DragOver::dragged), field("hit", &DragOver::hit))
KELVRA_REFLECT_STRUCT(DragLeave, KELVRA_NAMED_PATH("kelvra_picking::events", "DragLeave"),
                      Traits::PartialEq | Traits::Clone, field("button", &DragLeave::button),
                      field("dragged", &DragLeave::dragged), field("hit", &DragLeave::hit))
KELVRA_REFLECT_STRUCT(DragDrop, KELVRA_NAMED_PATH("kelvra_picking::events", "DragDrop"),
                      Traits::PartialEq | Traits::Clone, field("button", &DragDrop::button),
                      field("dropped", &DragDrop::dropped), field("hit", &DragDrop::hit))
KELVRA_REFLECT_STRUCT(DragEntry, KELVRA_NAMED_PATH("kelvra_picking::events", "DragEntry"),
                      Traits::PartialEq | Traits::Clone, field("start_pos", &DragEntry::start_pos),
                      field("latest_pos", &DragEntry::latest_pos))
KELVRA_REFLECT_STRUCT(Scroll, KELVRA_NAMED_PATH("kelvra_picking::events", "Scroll"),
                      Traits::PartialEq | Traits::Clone, field("unit", &Scroll::unit), field("x", &Scroll::x),
                      field("y", &Scroll::y), field("hit", &Scroll::hit))
KELVRA_REFLECT_STRUCT(Cancel, KELVRA_NAMED_PATH("kelvra_picking::events", "Cancel"),
                      Traits::PartialEq | Traits::Clone, field("hit", &Cancel::hit))

}  // namespace kelvra_picking::events
