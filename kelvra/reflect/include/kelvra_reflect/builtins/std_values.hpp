#pragma once

// Reflection of value types the engine does not define itself, each as an
// opaque value: the non-zero integers, the OS string, the owned path, the
// small inline string, the borrowed-or-owned string, the duration, the
// monotonic instant, the type id, the socket address, the full range marker,
// the UUIDs and the graph node index.
//
// Every one of them is applied, compared, hashed, copied and built only from a
// value of exactly its own type; nothing converts. The carriers:
//   platform::base::Duration              "std::Duration"
//   platform::base::Instant               "kelvra_platform::time::Instant"
//   std::filesystem::path                 "std::PathBuf"
//   kelvra_reflect::TypeId                "std::TypeId"
//   platform::base::NonZero<I>            "std::NonZeroU8" ... "std::NonZeroIsize"
//   platform::base::OsString              "std::OsString"
//   platform::base::CowStr                "std::Cow<str>" (ident "Cow")
//   platform::base::SocketAddr            "std::SocketAddr"
//   platform::base::RangeFull             "std::RangeFull"
//   platform::base::Range<T>              "core::ops::Range<T>" (short "Range<T>", ident "Range",
//                                         package "core")
//   platform::base::RangeInclusive<T>     "std::RangeInclusive<T>" (short "RangeInclusive<T>",
//                                         ident "RangeInclusive")
//   platform::base::SmolStr               "platform_base::SmolStr"
//   platform::base::Uuid / NonNilUuid     "platform_base::Uuid" / "platform_base::NonNilUuid"
//   platform::base::NodeIndex             "platform_base::graph::NodeIndex"

#include <kelvra_reflect/declare/declare.hpp>

#include <platform/base/cow_str.hpp>
#include <platform/base/duration.hpp>
#include <platform/base/node_index.hpp>
#include <platform/base/non_zero.hpp>
#include <platform/base/os_string.hpp>
#include <platform/base/range.hpp>
#include <platform/base/smol_str.hpp>
#include <platform/base/socket_addr.hpp>
#include <platform/base/uuid.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_reflect {

using Duration = platform::base::Duration;
using Instant = platform::base::Instant;

// ---- What differs per type ----

// The value rules of one opaque built-in type:
//   HASHED, EQ     whether it has a reflected hash and equality
//   hash(h, v)     feeds the value after the type id
//   eq(a, b)       its own equality
//   OWN_DEBUG      whether it writes its own debug form (else "Reflect(path)")
//   debug(f, v)    that form
template <class T>
struct BuiltinValue;

template <class T>
concept BuiltinOpaque = requires {
  { BuiltinValue<T>::HASHED } -> std::convertible_to<bool>;
};

// Debug forms and comparisons written out of line.
FmtResult write_debug_duration(Formatter& f, Duration value);
// The components of a path: "/" for a root, then the segments between
// separators; repeated separators, a trailing separator and "." segments
// after the first make no component.
std::vector<std::string_view> path_components(std::string_view path);

// ---- Paths of the types ----

namespace std_values_detail {

inline constexpr NamedPath OS_STRING_PATH = KELVRA_NAMED_PATH("std", "OsString");
inline constexpr NamedPath PATH_BUF_PATH = KELVRA_NAMED_PATH("std", "PathBuf");
inline constexpr NamedPath DURATION_PATH = KELVRA_NAMED_PATH("std", "Duration");
inline constexpr NamedPath INSTANT_PATH = KELVRA_NAMED_PATH("kelvra_platform::time", "Instant");
inline constexpr NamedPath TYPE_ID_PATH = KELVRA_NAMED_PATH("std", "TypeId");
inline constexpr NamedPath SOCKET_ADDR_PATH = KELVRA_NAMED_PATH("std", "SocketAddr");
inline constexpr NamedPath RANGE_FULL_PATH = KELVRA_NAMED_PATH("std", "RangeFull");
inline constexpr NamedPath SMOL_STR_PATH = KELVRA_NAMED_PATH("platform_base", "SmolStr");
inline constexpr NamedPath UUID_PATH = KELVRA_NAMED_PATH("platform_base", "Uuid");
inline constexpr NamedPath NON_NIL_UUID_PATH = KELVRA_NAMED_PATH("platform_base", "NonNilUuid");
inline constexpr NamedPath NODE_INDEX_PATH = KELVRA_NAMED_PATH("platform_base::graph", "NodeIndex");

inline constexpr NamedPath RANGE_PATH = KELVRA_NAMED_PATH("core::ops", "Range");
struct RangeInfoDefinition;
inline constexpr NamedPath RANGE_INCLUSIVE_PATH = KELVRA_NAMED_PATH("std", "RangeInclusive");
struct RangeInclusiveInfoDefinition;

// The borrowed-or-owned string's module and ident; its paths are composed.
inline constexpr std::string_view COW_MODULE = "std";
inline constexpr std::string_view COW_IDENT = "Cow";
struct CowDefinition;

}  // namespace std_values_detail

