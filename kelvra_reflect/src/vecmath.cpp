/*
 * Fills in the reflection table, type info and from_reflect of VecmathType for the vector-math
 * types instantiated at the end. OpsOf chooses the operations from a type's declared shape:
 * field-by-field access for struct shapes, whole-value handling for the masks. The chosen class's
 * static functions go into a ReflectTable, so callers work through an erased pointer that self(p)
 * turns back into the typed value. Struct types carry a second table, STRUCT_TABLE, which their
 * views and default operations use and which points back to the first.
 */
#include <kelvra_reflect/dynamic_struct.hpp>
#include <kelvra_reflect/struct_ops.hpp>
#include <kelvra_reflect/vecmath.hpp>

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

// The single instantiation of every vector-math type's reflection.

namespace kelvra_reflect::vecmath_reflect {

namespace {

// A boolean lane written as its 32-bit mask.
FmtResult write_lane_mask(Formatter& f, u32 lane) {
  // Eight digits hold the largest 32-bit value, so the conversion cannot run out of room and its
  // error code carries no information. There is no terminator: the length comes from the end
  // pointer. A lane of 0 gives "0x0", a full mask "0xffffffff".
  char buffer[2 + 8] = {'0', 'x'};
  auto [end, ec] = std::to_chars(buffer + 2, buffer + sizeof buffer, lane, 16);
  (void)ec;
  return f.write_str(std::string_view(buffer, static_cast<usize>(end - buffer)));
}

// The struct-shaped types: vectors and quaternions (scalar fields, written in tuple form) and
// matrices and affine transforms (fields of vector-math types, written in struct form).
template <class T>
struct StructValueOps : FieldsBase<T, StructValueOps<T>> {
  using Base = FieldsBase<T, StructValueOps<T>>;
  using Base::DECL;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;
  using Base::MUTS;
  using Base::N;
  using Base::REFS;
  using Base::self;
  template <usize I>
  using FieldType = typename Base::template FieldType<I>;

  using First = FieldType<0>;
  // The first field stands for all of them: these flags steer hashing and debug output for the
  // whole type, so a type mixing scalar and nested fields would not fit here.
  static constexpr bool SCALAR_FIELDS = std::is_arithmetic_v<First>;
  static constexpr bool BOOL_FIELDS = std::is_same_v<First, bool>;
  // bool counts as integral in the standard traits, so it is excluded by hand; otherwise boolean
  // vectors would get a hash.
  static constexpr bool INTEGER_FIELDS = SCALAR_FIELDS && std::is_integral_v<First> && !BOOL_FIELDS;

  // Binds a reference only. The table is itself built from this class, so reading its contents in
  // a constant here would be circular.
  static constexpr const ReflectTable& TABLE = VecmathType<T>::TABLE;

  // The declaration is read with compile-time indices; this array makes the names reachable by a
  // runtime index.
  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(DECL.fields).name...};
  }
  (std::make_index_sequence<N>{});

