/*
 * Checks how FloatOrd orders, compares, hashes, reflects and reads from text a float whose NaNs
 * are all made equal to each other and less than each number. The ordering tests work on values
 * directly, while the reflection tests go through type information, dynamic values and a type
 * registry. One test needs a second process: the binary is started again with an environment
 * variable set, and a namespace-scope initializer then prints a hash and exits. Where the sign of
 * a zero or the bits of a NaN matter, results are compared as bit patterns, since float equality
 * cannot tell them apart.
 */
#include "kelvra_math/float_ord.hpp"
#include "kelvra_math/reflect/aspect_ratio.hpp"
#include "kelvra_math/reflect/float_ord.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/ptr.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/rerun.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvra_math::float_ord_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypePath;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_QUIET = std::numeric_limits<float>::quiet_NaN();

// Choosing the raw bits fixes a NaN's sign and payload exactly, which a numeric literal does not
// allow.
float nan_with_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Two NaNs whose bits differ from the quiet NaN and from each other.
const float NAN_NEGATIVE = nan_with_bits(0xFFC00001u);
// The exponent is all ones, the mantissa is nonzero and its top bit is clear, which makes this NaN
// signalling; 0xFFC00001 has that bit set and the sign bit too.
const float NAN_SIGNALLING = nan_with_bits(0x7F800001u);

// Gives a float as eight hex digits, so 1.0f becomes "3F800000". Comparing these texts separates
// -0.0 from 0.0 and lets a NaN match itself, neither of which float == does. The buffer of 16
// leaves room for the eight digits and the terminator.
std::string bits_of(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", std::bit_cast<std::uint32_t>(value));
  return text;
}

// ---- Order, equality and hash ----

TEST(FloatOrd, SortsNaNFirstThenNegativeInfinityZerosAndNumbers) {
  std::vector<FloatOrd> values{FloatOrd(NAN_QUIET), FloatOrd(1.0f), FloatOrd(-INF), FloatOrd(-0.0f),
                               FloatOrd(0.0f)};
  // std::sort needs a strict weak ordering. Raw floats with a NaN among them do not give one, so
  // this call is only valid because FloatOrd places NaN in the order.
  std::sort(values.begin(), values.end());
  ASSERT_EQ(values.size(), 5U);
  // A NaN is unequal even to itself as a float, so it has to be recognised with isnan rather than
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(values[0].value));
  EXPECT_EQ(values[1].value, -INF);
  EXPECT_EQ(values[2].value, 0.0f);  // either zero, as equals
  EXPECT_EQ(values[3].value, 0.0f);
  EXPECT_EQ(values[4].value, 1.0f);

  // A stable sort keeps the two zeros in their given order: they are equivalent.
  std::vector<FloatOrd> zeros{FloatOrd(-0.0f), FloatOrd(0.0f), FloatOrd(-0.0f)};
  std::stable_sort(zeros.begin(), zeros.end());
  // The sign bit is the only way to follow each zero, because -0.0f == 0.0f holds. The signs go in
  // as minus, plus, minus and must come out the same.
  EXPECT_TRUE(std::signbit(zeros[0].value));
  EXPECT_FALSE(std::signbit(zeros[1].value));
  EXPECT_TRUE(std::signbit(zeros[2].value));
}

TEST(FloatOrd, ComparesTotallyWithAllNaNsEquivalent) {
  struct Case {
    float a, b;
    std::weak_ordering order;
  };
  // The literal -1e-45f rounds to the negative subnormal closest to zero, so that row fails if
  // tiny values are treated as zero. The rows with -INF and the lowest finite float show that a
  // NaN stays below even those, whatever its own sign bit.
  const Case cases[] = {
      {NAN_QUIET, NAN_NEGATIVE, std::weak_ordering::equivalent},
      {NAN_SIGNALLING, NAN_QUIET, std::weak_ordering::equivalent},
      {NAN_QUIET, -INF, std::weak_ordering::less},
      {NAN_NEGATIVE, -std::numeric_limits<float>::max(), std::weak_ordering::less},
      {INF, NAN_NEGATIVE, std::weak_ordering::greater},
      {-INF, -1.0f, std::weak_ordering::less},
      {-0.0f, 0.0f, std::weak_ordering::equivalent},
      {-1e-45f, -0.0f, std::weak_ordering::less},
      {2.0f, 1.0f, std::weak_ordering::greater},
      {INF, INF, std::weak_ordering::equivalent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bits_of(c.a) + " <=> " + bits_of(c.b));
    EXPECT_EQ(FloatOrd(c.a) <=> FloatOrd(c.b), c.order);
    // Comparing 0 with an ordering reverses it: less becomes greater, and equivalent stays as it
    // is. Each row therefore checks both directions from one expected value.
    EXPECT_EQ(FloatOrd(c.b) <=> FloatOrd(c.a), 0 <=> (FloatOrd(c.a) <=> FloatOrd(c.b)));
    // Equality has to agree with the ordering, or sorted and hashed containers would disagree
    // about which values are duplicates.
    EXPECT_EQ(FloatOrd(c.a) == FloatOrd(c.b), c.order == std::weak_ordering::equivalent);
  }
}

