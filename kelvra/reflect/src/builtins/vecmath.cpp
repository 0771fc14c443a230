/*
 * Implements reflection for the vector-math types through constant tables. A struct-shaped type
 * gets a StructDesc computed at compile time from its declaration, and its StructValueOps entry
 * points hand that description, with an untyped object pointer, to functions that walk the fields
 * by address and lane. Structs made of other structs recurse through the nested descriptions.
 * Masks without fields go through MaskOps, and OpsOf picks between the two when a type's main
 * table is built. Type information is the exception to the constant data: it is built on first
 * request and then kept in a cell per type.
 */
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

// The single instantiation of every vector-math type's reflection.
//
// The struct-shaped types share one implementation that works from a constant description of the
// type (its fields' names, places, scalar kinds and tables); each type only adds one-line entry
// points that pass its description on. That keeps this file's compile time and code size to one
// implementation plus small forwarding functions per type.

namespace kelvra_reflect::vecmath_reflect {

namespace {

// What a field holds: one scalar, or a nested vector-math struct.
enum class Lane : u8 { F32, F64, I8, U8, I16, U16, I32, U32, I64, U64, Bool, Nested };

template <class F>
constexpr Lane lane_of() {
  if constexpr (std::is_same_v<F, f32>) return Lane::F32;
  if constexpr (std::is_same_v<F, f64>) return Lane::F64;
  if constexpr (std::is_same_v<F, i8>) return Lane::I8;
  if constexpr (std::is_same_v<F, u8>) return Lane::U8;
  if constexpr (std::is_same_v<F, i16>) return Lane::I16;
  if constexpr (std::is_same_v<F, u16>) return Lane::U16;
  if constexpr (std::is_same_v<F, i32>) return Lane::I32;
  if constexpr (std::is_same_v<F, u32>) return Lane::U32;
  if constexpr (std::is_same_v<F, i64>) return Lane::I64;
  if constexpr (std::is_same_v<F, u64>) return Lane::U64;
  if constexpr (std::is_same_v<F, bool>) return Lane::Bool;
  // Whatever matched nothing above counts as a nested struct, and nested_desc then asks for its
  // StructValueOps. A new scalar kind therefore needs its own lane and test here first.
  return Lane::Nested;
}

struct StructDesc;

struct FieldDesc {
  std::string_view name;
  // Maps the start of the containing object to the field inside it. One mutable signature serves
  // reads and writes, which is why the reading functions cast const away before calling it.
  void* (*address)(void*);
  Lane lane;
  // Number of bytes fill_from copies into the field, valid for a source whose type id equals
  // type_id.
  usize size;
  TypeId type_id;
  const ReflectTable* table;
  const StructDesc* nested;  // for Lane::Nested
  NamedField (*make_field)(std::string_view name);
};

// A struct-shaped vector-math type, as the shared implementation sees it.
struct StructDesc {
  std::string_view ident;
  TypeId type_id;
  const StructTable* struct_table;
  StructInfo (*make_info)(std::span<const NamedField> fields);
  usize size;
  // Points at the type's DEFAULT constant. A parent copies it over a nested field before filling
  // that field from a source.
  const void* default_value;
  bool hashed;
  usize field_count;
  // Entries from field_count on stay empty, with null addresses and tables, so loops and index
  // checks must stop at field_count. A type with more than four fields fails to compile, because
  // describe() would index past the array during constant evaluation.
  std::array<FieldDesc, 4> fields;

