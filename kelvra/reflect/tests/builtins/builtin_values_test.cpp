/*
 * Checks how reflection treats built-in value types such as numbers, strings, paths, durations,
 * addresses, UUIDs and ranges. Values enter through as_partial_reflect or as_partial_reflect_mut,
 * and the tests compare what comes back: type paths, type info, debug text, hashes, equality, and
 * the outcome of apply, conversion and set. The larger tests keep rows of a name, a result and an
 * expectation in a local array, so the calls under test run while the array is being built and the
 * loop after it only compares. The one object shared between tests, SAMPLE_UUID, is const.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace builtin_values_test {

using namespace kelvra_reflect;
using platform::base::CowStr;
using platform::base::NodeIndex;
using platform::base::NonNilUuid;
using platform::base::NonZero;
using platform::base::OsString;
using platform::base::Range;
using platform::base::RangeFull;
using platform::base::SmolStr;
using platform::base::SocketAddr;
using platform::base::SocketAddrV4;
using platform::base::SocketAddrV6;
using platform::base::Uuid;
using platform::testing::panic_text;
// A duration of `n` nanoseconds, and the instant `n` nanoseconds after the clock's zero.
Duration nanoseconds(std::uint64_t n) { return Duration::from_nanos(n); }
Instant instant_at(std::uint64_t n) { return Instant::from_clock_reading(Duration::from_nanos(n)); }

// The result of make is dereferenced without a check, so the argument must not be zero. The calls
// below pass nonzero literals such as 7 or -1.
template <class T>
NonZero<T> non_zero(T value) {
  return *NonZero<T>::make(value);
}

// An empty result means that the value offers no hash, which the hash test treats as an answer and
// not as a failure.
template <class T>
std::optional<u64> hash_of(const T& value) {
  return as_partial_reflect(value).reflect_hash();
}

// Two type parameters let a row compare values of different types, such as u32 with u64. The left
// value's rule decides, because the call is made on it. The result has three states: equal,
// unequal, or empty where the type defines no equality.
template <class A, class B>
std::optional<bool> eq_of(const A& a, const B& b) {
  return as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b));
}

// Counterpart of debug_string for rows that need width, sign, precision or hex. The formatter
// writes into the local string, which is returned even if debug reports a failure; such a failure
// would show up as a text mismatch in the table.
std::string debug_with(PartialReflectRef value, FormatOptions options) {
  std::string out;
  Formatter f(out, false, options);
  (void)value.debug(f);
  return out;
}

// The upper half is widened to 128 bits before the shift, since shifting a 64-bit value by 64 is
// undefined. The halves read in printing order: 67e55044-10b1-426f from the first and
// 9247-bb680e5fe0c8 from the second.
const Uuid SAMPLE_UUID =
    Uuid::from_u128((static_cast<u128>(0x67e5504410b1426full) << 64) | 0x9247bb680e5fe0c8ull);

SocketAddr v4(u8 a, u8 b, u8 c, u8 d, u16 port) { return SocketAddrV4{{a, b, c, d}, port}; }
// Only the last of the sixteen address bytes is set, which gives ::1. With the default scope of 0
// the debug text is [::1]:80, while scope 3 gives [::1%3]:80.
SocketAddr v6_loopback(u16 port, u32 scope = 0) {
  SocketAddrV6 out;
  out.ip[15] = 1;
  out.port = port;
  out.scope_id = scope;
  return out;
}

// One set of path answers, used both for what a type reports and for what a row expects. The last
// three are optional because a primitive such as f32 has an ident but no crate or module, and a
// tuple has none of the three. The members are views, so the text behind them must outlive the
// row.
struct PathCase {
  std::string_view full;
  std::string_view short_path;
  OptionalText ident;
  OptionalText crate;
  OptionalText module;
};

// Asks through a value and also checks that the value agrees with TypePath<T>. T must be
// default-constructible. The returned views are read after the local value is gone, so the path
// text must not be stored inside the value.
template <class T>
PathCase answers_of() {
  T value{};
  PartialReflectRef r = as_partial_reflect(value);
  // The value answers what the type answers.
  EXPECT_EQ(r.type_path(), TypePath<T>::type_path());
  // Only the two paths that are present for any type are cross-checked here; the optional three
  // are compared with the table by the caller.
  EXPECT_EQ(r.short_type_path(), TypePath<T>::short_type_path());
  return {r.type_path(), r.short_type_path(), r.type_ident(), r.crate_name(), r.module_path()};
}

// Asks the type alone, without building a value. NonZero and NonNilUuid need this form because
// they have no default constructor, as the static_asserts in the default test confirm.
template <class T>
PathCase answers_of_type() {
  return {TypePath<T>::type_path(), TypePath<T>::short_type_path(), TypePath<T>::type_ident(),
          TypePath<T>::crate_name(), TypePath<T>::module_path()};
}

// Generic paths are composed from their arguments: the full path embeds the argument's full path
// and the short path its short one. Range<u32> inside a vector therefore gives
// std::Vec<core::ops::Range<u32>> and Vec<Range<u32>>, while the ident stays the bare Vec. Tuples
// compose in the same way but have no ident, crate or module.
TEST(BuiltinPaths, EveryTypeAnswersItsFivePaths) {
  const std::nullopt_t none = std::nullopt;
  const struct {
    const char* name;
    PathCase got;
    PathCase want;
  } cases[] = {
      {"f32", answers_of<f32>(), {"f32", "f32", "f32", none, none}},
      {"char", answers_of<char32_t>(), {"char", "char", "char", none, none}},
      {"String", answers_of<std::string>(), {"std::String", "String", "String", "std", "std"}},
      {"OsString", answers_of<OsString>(), {"std::OsString", "OsString", "OsString", "std", "std"}},
      {"PathBuf", answers_of<std::filesystem::path>(), {"std::PathBuf", "PathBuf", "PathBuf", "std", "std"}},
      {"SmolStr",
       answers_of<SmolStr>(),
       {"platform_base::SmolStr", "SmolStr", "SmolStr", "platform_base", "platform_base"}},
      {"Cow", answers_of<CowStr>(), {"std::Cow<str>", "Cow<str>", "Cow", "std", "std"}},
      {"Duration", answers_of<Duration>(), {"std::Duration", "Duration", "Duration", "std", "std"}},
      {"Instant",
       answers_of<Instant>(),
       {"kelvra_platform::time::Instant", "Instant", "Instant", "kelvra_platform", "kelvra_platform::time"}},
      {"TypeId", answers_of<TypeId>(), {"std::TypeId", "TypeId", "TypeId", "std", "std"}},
      {"SocketAddr", answers_of<SocketAddr>(), {"std::SocketAddr", "SocketAddr", "SocketAddr", "std", "std"}},
      {"RangeFull", answers_of<RangeFull>(), {"std::RangeFull", "RangeFull", "RangeFull", "std", "std"}},
      {"Range<u32>",
       answers_of<Range<u32>>(),
       {"core::ops::Range<u32>", "Range<u32>", "Range", "core", "core::ops"}},
      {"Vec<Range<u32>>",
       answers_of_type<std::vector<Range<u32>>>(),
       {"std::Vec<core::ops::Range<u32>>", "Vec<Range<u32>>", "Vec", "std", "std"}},
      {"Uuid", answers_of<Uuid>(), {"platform_base::Uuid", "Uuid", "Uuid", "platform_base", "platform_base"}},
      {"NonNilUuid",
       answers_of_type<NonNilUuid>(),
       {"platform_base::NonNilUuid", "NonNilUuid", "NonNilUuid", "platform_base", "platform_base"}},
      {"NodeIndex",
       answers_of<NodeIndex>(),
       {"platform_base::graph::NodeIndex", "NodeIndex", "NodeIndex", "platform_base",
        "platform_base::graph"}},
      {"NonZeroU8",
       answers_of_type<NonZero<u8>>(),
       {"std::NonZeroU8", "NonZeroU8", "NonZeroU8", "std", "std"}},
      {"NonZeroIsize",
       answers_of_type<NonZero<isize>>(),
       {"std::NonZeroIsize", "NonZeroIsize", "NonZeroIsize", "std", "std"}},
      {"NonZeroI128",
       answers_of_type<NonZero<i128>>(),
       {"std::NonZeroI128", "NonZeroI128", "NonZeroI128", "std", "std"}},
      {"unit", answers_of<std::tuple<>>(), {"()", "()", none, none, none}},
      {"byte pair", answers_of<std::tuple<u8, u8>>(), {"(u8, u8)", "(u8, u8)", none, none, none}},
      {"weight and node",
       answers_of_type<std::tuple<f32, NodeIndex>>(),
       {"(f32, platform_base::graph::NodeIndex)", "(f32, NodeIndex)", none, none, none}},
      {"Vec<u64>", answers_of<std::vector<u64>>(), {"std::Vec<u64>", "Vec<u64>", "Vec", "std", "std"}},
      {"Vec<(f32, NodeIndex)>",
       answers_of_type<std::vector<std::tuple<f32, NodeIndex>>>(),
       {"std::Vec<(f32, platform_base::graph::NodeIndex)>", "Vec<(f32, NodeIndex)>", "Vec", "std", "std"}},
      {"HashMap",
       answers_of_type<std::unordered_map<std::string, u32>>(),
       {"std::HashMap<std::String, u32>", "HashMap<String, u32>", "HashMap", "std", "std"}},
  };
  // The row name is streamed into each check, since a failure inside the loop would otherwise not
  // tell which type was being tested.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.full, c.want.full) << c.name;
    EXPECT_EQ(c.got.short_path, c.want.short_path) << c.name;
    EXPECT_EQ(c.got.ident, c.want.ident) << c.name;
    EXPECT_EQ(c.got.crate, c.want.crate) << c.name;
    EXPECT_EQ(c.got.module, c.want.module) << c.name;
  }
  // The composed path of the borrowed-or-owned string is the same stored text
  // on every call.
  EXPECT_EQ(TypePath<CowStr>::type_path().data(), TypePath<CowStr>::type_path().data());
  // The data pointers are compared, not the characters. Two separately built strings with equal
  // text would pass a text comparison but fail here.
  EXPECT_EQ(TypePath<CowStr>::short_type_path().data(), TypePath<CowStr>::short_type_path().data());
}

// Type info is compared by address, because equal contents would not show that repeated calls
// return the same record. The test covers a plain opaque type, a generic one, a string type, and
// the unit tuple, which is not opaque.
TEST(BuiltinTypeInfo, OpaqueInfoOnceAndTheUnitTuple) {
  const TypeInfo& duration = type_info<Duration>();
  EXPECT_EQ(&duration, &type_info<Duration>());
  ASSERT_EQ(duration.kind(), ReflectKind::Opaque);
  EXPECT_EQ(duration.type_path(), "std::Duration");
  // debug_string of a path puts quotes around it, hence the escaped quotes in the expected text.
  EXPECT_EQ(debug_string(type_info<NonZero<u16>>().type_path()), "\"std::NonZeroU16\"");

  const TypeInfo& range = type_info<Range<u32>>();
  EXPECT_EQ(&range, &type_info<Range<u32>>());
  EXPECT_EQ(range.kind(), ReflectKind::Opaque);
  EXPECT_EQ(range.type_path(), "core::ops::Range<u32>");

  const TypeInfo& cow = type_info<CowStr>();
  EXPECT_EQ(cow.kind(), ReflectKind::Opaque);
  EXPECT_EQ(cow.type_path(), "std::Cow<str>");

  // The type info of a type asked for by several threads at once is one record.
  std::vector<const TypeInfo*> seen(4);
  std::vector<std::thread> threads;
  // The vector already has its four slots and is not resized while the threads run, so the
  // references into it stay valid. Each thread captures its index by value, because the loop
  // variable changes, and writes only its own slot, so no lock is needed.
  for (usize i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = &type_info<platform::base::SmolStr>(); });
  }
  // Joining makes the writes visible to this thread, so the slots must not be read before this
  // loop ends. A std::thread destroyed while still joinable would also terminate the program.
  for (std::thread& t : threads) t.join();
  for (const TypeInfo* info : seen) EXPECT_EQ(info, seen[0]);

  // The unit type is a tuple with no fields, so its details are reached through as_tuple.
  const TypeInfo& unit = type_info<std::tuple<>>();
  EXPECT_EQ(&unit, &type_info<std::tuple<>>());
  // An ASSERT, because the next line dereferences the pointer and must not run when it is null.
  ASSERT_NE(unit.as_tuple(), nullptr);
  EXPECT_EQ(unit.as_tuple()->field_len(), 0u);
  EXPECT_EQ(unit.type_path(), "()");
}

// Types with a debug form of their own print their value; RangeFull, Range and NodeIndex fall back
// to Reflect(path) and do not show their contents. The fallback also appears inside containers, as
// in [(0.5, Reflect(platform_base::graph::NodeIndex))]. The unit value writes nothing at all.
TEST(BuiltinDebug, FormsOfEveryType) {
  // The base for the other options. It is const, so the with_ calls below yield changed options
  // and leave this one as it is.
  const FormatOptions plain;
  const FormatOptions lower_hex = plain.with_hex(HexDebug::Lower);
  // The file name contains a double quote, so the row shows that paths are escaped like strings.
  std::filesystem::path path("assets/fonts/a\"b.ttf");
  const struct {
    const char* name;
    // Owned text, since it is built at run time; the expectation can be a view because it points
    // at a literal.
    std::string got;
    std::string_view want;
  } cases[] = {
      {"u8", debug_string(as_partial_reflect(u8{255})), "255"},
      {"u8 in hex", debug_with(as_partial_reflect(u8{255}), lower_hex), "ff"},
      {"i8 in upper hex", debug_with(as_partial_reflect(i8{-2}), plain.with_hex(HexDebug::Upper)), "FE"},
      {"i32 padded", debug_with(as_partial_reflect(i32{-7}), plain.with_width(4)), "  -7"},
      {"u32 signed", debug_with(as_partial_reflect(u32{7}), plain.with_sign_plus()), "+7"},
      {"bool padded", debug_with(as_partial_reflect(true), plain.with_width(6)), "true  "},
      {"char line feed", debug_string(as_partial_reflect(U'\n')), "'\\n'"},
      {"char quote", debug_string(as_partial_reflect(U'\'')), "'\\''"},
      {"char double quote", debug_string(as_partial_reflect(U'"')), "'\"'"},
      {"char combining accent", debug_string(as_partial_reflect(char32_t{0x301})), "'\\u{301}'"},
      {"char zero width space", debug_string(as_partial_reflect(char32_t{0x200B})), "'\\u{200b}'"},
      {"char printable", debug_string(as_partial_reflect(U'\u00e9')), "'\u00e9'"},
      {"f64 one", debug_string(as_partial_reflect(1.0)), "1.0"},
      {"f64 small", debug_string(as_partial_reflect(0.00001)), "1e-5"},
      {"f64 at the exponent edge", debug_string(as_partial_reflect(0.0001)), "0.0001"},
      {"f64 large", debug_string(as_partial_reflect(1e16)), "1e16"},
      {"f32 NaN", debug_string(as_partial_reflect(std::numeric_limits<f32>::quiet_NaN())), "NaN"},
      {"f64 negative zero", debug_string(as_partial_reflect(-0.0)), "-0.0"},
      {"f64 precision", debug_with(as_partial_reflect(2.0), plain.with_precision(2)), "2.00"},
      {"f32 signed", debug_with(as_partial_reflect(1.0f), plain.with_sign_plus()), "+1.0"},
      {"String", debug_string(as_partial_reflect(std::string("a\nb\"c'"))), "\"a\\nb\\\"c'\""},
      {"OsString", debug_string(as_partial_reflect(OsString(std::string("f\xFF")))), "\"f\\xFF\""},
      {"OsString truncated sequence", debug_string(as_partial_reflect(OsString(std::string("\xE2\x82")))),
       "\"\\xE2\\x82\""},
      {"PathBuf", debug_string(as_partial_reflect(path)), "\"assets/fonts/a\\\"b.ttf\""},
      {"SmolStr", debug_string(as_partial_reflect(SmolStr("tab\there"))), "\"tab\\there\""},
      {"Cow", debug_string(as_partial_reflect(CowStr::borrowed("x"))), "\"x\""},
      {"Duration 1.5s", debug_string(as_partial_reflect(nanoseconds(1'500'000'000))), "1.5s"},
      {"Duration 2s", debug_string(as_partial_reflect(nanoseconds(2'000'000'000))), "2s"},
      {"Duration 1.5ms", debug_string(as_partial_reflect(nanoseconds(1'500'000))), "1.5ms"},
      {"Duration 1us", debug_string(as_partial_reflect(nanoseconds(1'000))), "1\u00b5s"},
      {"Duration 999ns", debug_string(as_partial_reflect(nanoseconds(999))), "999ns"},
      {"Duration zero", debug_string(as_partial_reflect(nanoseconds(0))), "0ns"},
      {"Duration longest", debug_string(as_partial_reflect(Duration::MAX)),
       "18446744073709551615.999999999s"},
      {"Duration precision",
       debug_with(as_partial_reflect(nanoseconds(1'500'000'000)), plain.with_precision(3)), "1.500s"},
      {"Duration rounded", debug_with(as_partial_reflect(nanoseconds(1'999'600)), plain.with_precision(3)),
       "2.000ms"},
      {"Duration signed and padded",
       debug_with(as_partial_reflect(nanoseconds(5)), plain.with_sign_plus().with_width(6)), "+5ns  "},
      {"Instant", debug_string(as_partial_reflect(instant_at(5'000'000'020))),
       "Instant { tv_sec: 5, tv_nsec: 20 }"},
      {"TypeId", debug_string(as_partial_reflect(TypeId{0x1, 0xabc})),
       "TypeId(0x00000000000000010000000000000abc)"},
      {"SocketAddr v4", debug_string(as_partial_reflect(v4(127, 0, 0, 1, 8080))), "127.0.0.1:8080"},
      {"SocketAddr v6", debug_string(as_partial_reflect(v6_loopback(80))), "[::1]:80"},
      {"SocketAddr v6 scoped", debug_string(as_partial_reflect(v6_loopback(80, 3))), "[::1%3]:80"},
      {"SocketAddr padded whole", debug_with(as_partial_reflect(v4(1, 2, 3, 4, 5)), plain.with_width(10)),
       "1.2.3.4:5 "},
      {"RangeFull", debug_string(as_partial_reflect(RangeFull{})), "Reflect(std::RangeFull)"},
      {"Range", debug_string(as_partial_reflect(Range<u32>{1, 4})), "Reflect(core::ops::Range<u32>)"},
      {"Uuid", debug_string(as_partial_reflect(SAMPLE_UUID)), "67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {"NonNilUuid", debug_string(as_partial_reflect(*NonNilUuid::make(SAMPLE_UUID))),
       "67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {"NodeIndex", debug_string(as_partial_reflect(NodeIndex{7})),
       "Reflect(platform_base::graph::NodeIndex)"},
      {"NonZeroI8", debug_string(as_partial_reflect(non_zero(i8{-1}))), "-1"},
      {"NonZeroI8 in hex", debug_with(as_partial_reflect(non_zero(i8{-1})), lower_hex), "ff"},
      {"unit", debug_string(as_partial_reflect(std::tuple<>{})), ""},
      {"byte pair", debug_string(as_partial_reflect(std::tuple<u8, u8>{1, 2})), "(1, 2)"},
      {"Vec", debug_string(as_partial_reflect(std::vector<u64>{1, 2, 3})), "[1, 2, 3]"},
      {"Vec of weight and node",
       debug_string(as_partial_reflect(std::vector<std::tuple<f32, NodeIndex>>{{0.5f, NodeIndex{1}}})),
       "[(0.5, Reflect(platform_base::graph::NodeIndex))]"},
      {"Vec of ranges", debug_string(as_partial_reflect(std::vector<Range<u32>>{{0, 2}})),
       "[Reflect(core::ops::Range<u32>)]"},
  };
  // In the OsString rows, bytes that are not valid UTF-8 come out one by one as hex escapes. E2 82
  // starts a three-byte sequence that has no third byte, so both bytes are escaped.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Floats, ranges and tuples report no hash, even a tuple of two hashable u8 values. A vector
// depends on its elements: an empty Vec<u64> has a hash, but a vector holding 1.0f has none
// because its element has none.
TEST(BuiltinHash, PresentForHashableTypesAndStableAcrossValues) {
  const struct {
    const char* name;
    // The loop looks only at whether a hash is present, so a change of the hash function would not
    // break these rows.
    std::optional<u64> hash;
    bool present;
  } cases[] = {
      {"u64", hash_of(u64{1}), true},
      {"f32", hash_of(1.0f), false},
      {"f64 NaN", hash_of(std::numeric_limits<f64>::quiet_NaN()), false},
      {"empty String", hash_of(std::string()), true},
      {"OsString", hash_of(OsString(std::string("x"))), true},
      {"PathBuf", hash_of(std::filesystem::path("a")), true},
      {"SmolStr", hash_of(SmolStr("s")), true},
      {"Cow", hash_of(CowStr::owned("c")), true},
      {"Duration", hash_of(nanoseconds(3)), true},
      {"Instant", hash_of(instant_at(3)), true},
      {"TypeId", hash_of(type_id_of<u8>()), true},
      {"SocketAddr", hash_of(v4(1, 2, 3, 4, 5)), true},
      {"RangeFull", hash_of(RangeFull{}), false},
      {"Range", hash_of(Range<u32>{0, 1}), false},
      {"Uuid", hash_of(SAMPLE_UUID), true},
      {"NodeIndex", hash_of(NodeIndex{1}), true},
      {"NonZeroU32", hash_of(non_zero(u32{1})), true},
      {"unit", hash_of(std::tuple<>{}), false},
      {"byte pair", hash_of(std::tuple<u8, u8>{1, 2}), false},
      {"empty Vec", hash_of(std::vector<u64>{}), true},
      {"Vec of floats", hash_of(std::vector<f32>{1.0f}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hash.has_value(), c.present) << c.name;

  // Equal values hash equally; the type takes part.
  EXPECT_EQ(as_partial_reflect(u64{9}).reflect_hash(), as_partial_reflect(u64{9}).reflect_hash());
  // The same number in two integer types must give different hashes.
  EXPECT_NE(as_partial_reflect(u64{1}).reflect_hash(), as_partial_reflect(u32{1}).reflect_hash());
  // A NonZero wrapper counts as a type of its own, in line with the equality test, where
  // NonZeroI16 7 differs from i16 7.
  EXPECT_NE(as_partial_reflect(non_zero(u32{1})).reflect_hash(), as_partial_reflect(u32{1}).reflect_hash());
  EXPECT_EQ(as_partial_reflect(std::string("abc")).reflect_hash(),
            as_partial_reflect(std::string("abc")).reflect_hash());
  // Borrowed or owned, the same text hashes the same.
  EXPECT_EQ(as_partial_reflect(CowStr::borrowed("t")).reflect_hash(),
            as_partial_reflect(CowStr::owned("t")).reflect_hash());
  // The owned path hashes its components, in line with its equality.
  EXPECT_EQ(as_partial_reflect(std::filesystem::path("a//b/")).reflect_hash(),
            as_partial_reflect(std::filesystem::path("a/b")).reflect_hash());
  // Guards against a path hash that ignores components, which would pass the check above.
  EXPECT_NE(as_partial_reflect(std::filesystem::path("a/b")).reflect_hash(),
            as_partial_reflect(std::filesystem::path("a/c")).reflect_hash());
  // The addresses differ only in the port, 5 against 6, so this fails if the port is left out of
  // the hash.
  EXPECT_NE(as_partial_reflect(v4(1, 2, 3, 4, 5)).reflect_hash(),
            as_partial_reflect(v4(1, 2, 3, 4, 6)).reflect_hash());
}

// For opaque values a different type means unequal, even when the contents match: u32 1 is not u64
// 1. Within one type its own rule applies, so NaN differs from itself, 0.0 equals -0.0, paths
// compare by component, and a borrowed string equals an owned one. Tuples are looser and compare
// by structure, so the unit value equals an empty DynamicTuple.
TEST(BuiltinEquality, ExactTypeOnlyAndEachTypesOwnRule) {
  DynamicTuple empty_tuple;
  DynamicTuple pair;
  // Two fields make this tuple differ from the unit value by length alone.
  pair.insert(u8{1});
  pair.insert(u8{2});
  const std::optional<bool> none = std::nullopt;
  const struct {
    const char* name;
    std::optional<bool> got;
    // An empty expectation means that the type has no equality, which is distinct from false.
    // RangeFull and Range give it even when compared with an equal value of their own type.
    std::optional<bool> want;
  } cases[] = {
      {"NaN with NaN", eq_of(std::numeric_limits<f64>::quiet_NaN(), std::numeric_limits<f64>::quiet_NaN()),
       false},
      {"0.0 with -0.0", eq_of(0.0, -0.0), true},
      {"u32 with u64", eq_of(u32{1}, u64{1}), false},
      {"NonZeroI16 with i16", eq_of(non_zero(i16{7}), i16{7}), false},
      {"NonZeroI16 with itself", eq_of(non_zero(i16{7}), non_zero(i16{7})), true},
      {"String with Cow", eq_of(std::string("a"), CowStr::borrowed("a")), false},
      {"String with SmolStr", eq_of(std::string("a"), SmolStr("a")), false},
      {"Cow borrowed with owned", eq_of(CowStr::borrowed("a"), CowStr::owned("a")), true},
      {"OsString bytes", eq_of(OsString(std::string("\xFF")), OsString(std::string("\xFF"))), true},
      {"paths with repeated separators", eq_of(std::filesystem::path("a//b"), std::filesystem::path("a/b")),
       true},
      {"paths with a trailing separator",
       eq_of(std::filesystem::path("/a/b/"), std::filesystem::path("/a/b")), true},
      {"rooted and relative paths", eq_of(std::filesystem::path("/a"), std::filesystem::path("a")), false},
      {"different paths", eq_of(std::filesystem::path("a/b"), std::filesystem::path("a/c")), false},
      {"SocketAddr v4 with v6", eq_of(v4(0, 0, 0, 1, 80), v6_loopback(80)), false},
      {"SocketAddr v6 scope ids", eq_of(v6_loopback(80, 1), v6_loopback(80, 2)), false},
      {"Duration", eq_of(nanoseconds(4), nanoseconds(4)), true},
      {"Duration with Instant", eq_of(nanoseconds(4), instant_at(4)), false},
      {"RangeFull has no equality", eq_of(RangeFull{}, RangeFull{}), none},
      {"Range has no equality", eq_of(Range<u32>{0, 1}, Range<u32>{0, 1}), none},
      {"Uuid", eq_of(SAMPLE_UUID, SAMPLE_UUID), true},
      {"Uuid with NonNilUuid", eq_of(SAMPLE_UUID, *NonNilUuid::make(SAMPLE_UUID)), false},
      {"TypeId", eq_of(type_id_of<u8>(), type_id_of<u16>()), false},
      {"NodeIndex", eq_of(NodeIndex{3}, NodeIndex{3}), true},
      {"u32 with a dynamic struct",
       as_partial_reflect(u32{1}).reflect_partial_eq(DynamicStruct().as_partial()), false},
      {"unit with an empty tuple", eq_of(std::tuple<>{}, empty_tuple), true},
      {"unit with a pair", eq_of(std::tuple<>{}, pair), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// An opaque target accepts only its exact type and reports MismatchedTypes otherwise, without
// converting a number that would fit. A tuple target reports MismatchedKinds for an opaque source.
TEST(BuiltinApply, OnlyAValueOfTheSameTypeApplies) {
  u32 target = 5;
  // Reads the error without first testing for success, so it may be used only for pairs that are
  // refused.
  auto error_of = [](PartialReflectMut into, PartialReflectRef from) {
    return debug_string(into.try_apply(from).error());
  };
  // These targets live outside the table so that their values can be checked after the refused
  // applies have run.
  NonZero<u8> small = non_zero(u8{3});
  Instant instant = instant_at(1);
  std::string text = "xyz";
  std::tuple<> unit;
  // Building this array performs the applies. The u32 target is used by two rows, which is sound
  // only because neither apply may change it.
  const struct {
    const char* name;
    std::string got;
    std::string_view want;
  } cases[] = {
      {"i32 onto u32", error_of(as_partial_reflect_mut(target), as_partial_reflect(i32{1})),
       "MismatchedTypes { from_type: \"i32\", to_type: \"u32\" }"},
      {"dynamic struct onto u32", error_of(as_partial_reflect_mut(target), DynamicStruct().as_partial()),
       "MismatchedTypes { from_type: \"kelvra_reflect::DynamicStruct\", to_type: \"u32\" }"},
      {"u8 onto NonZeroU8", error_of(as_partial_reflect_mut(small), as_partial_reflect(u8{5})),
       "MismatchedTypes { from_type: \"u8\", to_type: \"std::NonZeroU8\" }"},
      {"Duration onto Instant", error_of(as_partial_reflect_mut(instant), as_partial_reflect(nanoseconds(2))),
       "MismatchedTypes { from_type: \"std::Duration\", to_type: \"kelvra_platform::time::Instant\" }"},
      {"OsString onto String", error_of(as_partial_reflect_mut(text), as_partial_reflect(OsString())),
       "MismatchedTypes { from_type: \"std::OsString\", to_type: \"std::String\" }"},
      {"u8 onto unit", error_of(as_partial_reflect_mut(unit), as_partial_reflect(u8{1})),
       "MismatchedKinds { from_kind: Opaque, to_kind: Tuple }"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // A refused apply must leave its target as it was, so each of these still holds the value it
  // started with.
  EXPECT_EQ(target, 5u);
  EXPECT_EQ(small.get(), 3);
  EXPECT_EQ(instant, instant_at(1));
  EXPECT_EQ(text, "xyz");

  // The same type copies; the source keeps its value.
  const std::string source = "abc";
  // An ASSERT, because the checks that follow assume that the text was replaced.
  ASSERT_TRUE(as_partial_reflect_mut(text).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(source, "abc");
  EXPECT_EQ(as_partial_reflect(text).reflect_partial_eq(as_partial_reflect(source)), true);
  ASSERT_TRUE(as_partial_reflect_mut(small).try_apply(as_partial_reflect(non_zero(u8{9}))));
  EXPECT_EQ(small.get(), 9);
  RangeFull range;
  // RangeFull offers neither hash nor equality, yet it can be applied, so apply must not depend on
  // them.
  EXPECT_TRUE(as_partial_reflect_mut(range).try_apply(as_partial_reflect(RangeFull{})));
  // A value applied onto itself stays whole.
  ASSERT_TRUE(as_partial_reflect_mut(text).try_apply(as_partial_reflect(text)));
  // An assignment that cleared the target before reading the source would leave this empty.
  EXPECT_EQ(text, "abc");

  // apply stops with the standard message and the error's debug form.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(instant).apply(as_partial_reflect(u8{1})); }),
            std::string(UNEXPECTED_FAILURE_MESSAGE) +
                ": MismatchedTypes { from_type: \"u8\", to_type: \"kelvra_platform::time::Instant\" }");
}

// Apply copies the whole CowStr, including whether it is borrowed or owned, and not just the
// characters. The target goes from owned to borrowed and back, so both directions are covered.
TEST(BuiltinApply, BorrowedOrOwnedStringTakesTheSourcesForm) {
  CowStr target = CowStr::owned("old");
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(as_partial_reflect(CowStr::borrowed("static"))));
  EXPECT_TRUE(target.is_borrowed());
  EXPECT_EQ(target.view(), "static");
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(as_partial_reflect(CowStr::owned("mine"))));
  EXPECT_TRUE(target.is_owned());
  EXPECT_EQ(target.view(), "mine");
  EXPECT_EQ(
      debug_string(as_partial_reflect_mut(target).try_apply(as_partial_reflect(std::string("s"))).error()),
      "MismatchedTypes { from_type: \"std::String\", to_type: \"std::Cow<str>\" }");

  // Copies keep the form: a borrowed text stays borrowed.
  std::optional<CowStr> copy = FromReflect<CowStr>::from_reflect(as_partial_reflect(CowStr::borrowed("b")));
  // Stops here if the conversion failed, since the next line dereferences the optional.
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->is_borrowed());
  // The owned form goes through reflect_clone, while the borrowed form above went through
  // from_reflect, so each copying route is checked with one form.
  auto clone = as_partial_reflect(CowStr::owned("o")).reflect_clone();
  ASSERT_TRUE(clone);
  // take moves the value out of the box, so clone must not be used after this line.
  EXPECT_TRUE(take<CowStr>(std::move(*clone))->is_owned());
}

// from_reflect returns an empty optional for a source of another type, even where the value would
// fit. u8 1 does not become u32, 1.0 as f64 does not become f32, and u32 4 does not become
// NonZero<u32>.
TEST(BuiltinFromReflect, CopiesOfTheSameTypeAndNothingElse) {
  EXPECT_EQ(FromReflect<u32>::from_reflect(as_partial_reflect(u8{1})), std::nullopt);
  EXPECT_EQ(FromReflect<f32>::from_reflect(as_partial_reflect(1.0)), std::nullopt);
  EXPECT_EQ(FromReflect<NonZero<u32>>::from_reflect(as_partial_reflect(u32{4})), std::nullopt);
  EXPECT_EQ(FromReflect<NonZero<u32>>::from_reflect(as_partial_reflect(non_zero(u32{4}))), non_zero(u32{4}));
  EXPECT_EQ(FromReflect<Instant>::from_reflect(as_partial_reflect(nanoseconds(1))), std::nullopt);
  EXPECT_EQ(FromReflect<SmolStr>::from_reflect(as_partial_reflect(std::string("a"))), std::nullopt);
  EXPECT_EQ(FromReflect<Uuid>::from_reflect(as_partial_reflect(SAMPLE_UUID)), SAMPLE_UUID);
  EXPECT_EQ(FromReflect<SocketAddr>::from_reflect(as_partial_reflect(v6_loopback(9))), v6_loopback(9));

  // The copy of a string is independent of its source.
  const std::string source = "text";
  // The copy is changed on purpose two lines further down; if it shared a buffer with the source,
  // the source would no longer read "text".
  std::optional<std::string> copy = FromReflect<std::string>::from_reflect(as_partial_reflect(source));
  ASSERT_TRUE(copy);
  *copy += "!";
  EXPECT_EQ(source, "text");

  // A long small string's copies share its text; a short one is inline.
  const SmolStr long_text(std::string(40, 'x'));
  // Forty characters are too many for inline storage, so the copy is expected to point at the same
  // heap text instead of duplicating it.
  std::optional<SmolStr> shared = FromReflect<SmolStr>::from_reflect(as_partial_reflect(long_text));
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->shares_storage_with(long_text));
  // Without this the sharing check above would not show that short strings take the other route.
  EXPECT_FALSE(SmolStr("short").is_heap_allocated());

  // to_dynamic of an opaque value is a concrete copy that applies back.
  const u16 value = 12;
  // An opaque value has no parts to break up, so to_dynamic gives a concrete u16 and is_dynamic is
  // false. For an enum the result is a dynamic one.
  PartialReflectBox dynamic = as_partial_reflect(value).to_dynamic();
  EXPECT_FALSE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(dynamic.as_ref().reflect_partial_eq(as_partial_reflect(value)), true);
  // Starts at 1 ns so that the 8 ns seen below can only have come from the apply. The box made by
  // to_dynamic is a temporary that lives until the end of that full expression, long enough for
  // the apply to read it.
  Duration duration = nanoseconds(1);
  EXPECT_TRUE(
      as_partial_reflect_mut(duration).try_apply(as_partial_reflect(nanoseconds(8)).to_dynamic().as_ref()));
  EXPECT_EQ(duration, nanoseconds(8));
}

// Unlike apply, set takes ownership of a box. When the type does not match, the target stays
// unchanged and the box is handed back as the error.
TEST(BuiltinSet, ReplacesOnlyFromTheSameType) {
  i32 target = 1;
  auto refused = as_reflect_mut(target).set(reflect_box(i64{2}));
  ASSERT_FALSE(refused);
  // The path of the returned box shows that the caller gets its own i64 value back.
  EXPECT_EQ(refused.error().as_ref().type_path(), "i64");
  EXPECT_EQ(target, 1);
  EXPECT_TRUE(as_reflect_mut(target).set(reflect_box(i32{3})));
  EXPECT_EQ(target, 3);

  // std::filesystem::path can be built from a std::string in C++, but set does not use that
  // conversion: a boxed string is refused and only a boxed path is accepted.
  std::filesystem::path path("a");
  EXPECT_FALSE(as_reflect_mut(path).set(reflect_box(std::string("b"))));
  EXPECT_TRUE(as_reflect_mut(path).set(reflect_box(std::filesystem::path("b"))));
  EXPECT_EQ(path, "b");
}

// Makes the default through ReflectDefault and not with T{}, so the factory itself is under test.
// The text is produced while the temporary box is still alive, and the returned string owns its
// characters.
template <class T>
std::string default_text() {
  return debug_string(ReflectDefault::from_type<T>().create_default().as_ref().as_partial());
}

// The defaults the registrations will hand out: zero, empty or nil; a
// non-zero integer and a non-nil UUID have none.
TEST(BuiltinDefault, ZeroEmptyOrNil) {
  const struct {
    const char* name;
    std::string got;
    std::string_view want;
  } cases[] = {
      {"bool", default_text<bool>(), "false"},
      {"char", default_text<char32_t>(), "'\\0'"},
      {"i128", default_text<i128>(), "0"},
      {"f64", default_text<f64>(), "0.0"},
      {"String", default_text<std::string>(), "\"\""},
      {"PathBuf", default_text<std::filesystem::path>(), "\"\""},
      {"SmolStr", default_text<SmolStr>(), "\"\""},
      {"Duration", default_text<Duration>(), "0ns"},
      {"Uuid", default_text<Uuid>(), "00000000-0000-0000-0000-000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // The debug text of a NodeIndex names only the type, so a row above could not tell index 0 from
  // another. Equality is used instead.
  EXPECT_EQ(ReflectDefault::from_type<NodeIndex>().create_default().as_ref().as_partial().reflect_partial_eq(
                as_partial_reflect(NodeIndex{0})),
            true);
  // Checked at compile time: giving either type a default constructor would stop this file from
  // building.
  static_assert(!std::is_default_constructible_v<NonZero<u8>>);
  static_assert(!std::is_default_constructible_v<NonNilUuid>);
}

// Appending an item that cannot become an element stops the program with the
// push message, from try_apply and apply alike; the elements before it stay
// applied.
TEST(BuiltinList, AppendedItemThatDoesNotConvertStopsTheProgram) {
  // The first item matches the element type of the targets below and the second does not, so the
  // failure comes after one item has been applied.
  DynamicList source;
  source.push(u64{7});
  source.push(std::string("eight"));

  // Position 0 exists, so 7 replaces 1. Position 1 is past the end, so the string has to be
  // pushed, cannot become a u64, and stops the program.
  std::vector<u64> target{1};
  EXPECT_EQ(panic_text([&] { (void)as_partial_reflect_mut(target).try_apply(as_partial_reflect(source)); }),
            "Attempted to push invalid value of type std::String.");
  // Nothing is rolled back: the 7 stays and the failed push adds no element.
  EXPECT_EQ(target, (std::vector<u64>{7}));

  // A fresh target, because the first one was already changed by the partial apply.
  std::vector<u64> other{1};
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(other).apply(as_partial_reflect(source)); }),
            "Attempted to push invalid value of type std::String.");

  // Converting comes before the position test.
  std::vector<u64> empty;
  // Index 1 is out of range for the empty list, so the string insert is wrong in two ways, and the
  // message shows which test runs first.
  const ListMut list = *as_list_mut(as_partial_reflect_mut(empty));
  EXPECT_EQ(panic_text([&] { list.insert(1, partial_reflect_box(std::string("x"))); }),
            "Attempted to insert invalid value of type std::String.");
  // A u64 passes the conversion, so the position test is reached: index 1 exceeds length 0.
  EXPECT_EQ(panic_text([&] { list.insert(1, partial_reflect_box(u64{1})); }),
            "insertion index (is 1) should be <= len (is 0)");
  // Neither refused insert left an element behind, so there is nothing to pop.
  EXPECT_FALSE(list.pop().has_value());
}

}  // namespace builtin_values_test