TEST(FloatOrd, EqualValuesHashAlike) {
  struct Case {
    float a, b;
    bool equal;
  };
  const Case cases[] = {
      {NAN_QUIET, NAN_QUIET, true},
      {NAN_QUIET, NAN_NEGATIVE, true},
      {NAN_SIGNALLING, NAN_NEGATIVE, true},
      {-0.0f, 0.0f, true},
      {1.0f, 1.0f, true},
      {1.0f, NAN_QUIET, false},
      {NAN_QUIET, 1.0f, false},
      {INF, -INF, false},
      {1.0f, 2.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bits_of(c.a) + " == " + bits_of(c.b));
    const FloatOrd a(c.a), b(c.b);
    EXPECT_EQ(a == b, c.equal);
    // The reflected comparison must give a definite answer here, true or false, and not an empty
    // optional, which would mean that it cannot decide.
    EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional<bool>(c.equal));
    // Equal values must agree in each of the four hash routes, since a container using any of them
    // would otherwise store equal keys twice.
    if (c.equal) {
      EXPECT_EQ(a.hash_bits(), b.hash_bits());
      EXPECT_EQ(a.fixed_hash(), b.fixed_hash());
      EXPECT_EQ(std::hash<FloatOrd>{}(a), std::hash<FloatOrd>{}(b));
      EXPECT_EQ(as_partial_reflect(a).reflect_hash(), as_partial_reflect(b).reflect_hash());
    } else {
      // Hashing in general does not promise different results for unequal values. The check holds
      // for the four unequal pairs in the table, and does so on each run only while the hash stays
      // deterministic.
      EXPECT_NE(as_partial_reflect(a).reflect_hash(), as_partial_reflect(b).reflect_hash());
    }
  }
  // Equal values hash alike because the bits are chosen before hashing: a NaN gives 0x7FC00000,
  // either zero gives 0, and another number such as -1.5 keeps its own bits.
  EXPECT_EQ(FloatOrd(NAN_NEGATIVE).hash_bits(), 0x7FC00000u);
  EXPECT_EQ(FloatOrd(-0.0f).hash_bits(), 0u);
  EXPECT_EQ(FloatOrd(-1.5f).hash_bits(), std::bit_cast<std::uint32_t>(-1.5f));

  const std::unordered_set<FloatOrd> set{FloatOrd(NAN_QUIET),      FloatOrd(NAN_NEGATIVE),
                                         FloatOrd(NAN_SIGNALLING), FloatOrd(0.0f),
                                         FloatOrd(-0.0f),          FloatOrd(3.0f)};
  // Six insertions leave three elements: one NaN, one zero and 3.0.
  EXPECT_EQ(set.size(), 3U);
}

// ---- Reflection ----

