/*
 * Runs one set of reflection checks over ten color records by hiding each record type behind a
 * table of function pointers. A template fills one table row per type, and the tests loop over the
 * rows, passing four plain floats in and getting floats, results or texts back. Type paths, struct
 * info, views, conversion from dynamic values, patching, equality and debug text are covered this
 * way. The last two tests use concrete types, because they mix records of different color spaces.
 * Names and floats are matched by index, so both must follow the record's member order.
 */
#include "kelvra_color/reflect/records.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <array>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_color::reflect_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypePath;

using Floats = std::array<float, 4>;
using Names = std::array<std::string_view, 4>;

// Compare results holding this by their bits, since a float comparison with NaN is false.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// One color record seen through its reflection, with the texts and the default it must show.
struct RecordCase {
  // The ident, module path, names and defaults are written by hand in the table, so they act as
  // expectations independent of the reflected data.
  std::string_view ident;
  std::string_view type_path;
  std::string_view module_path;
  Names names;
  Floats defaults;

  // Plain function pointers carry no type parameter, which lets rows for ten different types share
  // one vector.
  std::string_view (*static_type_path)();
  std::string_view (*static_short_path)();
  std::optional<std::string_view> (*static_ident)();
  std::optional<std::string_view> (*static_crate)();
  std::optional<std::string_view> (*static_module)();
  const kelvra_reflect::TypeInfo& (*info)();
  // The value's own operations, on a record holding the given fields.
  std::optional<Floats> (*from_reflect)(PartialReflectRef source);
  // The fields are returned beside the result so that a failed apply still shows which of them
  // were already written.
  std::pair<ApplyResult, Floats> (*try_apply)(Floats start, PartialReflectRef source);
  // Returns nothing because it is run for the panic it raises on a failed apply.
  void (*apply)(Floats start, PartialReflectRef source);
  std::string (*debug)(Floats fields);
  DynamicStruct (*to_dynamic_struct)(Floats fields);
  kelvra_reflect::PartialReflectBox (*to_dynamic)(Floats fields);
  // An empty optional would mean that no answer can be given, which differs from an answer of
  // false.
  std::optional<bool> (*eq)(Floats fields, PartialReflectRef other);
  // The record's operations answered for a record holding the fields: the views, hash, kind.
  void (*check_views)(Floats fields, const RecordCase& c);
  // The next three go through the registered type data rather than the static functions, and
  // should give the same values.
  std::optional<Floats> (*from_default_data)();
  std::optional<Floats> (*from_reflect_data)(PartialReflectRef source);
  std::optional<Floats> (*through_pointer)(Floats fields);
};

// A bit cast compiles only while the record is trivially copyable and exactly as large as four
// floats. It keeps NaN payloads and the sign of zero, and the array index equals the member's
// position.
template <class T>
Floats fields_of(const T& record) {
  return std::bit_cast<Floats>(record);
}
template <class T>
T record_of(Floats fields) {
  return std::bit_cast<T>(fields);
}

// Answers nullopt both when no box was made and when the box holds some other type, so a wrong
// type fails the caller's comparison just as a missing value does.
template <class T>
std::optional<Floats> from_boxed(std::optional<kelvra_reflect::ReflectBox> boxed) {
  if (!boxed) return std::nullopt;
  auto taken = kelvra_reflect::take<T>(std::move(*boxed));
  if (!taken) return std::nullopt;
  return fields_of(*taken);
}

