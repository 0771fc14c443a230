// The reflection of the mouse enums and the registrations of the two resources.

#include "kelvra_input/reflect/mouse.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <kelvra_ecs/reflect/resource.hpp>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_input::mouse::mouse_reflect {

// The reflection's way into a button's number.
struct MouseButtonAccess {
  // Hands out a reference into the button itself, so a write through it changes the button. For
  // the unit variants the number means nothing, which is why the callers below check for `Other`
  // before they come here.
  static std::uint16_t& number(MouseButton& button) { return button.number_; }
  static const std::uint16_t& number(const MouseButton& button) { return button.number_; }
  // Builds a button with number 0. It is used for the five unit tags; `Other` is built from its
  // number through `MouseButton::Other`.
  static MouseButton make(MouseButton::Tag tag) { return MouseButton(tag, 0); }
};

namespace {

using namespace kelvra_reflect;
using Tag = MouseButton::Tag;

// The order is part of the logic: a name's index is cast to the tag, so "Back" at index 3 becomes
// tag 3. "Other" has to stay last, because the type information takes every name before the last
// as a unit variant.
constexpr std::array<std::string_view, 6> MOUSE_BUTTON_NAMES{"Left", "Right",   "Middle",
                                                             "Back", "Forward", "Other"};
constexpr std::array<std::string_view, 2> MOUSE_SCROLL_UNIT_NAMES{"Line", "Pixel"};

struct MouseScrollUnitDesc {
  using Type = MouseScrollUnit;
  static constexpr std::span<const std::string_view> NAMES{MOUSE_SCROLL_UNIT_NAMES};
  // Binding the reference needs only the table's address. That lets the table be defined further
  // down, from the very operations that this description parameterizes.
  static constexpr const ReflectTable& TABLE = MOUSE_SCROLL_UNIT_TABLE;
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Own;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Own;
  static constexpr bool DEFAULT = false;
};

// Exact, case-sensitive search; "Forward" is found at 4 and gives the tag with value 4, while
// "forward" gives nothing. Both the apply and the conversion from a reflected value depend on this
// lookup to tell an unknown variant from a known one.
std::optional<Tag> mouse_button_tag_named(std::string_view name) {
  for (std::size_t i = 0; i < MOUSE_BUTTON_NAMES.size(); ++i) {
    if (MOUSE_BUTTON_NAMES[i] == name) return static_cast<Tag>(i);
  }
  return std::nullopt;
}

// Five unit variants and `Other`, a tuple variant whose one field is the button's number.
struct MouseButtonOps : ConcreteBase<MouseButton, MouseButtonOps> {
  using Base = ConcreteBase<MouseButton, MouseButtonOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = MOUSE_BUTTON_TABLE;
  // Only declared here. Its initializer takes the addresses of the functions below, so the
  // definition follows once the struct is complete.
  static const EnumTable KIND;

  // Pairs the untyped pointer with `KIND`, so whatever works on an `EnumRef` comes back to the
  // functions of this struct. `p` must point to a live `MouseButton`.
  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }
  static bool is_other(const void* p) { return self(p).tag() == Tag::Other; }