  // The result points into this constant description, so it stays valid for the whole run; null
  // means no field has that name.
  [[nodiscard]] const FieldDesc* named(std::string_view name) const {
    for (usize i = 0; i < field_count; ++i) {
      // Length first, then bytes (the names are a letter or two); no map.
      const std::string_view own = fields[i].name;
      if (own.size() != name.size()) continue;
      usize k = 0;
      while (k < own.size() && own[k] == name[k]) ++k;
      if (k == own.size()) return &fields[i];
    }
    return nullptr;
  }
  // Looks at the first field alone, so it relies on a type's fields being all scalar or all
  // nested. write_value follows `nested` for every field once this answers false, and that pointer
  // is null for a scalar.
  [[nodiscard]] bool scalar_fields() const { return fields[0].lane != Lane::Nested; }
};

// ---- the shared implementation ----

// The struct information: one field record per field, in order.
TypeInfo build_struct_info(const StructDesc& d) {
  std::vector<NamedField> fields;
  fields.reserve(d.field_count);
  for (usize i = 0; i < d.field_count; ++i) fields.push_back(d.fields[i].make_field(d.fields[i].name));
  return TypeInfo(d.make_info(fields));
}

// The type's information, built once in its cell.
const TypeInfo& struct_info_in(OnceCell<TypeInfo>& cell, const StructDesc& d) {
  return cell.get_or_init([&] { return build_struct_info(d); });
}

// Takes the boxed value's content when it is a value of this very type (the types are trivially
// copyable); otherwise hands the box back.
platform::base::Expected<void, ReflectBox> set_from(const StructDesc& d, void* p, ReflectBox value) {
  if (value.as_ref().as_any().type_id() != d.type_id) return platform::base::Unexpected(std::move(value));
  std::memcpy(p, value.as_ref().data(), d.size);
  return {};
}

// The cast only satisfies the address signature; nothing is written through the pointer here.
PartialReflectRef field_ref(const FieldDesc& f, const void* p) {
  return PartialReflectRef(&f.table->partial, f.address(const_cast<void*>(p)));
}
PartialReflectMut field_mut_ref(const FieldDesc& f, void* p) {
  return PartialReflectMut(&f.table->partial, f.address(p));
}

// The lane tag is what vouches for S. Reading through a type that does not match the stored field
// is undefined behaviour, so callers switch on the lane first.
template <class S>
S load(const void* at) {
  return *static_cast<const S*>(at);
}

// An integer lane widened for the hash.
u64 integer_lane(Lane lane, const void* at) {
  switch (lane) {
    case Lane::I8:
      // Signed lanes are sign-extended: an i8 of -1 becomes 0xFFFFFFFFFFFFFFFF. Distinct values of
      // one lane stay distinct, and casting the result to i64 gives the original number back.
      return static_cast<u64>(load<i8>(at));
    case Lane::U8:
      return load<u8>(at);
    case Lane::I16:
      return static_cast<u64>(load<i16>(at));
    case Lane::U16:
      return load<u16>(at);
    case Lane::I32:
      return static_cast<u64>(load<i32>(at));
    case Lane::U32:
      return load<u32>(at);
    case Lane::I64:
      return static_cast<u64>(load<i64>(at));
    case Lane::U64:
      return load<u64>(at);
    // Float, boolean and nested lanes end up as 0, so callers must keep them away: hash_of does so
    // with the `hashed` flag, fields_equal and write_scalar with their own cases.
    default:
      return 0;
  }
}

// Floats by IEEE comparison (NaN unequal to itself, +0 equal to -0), the rest by value; nested
// structs by their declared fields only, so hidden lanes never count.
bool fields_equal(const StructDesc& d, const void* a, const void* b) {
  for (usize i = 0; i < d.field_count; ++i) {
    const FieldDesc& f = d.fields[i];
    const void* x = f.address(const_cast<void*>(a));
    const void* y = f.address(const_cast<void*>(b));
    bool same = false;
    switch (f.lane) {
      case Lane::F32:
        same = load<f32>(x) == load<f32>(y);
        break;
      case Lane::F64:
        same = load<f64>(x) == load<f64>(y);
        break;
      case Lane::Bool:
        same = load<bool>(x) == load<bool>(y);
        break;
      case Lane::Nested:
        // The recursion ends at structs with scalar fields. Comparing the raw bytes of the nested
        // value instead would let padding and the sign of a zero decide.
        same = fields_equal(*f.nested, x, y);
        break;
      default:
        // Both sides have the same lane, so the widened values are equal exactly when the stored
        // integers are.
        same = integer_lane(f.lane, x) == integer_lane(f.lane, y);
        break;
    }
    if (!same) return false;
  }
  return true;
}

// A boolean lane written as its 32-bit mask.
FmtResult write_lane_mask(Formatter& f, u32 lane) {
  // Two characters for the prefix and eight for the digits hold any 32-bit value, so the
  // conversion cannot run out of room. Digits are lowercase and not padded: a set lane gives
  // "0xffffffff", a clear one "0x0".
  char buffer[2 + 8] = {'0', 'x'};
  auto [end, ec] = std::to_chars(buffer + 2, buffer + sizeof buffer, lane, 16);
  (void)ec;
  return f.write_str(std::string_view(buffer, static_cast<usize>(end - buffer)));
}

// A float in its debug form, or with the formatter's precision in fixed notation when it has one
// and the value is finite.
template <class F>
FmtResult write_float(Formatter& f, F value) {
  const std::optional<usize> precision = f.options().precision;
  // Infinities and NaN have no decimals to cut, so they take the debug form whatever the
  // precision.
  if (!precision || !std::isfinite(value)) {
    if constexpr (std::is_same_v<F, f32>) {
      return write_debug_f32(f, value);
    } else {
      return write_debug_f64(f, value);
    }
  }
  char buffer[512];
  // A precision above 300 is treated as 300. That also keeps the narrowing to int in range.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 static_cast<int>(std::min<usize>(*precision, 300)));
  // Reached when the text does not fit: 1e308 has 309 integer digits, so with 300 decimals it
  // passes the 512 characters and falls back to the debug form. An f32 needs at most 341
  // characters and always fits.
  if (ec != std::errc()) return write_debug_f64(f, value);
  return f.write_str(std::string_view(buffer, static_cast<usize>(end - buffer)));
}

FmtResult write_scalar(Formatter& f, Lane lane, const void* at) {
  switch (lane) {
    case Lane::F32:
      return write_float(f, load<f32>(at));
    case Lane::F64:
      return write_float(f, load<f64>(at));
    case Lane::Bool:
      // The stored bool is one value, so it is expanded to all ones or all zeros to print like a
      // lane of the wide masks.
      return write_lane_mask(f, load<bool>(at) ? 0xFFFF'FFFFu : 0u);
    case Lane::I8:
    case Lane::I16:
    case Lane::I32:
    case Lane::I64:
      // Casting to i64 before widening restores the sign that integer_lane folded into a u64;
      // without it an i8 of -1 would print as 18446744073709551615.
      return write_debug_i128(f, static_cast<i128>(static_cast<i64>(integer_lane(lane, at))));
    default:
      return write_debug_u128(f, integer_lane(lane, at));
  }
}

// Vectors and quaternions in tuple form, matrices and affine transforms in struct form.
FmtResult write_value(const StructDesc& d, const void* p, Formatter& f) {
  // The form is chosen again at each level of the recursion, so a struct of vectors prints as
  // named fields holding tuples.
  if (d.scalar_fields()) {
    DebugTuple out = f.debug_tuple(d.ident);
    for (usize i = 0; i < d.field_count; ++i) {
      const FieldDesc& field = d.fields[i];
      out.field_with([&](Formatter& inner) {
        return write_scalar(inner, field.lane, field.address(const_cast<void*>(p)));
      });
    }
    return out.finish();
  }
  DebugStruct out = f.debug_struct(d.ident);
  for (usize i = 0; i < d.field_count; ++i) {
    const FieldDesc& field = d.fields[i];
    out.field_with(field.name, [&](Formatter& inner) {
      return write_value(*field.nested, field.address(const_cast<void*>(p)), inner);
    });
  }
  return out.finish();
}

// Fills `out` (holding the type's default) from a struct view: each field the source has under
// the field's name and that converts exactly replaces the default; a nested field converts when
// the source's field is a struct, starting from the nested type's own default. False when the
// value is no struct.
bool fill_from(const StructDesc& d, void* out, PartialReflectRef value) {
  // A value of this very type converts whole.
  if (std::optional<ReflectRef> same = value.try_as_reflect();
      same && same->as_any().type_id() == d.type_id) {
    // Copies the object representation whole, including any lanes that are not declared as fields,
    // and needs no field lookups.
    std::memcpy(out, same->data(), d.size);
    return true;
  }
  std::optional<StructRef> from = as_struct(value);
  if (!from) return false;
  // A dynamic struct, the usual source, usually holds the fields in this order: each is looked
  // for at its own position first.
  const DynamicStruct* dynamic = DynamicStruct::of(value);
  for (usize i = 0; i < d.field_count; ++i) {
    const FieldDesc& f = d.fields[i];
    std::optional<PartialReflectRef> source;
    // The name is checked as well as the position, so a source with reordered or missing fields
    // drops to the lookup by name and still lands in the right place.
    if (OptionalText name = dynamic != nullptr ? dynamic->name_at(i) : std::nullopt;
        name && *name == f.name) {
      source = dynamic->field_at(i);
    } else {
      source = from->field(f.name);
    }
    // A field missing from the source keeps the value `out` came in with.
    if (!source) continue;
    void* at = f.address(out);
    if (f.lane == Lane::Nested) {
      // Tested before the default is overwritten, so a non-struct source leaves the field as it
      // was. It also means the recursive call below has a struct to work on, which is why its
      // result is dropped.
      if (!as_struct(*source)) continue;
      // Replaces what the parent's default put here. If the parent's default has a 1 in some lane
      // and the nested type's own default has 0, a source struct without that lane ends up with 0.
      std::memcpy(at, f.nested->default_value, f.nested->size);
      (void)fill_from(*f.nested, at, *source);
      continue;
    }
    std::optional<ReflectRef> reflect = source->try_as_reflect();
    // The type must match exactly and no number is converted: an f64 offered to an f32 field is
    // ignored and the default stays.
    if (reflect && reflect->as_any().type_id() == f.type_id) std::memcpy(at, reflect->data(), f.size);
  }
  // Success means only that the source was a struct. One with no matching field at all still
  // answers true and leaves `out` at its default.
  return true;
}

std::optional<u64> hash_of(const StructDesc& d, const void* p) {
  // integer_lane would give 0 for float, boolean and nested lanes, making all values of such a
  // type hash alike, so these types report no hash instead.
  if (!d.hashed) return std::nullopt;
  ReflectHasher hasher;
  // Seeding with the type keeps equal numbers in different types apart: (1, 2) as i32 lanes and
  // (1, 2) as u32 lanes feed the hasher different input.
  hasher.write_type_id(d.type_id);
  for (usize i = 0; i < d.field_count; ++i) {
    const FieldDesc& f = d.fields[i];
    hasher.write_u64(integer_lane(f.lane, f.address(const_cast<void*>(p))));
  }
  return hasher.finish();
}

// Present for every value: false unless it is a value of this very type.
std::optional<bool> equal_to(const StructDesc& d, const void* p, PartialReflectRef other) {
  std::optional<ReflectRef> reflect = other.try_as_reflect();
  // The type check must come before fields_equal, which reads the other object through this type's
  // field addresses.
  if (!reflect || reflect->as_any().type_id() != d.type_id) return false;
  return fields_equal(d, p, reflect->data());
}

std::optional<PartialReflectRef> field_named(const StructDesc& d, const void* p, std::string_view name) {
  if (const FieldDesc* f = d.named(name)) return field_ref(*f, p);
  return std::nullopt;
}
std::optional<PartialReflectMut> field_named_mut(const StructDesc& d, void* p, std::string_view name) {
  if (const FieldDesc* f = d.named(name)) return field_mut_ref(*f, p);
  return std::nullopt;
}
// The bound is field_count and not the array's size, because the unused entries behind it have a
// null address function that field_ref would call.
std::optional<PartialReflectRef> field_at(const StructDesc& d, const void* p, usize i) {
  if (i >= d.field_count) return std::nullopt;
  return field_ref(d.fields[i], p);
}
std::optional<PartialReflectMut> field_at_mut(const StructDesc& d, void* p, usize i) {
  if (i >= d.field_count) return std::nullopt;
  return field_mut_ref(d.fields[i], p);
}
OptionalText name_at(const StructDesc& d, usize i) {
  if (i >= d.field_count) return std::nullopt;
  return d.fields[i].name;
}

ReflectView struct_view(const StructTable* table, const void* p) {
  // The alternative is picked by position, so index 0 has to remain the struct case of the view
  // type; the masks further down use index 8.
  return ReflectView(ReflectView::VariantType(std::in_place_index<0>, KindRef<StructTable>{table, p}));
}
ReflectViewMut struct_view_mut(const StructTable* table, void* p) {
  return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<0>, KindMut<StructTable>{table, p}));
}
ReflectViewOwned struct_view_owned(const StructTable* table, PartialReflectBox owned) {
  return ReflectViewOwned(
      ReflectViewOwned::VariantType(std::in_place_index<0>, KindBox<StructTable>{table, std::move(owned)}));
}

// ---- the entry points of one struct-shaped type ----

template <class T>
struct StructValueOps : ConcreteBase<T, StructValueOps<T>> {
  using Base = ConcreteBase<T, StructValueOps<T>>;
  using Base::into_partial;
  using Base::self;