// The ASSERT macros need a void function and return from this one only, so a failure for one
// record does not stop the loop that calls it for the others.
template <class T>
void check_record_views(Floats fields, const RecordCase& c) {
  const T record = record_of<T>(fields);
  const PartialReflectRef partial = as_partial_reflect(record);
  EXPECT_EQ(partial.reflect_kind(), ReflectKind::Struct) << c.ident;
  EXPECT_FALSE(partial.is_dynamic()) << c.ident;
  // The records offer no reflected hash, and the answer is an empty optional rather than some
  // constant.
  EXPECT_EQ(partial.reflect_hash(), std::nullopt) << c.ident;
  EXPECT_EQ(partial.type_path(), c.type_path) << c.ident;
  EXPECT_EQ(partial.short_type_path(), c.ident) << c.ident;
  // Addresses are compared, not contents: the value and the static lookup must hand out the same
  // TypeInfo object.
  EXPECT_EQ(partial.get_represented_type_info(), &c.info()) << c.ident;
  ASSERT_TRUE(partial.try_as_reflect().has_value()) << c.ident;
  EXPECT_EQ(&partial.try_as_reflect()->reflect_type_info(), &c.info()) << c.ident;

  auto view = kelvra_reflect::as_struct(partial);
  ASSERT_TRUE(view.has_value()) << c.ident;
  ASSERT_EQ(view->field_len(), 4U) << c.ident;
  EXPECT_EQ(view->get_represented_struct_info(), c.info().as_struct()) << c.ident;
  // Each field is reached by name and by index, and both must give the same float. The comparison
  // uses ==, so the caller must not pass NaN.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(view->name_at(i), std::optional<std::string_view>(c.names[i])) << c.ident << " " << i;
    auto by_name = view->field(c.names[i]);
    ASSERT_TRUE(by_name.has_value()) << c.ident << " " << c.names[i];
    EXPECT_EQ(kelvra_reflect::FromReflect<float>::from_reflect(*by_name), fields[i]) << c.ident << " " << i;
    auto at = view->field_at(i);
    ASSERT_TRUE(at.has_value()) << c.ident;
    EXPECT_EQ(kelvra_reflect::FromReflect<float>::from_reflect(*at), fields[i]) << c.ident << " " << i;
  }
  // Index 4 is one past the last field and must answer empty instead of failing.
  EXPECT_EQ(view->name_at(4), std::nullopt) << c.ident;
  EXPECT_FALSE(view->field_at(4).has_value()) << c.ident;
  std::size_t yielded = 0;
  // Counts what the iterator really yields, which could differ from the reported field_len.
  for (auto it = view->iter_fields(); it.next();) ++yielded;
  EXPECT_EQ(yielded, 4U) << c.ident;

  // Names are matched exactly: no case folding, no prefix, no trimming.
  const std::string first(c.names[0]);
  std::string upper = first;
  // Shifts a lowercase ASCII letter to uppercase, so "red" becomes "Red"; it relies on each first
  // field name starting with a lowercase letter.
  upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
  // The four near misses are other case, last letter dropped, a trailing space and the empty name.
  // For Xyza the first name is "x", so dropping its last letter gives the empty name as well.
  for (const std::string& near : {upper, first.substr(0, first.size() - 1), first + " ", std::string()}) {
    EXPECT_FALSE(view->field(near).has_value()) << c.ident << " '" << near << "'";
  }

  // A mutable field by name writes through to the record.
  T changed = record;
  auto mut_view = kelvra_reflect::as_struct_mut(as_partial_reflect_mut(changed));
  ASSERT_TRUE(mut_view.has_value()) << c.ident;
  // The value 0.125 is exact in binary and differs from the alpha passed in by the test, so
  // finding it in the copy proves the write went through the view.
  auto last = mut_view->field_mut(c.names[3]);
  ASSERT_TRUE(last.has_value()) << c.ident;
  ASSERT_TRUE(last->try_apply(as_partial_reflect(0.125F)).has_value()) << c.ident;
  EXPECT_EQ(fields_of(changed)[3], 0.125F) << c.ident;
  EXPECT_FALSE(mut_view->field_at_mut(4).has_value()) << c.ident;
}

