#pragma once

// Reflection of the component id, the change ticks and the list of component
// ids that the default query filters hold.
//
// - `ComponentId` is the tuple struct "kelvra_ecs::component::info::ComponentId"
//   of one `usize`; `Tick` the struct "kelvra_ecs::component::tick::Tick" with
//   the field "tick" (`u32`); `ComponentTicks` the struct
//   "kelvra_ecs::component::tick::ComponentTicks" with "added" and "changed".
// - `ComponentIdList`, the small vector of up to four inline ids, is a list whose
//   paths are composed on first use: "platform::base::SmallVector<" + the path of
//   the inline array "[kelvra_ecs::component::info::ComponentId; 4]" + ">", short
//   path "SmallVector<[ComponentId; 4]>".
// - Written by hand, where the generated operations differ: the debug forms
//   ("ComponentId(3)", "Tick { tick: 5 }", "ComponentTicks { added: ..., changed:
//   ... }"); the hashes of ComponentId and Tick (type id, then the number); the
//   list, whose elements come in as real ids or as tuple structs whose field 0 is
//   a `usize`. ComponentId and Tick compare equal only to real values of their own
//   type, so a ComponentTicks or a non-empty list never equals its dynamic form.
// - None of the four has a written form; the list's registration holds the
//   pointer views alone.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/storage/ids.hpp"

#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/small_vector.hpp>

#include <array>
#include <optional>

namespace kelvra_ecs {

KELVRA_REFLECT_TUPLE_STRUCT(ComponentId, KELVRA_NAMED_PATH("kelvra_ecs::component::info", "ComponentId"),
                            Traits::Clone | Traits::PartialEq, field(&ComponentId::value))
KELVRA_REFLECT_STRUCT(Tick, KELVRA_NAMED_PATH("kelvra_ecs::component::tick", "Tick"),
                      Traits::Clone | Traits::PartialEq, field("tick", &Tick::tick))
KELVRA_REFLECT_STRUCT(ComponentTicks, KELVRA_NAMED_PATH("kelvra_ecs::component::tick", "ComponentTicks"),
                      Traits::Clone, field("added", &ComponentTicks::added),
                      field("changed", &ComponentTicks::changed))

}  // namespace kelvra_ecs

namespace kelvra_ecs::reflect {

// The list of the default query filters.
using ComponentIdList = platform::base::SmallVector<ComponentId, 4>;
// Its inline storage, which names it in its type path.
using ComponentIdListInline = std::array<ComponentId, 4>;

// Module path and name of our small vector in reflected type paths.
inline constexpr kelvra_reflect::NamedPath SMALL_VECTOR_PATH =
    KELVRA_NAMED_PATH("platform::base", "SmallVector");

// The Reflect tables, defined with the operations in the library.
namespace tick_reflection {
extern const kelvra_reflect::ReflectTable COMPONENT_ID_TABLE;
extern const kelvra_reflect::ReflectTable TICK_TABLE;
extern const kelvra_reflect::ReflectTable COMPONENT_TICKS_TABLE;
extern const kelvra_reflect::ReflectTable COMPONENT_ID_LIST_TABLE;
}  // namespace tick_reflection

}  // namespace kelvra_ecs::reflect

template <>
struct kelvra_reflect::TypePath<kelvra_ecs::reflect::ComponentIdList>
    : GenericTypePath<kelvra_ecs::reflect::ComponentIdList, kelvra_ecs::reflect::SMALL_VECTOR_PATH,
                      kelvra_ecs::reflect::ComponentIdListInline> {};

KELVRA_REFLECT_LINK(kelvra_ecs::ComponentId, kelvra_ecs::reflect::tick_reflection::COMPONENT_ID_TABLE)
KELVRA_REFLECT_LINK(kelvra_ecs::Tick, kelvra_ecs::reflect::tick_reflection::TICK_TABLE)
KELVRA_REFLECT_LINK(kelvra_ecs::ComponentTicks, kelvra_ecs::reflect::tick_reflection::COMPONENT_TICKS_TABLE)
KELVRA_REFLECT_LINK(kelvra_ecs::reflect::ComponentIdList,
                    kelvra_ecs::reflect::tick_reflection::COMPONENT_ID_LIST_TABLE)