  // This table is itself built from the functions of this class. Binding a reference needs only
  // its address, so the cycle compiles.
  static constexpr const ReflectTable& TABLE = VecmathType<T>::TABLE;
  // Defined after the class, since describe() can be evaluated at compile time only once the class
  // is complete.
  static const StructDesc DESC;
  static const StructTable STRUCT_TABLE;
  static constexpr T DEFAULT{};

  // ---- Struct ----
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    return field_named(DESC, p, name);
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    return field_named_mut(DESC, p, name);
  }
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    // Qualified because the plain name would find this class's own static function, which hides
    // the shared one and takes other arguments.
    return vecmath_reflect::field_at(DESC, p, i);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    return vecmath_reflect::field_at_mut(DESC, p, i);
  }
  static OptionalText name_at(const void*, usize i) { return vecmath_reflect::name_at(DESC, i); }
  static usize field_len(const void*) { return DESC.field_count; }
  static FieldIter iter_fields(const void* p) { return FieldIter(StructRef(&STRUCT_TABLE, p)); }
  static DynamicStruct to_dynamic_struct(const void* p) {
    return struct_defaults::to_dynamic_struct(StructRef(&STRUCT_TABLE, p));
  }
  static const StructInfo* represented_struct_info(const void*) {
    return VecmathType<T>::type_info().as_struct();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // A value of this very type applies whole, as its fields would one by one.
    if (const T* same = exact_value<T>(source, TABLE)) {
      // memmove, unlike memcpy, allows the source and the target to be the same object, as when a
      // value is applied to itself.
      std::memmove(p, same, DESC.size);
      return {};
    }
    // Any other source goes through the general struct path, and its result, success or error, is
    // handed on unchanged.
    return struct_defaults::try_apply(StructMut(&STRUCT_TABLE, p), source);
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Struct; }
  static ReflectView view(const void* p) { return struct_view(&STRUCT_TABLE, p); }
  static ReflectViewMut view_mut(void* p) { return struct_view_mut(&STRUCT_TABLE, p); }
  static ReflectViewOwned view_owned(void* p) { return struct_view_owned(&STRUCT_TABLE, into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) {
    return struct_defaults::to_dynamic(StructRef(&STRUCT_TABLE, p));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // Copies the whole object to the heap, so the clone shares no storage with `p`. No path here
    // returns the clone error.
    return ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) { return hash_of(DESC, p); }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return equal_to(DESC, p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return write_value(DESC, p, f); }

  static platform::base::Expected<void, ReflectBox> set(void* p, ReflectBox value) {
    return set_from(DESC, p, std::move(value));
  }
  static const TypeInfo& type_info() {
    // One cell per T, since each instantiation has its own static. constinit makes the cell ready
    // before any dynamic initialiser runs, so start-up code can already ask for type information.
    static constinit OnceCell<TypeInfo> cell{};
    return struct_info_in(cell, DESC);
  }

  static std::optional<T> from_reflect(PartialReflectRef value) {
    // fill_from replaces just the fields it can convert, so `out` must hold the default beforehand
    // or the others would be unset.
    T out{};
    if (!fill_from(DESC, &out, value)) return std::nullopt;
    return out;
  }

  template <usize I>
  static void* address(void* p) {
    // Instantiated once per field, this turns a typed member access into the plain function
    // pointer that FieldDesc stores.
    return &std::get<I>(DECLARATION<T>.fields).get(self(p));
  }

  template <class F>
  static constexpr const StructDesc* nested_desc() {
    // The test has to be made at compile time: an ordinary branch would still instantiate
    // StructValueOps for scalars such as f32, which have no vector-math table.
    if constexpr (lane_of<F>() == Lane::Nested) {
      return &StructValueOps<F>::DESC;
    } else {
      return nullptr;
    }
  }

  template <usize I>
  using FieldType =
      typename std::tuple_element_t<I, std::remove_cvref_t<decltype(DECLARATION<T>.fields)>>::Type;

  template <usize I>
  static constexpr FieldDesc describe_field() {
    using F = FieldType<I>;
    return FieldDesc{
        .name = std::get<I>(DECLARATION<T>.fields).name,
        .address = &address<I>,
        .lane = lane_of<F>(),
        .size = sizeof(F),
        .type_id = type_id_of<F>(),
        .table = ReflectTableOf<F>::get(),
        .nested = nested_desc<F>(),
        .make_field = &NamedField::of<F>,
    };
  }

  static constexpr StructDesc describe() {
    constexpr auto& decl = DECLARATION<T>;
    StructDesc d{
        .ident = decl.path.named.ident,
        .type_id = type_id_of<T>(),
        .struct_table = &STRUCT_TABLE,
        .make_info = &StructInfo::of<T>,
        .size = sizeof(T),
        .default_value = &DEFAULT,
        .hashed = false,
        .field_count = decl.FIELD_COUNT,
        .fields = {},
    };
    // Fills the entries in declaration order. Index lookups, printing and the same-position
    // shortcut in fill_from all use that order.
    [&]<usize... I>(std::index_sequence<I...>) { ((d.fields[I] = describe_field<I>()), ...); }
    (std::make_index_sequence<decl.FIELD_COUNT>{});
    const Lane first = d.fields[0].lane;
    // The first lane stands for all of them, on the assumption that a type does not mix lane
    // kinds. A vector of i8 gets a hash; float vectors, boolean vectors and structs of nested
    // fields do not.
    d.hashed = first != Lane::F32 && first != Lane::F64 && first != Lane::Bool && first != Lane::Nested;
    return d;
  }
};

