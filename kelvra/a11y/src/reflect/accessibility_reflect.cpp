// The reflection of the accessibility system set and the registrations of the two resources.

#include "kelvra_a11y/reflect/accessibility.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_a11y::accessibility_reflect {

namespace {

using namespace kelvra_reflect;

constexpr std::string_view UPDATE = "Update";

// One unit variant, `Update`: every value is the same, so the operations need not look at it.
struct AccessibilitySystemsOps : ConcreteBase<AccessibilitySystems, AccessibilitySystemsOps> {
  using Base = ConcreteBase<AccessibilitySystems, AccessibilitySystemsOps>;
  using Base::self;

  // Refers to the table that is defined further down from this very struct. The extern declaration
  // in the header breaks that circle: only the address is needed here, not the finished table.
  static constexpr const ReflectTable& TABLE = ACCESSIBILITY_SYSTEMS_TABLE;
  // Declared here and defined after the struct, because its initializer takes the addresses of the
  // member functions.
  static const EnumTable KIND;

  // Pairs the untyped pointer with the enum table, which is the form the shared `enum_defaults`
  // helpers take. They then reach the value through the functions in `KIND`.
  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }

  // ---- Enum operations: the unit variant has no fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void*) { return UPDATE; }
  static usize variant_index(const void*) { return 0; }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  // Joins the type path and the variant name: "kelvra_a11y::AccessibilitySystems" and "Update"
  // give "kelvra_a11y::AccessibilitySystems::Update".
  static std::string variant_path(const void*) {
    std::string out(TypePath<AccessibilitySystems>::type_path());
    out += "::";
    out += UPDATE;
    return out;
  }
  static const EnumInfo* represented_enum_info(const void*) {
    return accessibility_systems_type_info().as_enum();
  }

  // ---- PartialReflect operations ----

  // The same variant name changes nothing; any other is a variant the enum lacks.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // The kind is checked before the name, since a variant name can be read only from an enum. A
    // struct source ends here with both kinds in the error, and the target is untouched.
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    // Only the name is compared, not the type of the source, so a `DynamicEnum` named "Update"
    // passes. One named "Render" fails with an error that carries this type's path and the
    // rejected name.
    if (from->variant_name() != UPDATE) {
      return platform::base::Unexpected(ApplyError::unknown_variant(
          std::string(TypePath<AccessibilitySystems>::type_path()), std::string(from->variant_name())));
    }
    // Reached only when both sides hold `Update`, so the target keeps its variant and there are no
    // fields to copy over.
    return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
  }
  // Has no result to carry an error; a caller that has to handle a mismatched source uses
  // `try_apply` instead.
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  // Never answers an error: it builds a new `Update` value instead of reading the source pointer.
  // The box receives the heap object together with `TABLE`, which has to be the table of that same
  // concrete type.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void*) {
    return ReflectBox(&TABLE, new AccessibilitySystems(AccessibilitySystems::Update));
  }
  // The type id goes into the helper beside the variant, and both are the same for any two values
  // of this type, so their hashes agree.
  static std::optional<u64> reflect_hash(const void* p) {
    return enum_defaults::hash(as_enum_ref(p), type_id_of<AccessibilitySystems>());
  }
  // Goes through the enum view, so the other side may be a dynamic enum: "Update" compares true,
  // while "Render" or a struct compares false.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return enum_defaults::partial_eq(as_enum_ref(p), other);
  }
  static FmtResult debug(const void*, Formatter& f) { return f.write_str(UPDATE); }
};

// Designated initializers must follow the order in which `EnumTable` declares its members, so a
// new entry cannot be put just anywhere. `partial` points into a table defined below, which is
// fine because only its address is taken.
constexpr EnumTable AccessibilitySystemsOps::KIND{
    .partial = &AccessibilitySystemsOps::TABLE.partial,
    .field = &AccessibilitySystemsOps::field,
    .field_at = &AccessibilitySystemsOps::field_at,
    .field_mut = &AccessibilitySystemsOps::field_mut,
    .field_at_mut = &AccessibilitySystemsOps::field_at_mut,
    .index_of = &AccessibilitySystemsOps::index_of,
    .name_at = &AccessibilitySystemsOps::name_at,
    .iter_fields = &AccessibilitySystemsOps::iter_fields,
    .field_len = &AccessibilitySystemsOps::field_len,
    .variant_name = &AccessibilitySystemsOps::variant_name,
    .variant_index = &AccessibilitySystemsOps::variant_index,
    .variant_type = &AccessibilitySystemsOps::variant_type,
    .to_dynamic_enum = &AccessibilitySystemsOps::to_dynamic_enum,
    .is_variant = &AccessibilitySystemsOps::is_variant,
    .variant_path = &AccessibilitySystemsOps::variant_path,
    .get_represented_enum_info = &AccessibilitySystemsOps::represented_enum_info,
};

}  // namespace

// `constinit` makes the compiler reject the table if it would need code at start-up. The
// registration nodes run in constructors of another source file, and the order between files is
// unspecified, so the table has to be complete before any constructor runs.
constinit const ReflectTable ACCESSIBILITY_SYSTEMS_TABLE = make_reflect_table<AccessibilitySystemsOps>();

const TypeInfo& accessibility_systems_type_info() {
  // The info holds a vector and so is built on the first call; later calls return the same object,
  // which lets callers keep the reference. The cell itself is constant-initialized, so a call
  // during start-up finds it ready.
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    return TypeInfo(EnumInfo::of<AccessibilitySystems>(std::vector<VariantInfo>{UnitVariantInfo(UPDATE)}));
  });
}

// None for a value that is no enum or a name other than "Update".
std::optional<AccessibilitySystems> accessibility_systems_from_reflect(PartialReflectRef value) {
  // Conversion goes by variant name, as in `try_apply`, but a mismatch gives an empty result
  // instead of an error. The value is built anew, so the source need not be an
  // `AccessibilitySystems`.
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  if (source->variant_name() == UPDATE) return AccessibilitySystems(AccessibilitySystems::Update);
  return std::nullopt;
}

// Registers two pieces of type data. The set has a default constructor, but no `ReflectDefault` is
// inserted, so the default cannot be made through the registry.
TypeRegistration accessibility_systems_registration() {
  TypeRegistration registration = TypeRegistration::of<AccessibilitySystems>();
  registration.insert(ReflectFromPtr::from_type<AccessibilitySystems>());
  registration.insert(ReflectFromReflect::from_type<AccessibilitySystems>());
  return registration;
}

}  // namespace kelvra_a11y::accessibility_reflect

namespace kelvra_reflect {

// The qualified call is required: this function hides the one it inherits, and an unqualified call
// would recurse without end. Other members, such as the one that registers dependencies, still
// come from `DeclaredRegistration`.
TypeRegistration GetTypeRegistration<kelvra_a11y::AccessibilityRequested>::get_type_registration() {
  TypeRegistration registration = DeclaredRegistration::get_type_registration();
  // Comes on top of the pointer view, the conversion and the default, making four pieces of type
  // data.
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<kelvra_a11y::AccessibilityRequested>());
  return registration;
}

// Built in the same way as the registration above; the declared data has to exist first, as the
// resource table is inserted into it.
TypeRegistration GetTypeRegistration<kelvra_a11y::ManageAccessibilityUpdates>::get_type_registration() {
  TypeRegistration registration = DeclaredRegistration::get_type_registration();
  registration.insert(
      kelvra_ecs::reflect::ReflectResource::from_type<kelvra_a11y::ManageAccessibilityUpdates>());
  return registration;
}

}  // namespace kelvra_reflect
