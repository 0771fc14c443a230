// The reflection of a clip's event records: the enum operations of the event target (a class with a
// flag and an id rather than a variant, so its enum operations are written here), the generated
// struct operations of the timed event and the payload (debug text under the full type path), the
// opaque operations of the event function, their type information and registrations.

#include "kelvra_animation/reflect/animation_event.hpp"

#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_animation::event_reflect {

namespace {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumRef;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

// These positions are the variant indices. VARIANT_NAMES, the list in type_info and the results of
// index and variant_named all have to keep this order.
constexpr usize ROOT = 0;
constexpr usize NODE = 1;
constexpr std::array<std::string_view, 2> VARIANT_NAMES = {"Root", "Node"};

// `Root` (unit) and `Node` (one positional field, the id).
struct EventTargetOps : kelvra_reflect::CopyEnumBase<AnimationEventTarget, EventTargetOps> {
  using Base = kelvra_reflect::CopyEnumBase<AnimationEventTarget, EventTargetOps>;
  using Base::as_enum_ref;
  using Base::self;

  // Held by reference because the table is itself made from this struct, further down.
  static constexpr const ReflectTable& TABLE = ANIMATION_EVENT_TARGET_TABLE;
  // Only declared here: the class is still incomplete inside its own body, and enum_table has to
  // see its functions. The definition follows the struct.
  static const kelvra_reflect::EnumTable KIND;

  // Worked out from is_root on each call, so a target that is not the root counts as Node.
  // variant_name and variant_index both come through here and cannot disagree.
  static usize index(const void* p) { return self(p).is_root() ? ROOT : NODE; }

  static const TypeInfo& type_info() {
    // The description is built on the first call and then kept, which lets type_info return a
    // reference. constinit rules out a run-time initialiser for the cell itself.
    static constinit kelvra_reflect::OnceCell<TypeInfo> cell{};
    return cell.get_or_init([] {
      const std::vector<kelvra_reflect::UnnamedField> node_fields{
          kelvra_reflect::UnnamedField::of<AnimationTargetId>(0)};
      const std::vector<kelvra_reflect::VariantInfo> variants{
          kelvra_reflect::UnitVariantInfo(VARIANT_NAMES[ROOT]),
          kelvra_reflect::TupleVariantInfo(VARIANT_NAMES[NODE], node_fields)};
      return TypeInfo(kelvra_reflect::EnumInfo::of<AnimationEventTarget>(variants));
    });
  }

  // No variant has named fields.
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  // Both checks are needed: a null id means the target has no field at all, and a Node has a field
  // at index 0 only.
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    const AnimationTargetId* id = self(p).node_id();
    if (id == nullptr || at != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(*id);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    AnimationTargetId* id = self(p).node_id_mut();
    if (id == nullptr || at != 0) return std::nullopt;
    return kelvra_reflect::as_partial_reflect_mut(*id);
  }
  // Has to agree with field_at: 0 for Root, where each index gives none, and 1 for Node, where
  // only index 0 answers.
  static usize field_len(const void* p) { return self(p).is_root() ? 0 : 1; }
  static std::string_view variant_name(const void* p) { return VARIANT_NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void* p) {
    return self(p).is_root() ? VariantShape::Unit : VariantShape::Tuple;
  }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) { return type_info().as_enum(); }