// constinit forces describe() to run during compilation, so no start-up code can see an unfinished
// description. Nested descriptions are referred to by address alone, so the order in which types
// are instantiated does not matter.
template <class T>
constinit const StructDesc StructValueOps<T>::DESC = StructValueOps<T>::describe();

template <class T>
constinit const StructTable StructValueOps<T>::STRUCT_TABLE{
    .partial = &VecmathType<T>::TABLE.partial,
    .field = &field,
    .field_mut = &field_mut,
    .field_at = &field_at,
    .field_at_mut = &field_at_mut,
    .name_at = &name_at,
    .field_len = &field_len,
    .iter_fields = &iter_fields,
    .to_dynamic_struct = &to_dynamic_struct,
    .get_represented_struct_info = &represented_struct_info,
};

// The boolean masks: opaque values that apply, convert and compare only against their own type.
template <class T>
struct MaskOps : ConcreteBase<T, MaskOps<T>> {
  using Base = ConcreteBase<T, MaskOps<T>>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;
  // Any mask other than BVec3A is taken to have four lanes, so a mask of another width needs a
  // change here.
  static constexpr int LANES = std::is_same_v<T, vecmath::BVec3A> ? 3 : 4;

  static constexpr const ReflectTable& TABLE = VecmathType<T>::TABLE;