template <>
struct TypePath<platform::base::OsString> : NamedTypePath<std_values_detail::OS_STRING_PATH> {};
template <>
struct TypePath<std::filesystem::path> : NamedTypePath<std_values_detail::PATH_BUF_PATH> {};
template <>
struct TypePath<Duration> : NamedTypePath<std_values_detail::DURATION_PATH> {};
template <>
struct TypePath<Instant> : NamedTypePath<std_values_detail::INSTANT_PATH> {};
template <>
struct TypePath<TypeId> : NamedTypePath<std_values_detail::TYPE_ID_PATH> {};
template <>
struct TypePath<platform::base::SocketAddr> : NamedTypePath<std_values_detail::SOCKET_ADDR_PATH> {};
template <>
struct TypePath<platform::base::RangeFull> : NamedTypePath<std_values_detail::RANGE_FULL_PATH> {};
template <>
struct TypePath<platform::base::SmolStr> : NamedTypePath<std_values_detail::SMOL_STR_PATH> {};
template <>
struct TypePath<platform::base::Uuid> : NamedTypePath<std_values_detail::UUID_PATH> {};
template <>
struct TypePath<platform::base::NonNilUuid> : NamedTypePath<std_values_detail::NON_NIL_UUID_PATH> {};
template <>
struct TypePath<platform::base::NodeIndex> : NamedTypePath<std_values_detail::NODE_INDEX_PATH> {};

// "core::ops::Range<u32>" and "Range<u32>", composed once per type.
template <class T>
struct TypePath<platform::base::Range<T>>
    : GenericTypePath<platform::base::Range<T>, std_values_detail::RANGE_PATH, T> {};

// "std::RangeInclusive<f32>" and "RangeInclusive<f32>", composed once per type.
template <class T>
struct TypePath<platform::base::RangeInclusive<T>>
    : GenericTypePath<platform::base::RangeInclusive<T>, std_values_detail::RANGE_INCLUSIVE_PATH, T> {};

// "std::Cow<str>" and "Cow<str>", composed once per run in the generic
// type-path cells.
template <>
struct TypePath<platform::base::CowStr> {
  static std::string_view type_path() { return compose(false); }
  static std::string_view short_type_path() { return compose(true); }
  static OptionalText type_ident() { return std_values_detail::COW_IDENT; }
  static OptionalText crate_name() { return crate_of(std_values_detail::COW_MODULE); }
  static OptionalText module_path() { return std_values_detail::COW_MODULE; }

 private:
  static std::string_view compose(bool short_form) {
    using std_values_detail::CowDefinition;
    auto& cell = short_form ? type_path_detail::path_cell<CowDefinition, true>()
                            : type_path_detail::path_cell<CowDefinition, false>();
    return cell.get_or_insert_by_type_id(type_id_of<platform::base::CowStr>(), [&] {
      std::string out;
      if (!short_form) out = std::string(std_values_detail::COW_MODULE) + "::";
      out += std_values_detail::COW_IDENT;
      out += "<";
      out += short_form ? TypePath<std::string_view>::short_type_path()
                        : TypePath<std::string_view>::type_path();
      out += ">";
      return out;
    });
  }
};

// The twelve non-zero integers: "std::NonZeroU8" and so on.
// Applies X to each integer type that has a reflected non-zero form.
#define KELVRA_FOR_EACH_NON_ZERO_INTEGER(X) \
  X(i8) X(u8) X(i16) X(u16) X(i32) X(u32) X(i64) X(u64) X(i128) X(u128) X(isize) X(usize)

#define KELVRA_NON_ZERO_TYPE_PATH(INT, IDENT)                                          \
  namespace std_values_detail {                                                        \
  inline constexpr NamedPath NON_ZERO_PATH_##IDENT = KELVRA_NAMED_PATH("std", #IDENT); \
  }                                                                                    \
  template <>                                                                          \
  struct TypePath<platform::base::NonZero<INT>> : NamedTypePath<std_values_detail::NON_ZERO_PATH_##IDENT> {}

