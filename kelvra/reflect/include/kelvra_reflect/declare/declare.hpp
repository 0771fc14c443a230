#pragma once

#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/expected.hpp>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kelvra_reflect {

// The optional abilities a type provides itself and declares for reflection.
enum class Traits : u32 {
  None = 0,
  Default = 1u << 0,
  PartialEq = 1u << 1,
  Hash = 1u << 2,
  Clone = 1u << 3,
  Debug = 1u << 4,
};

constexpr Traits operator|(Traits a, Traits b) {
  return static_cast<Traits>(static_cast<u32>(a) | static_cast<u32>(b));
}
constexpr bool has_trait(Traits set, Traits trait) {
  return (static_cast<u32>(set) & static_cast<u32>(trait)) != 0;
}

// How a type is reflected: as a whole, by named fields, or by positional fields.
enum class Shape { Opaque, Struct, TupleStruct };

// The path part of a declaration: a named type in a module (crate worked out
// from the module path on each call), all five answers fixed, or the
// TypePath specialisation the type already has (the primitives).
struct PathDecl {
  enum class Form { Inherit, Named, Fixed };
  Form form = Form::Inherit;
  NamedPath named{};
  FixedPath fixed{};

  constexpr PathDecl() = default;
  constexpr PathDecl(NamedPath path) : form(Form::Named), named(path) {}
  constexpr PathDecl(FixedPath path) : form(Form::Fixed), fixed(path) {}
};

inline constexpr PathDecl INHERIT_PATH{};

// One reflected field of a struct: its name and member pointer.
template <class T, class M>
struct FieldDecl {
  using Owner = T;
  using Type = M;
  std::string_view name;
  M T::*member;

  constexpr const M& get(const T& value) const { return value.*member; }
  constexpr M& get(T& value) const { return value.*member; }
};

template <class T, class M>
constexpr FieldDecl<T, M> field(std::string_view name, M T::*member) {
  return FieldDecl<T, M>{name, member};
}
// A positional field of a tuple struct.
template <class T, class M>
constexpr FieldDecl<T, M> field(M T::*member) {
  return FieldDecl<T, M>{{}, member};
}

// Everything a type declares about its reflection, once, next to the type.
template <class T, class... Fields>
struct Declaration {
  using Type = T;
  Shape shape;
  PathDecl path;
  Traits traits;
  std::tuple<Fields...> fields;

  static constexpr std::size_t FIELD_COUNT = sizeof...(Fields);
  [[nodiscard]] constexpr bool has(Traits trait) const { return has_trait(traits, trait); }
};

template <class T, class... Fields>
constexpr Declaration<T, Fields...> make_declaration(Shape shape, PathDecl path, Traits traits,
                                                     Fields... fields) {
  static_assert((std::is_same_v<typename Fields::Owner, T> && ...),
                "every field must be a member of the type");
  return Declaration<T, Fields...>{shape, path, traits, std::tuple<Fields...>(fields...)};
}

// The tag a declaration is found by (argument-dependent lookup in the type's
// own namespace or in this one).
template <class T>
struct DeclTag {};

void kelvra_reflect_declaration() = delete;

template <class T>
concept Declared = requires {
  kelvra_reflect_declaration(DeclTag<T>{});
};

template <Declared T>
inline constexpr auto DECLARATION = kelvra_reflect_declaration(DeclTag<T>{});

template <class T>
concept DeclaredOpaque = Declared<T> &&(DECLARATION<T>.shape == Shape::Opaque);

template <class T>
concept DeclaresPath = Declared<T> &&(DECLARATION<T>.path.form != PathDecl::Form::Inherit);

// Declares an opaque value: reflected as a whole.
//   KELVRA_REFLECT_OPAQUE(Duration, KELVRA_NAMED_PATH("kelvra_time", "Duration"),
//                         Traits::Clone | Traits::PartialEq | Traits::Debug)
#define KELVRA_REFLECT_OPAQUE(TYPE, PATH, TRAITS)                                                    \
  template <class KelvraDeclared>                                                                    \
  requires std::is_same_v<KelvraDeclared, TYPE>                                                      \
  constexpr auto kelvra_reflect_declaration(::kelvra_reflect::DeclTag<KelvraDeclared>) {             \
    using namespace ::kelvra_reflect::declaration_names;                                             \
    return ::kelvra_reflect::make_declaration<KelvraDeclared>(::kelvra_reflect::Shape::Opaque, PATH, \
                                                              TRAITS);                               \
  }