TEST(FloatOrdReflect, PathsKindAndTypeInformation) {
  EXPECT_EQ(TypePath<FloatOrd>::type_path(), "kelvra_math::float_ord::FloatOrd");
  EXPECT_EQ(TypePath<FloatOrd>::short_type_path(), "FloatOrd");
  EXPECT_EQ(TypePath<FloatOrd>::type_ident(), "FloatOrd");
  EXPECT_EQ(TypePath<FloatOrd>::module_path(), "kelvra_math::float_ord");
  EXPECT_EQ(TypePath<FloatOrd>::crate_name(), "kelvra_math");

  const kelvra_reflect::TypeInfo& info = kelvra_reflect::Typed<FloatOrd>::type_info();
  // The type information is one object per type, so its address can serve as identity; the check
  // on the represented type further down relies on this.
  EXPECT_EQ(&info, &kelvra_reflect::Typed<FloatOrd>::type_info());
  const kelvra_reflect::TupleStructInfo* tuple = info.as_tuple_struct();
  ASSERT_NE(tuple, nullptr);
  ASSERT_EQ(tuple->field_len(), 1U);
  // Reflection names a C++ float "f32" and a double "f64", and these names appear in the error
  // texts too.
  EXPECT_EQ(tuple->field_at(0)->type_path(), "f32");
  EXPECT_EQ(tuple->field_at(1), nullptr);

  const FloatOrd value(2.5f);
  const PartialReflectRef ref = as_partial_reflect(value);
  EXPECT_EQ(ref.reflect_kind(), ReflectKind::TupleStruct);
  EXPECT_FALSE(ref.is_dynamic());
  EXPECT_EQ(ref.get_represented_type_info(), &info);
  const std::optional<kelvra_reflect::TupleStructRef> fields = kelvra_reflect::as_tuple_struct(ref);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->field_len(), 1U);
  EXPECT_FALSE(fields->field(1));
  EXPECT_EQ(*fields->field(0)->try_as_reflect()->downcast_ref<float>(), 2.5f);
}

TEST(FloatOrdReflect, DebugTextHashAndForeignValues) {
  struct Case {
    float value;
    const char* text;
  };
  // The text drops a NaN's sign and payload but keeps the sign of a zero, and whole numbers still
  // get a decimal part.
  const Case cases[] = {{2.5f, "FloatOrd(2.5)"},
                        {NAN_NEGATIVE, "FloatOrd(NaN)"},
                        {-INF, "FloatOrd(-inf)"},
                        {1.0f, "FloatOrd(1.0)"},
                        {-0.0f, "FloatOrd(-0.0)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(FloatOrd(c.value))), c.text);
  }

  // The fixed-seed reflection hasher fed the type id and the chosen bits.
  kelvra_reflect::ReflectHasher by_hand;
  by_hand.write_type_id(kelvra_reflect::type_id_of<FloatOrd>());
  // The input is the signalling NaN 0x7F800001, yet the bits fed are the common NaN pattern,
  // widened to 64 bits.
  by_hand.write_u64(0x7FC00000u);
  EXPECT_EQ(as_partial_reflect(FloatOrd(NAN_SIGNALLING)).reflect_hash(), by_hand.finish());

  // Equal only to a concrete FloatOrd: not to its dynamic copy, a bare float or a ratio of the same value.
  const FloatOrd value(2.0f);
  const auto ratio = AspectRatio::from_dimensions(4.0f, 2.0f);
  const float bare = 2.0f;
  // The expected answer is a definite false rather than an empty optional: values of another type
  // count as different, not as impossible to compare.
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(as_partial_reflect(value).to_dynamic().as_ref()),
            std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(as_partial_reflect(bare)),
            std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(as_partial_reflect(*ratio)),
            std::optional<bool>(false));
}

// A program run of this test binary started with this variable set prints the
// reflected hash of FloatOrd(2.5) and ends before any test runs.
constexpr const char* HASH_CHILD_VARIABLE = "KELVRA_MATH_FLOAT_ORD_PRINT_HASH";

// The initializer of a namespace-scope variable runs before main, which is how the child process
// gets ahead of the test runner. In a normal run the variable is unset and this only stores false.
[[maybe_unused]] const bool hash_child_ran = [] {
  if (std::getenv(HASH_CHILD_VARIABLE) == nullptr) return false;
  const std::optional<kelvra_reflect::u64> hash = as_partial_reflect(FloatOrd(2.5f)).reflect_hash();
  std::printf("%llu\n", hash ? static_cast<unsigned long long>(*hash) : 0ull);
  // _exit does not flush stdio buffers, so without this call the printed hash could be lost when
  // stdout is a pipe.
  std::fflush(stdout);
  // Leaving with _exit skips static destructors and exit handlers, which should not run while
  // start-up initialization is still under way.
  _exit(0);
}();

// A hash built from addresses or a per-process seed would pass within one process and differ in
// the next, so the comparison needs a real second run.
TEST(FloatOrdReflect, HashIsTheSameInAnotherProcess) {
  const std::optional<kelvra_reflect::u64> hash = as_partial_reflect(FloatOrd(2.5f)).reflect_hash();
  ASSERT_TRUE(hash);
  EXPECT_EQ(platform::testing::rerun_this_program(HASH_CHILD_VARIABLE), std::to_string(*hash) + "\n");
}

