// The reflection of the component id, the two tick types and the list of
// component ids.

#include "kelvra_ecs/reflect/tick.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/declare/small_list_ops.hpp>

#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_ecs::reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ListRef;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::ReflectCloneError;
using kelvra_reflect::ReflectHasher;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::u64;
using kelvra_reflect::usize;

// ---- Tick and ComponentTicks ----

struct TickOwn {
  static constexpr const ReflectTable& TABLE = tick_reflection::TICK_TABLE;
  static std::string_view debug_name() { return "Tick"; }
  // The type id, then the tick.
  static u64 hash(const Tick& value) {
    ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<Tick>());
    hasher.write_u64(value.tick);
    return hasher.finish();
  }
};
using TickOps = kelvra_reflect::OwnStructOps<Tick, TickOwn>;

struct ComponentTicksOwn {
  static constexpr const ReflectTable& TABLE = tick_reflection::COMPONENT_TICKS_TABLE;
  static std::string_view debug_name() { return "ComponentTicks"; }
};
using ComponentTicksOps = kelvra_reflect::OwnStructOps<ComponentTicks, ComponentTicksOwn>;

// ---- ComponentId: the generated tuple-struct operations with its own debug
// form and hash ----

struct ComponentIdOps : kelvra_reflect::OwnTupleStructBase<ComponentId, ComponentIdOps> {
  using Base = kelvra_reflect::OwnTupleStructBase<ComponentId, ComponentIdOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = tick_reflection::COMPONENT_ID_TABLE;

  // The type id, then the index.
  static std::optional<u64> reflect_hash(const void* p) {
    ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<ComponentId>());
    hasher.write_u64(self(p).value);
    return hasher.finish();
  }
  // "ComponentId(3)"; the index as a usize writes itself (hexadecimal on request).
  static FmtResult debug(const void* p, Formatter& f) {
    return f.debug_tuple("ComponentId")
        .field_with(
            [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(self(p).value).debug(inner); })
        .finish();
  }
};

// ---- The list of component ids ----

// An owned value becomes a component id the shared way: a real id is moved
// out, a tuple struct whose field 0 converts as a usize makes a new one (the
// box is freed); any other value stops the program, naming the action and the
// value's type path. Items a patch appends go through push; the list has no
// hash, and a clone clones the ids one by one.
struct ComponentIdListOps : kelvra_reflect::SmallListBase<ComponentIdList, ComponentIdListOps> {
  static constexpr const ReflectTable& TABLE = tick_reflection::COMPONENT_ID_LIST_TABLE;

  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return clone_elements(p);
  }
};

// The one type-information cell the list's type information is filed in.
struct ComponentIdListInfoDefinition;

constinit kelvra_reflect::OnceCell<TypeInfo> component_id_type_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> tick_type_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> component_ticks_type_info_cell;

}  // namespace

namespace tick_reflection {

constinit const ReflectTable COMPONENT_ID_TABLE = kelvra_reflect::make_reflect_table<ComponentIdOps>();
constinit const ReflectTable TICK_TABLE = kelvra_reflect::make_reflect_table<TickOps>();
constinit const ReflectTable COMPONENT_TICKS_TABLE = kelvra_reflect::make_reflect_table<ComponentTicksOps>();
constinit const ReflectTable COMPONENT_ID_LIST_TABLE =
    kelvra_reflect::make_reflect_table<ComponentIdListOps>();

}  // namespace tick_reflection

}  // namespace kelvra_ecs::reflect

namespace kelvra_reflect {

using kelvra_ecs::ComponentId;
using kelvra_ecs::ComponentTicks;
using kelvra_ecs::Tick;
using kelvra_ecs::reflect::ComponentIdList;

// ---- ComponentId ----

const TypeInfo& Typed<ComponentId>::type_info() {
  return kelvra_reflect::declared_type_info<ComponentId>(
      kelvra_ecs::reflect::component_id_type_info_cell);
}

// From any tuple struct whose field 0 converts as a usize.
std::optional<ComponentId> FromReflect<ComponentId>::from_reflect(PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  std::optional<PartialReflectRef> index = from->field(0);
  if (!index) return std::nullopt;
  std::optional<usize> converted = FromReflect<usize>::from_reflect(*index);
  if (!converted) return std::nullopt;
  return ComponentId{*converted};
}

TypeRegistration GetTypeRegistration<ComponentId>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ComponentId>();
  registration.insert(ReflectFromPtr::from_type<ComponentId>());
  registration.insert(ReflectFromReflect::from_type<ComponentId>());
  return registration;
}

void GetTypeRegistration<ComponentId>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<usize>();
}

// ---- Tick ----

const TypeInfo& Typed<Tick>::type_info() {
  return kelvra_reflect::declared_type_info<Tick>(kelvra_ecs::reflect::tick_type_info_cell);
}

// From any struct whose "tick" converts as a u32.
std::optional<Tick> FromReflect<Tick>::from_reflect(PartialReflectRef value) {
  return kelvra_ecs::reflect::TickOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<Tick>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Tick>();
  registration.insert(ReflectFromPtr::from_type<Tick>());
  registration.insert(ReflectFromReflect::from_type<Tick>());
  return registration;
}

void GetTypeRegistration<Tick>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<u32>();
}

// ---- ComponentTicks ----

const TypeInfo& Typed<ComponentTicks>::type_info() {
  return kelvra_reflect::declared_type_info<ComponentTicks>(
      kelvra_ecs::reflect::component_ticks_type_info_cell);
}

// From any struct whose "added" and "changed" both convert as ticks.
std::optional<ComponentTicks> FromReflect<ComponentTicks>::from_reflect(PartialReflectRef value) {
  return kelvra_ecs::reflect::ComponentTicksOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<ComponentTicks>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ComponentTicks>();
  registration.insert(ReflectFromPtr::from_type<ComponentTicks>());
  registration.insert(ReflectFromReflect::from_type<ComponentTicks>());
  return registration;
}

void GetTypeRegistration<ComponentTicks>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<Tick>();
}

// ---- The list of component ids ----

// A list of the ids with one type parameter "T", the inline array.
const TypeInfo& Typed<ComponentIdList>::type_info() {
  return generic_type_info<kelvra_ecs::reflect::ComponentIdListInfoDefinition, ComponentIdList>([] {
    return TypeInfo(ListInfo::of<ComponentIdList, ComponentId>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<kelvra_ecs::reflect::ComponentIdListInline>("T")}}));
  });
}

// From any list whose elements all convert as component ids; sized once, for
// the source's length.
std::optional<ComponentIdList> FromReflect<ComponentIdList>::from_reflect(PartialReflectRef value) {
  std::optional<ListRef> list = as_list(value);
  if (!list) return std::nullopt;
  ComponentIdList out;
  out.reserve(list->len());
  ListIter elements = list->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    std::optional<ComponentId> id = FromReflect<ComponentId>::from_reflect(*element);
    if (!id) return std::nullopt;
    out.push_back(*id);
  }
  return out;
}

// The pointer views alone: no conversion record, and the ids are not
// registered with it.
TypeRegistration GetTypeRegistration<ComponentIdList>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ComponentIdList>();
  registration.insert(ReflectFromPtr::from_type<ComponentIdList>());
  return registration;
}

void GetTypeRegistration<ComponentIdList>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