// The only place where T is known while a row is built. The lambdas capture nothing, which is what
// allows them to convert to the row's function pointers; a capture added here would no longer
// compile.
template <class T>
RecordCase record_case(std::string_view ident, std::string_view module_path, Names names, Floats defaults) {
  RecordCase c{};
  c.ident = ident;
  c.type_path = TypePath<T>::type_path();
  c.module_path = module_path;
  c.names = names;
  c.defaults = defaults;
  // The wrappers convert what TypePath returns to the exact return types that the row's pointers
  // need.
  c.static_type_path = [] { return std::string_view(TypePath<T>::type_path()); };
  c.static_short_path = [] { return std::string_view(TypePath<T>::short_type_path()); };
  c.static_ident = [] { return std::optional<std::string_view>(TypePath<T>::type_ident()); };
  c.static_crate = [] { return std::optional<std::string_view>(TypePath<T>::crate_name()); };
  c.static_module = [] { return std::optional<std::string_view>(TypePath<T>::module_path()); };
  // The explicit return type keeps the reference. A deduced one would return TypeInfo by value,
  // which does not match the pointer type and would lose the address that the tests compare.
  c.info = [] -> const kelvra_reflect::TypeInfo& { return kelvra_reflect::type_info<T>(); };
  c.from_reflect = [](PartialReflectRef source) -> std::optional<Floats> {
    std::optional<T> made = FromReflect<T>::from_reflect(source);
    if (!made) return std::nullopt;
    return fields_of(*made);
  };
  c.try_apply = [](Floats start, PartialReflectRef source) {
    T record = record_of<T>(start);
    // The result is kept first and the record read afterwards, so the floats show the state the
    // apply left behind, on success and on failure.
    ApplyResult result = as_partial_reflect_mut(record).try_apply(source);
    return std::pair<ApplyResult, Floats>(std::move(result), fields_of(record));
  };
  c.apply = [](Floats start, PartialReflectRef source) {
    T record = record_of<T>(start);
    as_partial_reflect_mut(record).apply(source);
  };
  c.debug = [](Floats fields) {
    // The temporary record lives until the end of the full expression, so the text is finished
    // before the viewed value is gone.
    return kelvra_reflect::debug_string(as_partial_reflect(record_of<T>(fields)));
  };
  c.to_dynamic_struct = [](Floats fields) {
    const T record = record_of<T>(fields);
    // The record ends with this call while the dynamic struct goes back to the caller, who reads
    // its fields later.
    return kelvra_reflect::as_struct(as_partial_reflect(record))->to_dynamic_struct();
  };
  c.to_dynamic = [](Floats fields) { return as_partial_reflect(record_of<T>(fields)).to_dynamic(); };
  c.eq = [](Floats fields, PartialReflectRef other) {
    return as_partial_reflect(record_of<T>(fields)).reflect_partial_eq(other);
  };
  c.check_views = &check_record_views<T>;
  c.from_default_data = [] {
    return from_boxed<T>(kelvra_reflect::ReflectDefault::from_type<T>().create_default());
  };
  c.from_reflect_data = [](PartialReflectRef source) {
    return from_boxed<T>(kelvra_reflect::ReflectFromReflect::from_type<T>().from_reflect(source));
  };
  c.through_pointer = [](Floats fields) -> std::optional<Floats> {
    T record = record_of<T>(fields);
    const kelvra_reflect::ReflectFromPtr from_ptr = kelvra_reflect::ReflectFromPtr::from_type<T>();
    // An untyped pointer says nothing about what it points to, so the type id is compared before
    // the pointer is turned into a reflected view.
    if (from_ptr.value_type_id != kelvra_reflect::type_id_of<T>()) return std::nullopt;
    const kelvra_reflect::ReflectRef view = from_ptr.ptr_to_reflect(kelvra_ptr::Ptr(&record));
    std::optional<T> read = FromReflect<T>::from_reflect(view.as_partial());
    if (!read) return std::nullopt;
    return fields_of(*read);
  };
  return c;
}