  // The variant named `name` built from `source`'s fields: `Node` converts field 0 to an id.
  static platform::base::Expected<AnimationEventTarget, ApplyError> build(usize variant, EnumRef source) {
    // Root needs no data, so the source's fields are not looked at: a source variant named Root
    // converts even if it carries some.
    if (variant == ROOT) return AnimationEventTarget::root();
    std::optional<PartialReflectRef> field = source.field_at(0);
    // The source may be another enum that merely shares the variant name, so a Node without a
    // field is possible and is reported as an error.
    if (!field) return platform::base::Unexpected(ApplyError::missing_enum_field("Node", ".0"));
    std::optional<AnimationTargetId> id = kelvra_reflect::FromReflect<AnimationTargetId>::from_reflect(*field);
    if (!id) {
      // The type found in the source comes first, the type wanted second.
      return platform::base::Unexpected(ApplyError::mismatched_types(
          std::string(field->type_path()), std::string(kelvra_reflect::TypePath<AnimationTargetId>::type_path())));
    }
    return AnimationEventTarget::node(*id);
  }
  // Gives the index that build expects. The match is exact, including case: "Node" gives 1, "node"
  // gives none.
  static std::optional<usize> variant_named(std::string_view name) {
    for (usize i = 0; i < VARIANT_NAMES.size(); ++i) {
      if (VARIANT_NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // Takes one of two ways, chosen by variant name. An equal name updates the target in place;
  // another known name builds a fresh target and assigns it. Applying a Node to a Root, for
  // example, finds differing names, gets index 1 from variant_named, converts field 0 to an id and
  // replaces the target.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) {
      // Equal names are enough here, the source's type is not compared. The fields are reached
      // through KIND, so this path relies on field_at_mut and field_len describing the target
      // correctly.
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    std::optional<usize> target = variant_named(name);
    if (!target) {
      return platform::base::Unexpected(ApplyError::unknown_variant(
          std::string(kelvra_reflect::TypePath<AnimationEventTarget>::type_path()), std::string(name)));
    }
    // Built in full before the assignment, so an id that does not convert returns its error with
    // the target unchanged.
    auto built = build(*target, *from);
    if (!built) return platform::base::Unexpected(std::move(built).error());
    self(p) = *built;
    return {};
  }
  // Hash, equality and debug text work on the enum view rather than on the flag and id directly,
  // so they follow what the functions above report.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<AnimationEventTarget>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::enum_defaults::partial_eq(as_enum_ref(p), other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::enum_debug(as_enum_ref(p), f);
  }

  // By variant name; an unknown name gives none, like any value that does not convert.
  static std::optional<AnimationEventTarget> from_reflect(PartialReflectRef value) {
    // The same steps as a change of variant in try_apply, but with the reasons dropped: a value
    // that is no enum, a missing field and an id that does not convert all end as none.
    std::optional<EnumRef> source = kelvra_reflect::as_enum(value);
    if (!source) return std::nullopt;
    std::optional<usize> target = variant_named(source->variant_name());
    if (!target) return std::nullopt;
    auto built = build(*target, *source);
    if (!built) return std::nullopt;
    return *built;
  }
};

// try_apply passes the address of this table to EnumMut, so it has to be an object with static
// storage.
constexpr kelvra_reflect::EnumTable EventTargetOps::KIND = kelvra_reflect::enum_table<EventTargetOps>();

// Supplies the debug name, to which each derived struct adds its own table. T must be the type
// that the derived struct is paired with in OwnStructOps below: a mismatch would still compile but
// print the wrong name.
template <class T>
struct FullPathOwn {
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::type_path(); }
};
struct TimedEventOwn : FullPathOwn<TimedAnimationEvent> {
  static constexpr const ReflectTable& TABLE = TIMED_ANIMATION_EVENT_TABLE;
};
struct EventDataOwn : FullPathOwn<AnimationEventData> {
  static constexpr const ReflectTable& TABLE = ANIMATION_EVENT_DATA_TABLE;
};
using TimedEventOps = kelvra_reflect::OwnStructOps<TimedAnimationEvent, TimedEventOwn>;
using EventDataOps = kelvra_reflect::OwnStructOps<AnimationEventData, EventDataOwn>;

// The function: taken in whole from another function value (sharing it), compared with nothing.
struct EventFnRules {
  using Value = AnimationEventFn;
  static constexpr const ReflectTable& TABLE = ANIMATION_EVENT_FN_TABLE;
  static bool accepts(const AnimationEventFn&) { return true; }
  // None means that there is no hash, not a hash of zero. It goes with eq, which gives no answer
  // either.
  static std::optional<kelvra_reflect::u64> hash(const AnimationEventFn&) { return std::nullopt; }
  // None rather than false: the question has no answer, even for a function compared with itself.
  static std::optional<bool> eq(const AnimationEventFn&, PartialReflectRef) { return std::nullopt; }
  static kelvra_reflect::FmtResult debug(const AnimationEventFn&, kelvra_reflect::Formatter& f) {
    // The text does not depend on the function passed in, so all event functions print alike.
    return f.write_str(AnimationEventFn::debug_text());
  }
};
using EventFnOps = kelvra_reflect::OwnOpaqueOps<EventFnRules>;

// One cell for each type. Sharing a cell would hand the description of whichever type came first
// to the other as well. The event target keeps its own cell inside type_info.
constinit kelvra_reflect::OnceCell<TypeInfo> timed_event_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> event_data_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> event_fn_info_cell;