  // Null when the value is of another type; conversion and applying both rest on this one test.
  static const T* exactly(PartialReflectRef value) { return exact_value<T>(value, TABLE); }

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* value = exactly(source)) {
      self(p) = *value;
      return {};
    }
    // The target has not been touched at this point, so a failed apply leaves the mask as it was.
    return defaults::mismatched_types(source, TypePath<T>::type_path());
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Opaque; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<8>, as_partial(p)));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<8>, as_partial_mut(p)));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<8>, into_partial(p)));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    // A mask has no fields to spread into a dynamic struct, so its dynamic form is a heap copy of
    // the same type.
    return PartialReflectBox(&TABLE.partial, new T(self(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void*, PartialReflectRef) { return std::nullopt; }
  static FmtResult debug(const void* p, Formatter& f) {
    // Masks have no StructDesc to take a name from, so the short type path is used instead.
    DebugTuple out = f.debug_tuple(TypePath<T>::short_type_path());
    for (int i = 0; i < LANES; ++i) {
      out.field_with([&](Formatter& inner) { return write_lane_mask(inner, self(p).lane(i)); });
    }
    return out.finish();
  }

  static std::optional<T> from_reflect(PartialReflectRef value) {
    if (const T* typed = exactly(value)) return *typed;
    return std::nullopt;
  }
};

// Naming both templates does not instantiate the one left out, so StructValueOps never has to
// compile for a type without struct fields.
template <class T>
using OpsOf = std::conditional_t<DECLARATION<T>.shape == Shape::Struct, StructValueOps<T>, MaskOps<T>>;

}  // namespace