// Built on the first call and then shared, so the references handed to the loops stay valid for
// the rest of the program.
const std::vector<RecordCase>& records() {
  // Names stand in member order, since index i selects both a name and a float. For instance "hue"
  // is index 0 in Hsla but index 2 in Lcha.
  static const std::vector<RecordCase> cases{
      record_case<Srgba>("Srgba", "kelvra_color::srgba", {"red", "green", "blue", "alpha"}, {1, 1, 1, 1}),
      record_case<LinearRgba>("LinearRgba", "kelvra_color::linear_rgba", {"red", "green", "blue", "alpha"},
                              {1, 1, 1, 1}),
      record_case<Hsla>("Hsla", "kelvra_color::hsla", {"hue", "saturation", "lightness", "alpha"},
                        {0, 0, 1, 1}),
      record_case<Hsva>("Hsva", "kelvra_color::hsva", {"hue", "saturation", "value", "alpha"}, {0, 0, 1, 1}),
      record_case<Hwba>("Hwba", "kelvra_color::hwba", {"hue", "whiteness", "blackness", "alpha"},
                        {0, 0, 1, 1}),
      record_case<Laba>("Laba", "kelvra_color::laba", {"lightness", "a", "b", "alpha"}, {1, 0, 0, 1}),
      record_case<Lcha>("Lcha", "kelvra_color::lcha", {"lightness", "chroma", "hue", "alpha"}, {1, 0, 0, 1}),
      record_case<Oklaba>("Oklaba", "kelvra_color::oklaba", {"lightness", "a", "b", "alpha"}, {1, 0, 0, 1}),
      record_case<Oklcha>("Oklcha", "kelvra_color::oklcha", {"lightness", "chroma", "hue", "alpha"},
                          {1, 0, 0, 1}),
      record_case<Xyza>("Xyza", "kelvra_color::xyza", {"x", "y", "z", "alpha"}, {0, 0, 0, 1}),
  };
  return cases;
}

// Each value differs from the 0 or 1 that the defaults hold, and the four differ from each other,
// so a skipped or swapped field shows. There is no NaN, which keeps == usable, and 1e-7 exercises
// the exponent form in debug text.
constexpr Floats SAMPLE{0.25F, -2.0F, 1e-7F, 0.5F};

TEST(ColorRecordReflect, TypePathsAndStructInfo) {
  for (const RecordCase& c : records()) {
    // For Srgba this gives "kelvra_color::srgba::Srgba", so the path includes a module named after
    // the record.
    EXPECT_EQ(c.type_path, std::string(c.module_path) + "::" + std::string(c.ident));
    EXPECT_EQ(c.static_type_path(), c.type_path);
    EXPECT_EQ(c.static_short_path(), c.ident);
    EXPECT_EQ(c.static_ident(), std::optional<std::string_view>(c.ident));
    EXPECT_EQ(c.static_crate(), std::optional<std::string_view>("kelvra_color")) << c.ident;
    EXPECT_EQ(c.static_module(), std::optional<std::string_view>(c.module_path));

    const kelvra_reflect::TypeInfo& info = c.info();
    EXPECT_EQ(&info, &c.info()) << c.ident << ": built once and shared";
    const kelvra_reflect::StructInfo* fields = info.as_struct();
    ASSERT_NE(fields, nullptr) << c.ident;
    ASSERT_EQ(fields->field_len(), 4U) << c.ident;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(fields->field_at(i)->name(), c.names[i]) << c.ident << " " << i;
      EXPECT_EQ(fields->field_at(i)->type_path(), "f32") << c.ident << " " << i;
    }
    // Past the end the struct info answers a null pointer, so an index must be checked before the
    // result is dereferenced.
    EXPECT_EQ(fields->field_at(4), nullptr) << c.ident;
  }
}

TEST(ColorRecordReflect, ViewsFieldsAndExactNames) {
  for (const RecordCase& c : records()) c.check_views(SAMPLE, c);
}

