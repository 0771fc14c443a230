/*
 * Implements reflection for TimerMode, so that generic code can read, compare, clone, hash and
 * change a mode without knowing its type. TimerModeOps supplies functions over untyped pointers,
 * and two constant tables give access to them, one for the general reflection interface and one
 * for the enum interface. Variant names link the parts: applying another reflected value and
 * building a mode from one both go through the name, and the type description uses the same names.
 */
#include "kelvra_time/timer.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>

#include <platform/base/panic.hpp>

#include <array>
#include <string>

namespace kelvra_time::timer {

namespace {

using namespace kelvra_reflect;

// Indexed by the enumerator's numeric value, so the order must match TimerMode. A new mode needs
// an entry here, a branch in timer_mode_from_name and a VariantInfo in timer_mode_type_info.
constexpr std::array<std::string_view, 2> TIMER_MODE_NAMES = {"Once", "Repeating"};

std::optional<TimerMode> timer_mode_from_name(std::string_view name) {
  if (name == TIMER_MODE_NAMES[0]) return TimerMode::Once;
  if (name == TIMER_MODE_NAMES[1]) return TimerMode::Repeating;
  return std::nullopt;
}

// Declared ahead because the operations take its address while its initialiser takes theirs.
extern const EnumTable TIMER_MODE_ENUM_TABLE;

// Two unit variants: no variant has fields, so every field lookup answers none.
struct TimerModeOps : ConcreteBase<TimerMode, TimerModeOps> {
  using Base = ConcreteBase<TimerMode, TimerModeOps>;
  using Base::into_partial;
  using Base::self;

  // Binding a reference needs only the address, so this works before TIMER_MODE_TABLE, itself
  // built from this struct, is defined.
  static constexpr const ReflectTable& TABLE = TIMER_MODE_TABLE;

  static EnumRef enum_ref(const void* p) { return EnumRef(&TIMER_MODE_ENUM_TABLE, p); }

  // ---- Enum ----
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static VariantFieldIter iter_fields(const void* p) { return VariantFieldIter(enum_ref(p)); }
  static usize field_len(const void*) { return 0; }
  // Indexes the names with no range check, so p must point to a TimerMode holding one of the two
  // declared values.
  static std::string_view variant_name(const void* p) {
    return TIMER_MODE_NAMES[static_cast<usize>(self(p))];
  }
  static usize variant_index(const void* p) { return static_cast<usize>(self(p)); }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(enum_ref(p)); }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static std::string variant_path(const void* p) {
    std::string out(TypePath<TimerMode>::type_path());
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const EnumInfo* represented_enum_info(const void*) { return timer_mode_type_info().as_enum(); }

  // ---- PartialReflect ----
  // The variant is chosen by the source's variant name alone.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // A source that is not an enum is refused here, and an unknown variant name further down; both
    // return before the assignment, so the mode keeps its value.
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p))
      return enum_defaults::apply_same_variant(EnumMut(&TIMER_MODE_ENUM_TABLE, p), *from);
    // Only the name counts, so a source whose variant is called Repeating turns Once into
    // Repeating even if it is of another enum type.
    std::optional<TimerMode> target = timer_mode_from_name(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<TimerMode>::type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&TIMER_MODE_ENUM_TABLE, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&TIMER_MODE_ENUM_TABLE, p); }
  static ReflectViewOwned view_owned(void* p) {
    return enum_view_owned(&TIMER_MODE_ENUM_TABLE, into_partial(p));
  }
  static PartialReflectBox to_dynamic(const void* p) { return to_dynamic_enum(p).into_box(); }
  // Has no error answer of its own: the copied mode goes into a box with the table that describes
  // its type.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new TimerMode(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return enum_defaults::hash(enum_ref(p), type_id_of<TimerMode>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(variant_name(p)); }
};

// constinit makes the compiler build the table before the program runs, so code that runs during
// static initialisation can already use it.
constinit const EnumTable TIMER_MODE_ENUM_TABLE{
    .partial = &TIMER_MODE_TABLE.partial,
    .field = &TimerModeOps::field,
    .field_at = &TimerModeOps::field_at,
    .field_mut = &TimerModeOps::field_mut,
    .field_at_mut = &TimerModeOps::field_at_mut,
    .index_of = &TimerModeOps::index_of,
    .name_at = &TimerModeOps::name_at,
    .iter_fields = &TimerModeOps::iter_fields,
    .field_len = &TimerModeOps::field_len,
    .variant_name = &TimerModeOps::variant_name,
    .variant_index = &TimerModeOps::variant_index,
    .variant_type = &TimerModeOps::variant_type,
    .to_dynamic_enum = &TimerModeOps::to_dynamic_enum,
    .is_variant = &TimerModeOps::is_variant,
    .variant_path = &TimerModeOps::variant_path,
    .get_represented_enum_info = &TimerModeOps::represented_enum_info,
};

}  // namespace

constinit const ReflectTable TIMER_MODE_TABLE = make_reflect_table<TimerModeOps>();

// The description is built on the first call and kept in the static cell, so later calls return a
// reference to the same object.
const TypeInfo& timer_mode_type_info() {
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    const VariantInfo variants[] = {VariantInfo(UnitVariantInfo(TIMER_MODE_NAMES[0])),
                                    VariantInfo(UnitVariantInfo(TIMER_MODE_NAMES[1]))};
    return TypeInfo(EnumInfo::of<TimerMode>(variants));
  });
}

// Answers none for a value that is not an enum and for an enum whose variant is neither Once nor
// Repeating. The match is by name, so a dynamic enum converts too.
std::optional<TimerMode> timer_mode_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> from = as_enum(value);
  if (!from) return std::nullopt;
  return timer_mode_from_name(from->variant_name());
}

// The inserted entries let generic code work from the registration alone: reflect a raw pointer,
// build a mode from a reflected value and make a default one.
TypeRegistration timer_mode_registration() {
  TypeRegistration registration = TypeRegistration::of<TimerMode>();
  registration.insert(ReflectFromPtr::from_type<TimerMode>());
  registration.insert(ReflectFromReflect::from_type<TimerMode>());
  registration.insert(ReflectDefault::from_type<TimerMode>());
  return registration;
}

}  // namespace kelvra_time::timer