KELVRA_NON_ZERO_TYPE_PATH(u8, NonZeroU8);
KELVRA_NON_ZERO_TYPE_PATH(u16, NonZeroU16);
KELVRA_NON_ZERO_TYPE_PATH(u32, NonZeroU32);
KELVRA_NON_ZERO_TYPE_PATH(u64, NonZeroU64);
KELVRA_NON_ZERO_TYPE_PATH(u128, NonZeroU128);
KELVRA_NON_ZERO_TYPE_PATH(usize, NonZeroUsize);
KELVRA_NON_ZERO_TYPE_PATH(i8, NonZeroI8);
KELVRA_NON_ZERO_TYPE_PATH(i16, NonZeroI16);
KELVRA_NON_ZERO_TYPE_PATH(i32, NonZeroI32);
KELVRA_NON_ZERO_TYPE_PATH(i64, NonZeroI64);
KELVRA_NON_ZERO_TYPE_PATH(i128, NonZeroI128);
KELVRA_NON_ZERO_TYPE_PATH(isize, NonZeroIsize);

#undef KELVRA_NON_ZERO_TYPE_PATH

// ---- Value rules ----

// Texts: hashed by their bytes, equal by their bytes, quoted with escapes.
struct TextValue {
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
};

template <>
struct BuiltinValue<platform::base::OsString> : TextValue {
  using T = platform::base::OsString;
  static void hash(ReflectHasher& h, const T& v) {
    h.write_u64(static_cast<u64>(v.bytes().size()));
    h.write_bytes(v.bytes());
  }
  static bool eq(const T& a, const T& b) { return a.bytes() == b.bytes(); }
  static FmtResult debug(Formatter& f, const T& v) { return write_debug_bytes(f, v.bytes()); }
};

// Paths compare and hash by their components (the bytes first, as the quick
// answer) and print like an OS string.
template <>
struct BuiltinValue<std::filesystem::path> : TextValue {
  using T = std::filesystem::path;
  static void hash(ReflectHasher& h, const T& v) {
    for (std::string_view component : path_components(v.native())) h.write_bytes(component);
  }
  static bool eq(const T& a, const T& b) {
    return a.native() == b.native() || path_components(a.native()) == path_components(b.native());
  }
  static FmtResult debug(Formatter& f, const T& v) { return write_debug_bytes(f, v.native()); }
};

template <>
struct BuiltinValue<platform::base::SmolStr> : TextValue {
  using T = platform::base::SmolStr;
  static void hash(ReflectHasher& h, const T& v) { feed_hash(h, v.view()); }
  static bool eq(const T& a, const T& b) { return a.view() == b.view(); }
  static FmtResult debug(Formatter& f, const T& v) { return write_debug_str(f, v.view()); }
};

template <>
struct BuiltinValue<platform::base::CowStr> : TextValue {
  using T = platform::base::CowStr;
  static void hash(ReflectHasher& h, const T& v) { feed_hash(h, v.view()); }
  // Borrowed or owned alike: the same bytes are the same text.
  static bool eq(const T& a, const T& b) { return a.view() == b.view(); }
  static FmtResult debug(Formatter& f, const T& v) { return write_debug_str(f, v.view()); }
};

template <>
struct BuiltinValue<Duration> {
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, Duration v) {
    h.write_u64(v.as_secs());
    h.write_u64(v.subsec_nanos());
  }
  static bool eq(Duration a, Duration b) { return a == b; }
  static FmtResult debug(Formatter& f, Duration v) { return write_debug_duration(f, v); }
};

template <>
struct BuiltinValue<Instant> {
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, Instant v) {
    h.write_u64(v.clock_reading().as_secs());
    h.write_u64(v.clock_reading().subsec_nanos());
  }
  static bool eq(Instant a, Instant b) { return a == b; }
  // Instant { tv_sec: 5, tv_nsec: 20 }
  static FmtResult debug(Formatter& f, Instant v) {
    const Duration reading = v.clock_reading();
    return f.debug_struct("Instant")
        .field("tv_sec", reading.as_secs())
        .field("tv_nsec", reading.subsec_nanos())
        .finish();
  }
};

template <>
struct BuiltinValue<TypeId> {
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, TypeId v) { h.write_type_id(v); }
  static bool eq(TypeId a, TypeId b) { return a == b; }
  // TypeId(0x + 32 lower-case hexadecimal digits, the high half first)
  static FmtResult debug(Formatter& f, TypeId v);
};

template <>
struct BuiltinValue<platform::base::SocketAddr> {
  using T = platform::base::SocketAddr;
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, const T& v);
  static bool eq(const T& a, const T& b) { return a == b; }
  // The address text, padded as a whole to the requested width.
  static FmtResult debug(Formatter& f, const T& v) { return f.pad(v.to_string()); }
};

// Half-open ranges have neither reflected hash nor equality; their type
// information lives in the generic cell of ranges.
template <class T>
struct BuiltinValue<platform::base::Range<T>> {
  static constexpr bool HASHED = false;
  static constexpr bool EQ = false;
  static constexpr bool OWN_DEBUG = false;
  using GenericCell = std_values_detail::RangeInfoDefinition;
};