template <class T>
constinit const ReflectTable VecmathType<T>::TABLE = make_reflect_table<OpsOf<T>>();

template <class T>
const TypeInfo& VecmathType<T>::type_info() {
  if constexpr (DECLARATION<T>.shape == Shape::Struct) {
    return StructValueOps<T>::type_info();
  } else {
    // MaskOps declares no type_info function, so the cell for opaque types lives here.
    static constinit OnceCell<TypeInfo> cell{};
    return cell.get_or_init([] { return TypeInfo(OpaqueInfo::of<T>()); });
  }
}

template <class T>
std::optional<T> VecmathType<T>::from_reflect(PartialReflectRef value) {
  return OpsOf<T>::from_reflect(value);
}

// The member definitions above are visible in this file alone, so other files depend on these
// explicit instantiations; a type left out of the list can end in an undefined symbol at link
// time.
#define KELVRA_VECMATH_INSTANTIATE(TYPE) template struct VecmathType<::vecmath::TYPE>;
// The prefix is pasted in front of the three vector names: I8 gives I8Vec2, I8Vec3 and I8Vec4.
#define KELVRA_VECMATH_INSTANTIATE_VECTORS(PREFIX) \
  KELVRA_VECMATH_INSTANTIATE(PREFIX##Vec2)         \
  KELVRA_VECMATH_INSTANTIATE(PREFIX##Vec3)         \
  KELVRA_VECMATH_INSTANTIATE(PREFIX##Vec4)

// The empty prefix pastes to nothing and yields the plain Vec2, Vec3 and Vec4.
KELVRA_VECMATH_INSTANTIATE_VECTORS()
KELVRA_VECMATH_INSTANTIATE(Vec3A)
KELVRA_VECMATH_INSTANTIATE_VECTORS(D)
KELVRA_VECMATH_INSTANTIATE_VECTORS(I8)
KELVRA_VECMATH_INSTANTIATE_VECTORS(U8)
KELVRA_VECMATH_INSTANTIATE_VECTORS(I16)
KELVRA_VECMATH_INSTANTIATE_VECTORS(U16)
KELVRA_VECMATH_INSTANTIATE_VECTORS(I)
KELVRA_VECMATH_INSTANTIATE_VECTORS(U)
KELVRA_VECMATH_INSTANTIATE_VECTORS(I64)
KELVRA_VECMATH_INSTANTIATE_VECTORS(U64)
KELVRA_VECMATH_INSTANTIATE_VECTORS(B)
KELVRA_VECMATH_INSTANTIATE(BVec3A)
KELVRA_VECMATH_INSTANTIATE(BVec4A)
KELVRA_VECMATH_INSTANTIATE(Quat)
KELVRA_VECMATH_INSTANTIATE(DQuat)
KELVRA_VECMATH_INSTANTIATE(Mat2)
KELVRA_VECMATH_INSTANTIATE(Mat3)
KELVRA_VECMATH_INSTANTIATE(Mat3A)
KELVRA_VECMATH_INSTANTIATE(Mat4)
KELVRA_VECMATH_INSTANTIATE(DMat2)
KELVRA_VECMATH_INSTANTIATE(DMat3)
KELVRA_VECMATH_INSTANTIATE(DMat4)
KELVRA_VECMATH_INSTANTIATE(Affine2)
KELVRA_VECMATH_INSTANTIATE(Affine3A)
KELVRA_VECMATH_INSTANTIATE(DAffine2)
KELVRA_VECMATH_INSTANTIATE(DAffine3)

#undef KELVRA_VECMATH_INSTANTIATE_VECTORS
#undef KELVRA_VECMATH_INSTANTIATE

}  // namespace kelvra_reflect::vecmath_reflect

namespace kelvra_reflect {

// The FromReflect the header declares, one per type.
#define KELVRA_VECMATH_FROM_REFLECT(TYPE)                                                              \
  std::optional<::vecmath::TYPE> FromReflect<::vecmath::TYPE>::from_reflect(PartialReflectRef value) { \
    return vecmath_reflect::VecmathType<::vecmath::TYPE>::from_reflect(value);                         \
  }
// A type added to this shared list gets its FromReflect definition here automatically, while the
// instantiations above are a separate list that has to be extended by hand.
KELVRA_FOR_EACH_VECMATH_TYPE(KELVRA_VECMATH_FROM_REFLECT)
#undef KELVRA_VECMATH_FROM_REFLECT

}  // namespace kelvra_reflect