  // ---- Enum operations ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // The number of `Other` is positional, so no variant has a named field: the lookups by name and
  // `name_at` answer nothing for any button and any argument.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  // `Other(7)` gives its 7 at index 0 and nothing at index 1. `Left` gives nothing even at index
  // 0, although the object carries a number member there too.
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    if (!is_other(p) || i != 0) return std::nullopt;
    return as_partial_reflect(MouseButtonAccess::number(self(p)));
  }
  // Has to accept the same variants and indexes as `field_at`. A write through the result changes
  // the number in place and leaves the tag as it is.
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    if (!is_other(p) || i != 0) return std::nullopt;
    return as_partial_reflect_mut(MouseButtonAccess::number(self(p)));
  }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  // Must agree with `field_at`, which answers for index 0 of `Other` alone, and with the single
  // unnamed field in the type information.
  static usize field_len(const void* p) { return is_other(p) ? 1 : 0; }
  static std::string_view variant_name(const void* p) { return self(p).variant_name(); }
  // The tag's value doubles as the position in the type information, since both follow the order
  // of the names; `Right` is 1 in each.
  static usize variant_index(const void* p) { return static_cast<usize>(self(p).tag()); }
  static VariantShape variant_type(const void* p) {
    return is_other(p) ? VariantShape::Tuple : VariantShape::Unit;
  }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void* p, VariantShape shape) { return shape == variant_type(p); }
  // Type path, "::" and the variant name. The number is left out, so `Other(3)` and `Other(9)`
  // have the same path.
  static std::string variant_path(const void* p) {
    std::string out(TypePath<MouseButton>::type_path());
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const EnumInfo* represented_enum_info(const void*) { return mouse_button_type_info().as_enum(); }

  // ---- PartialReflect operations ----

  // By the source's variant name. Staying in `Other` applies the source's field 0 to the number;
  // switching to `Other` takes the source's field 0 as a u16. A failure leaves the button as it was.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // A source that is no enum, such as a plain number, ends here with both kinds in the error.
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // Comes before the name lookup, so everything below deals with a change of variant. `Other(3)`
    // given `Other(9)` takes this path.
    if (name == variant_name(p)) return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    std::optional<Tag> target = mouse_button_tag_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<MouseButton>::type_path()), std::string(name)));
    }
    // Replaces the whole button, so an old number does not linger: `Other(7)` given `Back` becomes
    // `Back` with number 0. Fields the source may carry are not looked at.
    if (*target != Tag::Other) {
      self(p) = MouseButtonAccess::make(*target);
      return {};
    }
    // Both checks on the payload come before the button is written. Assigning the tag first would
    // leave a half-changed button when the field is missing or has the wrong type.
    std::optional<PartialReflectRef> payload = from->field_at(0);
    if (!payload) return platform::base::Unexpected(ApplyError::missing_enum_field("Other", ".0"));
    std::optional<u16> number = FromReflect<u16>::from_reflect(*payload);
    if (!number) {
      return platform::base::Unexpected(ApplyError::mismatched_types(
          std::string(payload->type_path()), std::string(TypePath<u16>::type_path())));
    }
    // The first write on this path, reached only with a converted number in hand.
    self(p) = MouseButton::Other(*number);
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // The copy is made on the heap and handed to the box together with the table that describes
    // it. This operation has no error of its own to report.
    return ReflectBox(&TABLE, new MouseButton(self(p)));
  }
  // The type's identity, then the button's own hash.
  static std::optional<u64> reflect_hash(const void* p) {
    // The type id goes in ahead of the value, so that another type whose own hash happens to be
    // the same number still feeds different input to the hasher. The order of the two writes is
    // part of the result.
    ReflectHasher hasher;
    hasher.write_type_id(type_id_of<MouseButton>());
    hasher.write_u64(self(p).fixed_hash());
    return hasher.finish();
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return self(p).debug(f); }
};

// Only addresses are taken here, so the entry pointing into `MOUSE_BUTTON_TABLE` may precede that
// table's definition. A function added to the enum operations has to be entered here as well to be
// reached through an `EnumRef`.
constexpr EnumTable MouseButtonOps::KIND{
    .partial = &MouseButtonOps::TABLE.partial,
    .field = &MouseButtonOps::field,
    .field_at = &MouseButtonOps::field_at,
    .field_mut = &MouseButtonOps::field_mut,
    .field_at_mut = &MouseButtonOps::field_at_mut,
    .index_of = &MouseButtonOps::index_of,
    .name_at = &MouseButtonOps::name_at,
    .iter_fields = &MouseButtonOps::iter_fields,
    .field_len = &MouseButtonOps::field_len,
    .variant_name = &MouseButtonOps::variant_name,
    .variant_index = &MouseButtonOps::variant_index,
    .variant_type = &MouseButtonOps::variant_type,
    .to_dynamic_enum = &MouseButtonOps::to_dynamic_enum,
    .is_variant = &MouseButtonOps::is_variant,
    .variant_path = &MouseButtonOps::variant_path,
    .get_represented_enum_info = &MouseButtonOps::represented_enum_info,
};

}  // namespace