TEST(ColorRecordReflect, FromReflectStartsFromEachDefault) {
  for (const RecordCase& c : records()) {
    // An empty struct source succeeds with the defaults; it is not treated as a failed conversion.
    EXPECT_EQ(c.from_reflect(DynamicStruct{}), std::optional<Floats>(c.defaults)) << c.ident;
    EXPECT_EQ(c.from_default_data(), std::optional<Floats>(c.defaults)) << c.ident;

    // Each field alone: the rest stay at the default; a field that is no f32 is not converted.
    for (std::size_t i = 0; i < 4; ++i) {
      // The unknown name goes in first, so a lookup by position would pick up 5.0. For Hsla with i
      // = 1 the expected fields are 0, 0.75, 1, 1.
      DynamicStruct one;
      one.insert("other", 5.0F);
      one.insert(std::string(c.names[i]), 0.75F);
      Floats expected = c.defaults;
      expected[i] = 0.75F;
      EXPECT_EQ(c.from_reflect(one), std::optional<Floats>(expected)) << c.ident << " " << c.names[i];

      // The number 0.75 is exact in both widths, so converting it would lose nothing, yet the
      // field still keeps its default. Here the mismatch is silent, whereas try_apply reports it
      // as an error.
      DynamicStruct wide;
      wide.insert(std::string(c.names[i]), 0.75);  // an f64
      EXPECT_EQ(c.from_reflect(wide), std::optional<Floats>(c.defaults)) << c.ident << " " << c.names[i];
    }
    // A name in another case counts as unknown, so the value is dropped and the defaults remain.
    DynamicStruct upper;
    std::string name(c.names[0]);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    upper.insert(name, 0.75F);
    EXPECT_EQ(c.from_reflect(upper), std::optional<Floats>(c.defaults)) << c.ident;

    // A round trip through the dynamic copy, and through the type data.
    EXPECT_EQ(c.from_reflect(c.to_dynamic_struct(SAMPLE)), std::optional<Floats>(SAMPLE)) << c.ident;
    // The dereferenced box is a temporary that lives until the comparison is done.
    EXPECT_EQ(c.from_reflect_data(*c.to_dynamic(SAMPLE)), std::optional<Floats>(SAMPLE)) << c.ident;
    EXPECT_EQ(c.through_pointer(SAMPLE), std::optional<Floats>(SAMPLE)) << c.ident;

    // Nothing that is not struct-shaped converts.
    kelvra_reflect::DynamicTupleStruct tuple;
    tuple.insert(1.0F);
    EXPECT_EQ(c.from_reflect(tuple), std::nullopt) << c.ident;
    EXPECT_EQ(c.from_reflect(as_partial_reflect(1.0F)), std::nullopt) << c.ident;
    EXPECT_EQ(c.from_reflect_data(as_partial_reflect(1.0F)), std::nullopt) << c.ident;
  }
}

TEST(ColorRecordReflect, TryApplyPatchesByNameAndKeepsEarlierFields) {
  for (const RecordCase& c : records()) {
    // Only the named field changes; other names and an empty source change nothing.
    DynamicStruct patch;
    // The unknown name precedes the known one, which shows that it is passed over and does not end
    // the apply.
    patch.insert("other", 3.0F);
    patch.insert(std::string(c.names[2]), 9.5F);
    auto [patched, patched_fields] = c.try_apply(SAMPLE, patch);
    EXPECT_TRUE(patched.has_value()) << c.ident;
    Floats expected = SAMPLE;
    expected[2] = 9.5F;
    EXPECT_EQ(patched_fields, expected) << c.ident;

    auto [empty, empty_fields] = c.try_apply(SAMPLE, DynamicStruct{});
    EXPECT_TRUE(empty.has_value()) << c.ident;
    EXPECT_EQ(empty_fields, SAMPLE) << c.ident;

    // Its own dynamic copy restores every field, NaN included.
    const Floats with_nan{NAN_F, -0.0F, 7.0F, 0.0F};
    auto [restored, restored_fields] = c.try_apply(SAMPLE, *c.to_dynamic(with_nan));
    EXPECT_TRUE(restored.has_value()) << c.ident;
    using Bits = std::array<unsigned, 4>;
    // Comparing bits requires the same NaN pattern and the same zero sign.
    EXPECT_EQ(std::bit_cast<Bits>(restored_fields), std::bit_cast<Bits>(with_nan)) << c.ident;

    // The source's order decides; an f64 stops the apply after the fields before it.
    DynamicStruct mixed;
    // The fields arrive as fourth, first, second, third. The fourth becomes 0 and the first 4, the
    // f64 for the second stops the apply, and the 8 for the third is not reached. The result is 4,
    // -2, 1e-7, 0: writes made before the error are not rolled back.
    mixed.insert(std::string(c.names[3]), 0.0F);
    mixed.insert(std::string(c.names[0]), 4.0F);
    mixed.insert(std::string(c.names[1]), 0.5);  // an f64
    mixed.insert(std::string(c.names[2]), 8.0F);
    auto [failed, failed_fields] = c.try_apply(SAMPLE, mixed);
    ASSERT_FALSE(failed.has_value()) << c.ident;
    // The error is a variant, and from_type names the source's type while to_type names that of
    // the record's field.
    const auto* mismatch = std::get_if<ApplyError::MismatchedTypes>(&failed.error().value);
    ASSERT_NE(mismatch, nullptr) << c.ident;
    EXPECT_EQ(mismatch->from_type, "f64") << c.ident;
    EXPECT_EQ(mismatch->to_type, "f32") << c.ident;
    EXPECT_EQ(failed_fields, (Floats{4.0F, SAMPLE[1], SAMPLE[2], 0.0F})) << c.ident;
    // This runs on a fresh record with the same source, so it fails at the same field, but apply
    // turns the error into a panic carrying its debug text.
    EXPECT_EQ(platform::testing::panic_text([&] { c.apply(SAMPLE, mixed); }),
              "unexpected failure result: MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }")
        << c.ident;

    // A source that is not struct-shaped leaves the record as it was.
    kelvra_reflect::DynamicTupleStruct tuple;
    tuple.insert(1.0F);
    for (auto [source, kind] :
         {std::pair<PartialReflectRef, ReflectKind>(as_partial_reflect(1.0F), ReflectKind::Opaque),
          std::pair<PartialReflectRef, ReflectKind>(tuple, ReflectKind::TupleStruct)}) {
      auto [refused, refused_fields] = c.try_apply(SAMPLE, source);
      ASSERT_FALSE(refused.has_value()) << c.ident;
      const auto* kinds = std::get_if<ApplyError::MismatchedKinds>(&refused.error().value);
      ASSERT_NE(kinds, nullptr) << c.ident;
      EXPECT_EQ(kinds->from_kind, kind) << c.ident;
      EXPECT_EQ(kinds->to_kind, ReflectKind::Struct) << c.ident;
      EXPECT_EQ(refused_fields, SAMPLE) << c.ident;
    }
  }
}