// Declares a tuple struct with its positional fields in index order:
//   KELVRA_REFLECT_TUPLE_STRUCT(Meters, KELVRA_NAMED_PATH("game", "Meters"), Traits::Default,
//                               field(&Meters::value))
#define KELVRA_REFLECT_TUPLE_STRUCT(TYPE, PATH, TRAITS, ...)                                              \
  template <class KelvraDeclared>                                                                         \
  requires std::is_same_v<KelvraDeclared, TYPE>                                                           \
  constexpr auto kelvra_reflect_declaration(::kelvra_reflect::DeclTag<KelvraDeclared>) {                  \
    using namespace ::kelvra_reflect::declaration_names;                                                  \
    return ::kelvra_reflect::make_declaration<KelvraDeclared>(::kelvra_reflect::Shape::TupleStruct, PATH, \
                                                              TRAITS __VA_OPT__(, ) __VA_ARGS__);         \
  }

// Declares a struct with its reflected fields in index order:
//   KELVRA_REFLECT_STRUCT(Vec3, KELVRA_NAMED_PATH("game::math", "Vec3"), Traits::Default,
//                         field("x", &Vec3::x), field("y", &Vec3::y), field("z", &Vec3::z))
#define KELVRA_REFLECT_STRUCT(TYPE, PATH, TRAITS, ...)                                               \
  template <class KelvraDeclared>                                                                    \
  requires std::is_same_v<KelvraDeclared, TYPE>                                                      \
  constexpr auto kelvra_reflect_declaration(::kelvra_reflect::DeclTag<KelvraDeclared>) {             \
    using namespace ::kelvra_reflect::declaration_names;                                             \
    return ::kelvra_reflect::make_declaration<KelvraDeclared>(::kelvra_reflect::Shape::Struct, PATH, \
                                                              TRAITS __VA_OPT__(, ) __VA_ARGS__);    \
  }

// The names a declaration may use unqualified.
namespace declaration_names {
using ::kelvra_reflect::field;
using ::kelvra_reflect::FixedPath;
using ::kelvra_reflect::INHERIT_PATH;
using ::kelvra_reflect::NamedPath;
using ::kelvra_reflect::Traits;
}  // namespace declaration_names

// TypePath of a declared type.
template <DeclaresPath T>
struct TypePath<T> {
  static constexpr const PathDecl& decl() { return DECLARATION<T>.path; }
  static constexpr bool NAMED = DECLARATION<T>.path.form == PathDecl::Form::Named;

  static std::string_view type_path() { return NAMED ? decl().named.full : decl().fixed.full; }
  static std::string_view short_type_path() { return NAMED ? decl().named.ident : decl().fixed.short_path; }
  static OptionalText type_ident() { return NAMED ? OptionalText(decl().named.ident) : decl().fixed.ident; }
  static OptionalText crate_name() {
    return NAMED ? OptionalText(crate_of(decl().named.module)) : decl().fixed.crate;
  }
  static OptionalText module_path() {
    return NAMED ? OptionalText(decl().named.module) : decl().fixed.module;
  }
};

namespace declare_detail {

template <class T>
TypeInfo build_type_info() {
  constexpr auto& decl = DECLARATION<T>;
  if constexpr (decl.shape == Shape::Opaque) {
    return TypeInfo(OpaqueInfo::of<T>());
  } else if constexpr (decl.shape == Shape::Struct) {
    std::vector<NamedField> fields;
    fields.reserve(decl.FIELD_COUNT);
    std::apply(
        [&](const auto&... f) {
          (fields.push_back(NamedField::of<typename std::remove_cvref_t<decltype(f)>::Type>(f.name)), ...);
        },
        decl.fields);
    return TypeInfo(StructInfo::of<T>(fields));
  } else {
    std::vector<UnnamedField> fields;
    fields.reserve(decl.FIELD_COUNT);
    std::apply(
        [&](const auto&... f) {
          (fields.push_back(UnnamedField::of<typename std::remove_cvref_t<decltype(f)>::Type>(fields.size())),
           ...);
        },
        decl.fields);
    return TypeInfo(TupleStructInfo::of<T>(fields));
  }
}

}  // namespace declare_detail