// `constinit` makes the compiler reject a table that would need work at startup, so static
// initializers in other source files can use it without depending on their order.
constinit const ReflectTable MOUSE_BUTTON_TABLE = make_reflect_table<MouseButtonOps>();
constinit const ReflectTable MOUSE_SCROLL_UNIT_TABLE =
    make_reflect_table<kelvra_reflect::UnitEnumOps<MouseScrollUnitDesc>>();

// Five unit variants, then `Other` with one unnamed u16 field.
const TypeInfo& mouse_button_type_info() {
  // Filled on the first call; later calls return the same object. `represented_enum_info` hands
  // out a pointer into it, so it has to stay in place for the whole run.
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    // Stops one short of the end: indexes 0 to 4 become unit variants, and the last name is added
    // below as a tuple variant.
    for (std::size_t i = 0; i + 1 < MOUSE_BUTTON_NAMES.size(); ++i) {
      variants.emplace_back(UnitVariantInfo(MOUSE_BUTTON_NAMES[i]));
    }
    const std::array<UnnamedField, 1> number{UnnamedField::of<u16>(0)};
    variants.emplace_back(TupleVariantInfo("Other", number));
    return TypeInfo(EnumInfo::of<MouseButton>(variants));
  });
}
const TypeInfo& mouse_scroll_unit_type_info() {
  return kelvra_reflect::unit_enum_type_info<MouseScrollUnitDesc>();
}

// Follows the same steps as `try_apply`, but with no button to start from, so a source named
// "Other" must always bring its number. Each failure, from a wrong kind to an unconvertible field,
// ends in an empty result without a reason.
std::optional<MouseButton> mouse_button_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  std::optional<Tag> tag = mouse_button_tag_named(name);
  if (!tag) return std::nullopt;
  // Unit variants are settled by name alone; only `Other` goes on to read field 0.
  if (*tag != Tag::Other) return MouseButtonAccess::make(*tag);
  std::optional<PartialReflectRef> payload = source->field_at(0);
  if (!payload) return std::nullopt;
  std::optional<u16> number = FromReflect<u16>::from_reflect(*payload);
  if (!number) return std::nullopt;
  return MouseButton::Other(*number);
}
std::optional<MouseScrollUnit> mouse_scroll_unit_from_reflect(PartialReflectRef value) {
  return kelvra_reflect::unit_enum_from_reflect<MouseScrollUnitDesc>(value);
}

// Put together by hand, because `Other` carries a field and the unit-enum registration used for
// the scroll unit does not fit this type.
TypeRegistration mouse_button_registration() {
  TypeRegistration registration = TypeRegistration::of<MouseButton>();
  registration.insert(ReflectFromPtr::from_type<MouseButton>());
  registration.insert(ReflectFromReflect::from_type<MouseButton>());
  return registration;
}
TypeRegistration mouse_scroll_unit_registration() {
  return kelvra_reflect::enum_registration<MouseScrollUnitDesc>();
}

}  // namespace kelvra_input::mouse::mouse_reflect

namespace kelvra_reflect {

// Adds the resource type data on top of the declared registration, so code that holds only the
// registration can reach the value as an ECS resource.
TypeRegistration GetTypeRegistration<kelvra_input::mouse::AccumulatedMouseMotion>::get_type_registration() {
  TypeRegistration registration = DeclaredRegistration::get_type_registration();
  registration.insert(
      kelvra_ecs::reflect::ReflectResource::from_type<kelvra_input::mouse::AccumulatedMouseMotion>());
  return registration;
}

TypeRegistration GetTypeRegistration<kelvra_input::mouse::AccumulatedMouseScroll>::get_type_registration() {
  TypeRegistration registration = DeclaredRegistration::get_type_registration();
  registration.insert(
      kelvra_ecs::reflect::ReflectResource::from_type<kelvra_input::mouse::AccumulatedMouseScroll>());
  return registration;
}

}  // namespace kelvra_reflect
