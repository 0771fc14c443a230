// The start-up registration nodes of the picking types, one consecutive run in this order: the
// pointer types, the event payloads, the hover types, the input settings, the backend types, the
// root types and the ray id. The optional vector, the list of (entity, hit) pairs and the pair enter
// as field types.

#include "kelvra_picking/reflect/backend.hpp"
#include "kelvra_picking/reflect/events.hpp"
#include "kelvra_picking/reflect/hit_data.hpp"
#include "kelvra_picking/reflect/hover.hpp"
#include "kelvra_picking/reflect/input.hpp"
#include "kelvra_picking/reflect/picking.hpp"
#include "kelvra_picking/reflect/pointer.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// `PointerId`, `PointerPress`, `PointerLocation` and `PointerInteraction` take their type data
// from hand-written `get_type_registration` bodies, which add component operations and a default;
// the rest of their registration is inherited from `DeclaredRegistration`.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerId);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerPress);
// The two unit enums bring in no further types: their `register_type_dependencies` is empty, as
// their variants carry no payload whose type would have to follow. They are registered without a
// default.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PressDirection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerButton);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerLocation);
// `Location`, `PointerAction` and `PointerInput` have no hand-written specialisation in
// reflect/pointer.hpp, so their registration rests on their `KELVRA_REFLECT_STRUCT` and
// `KELVRA_REFLECT_ENUM` declarations.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::Location);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerAction);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerInput);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::pointer::PointerInteraction);

// Keep the namespace spelled out: `Cancel`, `Press`, `Release`, `Move` and `Scroll` also exist in
// `pointer::pointer_action` as variant payloads, and those are not listed here.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Cancel);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Over);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Out);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Press);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Release);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Click);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Move);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragStart);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Drag);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragEnd);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragEnter);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragOver);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragLeave);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragDrop);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::DragEntry);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::events::Scroll);

// All three hover types are registered as components with a default.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::hover::PickingInteraction);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::hover::DirectlyHovered);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::hover::Hovered);

// Registered as a resource with a default, not as a component.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::input::PointerInputSettings);

KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::backend::PointerHits);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::backend::HitData);

// Two neighbours of different kinds: `Pickable` is registered as a component, `PickingSettings` as
// a resource.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::Pickable);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::PickingSettings);

KELVRA_REGISTER_FOR_REFLECTION(kelvra_picking::backend::ray::RayId);