  // The declared names compared in turn: length, then bytes.
  static std::optional<usize> index_of(std::string_view name) {
    for (usize i = 0; i < N; ++i) {
      if (NAMES[i].size() == name.size() && NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // Calls f(index constant) for every field, in order.
  template <class F>
  static void for_each_field(F&& f) {
    // The index arrives as a type, so callers can use i.value as a template argument. The comma
    // fold runs strictly left to right, which hashing and debug output rely on for their field
    // order.
    [&]<usize... I>(std::index_sequence<I...>) { (f(std::integral_constant<usize, I>{}), ...); }
    (std::make_index_sequence<N>{});
  }

  // ---- Struct ----
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    // One index serves NAMES, REFS and MUTS alike, so the three must keep the same field order. An
    // unknown name gives an empty result.
    if (std::optional<usize> i = index_of(name)) return REFS[*i](p);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    if (std::optional<usize> i = index_of(name)) return MUTS[*i](p);
    return std::nullopt;
  }
  static OptionalText name_at(const void*, usize i) {
    // Valid indices are 0 to N - 1; i == N already gives an empty result.
    if (i >= N) return std::nullopt;
    return NAMES[i];
  }
  static FieldIter iter_fields(const void* p) { return FieldIter(StructRef(&STRUCT_TABLE, p)); }
  static DynamicStruct to_dynamic_struct(const void* p) {
    return struct_defaults::to_dynamic_struct(StructRef(&STRUCT_TABLE, p));
  }
  static const StructInfo* represented_struct_info(const void*) {
    return VecmathType<T>::type_info().as_struct();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return struct_defaults::try_apply(StructMut(&STRUCT_TABLE, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Struct; }
  static ReflectView view(const void* p) {
    // The variant alternative is picked by position: 0 is the struct view and must agree with
    // kind(). The mutable and owned views below use the same position.
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<0>, KindRef<StructTable>{&STRUCT_TABLE, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<0>, KindMut<StructTable>{&STRUCT_TABLE, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<0>, KindBox<StructTable>{&STRUCT_TABLE, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return struct_defaults::to_dynamic(StructRef(&STRUCT_TABLE, p));
  }

  // Integer vectors only: the type id, then each component in field order.
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (INTEGER_FIELDS) {
      ReflectHasher hasher;
      // The type id goes in first so that an IVec2 and a UVec2 both holding (1, 2) feed the hasher
      // different input.
      hasher.write_type_id(type_id_of<T>());
      // The cast sign-extends: an 8-bit -1 is hashed as 0xFFFFFFFFFFFFFFFF, an unsigned 255 as
      // 255.
      for_each_field(
          [&](auto i) { hasher.write_u64(static_cast<u64>(std::get<i.value>(DECL.fields).get(self(p)))); });
      return hasher.finish();
    } else {
      // Floating-point and boolean vectors, quaternions, matrices and affine transforms end up
      // here and have no hash.
      return std::nullopt;
    }
  }
  // Only a value of this very type compares, with the type's own equality (declared lanes only).
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }

  static FmtResult debug(const void* p, Formatter& f) {
    const std::string_view ident = TypePath<T>::short_type_path();
    if constexpr (SCALAR_FIELDS) {
      DebugTuple out = f.debug_tuple(ident);
      for_each_field([&](auto i) {
        const auto& component = std::get<i.value>(DECL.fields).get(self(p));
        // Boolean components print as masks, like the lanes of MaskOps: true as 0xffffffff, false
        // as 0x0.
        if constexpr (BOOL_FIELDS) {
          out.field_with(
              [&](Formatter& inner) { return write_lane_mask(inner, component ? 0xFFFF'FFFFu : 0u); });
        } else {
          out.field(component);
        }
      });
      return out.finish();
    } else {
      DebugStruct out = f.debug_struct(ident);
      for_each_field([&](auto i) {
        // Nested fields print through their own reflection, so a vector inside a matrix appears in
        // its tuple form.
        out.field_with(NAMES[i.value], [&](Formatter& inner) { return REFS[i.value](p).debug(inner); });
      });
      return out.finish();
    }
  }

  // Accepts any struct-kind value, not just a T: fields are looked up by name, so their order in
  // the source does not matter. A value of another kind gives an empty result.
  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<StructRef> from = as_struct(value);
    if (!from) return std::nullopt;
    return Base::from_fields([&](usize i) { return from->field(NAMES[i]); });
  }

  // The partial entry links back to the type's main table, so a struct view still reaches the
  // general operations. Taking that address is a constant expression even though the table is
  // defined further down.
  static constexpr StructTable STRUCT_TABLE{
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
};

// The boolean masks: opaque values that apply, convert and compare only against their own type.
template <class T>
struct MaskOps : ConcreteBase<T, MaskOps<T>> {
  using Base = ConcreteBase<T, MaskOps<T>>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;
  // Every mask other than BVec3A counts as four lanes; a mask type of another width needs its own
  // case here.
  static constexpr int LANES = std::is_same_v<T, vecmath::BVec3A> ? 3 : 4;

  static constexpr const ReflectTable& TABLE = VecmathType<T>::TABLE;

  // Null when the source offers no full reflection or holds another type. The pointer refers into
  // the source, so callers copy from it at once.
  static const T* exactly(PartialReflectRef value) {
    std::optional<ReflectRef> reflect = value.try_as_reflect();
    return reflect ? reflect->as_any().template downcast<T>() : nullptr;
  }

  // All or nothing: the whole mask is assigned, or the target stays untouched and the error names
  // the source's type path, then this one.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* value = exactly(source)) {
      self(p) = *value;
      return {};
    }
    return platform::base::Unexpected(
        ApplyError::mismatched_types(std::string(source.type_path()), std::string(TypePath<T>::type_path())));
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Opaque; }
  static ReflectView view(const void* p) {
    // Position 8 is the opaque alternative, matching kind(); it carries the plain partial
    // reference because a mask has no table of its own kind.
    return ReflectView(ReflectView::VariantType(std::in_place_index<8>, as_partial(p)));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<8>, as_partial_mut(p)));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<8>, into_partial(p)));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return PartialReflectBox(&TABLE.partial, new T(self(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new T(self(p)));
  }
  // Hash and comparison give an empty answer for every input, even for two equal masks.
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void*, PartialReflectRef) { return std::nullopt; }
  static FmtResult debug(const void* p, Formatter& f) {
    DebugTuple out = f.debug_tuple(TypePath<T>::short_type_path());
    // Stops at the declared lanes, so a BVec3A prints three entries.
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

// The alias merely names both candidates; the one not chosen is never instantiated, so a mask
// needs no field declarations.
template <class T>
using OpsOf = std::conditional_t<DECLARATION<T>.shape == Shape::Struct, StructValueOps<T>, MaskOps<T>>;

}  // namespace

// constinit forces compile-time initialisation, so static initialisers in other translation units
// can read the table in any order.
template <class T>
constinit const ReflectTable VecmathType<T>::TABLE = make_reflect_table<OpsOf<T>>();

template <class T>
const TypeInfo& VecmathType<T>::type_info() {
  // One cell per T, filled on the first call; later calls return the same object.
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] { return declare_detail::build_type_info<T>(); });
}

template <class T>
std::optional<T> VecmathType<T>::from_reflect(PartialReflectRef value) {
  return OpsOf<T>::from_reflect(value);
}

// The member definitions live in this source file, so a type used elsewhere without an
// instantiation here fails to link.
#define KELVRA_VECMATH_INSTANTIATE(TYPE) template struct VecmathType<::vecmath::TYPE>;
#define KELVRA_VECMATH_INSTANTIATE_VECTORS(PREFIX) \
  KELVRA_VECMATH_INSTANTIATE(PREFIX##Vec2)         \
  KELVRA_VECMATH_INSTANTIATE(PREFIX##Vec3)         \
  KELVRA_VECMATH_INSTANTIATE(PREFIX##Vec4)

// The empty prefix yields plain Vec2, Vec3 and Vec4.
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