TEST(ColorRecordReflect, DynamicCopyEqualityAndDebug) {
  for (const RecordCase& c : records()) {
    DynamicStruct copy = c.to_dynamic_struct(SAMPLE);
    // The copy remembers which record it stands for, although it is itself a dynamic value.
    EXPECT_EQ(copy.as_partial().get_represented_type_info(), &c.info()) << c.ident;
    EXPECT_TRUE(copy.as_partial().is_dynamic()) << c.ident;
    ASSERT_EQ(copy.field_len(), 4U) << c.ident;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(copy.name_at(i), std::optional<std::string_view>(c.names[i])) << c.ident;
      EXPECT_EQ(FromReflect<float>::from_reflect(*copy.field_at(i)), SAMPLE[i]) << c.ident;
    }

    const Floats same = SAMPLE;
    // The values are identical, so false comes from the difference in type: a record does not
    // equal its own dynamic copy. The answer is a definite false, not an empty optional.
    EXPECT_EQ(c.eq(SAMPLE, *c.to_dynamic(same)), std::optional<bool>(false)) << c.ident;
    EXPECT_EQ(c.eq(SAMPLE, copy), std::optional<bool>(false)) << c.ident;
    EXPECT_EQ(c.eq(SAMPLE, as_partial_reflect(1.0F)), std::optional<bool>(false)) << c.ident;

    // The reflected debug form is named by the full type path and uses the f32 debug texts.
    EXPECT_EQ(c.debug(SAMPLE), std::string(c.type_path) + " { " + std::string(c.names[0]) + ": 0.25, " +
                                   std::string(c.names[1]) + ": -2.0, " + std::string(c.names[2]) +
                                   ": 1e-7, " + std::string(c.names[3]) + ": 0.5 }")
        << c.ident;
  }
}