// Static type information of a declared type, built once in its own cell.
template <Declared T>
struct Typed<T> {
  static const TypeInfo& type_info() {
    return CELL.get_or_init([] { return declare_detail::build_type_info<T>(); });
  }

 private:
  static constinit inline OnceCell<TypeInfo> CELL{};
};

// The Reflect table of a type whose operations are generated.
template <class T>
struct ReflectTableOf;

template <class T>
concept Reflected = requires {
  ReflectTableOf<std::remove_cvref_t<T>>::get();
};

template <Reflected T>
ReflectRef as_reflect(const T& value) {
  return ReflectRef(ReflectTableOf<T>::get(), &value);
}
template <Reflected T>
ReflectMut as_reflect_mut(T& value) {
  return ReflectMut(ReflectTableOf<T>::get(), &value);
}
template <Reflected T>
PartialReflectRef as_partial_reflect(const T& value) {
  return as_reflect(value).as_partial();
}
template <Reflected T>
PartialReflectMut as_partial_reflect_mut(T& value) {
  return as_reflect_mut(value).as_partial();
}
// A new owned value holding `value`.
template <Reflected T>
ReflectBox reflect_box(T value) {
  return ReflectBox(ReflectTableOf<T>::get(), new T(std::move(value)));
}
template <Reflected T>
PartialReflectBox partial_reflect_box(T value) {
  return reflect_box(std::move(value)).into_partial_reflect();
}

// The operations every concrete reflected type answers alike: the type-path
// answers, the conversions that pair the address with another table, and the
// Reflect operations. `Ops` is the type's own operation set, which supplies
// TABLE and the operations of its kind.
template <class T, class Ops>
struct ConcreteBase {
  using Path = TypePath<T>;

  static const T& self(const void* p) { return *static_cast<const T*>(p); }
  static T& self(void* p) { return *static_cast<T*>(p); }

  static std::string_view type_path(const void*) { return Path::type_path(); }
  static std::string_view short_type_path(const void*) { return Path::short_type_path(); }
  static OptionalText type_ident(const void*) { return Path::type_ident(); }
  static OptionalText crate_name(const void*) { return Path::crate_name(); }
  static OptionalText module_path(const void*) { return Path::module_path(); }
  static const TypeInfo* represented(const void*) { return &Typed<T>::type_info(); }
  static PartialReflectBox into_partial(void* p) { return PartialReflectBox(&Ops::TABLE.partial, p); }
  static PartialReflectRef as_partial(const void* p) { return PartialReflectRef(&Ops::TABLE.partial, p); }
  static PartialReflectMut as_partial_mut(void* p) { return PartialReflectMut(&Ops::TABLE.partial, p); }
  static platform::base::Expected<ReflectBox, PartialReflectBox> try_into_reflect(void* p) {
    return ReflectBox(&Ops::TABLE, p);
  }
  static std::optional<ReflectRef> try_as_reflect(const void* p) { return ReflectRef(&Ops::TABLE, p); }
  static std::optional<ReflectMut> try_as_reflect_mut(void* p) { return ReflectMut(&Ops::TABLE, p); }
  static void destroy(void* p) { delete static_cast<T*>(p); }

  static const TypeInfo& reflect_type_info(const void*) { return Typed<T>::type_info(); }
  static TypeId type_id(const void*) { return type_id_of<T>(); }
  static AnyBox into_any(void* p) { return AnyBox(type_id_of<T>(), p, &destroy); }
  static AnyRef as_any(const void* p) { return AnyRef(type_id_of<T>(), p); }
  static AnyMut as_any_mut(void* p) { return AnyMut(type_id_of<T>(), p); }
  static ReflectBox into_reflect(void* p) { return ReflectBox(&Ops::TABLE, p); }
  static ReflectRef as_reflect(const void* p) { return ReflectRef(&Ops::TABLE, p); }
  static ReflectMut as_reflect_mut(void* p) { return ReflectMut(&Ops::TABLE, p); }
  static platform::base::Expected<void, ReflectBox> set(void* p, ReflectBox value) {
    auto taken = take<T>(std::move(value));
    if (!taken) return platform::base::Unexpected(std::move(taken).error());
    self(p) = std::move(*taken);
    return {};
  }