TEST(FloatOrdReflect, FromReflectTakesATupleStructWithAnF32First) {
  DynamicTupleStruct holding;
  holding.insert(1.5f);
  holding.insert(std::string("ignored"));
  const std::optional<FloatOrd> read = kelvra_reflect::FromReflect<FloatOrd>::from_reflect(holding);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value, 1.5f);

  DynamicTupleStruct wide;
  // The literal 1.5 without a suffix is a double, so the field is an f64, and no narrowing
  // conversion is made.
  wide.insert(1.5);
  DynamicTupleStruct empty;
  DynamicStruct named;
  named.insert("0", 1.5f);
  const float bare = 1.5f;
  for (PartialReflectRef source :
       {wide.as_partial(), empty.as_partial(), named.as_partial(), as_partial_reflect(bare)}) {
    // Each source fails for its own reason: an f64 in field 0, no field 0 at all, a struct whose
    // field is merely named "0", and a bare float that is no tuple struct.
    EXPECT_FALSE(kelvra_reflect::FromReflect<FloatOrd>::from_reflect(source));
  }

  // Through the registration's conversion record, boxed.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<FloatOrd>();
  const auto* convert =
      registry.get_type_data<kelvra_reflect::ReflectFromReflect>(kelvra_reflect::type_id_of<FloatOrd>());
  ASSERT_NE(convert, nullptr);
  auto boxed = convert->from_reflect(holding.as_partial());
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->as_ref().downcast_ref<FloatOrd>()->value, 1.5f);
  EXPECT_FALSE(convert->from_reflect(named.as_partial()));
}

TEST(FloatOrdReflect, ApplyTakesFieldZeroAndKeepsTheValueOnError) {
  FloatOrd value(1.0f);
  DynamicTupleStruct two;
  two.insert(3.0f);
  two.insert(4.0f);
  // The target has one field and the source two; the extra 4.0 is passed over without an error.
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(two));
  EXPECT_EQ(value.value, 3.0f);

  DynamicStruct named;
  named.insert("0", 5.0f);
  auto kinds = as_partial_reflect_mut(value).try_apply(named);
  ASSERT_FALSE(kinds);
  const auto* mismatch = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_kind, ReflectKind::Struct);
  EXPECT_EQ(mismatch->to_kind, ReflectKind::TupleStruct);

  DynamicTupleStruct wide;
  wide.insert(5.0);
  auto types = as_partial_reflect_mut(value).try_apply(wide);
  ASSERT_FALSE(types);
  const auto* type_mismatch = std::get_if<ApplyError::MismatchedTypes>(&types.error().value);
  ASSERT_NE(type_mismatch, nullptr);
  EXPECT_EQ(type_mismatch->from_type, "f64");
  EXPECT_EQ(type_mismatch->to_type, "f32");
  // Both failed applications leave the 3.0 from the first one, as each is refused before field 0
  // is written.
  EXPECT_EQ(value.value, 3.0f);

  // Another FloatOrd applies, as a tuple struct.
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(as_partial_reflect(FloatOrd(NAN_NEGATIVE))));
  // The stored bits stay 0xFFC00001. NaNs are unified when comparing and hashing, not when
  // storing.
  EXPECT_EQ(bits_of(value.value), bits_of(NAN_NEGATIVE));
}

TEST(FloatOrdReflect, CloneSetAndTake) {
  const FloatOrd value(7.0f);
  auto clone = as_partial_reflect(value).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->as_ref().downcast_ref<FloatOrd>()->value, 7.0f);

  FloatOrd target(1.0f);
  // On success the box is consumed and its value replaces the target.
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(target).set(std::move(*clone)));
  EXPECT_EQ(target.value, 7.0f);
  auto refused = kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(7.0f));
  ASSERT_FALSE(refused);
  EXPECT_EQ(*refused.error().as_ref().downcast_ref<float>(), 7.0f);  // handed back

  EXPECT_EQ(kelvra_reflect::take<FloatOrd>(kelvra_reflect::reflect_box(FloatOrd(2.0f)))->value, 2.0f);
  // Taking a value out of a box goes by exact type, so a boxed float is not converted into a
  // FloatOrd.
  EXPECT_FALSE(kelvra_reflect::take<FloatOrd>(kelvra_reflect::reflect_box(2.0f)));
}