TEST(ColorRecordReflect, EqualityIsTheRecordsOwn) {
  const Srgba white;
  EXPECT_EQ(as_partial_reflect(white).reflect_partial_eq(as_partial_reflect(Srgba{})),
            std::optional<bool>(true));
  // Negative zero equals the default hue of zero, so reflected equality compares as floats do.
  EXPECT_EQ(as_partial_reflect(Hwba{-0.0F, 0.0F, 1.0F, 1.0F}).reflect_partial_eq(as_partial_reflect(Hwba{})),
            std::optional<bool>(true));
  // The same numbers in another record type, or NaN, are unequal.
  EXPECT_EQ(as_partial_reflect(white).reflect_partial_eq(as_partial_reflect(LinearRgba{})),
            std::optional<bool>(false));
  // Both defaults hold 1, 0, 0, 1, so nothing but the type tells them apart.
  EXPECT_EQ(as_partial_reflect(Laba{}).reflect_partial_eq(as_partial_reflect(Oklaba{})),
            std::optional<bool>(false));
  const Xyza with_nan{0.0F, NAN_F, 0.0F, 1.0F};
  EXPECT_EQ(as_partial_reflect(with_nan).reflect_partial_eq(as_partial_reflect(with_nan)),
            std::optional<bool>(false));
}

// Patching changes an existing record, while from_reflect fills unmatched fields from the target's
// default. Reading Lcha from the Hsla value takes lightness 0.5, hue 120 and alpha 0.25 by name,
// and chroma falls back to 0.
TEST(ColorRecordReflect, RecordsOfOtherSpacesShareOnlyMatchingNames) {
  // Srgba and Hsla share only "alpha".
  Srgba srgba{0.1F, 0.2F, 0.3F, 0.4F};
  const Hsla hsla{120.0F, 1.0F, 0.5F, 0.25F};
  ASSERT_TRUE(as_partial_reflect_mut(srgba).try_apply(as_partial_reflect(hsla)).has_value());
  EXPECT_EQ(srgba, (Srgba{0.1F, 0.2F, 0.3F, 0.25F}));
  // Red, green and blue have no match in Hsla, so they take Srgba's default of 1, and alpha alone
  // comes from the source.
  EXPECT_EQ(FromReflect<Srgba>::from_reflect(as_partial_reflect(hsla)),
            std::optional<Srgba>(Srgba{1.0F, 1.0F, 1.0F, 0.25F}));

  // Lab and Oklab have the same names: every field is copied as it stands, no conversion.
  Laba laba;
  ASSERT_TRUE(as_partial_reflect_mut(laba)
                  .try_apply(as_partial_reflect(Oklaba{0.5F, 0.1F, -0.1F, 0.9F}))
                  .has_value());
  EXPECT_EQ(laba, (Laba{0.5F, 0.1F, -0.1F, 0.9F}));
  // Fields are matched by name, not position: "lightness" is third in Hsla and first in Lcha.
  EXPECT_EQ(FromReflect<Lcha>::from_reflect(as_partial_reflect(hsla)),
            std::optional<Lcha>(Lcha{0.5F, 0.0F, 120.0F, 0.25F}));
}

// Unlike try_apply, which merges by field name, set replaces the whole value and demands the exact
// type.
TEST(ColorRecordReflect, SetTakesOnlyItsOwnType) {
  Srgba srgba{0.1F, 0.2F, 0.3F, 0.4F};
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(srgba)
                  .set(kelvra_reflect::reflect_box(Srgba{0.5F, 0.5F, 0.5F, 1.0F}))
                  .has_value());
  EXPECT_EQ(srgba, (Srgba{0.5F, 0.5F, 0.5F, 1.0F}));

  // LinearRgba has the same field names and would patch an Srgba, but set refuses it.
  auto refused = kelvra_reflect::as_reflect_mut(srgba).set(
      kelvra_reflect::reflect_box(LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}));
  ASSERT_FALSE(refused.has_value());
  // The refused box comes back inside the error with its value intact, so the caller keeps
  // ownership and loses nothing.
  EXPECT_EQ(kelvra_reflect::take<LinearRgba>(std::move(refused).error()).value(),
            (LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(srgba, (Srgba{0.5F, 0.5F, 0.5F, 1.0F}));

  // A clone holds the concrete type, which is why take<Srgba> succeeds on it; to_dynamic gives a
  // dynamic value instead.
  auto clone = as_partial_reflect(srgba).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(kelvra_reflect::take<Srgba>(std::move(*clone)).value(), srgba);
}

}  // namespace kelvra_color::reflect_test