// The part that the registrations of all four event types share. A default is left out on purpose
// of the shared part: a type that offers one inserts it after this call, as the event function
// does.
template <class T>
kelvra_reflect::TypeRegistration views_and_conversion() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace

// These definitions have to stay below the operations they are made from, while those operations
// refer back to them. constinit has the tables ready before any run-time initialisation, so static
// initialisers in other files can already use them.
constinit const ReflectTable ANIMATION_EVENT_TARGET_TABLE = kelvra_reflect::make_reflect_table<EventTargetOps>();
constinit const ReflectTable TIMED_ANIMATION_EVENT_TABLE = kelvra_reflect::make_reflect_table<TimedEventOps>();
constinit const ReflectTable ANIMATION_EVENT_DATA_TABLE = kelvra_reflect::make_reflect_table<EventDataOps>();
constinit const ReflectTable ANIMATION_EVENT_FN_TABLE = kelvra_reflect::make_reflect_table<EventFnOps>();

}  // namespace kelvra_animation::event_reflect

namespace kelvra_reflect {

using kelvra_animation::AnimationEventData;
using kelvra_animation::AnimationEventFn;
using kelvra_animation::AnimationEventTarget;
using kelvra_animation::TimedAnimationEvent;
namespace event_reflect = kelvra_animation::event_reflect;

// Does not go through declared_type_info like the three types below, because the variants are
// listed by hand in EventTargetOps.
const TypeInfo& Typed<AnimationEventTarget>::type_info() { return event_reflect::EventTargetOps::type_info(); }
std::optional<AnimationEventTarget> FromReflect<AnimationEventTarget>::from_reflect(PartialReflectRef value) {
  return event_reflect::EventTargetOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationEventTarget>::get_type_registration() {
  return event_reflect::views_and_conversion<AnimationEventTarget>();
}
// The id is the one field type inside the target; Root adds none.
void GetTypeRegistration<AnimationEventTarget>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_animation::AnimationTargetId>();
}

const TypeInfo& Typed<TimedAnimationEvent>::type_info() {
  return declared_type_info<TimedAnimationEvent>(event_reflect::timed_event_info_cell);
}
// Both fields must convert; the event's function is then the do-nothing default.
std::optional<TimedAnimationEvent> FromReflect<TimedAnimationEvent>::from_reflect(PartialReflectRef value) {
  return event_reflect::TimedEventOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<TimedAnimationEvent>::get_type_registration() {
  return event_reflect::views_and_conversion<TimedAnimationEvent>();
}
// One entry for each reflected field type. A new reflected field of another type needs its type
// added here.
void GetTypeRegistration<TimedAnimationEvent>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
  registry.register_type<AnimationEventData>();
}

const TypeInfo& Typed<AnimationEventData>::type_info() {
  return declared_type_info<AnimationEventData>(event_reflect::event_data_info_cell);
}
// Any struct: the function is not reflected, so the payload built holds the do-nothing one.
std::optional<AnimationEventData> FromReflect<AnimationEventData>::from_reflect(PartialReflectRef value) {
  return event_reflect::EventDataOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationEventData>::get_type_registration() {
  return event_reflect::views_and_conversion<AnimationEventData>();
}
// Empty because the payload reflects no field. Registering the payload, or a timed event that
// contains it, therefore does not bring in AnimationEventFn, which has to be registered
// separately.
void GetTypeRegistration<AnimationEventData>::register_type_dependencies(TypeRegistry&) {}

const TypeInfo& Typed<AnimationEventFn>::type_info() {
  return declared_type_info<AnimationEventFn>(event_reflect::event_fn_info_cell);
}
// An opaque value has no parts to build from, so this needs a whole function value.
std::optional<AnimationEventFn> FromReflect<AnimationEventFn>::from_reflect(PartialReflectRef value) {
  return own_opaque_from_reflect<event_reflect::EventFnRules>(value);
}
TypeRegistration GetTypeRegistration<AnimationEventFn>::get_type_registration() {
  TypeRegistration registration = event_reflect::views_and_conversion<AnimationEventFn>();
  // Only the function gets a default entry here; the target, the timed event and the payload are
  // registered without one.
  registration.insert(ReflectDefault::from_type<AnimationEventFn>());
  return registration;
}
void GetTypeRegistration<AnimationEventFn>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