TEST(FloatOrdReflect, RegistrationAndStartUpNode) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<FloatOrd>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<FloatOrd>();
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->len(), 2U);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  // Registering FloatOrd also registers the type of its field, which is why one call leaves two
  // entries.
  EXPECT_EQ(registry.len(), 2U);  // and its dependency
  EXPECT_TRUE(registry.contains<float>());

  // The pointer view reads the value in place.
  FloatOrd value(4.0f);
  const auto* from_ptr = registration->data<kelvra_reflect::ReflectFromPtr>();
  // Comparing addresses, not values, proves that the view refers to the original object and not to
  // a copy.
  EXPECT_EQ(from_ptr->ptr_to_reflect(kelvra_ptr::Ptr::of(value)).downcast_ref<FloatOrd>(), &value);

  kelvra_reflect::TypeRegistry started;
  // Nothing here names FloatOrd for registration; it must arrive through the types enrolled for
  // automatic registration.
  started.register_derived_types();
  ASSERT_NE(started.get_with_type_path("kelvra_math::float_ord::FloatOrd"), nullptr);
}

// ---- Text: no form of its own, so the typed reader's generic tuple-struct reading ----

TEST(FloatOrdText, ReadsAsAOneFieldTupleStructAndRejectsAnythingElse) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration& registration = *registry.get<FloatOrd>();
  struct Case {
    std::string text;
    std::optional<float> value;  // none: an error containing `error`
    std::string error;
  };
  // The type name may be left out, and an integer is accepted as a float. The explicit length
  // keeps the text going past its embedded NUL. The runs of 100000 brackets must end in an error
  // instead of exhausting the stack, and 100000 nines exceed the float range and read as infinity.
  const std::vector<Case> cases = {
      {"FloatOrd(2.5)", 2.5f, ""},
      {"(2.5)", 2.5f, ""},
      {" FloatOrd ( -0.0 ) ", -0.0f, ""},
      {"FloatOrd(NaN)", NAN_QUIET, ""},
      {"FloatOrd(-inf)", -INF, ""},
      {"FloatOrd(3)", 3.0f, ""},
      {"2.5", std::nullopt, "expected reflected tuple struct value"},
      {"FloatOrd(2.5, 3.0)", std::nullopt, "expected `)`"},
      {"FloatOrd()", std::nullopt, "expected a value"},
      {"AspectRatio(2.5)", std::nullopt, "Expected struct `FloatOrd` but found `AspectRatio`"},
      {"FloatOrd(\"2.5\")", std::nullopt, "expected f32"},
      {"FloatOrd(true)", std::nullopt, "expected f32"},
      {"FloatOrd(value: 2.5)", std::nullopt, "expected f32"},
      {"[2.5]", std::nullopt, "expected reflected tuple struct value"},
      {"", std::nullopt, "Expected opening `(`"},
      {"FloatOrd(", std::nullopt, "unexpected end of text"},
      {"FloatOrd(2.5", std::nullopt, "unexpected end of text"},
      {"FloatOrd(2.5))", std::nullopt, ""},
      {std::string("FloatOrd(2\0.5)", 15), std::nullopt, ""},
      {"FloatOrd(\xFF\xFE)", std::nullopt, ""},
      {std::string(100000, '('), std::nullopt, "expected f32"},
      {"FloatOrd(" + std::string(100000, '['), std::nullopt, "expected f32"},
      {"FloatOrd(" + std::string(100000, '9') + ")", INF, ""},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because some inputs are 100000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto read = kelvra_reflect::read_reflect_text(c.text, registration, registry);
    if (c.value) {
      ASSERT_TRUE(read) << read.error().to_string();
      const FloatOrd* value = read->as_ref().try_as_reflect()->downcast_ref<FloatOrd>();
      ASSERT_NE(value, nullptr);
      // Bits are compared so that the NaN row can match and the -0.0 row would fail on a positive
      // zero.
      EXPECT_EQ(bits_of(value->value), bits_of(*c.value));
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
      EXPECT_FALSE(read.error().to_string().empty());
    }
  }
}

}  // namespace kelvra_math::float_ord_test