// Closed ranges likewise, in the generic cell of closed ranges.
template <class T>
struct BuiltinValue<platform::base::RangeInclusive<T>> {
  static constexpr bool HASHED = false;
  static constexpr bool EQ = false;
  static constexpr bool OWN_DEBUG = false;
  using GenericCell = std_values_detail::RangeInclusiveInfoDefinition;
};

// The full range marker has neither reflected hash nor equality.
template <>
struct BuiltinValue<platform::base::RangeFull> {
  static constexpr bool HASHED = false;
  static constexpr bool EQ = false;
  static constexpr bool OWN_DEBUG = false;
};

template <>
struct BuiltinValue<platform::base::Uuid> {
  using T = platform::base::Uuid;
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, const T& v) { h.write_u128(v.as_u128()); }
  static bool eq(const T& a, const T& b) { return a == b; }
  static FmtResult debug(Formatter& f, const T& v) { return f.write_str(v.hyphenated()); }
};

template <>
struct BuiltinValue<platform::base::NonNilUuid> {
  using T = platform::base::NonNilUuid;
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, const T& v) { h.write_u128(v.get().as_u128()); }
  static bool eq(const T& a, const T& b) { return a == b; }
  static FmtResult debug(Formatter& f, const T& v) { return f.write_str(v.hyphenated()); }
};

// The node index prints the opaque form "Reflect(path)", whatever the index.
template <>
struct BuiltinValue<platform::base::NodeIndex> {
  using T = platform::base::NodeIndex;
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = false;
  static void hash(ReflectHasher& h, const T& v) { h.write_u64(v.index); }
  static bool eq(const T& a, const T& b) { return a == b; }
};

// Non-zero integers hash, compare and print like their integer.
template <class I>
struct BuiltinValue<platform::base::NonZero<I>> {
  using T = platform::base::NonZero<I>;
  static constexpr bool HASHED = true;
  static constexpr bool EQ = true;
  static constexpr bool OWN_DEBUG = true;
  static void hash(ReflectHasher& h, const T& v) { feed_hash(h, v.get()); }
  static bool eq(const T& a, const T& b) { return a == b; }
  static FmtResult debug(Formatter& f, const T& v) { return write_debug(f, v.get()); }
};

// ---- The operations ----

// Static type information: an OpaqueInfo without generics, in the type's own
// cell, or in its family's generic cell when the rules name one.
template <BuiltinOpaque T>
struct Typed<T> {
  static const TypeInfo& type_info() {
    if constexpr (requires { typename BuiltinValue<T>::GenericCell; }) {
      return generic_type_info<typename BuiltinValue<T>::GenericCell, T>(
          [] { return TypeInfo(OpaqueInfo::of<T>()); });
    } else {
      return CELL.get_or_init([] { return TypeInfo(OpaqueInfo::of<T>()); });
    }
  }

 private:
  static constinit inline OnceCell<TypeInfo> CELL{};
};

// The operations of an opaque built-in value, whole-value only and exact-type
// only.
template <BuiltinOpaque T>
struct BuiltinOps : ConcreteBase<T, BuiltinOps<T>> {
  using Base = ConcreteBase<T, BuiltinOps<T>>;
  using Rules = BuiltinValue<T>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;

  static const ReflectTable TABLE;

  // The other value as a T, when it is exactly one.
  static const T* exactly(PartialReflectRef other) { return exact_value<T>(other, TABLE); }

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* value = exactly(source)) {
      if (value != &self(p)) self(p) = *value;
      return {};
    }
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
    return PartialReflectBox(&TABLE.partial, new T(self(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (Rules::HASHED) {
      ReflectHasher hasher;
      hasher.write_type_id(type_id_of<T>());
      Rules::hash(hasher, self(p));
      return hasher.finish();
    } else {
      return std::nullopt;
    }
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (Rules::EQ) {
      const T* value = exactly(other);
      return value != nullptr && Rules::eq(self(p), *value);
    } else {
      return std::nullopt;
    }
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (Rules::OWN_DEBUG) {
      return Rules::debug(f, self(p));
    } else {
      return defaults::debug(as_partial(p), f);
    }
  }
};

template <BuiltinOpaque T>
constexpr ReflectTable BuiltinOps<T>::TABLE = make_reflect_table<BuiltinOps<T>>();

template <BuiltinOpaque T>
struct ReflectTableOf<T> {
  static constexpr const ReflectTable* get() { return &BuiltinOps<T>::TABLE; }
};

// A copy of a value of exactly this type; nothing for any other.
template <BuiltinOpaque T>
struct FromReflect<T> {
  static std::optional<T> from_reflect(PartialReflectRef value) {
    if (const T* typed = BuiltinOps<T>::exactly(value)) return *typed;
    return std::nullopt;
  }
};

}  // namespace kelvra_reflect
