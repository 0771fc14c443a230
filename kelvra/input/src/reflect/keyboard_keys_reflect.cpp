// The reflection of the key values: one set of hand-written enum operations shared by the four key
// enums. Every variant of them holds at most one field, so a type tells the operations its names,
// which variants carry a payload, where that payload lies and how a value is built from a
// variant index and a reflected payload.

#include "kelvra_input/reflect/keyboard_keys.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <span>
#include <string>
#include <vector>

namespace kelvra_input::keyboard_reflect {

namespace {

using namespace kelvra_reflect;
using keyboard::Key;
using keyboard::KeyCode;
using keyboard::NativeKey;
using keyboard::NativeKeyCode;
using keyboard::ShortString;
using DeadChar = std::optional<char32_t>;

// What a key enum tells the shared operations:
//   NAMES                 the variant names in index order
//   TABLE                 its reflection table
//   has_payload(i)        whether variant i carries a field
//   payload(v)            the value's field, none for a unit variant (also mutable)
//   unit(i)               the value of unit variant i
//   build(i, field)       the value of payload variant i from a reflected field, or none when the
//                         payload type's from_reflect gives none
//   payload_type_path(i)  the path of variant i's field type
//   payload_field(i)      the description of variant i's field
template <class T>
struct KeyEnumShape;

// Index 0 is the unit variant, 1 is Android with a u32, 2 and 3 are MacOS and Windows with a u16,
// and what remains is Xkb with a u32. The functions below test these literal numbers, so they must
// follow the order of NATIVE_KEY_CODE_VARIANT_NAMES.
template <>
struct KeyEnumShape<NativeKeyCode> {
  static constexpr std::span<const std::string_view> NAMES{keyboard::NATIVE_KEY_CODE_VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = NATIVE_KEY_CODE_TABLE;

  // Must agree with payload: field_len and variant_type go by this test, while field_at goes by
  // what payload finds.
  static bool has_payload(usize index) { return index != 0; }
  // Tells the width of the code for a payload index. It is also false for index 0, so it is
  // meaningful once has_payload has been checked.
  static bool narrow(usize index) { return index == 2 || index == 3; }
  static std::optional<PartialReflectRef> payload(const NativeKeyCode& value) {
    // Each accessor gives null unless the value holds a code of its width, so the first hit is the
    // payload: Windows(30) gives a view of a u16, and the unit variant falls through to none.
    if (const u16* code = value.narrow_code()) return as_partial_reflect(*code);
    if (const u32* code = value.wide_code()) return as_partial_reflect(*code);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> payload(NativeKeyCode& value) {
    // The view refers to the code inside the value, so a write changes the number and leaves the
    // platform variant as it is.
    if (u16* code = value.narrow_code()) return as_partial_reflect_mut(*code);
    if (u32* code = value.wide_code()) return as_partial_reflect_mut(*code);
    return std::nullopt;
  }
  // The index is ignored because 0 is the one unit variant; callers test has_payload first.
  static NativeKeyCode unit(usize) { return NativeKeyCode::Unidentified; }
  static std::optional<NativeKeyCode> build(usize index, PartialReflectRef field) {
    // The width is settled before converting, because the field must convert to exactly the
    // integer that the variant stores.
    if (narrow(index)) {
      std::optional<u16> code = FromReflect<u16>::from_reflect(field);
      if (!code) return std::nullopt;
      return index == 2 ? NativeKeyCode::MacOS(*code) : NativeKeyCode::Windows(*code);
    }
    std::optional<u32> code = FromReflect<u32>::from_reflect(field);
    if (!code) return std::nullopt;
    // Reached with the wide indexes alone: 1 gives Android and any other gives Xkb. A new variant
    // would need its own branch here.
    return index == 1 ? NativeKeyCode::Android(*code) : NativeKeyCode::Xkb(*code);
  }
  // Used for the mismatch error of try_apply, so it must name the same type that build converts
  // to.
  static std::string_view payload_type_path(usize index) {
    return narrow(index) ? TypePath<u16>::type_path() : TypePath<u32>::type_path();
  }
  static UnnamedField payload_field(usize index) {
    return narrow(index) ? UnnamedField::of<u16>(0) : UnnamedField::of<u32>(0);
  }
};

// Laid out like NativeKeyCode, with one more payload variant at index 5 that holds a string
// instead of a number.
template <>
struct KeyEnumShape<NativeKey> {
  static constexpr std::span<const std::string_view> NAMES{keyboard::NATIVE_KEY_VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = NATIVE_KEY_TABLE;
  // Tested before the width in each function that goes by index, since the narrow and wide split
  // covers the numeric variants alone.
  static constexpr usize WEB = 5;

  static bool has_payload(usize index) { return index != 0; }
  static bool narrow(usize index) { return index == 2 || index == 3; }
  static std::optional<PartialReflectRef> payload(const NativeKey& value) {
    if (const u16* code = value.narrow_code()) return as_partial_reflect(*code);
    if (const u32* code = value.wide_code()) return as_partial_reflect(*code);
    if (const ShortString* name = value.web_name()) return as_partial_reflect(*name);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> payload(NativeKey& value) {
    if (u16* code = value.narrow_code()) return as_partial_reflect_mut(*code);
    if (u32* code = value.wide_code()) return as_partial_reflect_mut(*code);
    if (ShortString* name = value.web_name()) return as_partial_reflect_mut(*name);
    return std::nullopt;
  }
  static NativeKey unit(usize) { return NativeKey::Unidentified; }
  static std::optional<NativeKey> build(usize index, PartialReflectRef field) {
    // Has to come first: index 5 is not narrow, so without this branch it would be converted as a
    // u32 and come out as Xkb.
    if (index == WEB) {
      std::optional<ShortString> name = FromReflect<ShortString>::from_reflect(field);
      if (!name) return std::nullopt;
      return NativeKey::Web(std::move(*name));
    }
    if (narrow(index)) {
      std::optional<u16> code = FromReflect<u16>::from_reflect(field);
      if (!code) return std::nullopt;
      return index == 2 ? NativeKey::MacOS(*code) : NativeKey::Windows(*code);
    }
    std::optional<u32> code = FromReflect<u32>::from_reflect(field);
    if (!code) return std::nullopt;
    return index == 1 ? NativeKey::Android(*code) : NativeKey::Xkb(*code);
  }
  static std::string_view payload_type_path(usize index) {
    if (index == WEB) return TypePath<ShortString>::type_path();
    return narrow(index) ? TypePath<u16>::type_path() : TypePath<u32>::type_path();
  }
  static UnnamedField payload_field(usize index) {
    if (index == WEB) return UnnamedField::of<ShortString>(0);
    return narrow(index) ? UnnamedField::of<u16>(0) : UnnamedField::of<u32>(0);
  }
};

// The reverse of the native enums: index 0 carries the payload, a NativeKeyCode that is itself a
// reflected enum, and all other variants are units.
template <>
struct KeyEnumShape<KeyCode> {
  static constexpr std::span<const std::string_view> NAMES{keyboard::KEY_CODE_VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = KEY_CODE_TABLE;

  static bool has_payload(usize index) { return index == 0; }
  static std::optional<PartialReflectRef> payload(const KeyCode& value) {
    // Gives the nested enum as a single field, so a caller reaches the number inside it by asking
    // that field for its own field 0.
    if (const NativeKeyCode* native = value.native()) return as_partial_reflect(*native);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> payload(KeyCode& value) {
    if (NativeKeyCode* native = value.native()) return as_partial_reflect_mut(*native);
    return std::nullopt;
  }
  // The index is cast directly, so the enumerators must be numbered in the order of the names.
  // Index 0 does not come here, because has_payload sends it to build.
  static KeyCode unit(usize index) { return KeyCode(static_cast<KeyCode::Variant>(index)); }
  // The index is unnamed because 0 is the one variant with a payload. A native code that does not
  // convert makes the whole key code fail.
  static std::optional<KeyCode> build(usize, PartialReflectRef field) {
    std::optional<NativeKeyCode> native = FromReflect<NativeKeyCode>::from_reflect(field);
    if (!native) return std::nullopt;
    return KeyCode::Unidentified(*native);
  }
  static std::string_view payload_type_path(usize) { return TypePath<NativeKeyCode>::type_path(); }
  static UnnamedField payload_field(usize) { return UnnamedField::of<NativeKeyCode>(0); }
};

// The first three variants carry payloads of three different types: Character a string at 0,
// Unidentified a NativeKey at 1, and Dead an optional character at 2. From 3 on they are units.
template <>
struct KeyEnumShape<Key> {
  static constexpr std::span<const std::string_view> NAMES{keyboard::KEY_VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = KEY_TABLE;

  static bool has_payload(usize index) { return index <= 2; }
  static std::optional<PartialReflectRef> payload(const Key& value) {
    if (const ShortString* text = value.text()) return as_partial_reflect(*text);
    if (const NativeKey* native = value.native()) return as_partial_reflect(*native);
    // The pointer tells whether the key is Dead, not whether it has a character. A Dead key with
    // an empty optional still has one field, and that field is the empty optional.
    if (const DeadChar* dead = value.dead()) return as_partial_reflect(*dead);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> payload(Key& value) {
    if (ShortString* text = value.text()) return as_partial_reflect_mut(*text);
    if (NativeKey* native = value.native()) return as_partial_reflect_mut(*native);
    if (DeadChar* dead = value.dead()) return as_partial_reflect_mut(*dead);
    return std::nullopt;
  }
  // A direct cast as for KeyCode, reached for indexes from 3 up.
  static Key unit(usize index) { return Key(static_cast<Key::Variant>(index)); }
  static std::optional<Key> build(usize index, PartialReflectRef field) {
    switch (index) {
      case 0: {
        std::optional<ShortString> text = FromReflect<ShortString>::from_reflect(field);
        if (!text) return std::nullopt;
        return Key::Character(std::move(*text));
      }
      case 1: {
        std::optional<NativeKey> native = FromReflect<NativeKey>::from_reflect(field);
        if (!native) return std::nullopt;
        return Key::Unidentified(std::move(*native));
      }
      // This is index 2, since callers come here after has_payload, which admits 0 to 2.
      default: {
        std::optional<DeadChar> dead = FromReflect<DeadChar>::from_reflect(field);
        // The outer optional tells whether the conversion worked, the inner one whether there is a
        // character. A reflected empty optional therefore builds a Dead key without a character
        // and does not count as a failure.
        if (!dead) return std::nullopt;
        return Key::Dead(*dead);
      }
    }
  }
  // Has the same three cases as build, so that a mismatch error names the type build tried to
  // make.
  static std::string_view payload_type_path(usize index) {
    switch (index) {
      case 0:
        return TypePath<ShortString>::type_path();
      case 1:
        return TypePath<NativeKey>::type_path();
      default:
        return TypePath<DeadChar>::type_path();
    }
  }
  static UnnamedField payload_field(usize index) {
    switch (index) {
      case 0:
        return UnnamedField::of<ShortString>(0);
      case 1:
        return UnnamedField::of<NativeKey>(0);
      default:
        return UnnamedField::of<DeadChar>(0);
    }
  }
};

// The enum information: a tuple variant of one unnamed field for each payload variant, a unit
// variant for every other, in index order; built on the first request.
template <class T>
const TypeInfo& key_enum_type_info() {
  // There is one cell for each key enum, constant-initialised and filled on the first request, so
  // later calls share one TypeInfo.
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    using Shape = KeyEnumShape<T>;
    std::vector<VariantInfo> variants;
    variants.reserve(Shape::NAMES.size());
    for (usize index = 0; index < Shape::NAMES.size(); ++index) {
      // The description is made from has_payload and payload_field alone, without any value of T.
      if (Shape::has_payload(index)) {
        const UnnamedField fields[] = {Shape::payload_field(index)};
        variants.emplace_back(TupleVariantInfo(Shape::NAMES[index], fields));
      } else {
        variants.emplace_back(UnitVariantInfo(Shape::NAMES[index]));
      }
    }
    return TypeInfo(EnumInfo::of<T>(variants));
  });
}

// The index of the variant of this exact name, or none.
template <class T>
std::optional<usize> key_enum_variant_named(std::string_view name) {
  // Searches the type information rather than NAMES. The result is still a position in NAMES,
  // because the variants were appended in that order, so it can go directly to has_payload, unit
  // and build.
  return key_enum_type_info<T>().as_enum()->index_of(name);
}

// The operations behind the tables of all four key enums. They are static functions on an untyped
// pointer, which must point to a T; self turns it back into one, and what differs between the
// enums is asked of Shape.
template <class T>
struct KeyEnumOps : ConcreteBase<T, KeyEnumOps<T>> {
  using Base = ConcreteBase<T, KeyEnumOps<T>>;
  using Base::self;
  using Shape = KeyEnumShape<T>;

  // Bound by reference because the table is made from this very struct; its declaration is enough
  // here, and the definition follows at the end of the code.
  static constexpr const ReflectTable& TABLE = Shape::TABLE;
  static const EnumTable KIND;

  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }
  // The number that selects the name and the payload test for a value, so variant_index must stay
  // below the size of NAMES.
  static usize index(const void* p) { return self(p).variant_index(); }

  // ---- Enum operations: no variant has named fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    // Variants have at most one field, so any position but 0 is out of range. For a unit variant,
    // position 0 gives none as well, through payload.
    if (at != 0) return std::nullopt;
    return Shape::payload(self(p));
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    if (at != 0) return std::nullopt;
    // self of a non-const pointer selects the mutable overload of payload; in field_at the const
    // pointer selects the read-only one.
    return Shape::payload(self(p));
  }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  static usize field_len(const void* p) { return Shape::has_payload(index(p)) ? 1 : 0; }
  static std::string_view variant_name(const void* p) { return Shape::NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void* p) {
    return Shape::has_payload(index(p)) ? VariantShape::Tuple : VariantShape::Unit;
  }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  static std::string variant_path(const void* p) {
    // The type's path, "::" and the variant name. A payload is left out, so two Character keys
    // with different text have the same path.
    std::string out(TypePath<T>::type_path());
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const EnumInfo* represented_enum_info(const void*) { return key_enum_type_info<T>().as_enum(); }

  // ---- PartialReflect operations ----

  // By the source's variant name: the current one applies the source's tuple fields in place;
  // another one rebuilds the value, which is replaced only once the new one is whole.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // Comes before the lookup, so a source of the same variant changes the field in place. For a
    // KeyCode Unidentified given another Unidentified, this means applying the source's native
    // code to the nested one.
    if (name == variant_name(p)) return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    // For example, a Windows(30) with a source "MacOS" holding the u16 4 gives target 2, then
    // build(2, 4), and the value becomes MacOS(4).
    std::optional<usize> target = key_enum_variant_named<T>(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<T>::type_path()), std::string(name)));
    }
    // A unit variant is complete by its index, so fields that the source may carry under that name
    // are ignored.
    if (!Shape::has_payload(*target)) {
      self(p) = Shape::unit(*target);
      return {};
    }
    // Field 0 is the one field read; a source that has the name but no field there is an error,
    // not a default payload.
    std::optional<PartialReflectRef> offered = from->field_at(0);
    if (!offered) return platform::base::Unexpected(ApplyError::missing_enum_field(std::string(name), ".0"));
    std::optional<T> built = Shape::build(*target, *offered);
    // build says merely that the conversion failed, so the two type names in the error come from
    // the offered field and from Shape.
    if (!built) {
      return platform::base::Unexpected(ApplyError::mismatched_types(
          std::string(offered->type_path()), std::string(Shape::payload_type_path(*target))));
    }
    self(p) = std::move(*built);
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // A copy of the value on the heap, handed to the box together with the table that describes
    // it. This path has no error case.
    return ReflectBox(&TABLE, new T(self(p)));
  }
  // Hash, equality and debug text are the type's own, so reflection gives the same answers as
  // using the key directly.
  static std::optional<u64> reflect_hash(const void* p) { return Base::own_hash(p); }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return Base::own_debug(p, f); }
};

// Takes the address of TABLE.partial and reads nothing from it, so this constant and the table can
// refer to each other whichever is defined first. Designated initialisers must stay in the order
// in which EnumTable declares its members.
template <class T>
constexpr EnumTable KeyEnumOps<T>::KIND{
    .partial = &KeyEnumOps<T>::TABLE.partial,
    .field = &KeyEnumOps<T>::field,
    .field_at = &KeyEnumOps<T>::field_at,
    .field_mut = &KeyEnumOps<T>::field_mut,
    .field_at_mut = &KeyEnumOps<T>::field_at_mut,
    .index_of = &KeyEnumOps<T>::index_of,
    .name_at = &KeyEnumOps<T>::name_at,
    .iter_fields = &KeyEnumOps<T>::iter_fields,
    .field_len = &KeyEnumOps<T>::field_len,
    .variant_name = &KeyEnumOps<T>::variant_name,
    .variant_index = &KeyEnumOps<T>::variant_index,
    .variant_type = &KeyEnumOps<T>::variant_type,
    .to_dynamic_enum = &KeyEnumOps<T>::to_dynamic_enum,
    .is_variant = &KeyEnumOps<T>::is_variant,
    .variant_path = &KeyEnumOps<T>::variant_path,
    .get_represented_enum_info = &KeyEnumOps<T>::represented_enum_info,
};

// A unit variant's name gives that variant whatever fields the source has; a payload variant's name
// needs a field 0 that converts; a name that is no variant gives none.
template <class T>
std::optional<T> key_enum_from_reflect(PartialReflectRef value) {
  using Shape = KeyEnumShape<T>;
  // Each failure ends as none, without the reason that try_apply would give.
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  std::optional<usize> index = key_enum_variant_named<T>(name);
  if (!index) return std::nullopt;
  // The order matters: unit must not be given a payload index, nor build a unit index, because
  // neither checks the index it receives.
  if (!Shape::has_payload(*index)) return Shape::unit(*index);
  std::optional<PartialReflectRef> field = source->field_at(0);
  if (!field) return std::nullopt;
  return Shape::build(*index, *field);
}

// Shared by the four registration functions below; the registration and its type data are made
// from T alone.
template <class T>
TypeRegistration key_enum_registration() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace

// constinit makes the compiler reject a table that would need code at start-up, so the tables can
// be used during static initialisation in other sources. The shapes above already refer to them
// through their declarations.
constinit const ReflectTable NATIVE_KEY_CODE_TABLE = make_reflect_table<KeyEnumOps<NativeKeyCode>>();
constinit const ReflectTable KEY_CODE_TABLE = make_reflect_table<KeyEnumOps<KeyCode>>();
constinit const ReflectTable NATIVE_KEY_TABLE = make_reflect_table<KeyEnumOps<NativeKey>>();
constinit const ReflectTable KEY_TABLE = make_reflect_table<KeyEnumOps<Key>>();

// The templates above sit in an unnamed namespace and have internal linkage, so plain functions
// such as these are what other sources can call.
const TypeInfo& native_key_code_type_info() { return key_enum_type_info<NativeKeyCode>(); }
const TypeInfo& key_code_type_info() { return key_enum_type_info<KeyCode>(); }
const TypeInfo& native_key_type_info() { return key_enum_type_info<NativeKey>(); }
const TypeInfo& key_type_info() { return key_enum_type_info<Key>(); }

// None when the source is no enum, names no variant of this type, or lacks a convertible field 0
// for a payload variant.
std::optional<NativeKeyCode> native_key_code_from_reflect(PartialReflectRef value) {
  return key_enum_from_reflect<NativeKeyCode>(value);
}
std::optional<KeyCode> key_code_from_reflect(PartialReflectRef value) {
  return key_enum_from_reflect<KeyCode>(value);
}
std::optional<NativeKey> native_key_from_reflect(PartialReflectRef value) {
  return key_enum_from_reflect<NativeKey>(value);
}
std::optional<Key> key_from_reflect(PartialReflectRef value) { return key_enum_from_reflect<Key>(value); }

// These cover the key types themselves; their field types are registered by the functions that
// follow.
TypeRegistration native_key_code_registration() { return key_enum_registration<NativeKeyCode>(); }
TypeRegistration key_code_registration() { return key_enum_registration<KeyCode>(); }
TypeRegistration native_key_registration() { return key_enum_registration<NativeKey>(); }
TypeRegistration key_registration() { return key_enum_registration<Key>(); }

// Each field type once, in the order in which the variants first use it: u32 for index 1, then u16
// for index 2. Indexes 3 and 4 add no new type.
void register_native_key_code_dependencies(TypeRegistry& registry) {
  registry.register_type<u32>();
  registry.register_type<u16>();
}
// Lists the direct field type alone; the integers belong to NativeKeyCode and are listed with it.
void register_key_code_dependencies(TypeRegistry& registry) { registry.register_type<NativeKeyCode>(); }
// The numeric types as for the key codes, then the string of the variant at index 5.
void register_native_key_dependencies(TypeRegistry& registry) {
  registry.register_type<u32>();
  registry.register_type<u16>();
  registry.register_type<ShortString>();
}
// One type for each of the payload variants 0, 1 and 2, in that order. A payload variant added to
// Key needs its type here as well as in its KeyEnumShape.
void register_key_dependencies(TypeRegistry& registry) {
  registry.register_type<ShortString>();
  registry.register_type<NativeKey>();
  registry.register_type<DeadChar>();
}

}  // namespace kelvra_input::keyboard_reflect