  // One element of the value, cloned and taken as its own type.
  template <class E>
  static platform::base::Expected<E, ReflectCloneError> clone_element(const E& element) {
    return reflect_clone_and_take<E>(as_partial_reflect(element));
  }

  // The answers of a type that declares its own hash, equality or debug form.
  static void apply_or_stop(void* p, PartialReflectRef source) {
    defaults::apply(Ops::TABLE.partial, p, source);
  }
  static u64 own_hash(const void* p) {
    ReflectHasher hasher;
    hasher.write_type_id(type_id_of<T>());
    feed_hash(hasher, self(p));
    return hasher.finish();
  }
  // False for a value of any other type.
  static bool own_eq(const void* p, PartialReflectRef other) {
    const T* value = exact_value<T>(other, Ops::TABLE);
    return value != nullptr && static_cast<bool>(self(p) == *value);
  }
  static FmtResult own_debug(const void* p, Formatter& f) { return write_debug(f, self(p)); }
};

// The generated operations of an opaque value.
template <DeclaredOpaque T>
struct OpaqueOps : ConcreteBase<T, OpaqueOps<T>> {
  using Base = ConcreteBase<T, OpaqueOps<T>>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;
  static constexpr auto& DECL = DECLARATION<T>;

  static_assert(DECL.has(Traits::Clone), "an opaque value is applied and converted by copy: declare Clone");

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* value = exact_value<T>(source, TABLE)) {
      self(p) = *value;
      return {};
    }
    return defaults::mismatched_types(source, TypePath<T>::type_path());
  }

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
    return PartialReflectBox(&TABLE.partial, new T(self(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new T(self(p)));
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (DECL.has(Traits::Hash)) return Base::own_hash(p);
    return defaults::reflect_hash(p);
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (DECL.has(Traits::PartialEq)) return Base::own_eq(p, other);
    return defaults::reflect_partial_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (DECL.has(Traits::Debug)) return Base::own_debug(p, f);
    return defaults::debug(as_partial(p), f);
  }

  static const ReflectTable TABLE;
};

template <DeclaredOpaque T>
constexpr ReflectTable OpaqueOps<T>::TABLE = make_reflect_table<OpaqueOps<T>>();

template <DeclaredOpaque T>
struct ReflectTableOf<T> {
  static constexpr const ReflectTable* get() { return &OpaqueOps<T>::TABLE; }
};

// Opaque values are built from a reflected value by copy when it is one.
template <DeclaredOpaque T>
struct FromReflect<T> {
  static std::optional<T> from_reflect(PartialReflectRef value) {
    if (const T* typed = exact_value<T>(value, OpaqueOps<T>::TABLE)) return *typed;
    return std::nullopt;
  }
};

// ---- The primitives and the owned string, reflected as opaque values ----

inline constexpr Traits HASHED_VALUE =
    Traits::Default | Traits::PartialEq | Traits::Hash | Traits::Clone | Traits::Debug;
inline constexpr Traits FLOAT_VALUE = Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug;

KELVRA_REFLECT_OPAQUE(bool, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(char32_t, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(u8, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(u16, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(u32, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(u64, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(u128, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(usize, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(i8, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(i16, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(i32, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(i64, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(i128, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(isize, INHERIT_PATH, HASHED_VALUE)
KELVRA_REFLECT_OPAQUE(f32, INHERIT_PATH, FLOAT_VALUE)
KELVRA_REFLECT_OPAQUE(f64, INHERIT_PATH, FLOAT_VALUE)
// The owned text string: "std::String".
KELVRA_REFLECT_OPAQUE(std::string, KELVRA_NAMED_PATH("std", "String"), HASHED_VALUE)

}  // namespace kelvra_reflect

// The struct shape's generated operations.
#include <kelvra_reflect/declare/struct_ops.hpp>
