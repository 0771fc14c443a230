// The value containers that geometry and scene data hold: the growable lists
// of texts, 2D and 3D vectors, floats and small integers, the optional list of
// texts, the fixed arrays of vectors and the closed float range.

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/range.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace containers_test {

using namespace kelvra_reflect;
using platform::base::RangeInclusive;
using platform::testing::panic_text;
using vecmath::Vec2;
using vecmath::Vec3;
using Strings = std::vector<std::string>;
using OptionalStrings = std::optional<Strings>;

// Folds success and failure into one string, so a table can hold the expected outcome of either in
// a single column. Success gives "<ok>", which no debug form expected here equals.
std::string error_text(const ApplyResult& result) {
  return result ? std::string("<ok>") : debug_string(result.error());
}

// The fold over the comma operator pushes from left to right, so the argument order is the element
// order. The argument types may differ, which lets a test build a list such as u32 1, text "two",
// u32 3 that no typed vector could hold.
template <class... Ts>
DynamicList dyn_list(Ts... values) {
  DynamicList out;
  (out.push(values), ...);
  return out;
}

// A "Some" holding `payload` (any reflected value), or without a field.
DynamicEnum dyn_some(std::optional<PartialReflectBox> payload) {
  // Without a payload the variant is still named "Some" but has no field, which is the input for
  // the missing ".0" cases.
  if (!payload) return DynamicEnum("Some", DynamicVariant());
  DynamicTuple fields;
  // The payload becomes field 0 of the tuple. It was taken by value, so moving it out here leaves
  // the caller's object alone unless the caller moved it in.
  fields.insert_boxed(std::move(*payload));
  return DynamicEnum("Some", DynamicVariant(std::move(fields)));
}

// The name is not checked here, so a name that the target enum lacks, such as "Many", can be
// built; it is refused when the value is applied or converted.
DynamicEnum dyn_unit(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// The five path answers of a type, static and through a value.
struct Paths {
  // The two paths are owned copies, so a Paths value does not depend on the object or view it was
  // read from.
  std::string full;
  std::string short_path;
  // The last three answers can be absent: the fixed arrays have no identifier, crate or module.
  OptionalText ident;
  OptionalText crate;
  OptionalText module;
  friend bool operator==(const Paths&, const Paths&) = default;
};

template <class T>
Paths static_paths() {
  // The braces fill the members in declaration order, so the order here must stay in step with
  // that of Paths and with value_paths. Swapping the two paths, or two of the optional texts,
  // would still compile.
  return {std::string(TypePath<T>::type_path()), std::string(TypePath<T>::short_type_path()),
          TypePath<T>::type_ident(), TypePath<T>::crate_name(), TypePath<T>::module_path()};
}

template <class T>
Paths value_paths(const T& value) {
  // Asks the same five questions through a reflected view of the value. The view refers to the
  // caller's value, and the paths are copied into strings before the function returns.
  const PartialReflectRef r = as_partial_reflect(value);
  return {std::string(r.type_path()), std::string(r.short_type_path()), r.type_ident(), r.crate_name(),
          r.module_path()};
}

// ---- Type paths and type information ----

TEST(ValueContainers, TypePathsStaticAndThroughAValue) {
  const OptionalText none;
  const OptionalText std_name("std");
  struct Case {
    const char* name;
    Paths got_static;
    Paths got_value;
    Paths want;
  };
  // The short path drops the module from nested types too: "std::Option<std::Vec<std::String>>"
  // becomes "Option<Vec<String>>", and "[vecmath::Vec2; 3]" becomes "[Vec2; 3]". The values are
  // mostly empty or zeroed, since the answers must depend on the type and not on the contents.
  const Case cases[] = {
      {"list of texts",
       static_paths<Strings>(),
       value_paths(Strings{}),
       {"std::Vec<std::String>", "Vec<String>", OptionalText("Vec"), std_name, std_name}},
      {"list of Vec2",
       static_paths<std::vector<Vec2>>(),
       value_paths(std::vector<Vec2>{}),
       {"std::Vec<vecmath::Vec2>", "Vec<Vec2>", OptionalText("Vec"), std_name, std_name}},
      {"list of Vec3",
       static_paths<std::vector<Vec3>>(),
       value_paths(std::vector<Vec3>{}),
       {"std::Vec<vecmath::Vec3>", "Vec<Vec3>", OptionalText("Vec"), std_name, std_name}},
      {"list of f32",
       static_paths<std::vector<f32>>(),
       value_paths(std::vector<f32>{}),
       {"std::Vec<f32>", "Vec<f32>", OptionalText("Vec"), std_name, std_name}},
      {"list of u32",
       static_paths<std::vector<u32>>(),
       value_paths(std::vector<u32>{}),
       {"std::Vec<u32>", "Vec<u32>", OptionalText("Vec"), std_name, std_name}},
      {"list of u16",
       static_paths<std::vector<u16>>(),
       value_paths(std::vector<u16>{}),
       {"std::Vec<u16>", "Vec<u16>", OptionalText("Vec"), std_name, std_name}},
      {"optional texts",
       static_paths<OptionalStrings>(),
       value_paths(OptionalStrings{}),
       {"std::Option<std::Vec<std::String>>", "Option<Vec<String>>", OptionalText("Option"), std_name,
        std_name}},
      {"three Vec2",
       static_paths<std::array<Vec2, 3>>(),
       value_paths(std::array<Vec2, 3>{}),
       {"[vecmath::Vec2; 3]", "[Vec2; 3]", none, none, none}},
      {"two Vec3",
       static_paths<std::array<Vec3, 2>>(),
       value_paths(std::array<Vec3, 2>{}),
       {"[vecmath::Vec3; 2]", "[Vec3; 2]", none, none, none}},
      {"three Vec3",
       static_paths<std::array<Vec3, 3>>(),
       value_paths(std::array<Vec3, 3>{}),
       {"[vecmath::Vec3; 3]", "[Vec3; 3]", none, none, none}},
      {"four Vec3",
       static_paths<std::array<Vec3, 4>>(),
       value_paths(std::array<Vec3, 4>{}),
       {"[vecmath::Vec3; 4]", "[Vec3; 4]", none, none, none}},
      {"closed float range",
       static_paths<RangeInclusive<f32>>(),
       value_paths(RangeInclusive<f32>{}),
       {"std::RangeInclusive<f32>", "RangeInclusive<f32>", OptionalText("RangeInclusive"), std_name,
        std_name}},
  };
  for (const Case& c : cases) {
    // Both routes are compared with the same expected row, so a static answer and a value's answer
    // cannot drift apart unnoticed.
    EXPECT_EQ(c.got_static, c.want) << c.name;
    EXPECT_EQ(c.got_value, c.want) << c.name;
  }
  // Composed once: every later answer is the same stored text.
  EXPECT_EQ(TypePath<OptionalStrings>::type_path().data(), TypePath<OptionalStrings>::type_path().data());
  // Comparing data() compares addresses, not characters: a text composed anew on a later call
  // would be equal and still be expected to fail here.
  EXPECT_EQ(TypePath<RangeInclusive<f32>>::type_path().data(),
            TypePath<RangeInclusive<f32>>::type_path().data());
}

TEST(ValueContainers, TypeInformationByKind) {
  // The sequences: kind, item, capacity (arrays) and the one generic "T" (lists).
  struct Sequence {
    const char* name;
    // A reference to the type's own record, not a copy.
    const TypeInfo& info;
    ReflectKind kind;
    TypeId item;
    // Zero in the list rows, where it is never read; the loop checks it in the array branch.
    usize capacity;
    // Empty in the array rows, which must then report no generics at all.
    std::optional<TypeId> generic;
  };
  const Sequence sequences[] = {
      {"list of texts", type_info<Strings>(), ReflectKind::List, type_id_of<std::string>(), 0,
       type_id_of<std::string>()},
      {"list of Vec2", type_info<std::vector<Vec2>>(), ReflectKind::List, type_id_of<Vec2>(), 0,
       type_id_of<Vec2>()},
      {"list of Vec3", type_info<std::vector<Vec3>>(), ReflectKind::List, type_id_of<Vec3>(), 0,
       type_id_of<Vec3>()},
      {"list of f32", type_info<std::vector<f32>>(), ReflectKind::List, type_id_of<f32>(), 0,
       type_id_of<f32>()},
      {"list of u32", type_info<std::vector<u32>>(), ReflectKind::List, type_id_of<u32>(), 0,
       type_id_of<u32>()},
      {"list of u16", type_info<std::vector<u16>>(), ReflectKind::List, type_id_of<u16>(), 0,
       type_id_of<u16>()},
      {"three Vec2", type_info<std::array<Vec2, 3>>(), ReflectKind::Array, type_id_of<Vec2>(), 3,
       std::nullopt},
      {"two Vec3", type_info<std::array<Vec3, 2>>(), ReflectKind::Array, type_id_of<Vec3>(), 2, std::nullopt},
      {"three Vec3", type_info<std::array<Vec3, 3>>(), ReflectKind::Array, type_id_of<Vec3>(), 3,
       std::nullopt},
      {"four Vec3", type_info<std::array<Vec3, 4>>(), ReflectKind::Array, type_id_of<Vec3>(), 4,
       std::nullopt},
  };
  for (const Sequence& c : sequences) {
    // Stops the whole test on a wrong kind, because the branch below picks its accessor by what
    // the record claims to be.
    ASSERT_EQ(c.info.kind(), c.kind) << c.name;
    // as_list gives null for an array record, which leads to the other branch, so one loop serves
    // both kinds.
    if (const ListInfo* list = c.info.as_list()) {
      EXPECT_EQ(list->item_ty().id(), c.item) << c.name;
      // The item is checked twice, once through its type handle and once through the full record
      // reached by item_info; both must lead to the same type id.
      EXPECT_EQ(list->item_info()->type_id(), c.item) << c.name;
    } else {
      const ArrayInfo* array = c.info.as_array();
      ASSERT_NE(array, nullptr) << c.name;
      EXPECT_EQ(array->item_ty().id(), c.item) << c.name;
      EXPECT_EQ(array->item_info()->type_id(), c.item) << c.name;
      EXPECT_EQ(array->capacity(), c.capacity) << c.name;
    }
    if (c.generic) {
      // The length is asserted before element 0 is dereferenced on the next line.
      ASSERT_EQ(c.info.generics().len(), 1U) << c.name;
      const GenericInfo& t = *c.info.generics().get(0);
      EXPECT_EQ(t.name(), "T") << c.name;
      EXPECT_FALSE(t.is_const()) << c.name;
      EXPECT_EQ(t.ty().id(), *c.generic) << c.name;
      EXPECT_FALSE(std::get<TypeParamInfo>(t.value).default_ty.has_value()) << c.name;
    } else {
      EXPECT_TRUE(c.info.generics().is_empty()) << c.name;
    }
  }

  // The optional texts: "None" (unit) then "Some" with one unnamed field of the list.
  const EnumInfo* option = type_info<OptionalStrings>().as_enum();
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->ty().path(), "std::Option<std::Vec<std::String>>");
  // The order of the variants is part of the contract: "None" is 0 and "Some" is 1, the index a
  // dynamic copy reports in BuildCompareCopyAndDebug.
  ASSERT_EQ(option->variant_len(), 2U);
  ASSERT_NE(option->variant_at(0)->as_unit(), nullptr);
  EXPECT_EQ(option->variant_at(0)->name(), "None");
  const TupleVariantInfo* some = option->variant_at(1)->as_tuple();
  ASSERT_NE(some, nullptr);
  EXPECT_EQ(some->name(), "Some");
  ASSERT_EQ(some->field_len(), 1U);
  EXPECT_EQ(some->field_at(0)->ty().id(), type_id_of<Strings>());
  // Compares addresses: the field must lead to the one record of the list type, not to an equal
  // copy.
  EXPECT_EQ(some->field_at(0)->type_info(), &type_info<Strings>());
  EXPECT_EQ(some->field_at(0)->index(), 0U);
  EXPECT_TRUE(some->field_at(0)->custom_attributes()->is_empty());
  ASSERT_EQ(option->generics().len(), 1U);
  EXPECT_EQ(option->generics().get(0)->name(), "T");
  EXPECT_EQ(option->generics().get(0)->ty().id(), type_id_of<Strings>());

  // The closed range is opaque, without generics, in its own family's cell.
  const TypeInfo& range = type_info<RangeInclusive<f32>>();
  // The same address on a repeated call shows that the record is created once. The other range
  // type must have a record of its own, which the last check of this block confirms.
  EXPECT_EQ(&range, &type_info<RangeInclusive<f32>>());
  ASSERT_NE(range.as_opaque(), nullptr);
  EXPECT_EQ(range.type_id(), type_id_of<RangeInclusive<f32>>());
  EXPECT_TRUE(range.generics().is_empty());
  EXPECT_NE(&range, &type_info<platform::base::Range<f32>>());

  // Values report the same records.
  std::vector<u16> shorts;
  // An empty vector is enough, since the record follows from the static type and not from any
  // element.
  EXPECT_EQ(as_partial_reflect(shorts).get_represented_type_info(), &type_info<std::vector<u16>>());
  EXPECT_EQ(as_list(as_partial_reflect(shorts))->get_represented_list_info(),
            type_info<std::vector<u16>>().as_list());
  const std::array<Vec3, 2> segment{};
  EXPECT_EQ(as_array(as_partial_reflect(segment))->get_represented_array_info(),
            (type_info<std::array<Vec3, 2>>().as_array()));
  // A dynamic copy keeps a pointer to the record of the type it was made from, even when there are
  // no items to tell it by.
  EXPECT_EQ(as_list(as_partial_reflect(shorts))->to_dynamic_list().represented_type(),
            &type_info<std::vector<u16>>());
}

// ---- Lists ----

TEST(ValueContainerList, ApplyPatchesInPlaceAppendsAndNeverShortens) {
  // Apply is a patch and not an assignment. Three source items overwrite positions 0 to 2 and the
  // last two nines stay, giving 1, 2, 3, 9, 9.
  std::vector<u32> nines{9, 9, 9, 9, 9};
  ASSERT_TRUE(as_partial_reflect_mut(nines).try_apply(as_partial_reflect(std::vector<u32>{1, 2, 3})));
  EXPECT_EQ(nines, (std::vector<u32>{1, 2, 3, 9, 9}));
  // With nothing to patch, both items are appended, and the source may be a dynamic list instead
  // of a vector.
  std::vector<u32> empty;
  as_partial_reflect_mut(empty).apply(dyn_list(u32{1}, u32{2}).as_list().as_partial());
  EXPECT_EQ(empty, (std::vector<u32>{1, 2}));
  // One call does both steps: "x" replaces "a" in place and "y" is appended.
  Strings texts{"a"};
  ASSERT_TRUE(as_partial_reflect_mut(texts).try_apply(as_partial_reflect(Strings{"x", "y"})));
  EXPECT_EQ(texts, (Strings{"x", "y"}));

  // Kinds: a struct and a fixed array are no lists.
  std::vector<Vec3> points{Vec3{1, 2, 3}};
  EXPECT_EQ(error_text(as_partial_reflect_mut(points).try_apply(DynamicStruct().as_partial())),
            "MismatchedKinds { from_kind: Struct, to_kind: List }");
  // The array holds the very element type of the list and is still refused, so the kinds are
  // compared before any element is looked at.
  EXPECT_EQ(error_text(as_partial_reflect_mut(points).try_apply(as_partial_reflect(std::array<Vec3, 3>{}))),
            "MismatchedKinds { from_kind: Array, to_kind: List }");
  // apply reports the same failure by panicking with the error's message, which uses the
  // lower-case display names of the kinds instead of the debug names above.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(points).apply(DynamicStruct().as_partial()); }),
            "attempted to apply `struct` to `list`");

  // An element error in place is returned as it is; the elements before it stay applied.
  std::vector<u32> pair{5, 6, 7};
  // Item 0 turns 5 into 1, item 1 is a text that a u32 refuses, and item 2 is never reached, so 7
  // survives. A failed patch is not rolled back, and callers must expect a partly changed list.
  EXPECT_EQ(error_text(as_partial_reflect_mut(pair).try_apply(
                dyn_list(u32{1}, std::string("two"), u32{3}).as_list().as_partial())),
            "MismatchedTypes { from_type: \"std::String\", to_type: \"u32\" }");
  EXPECT_EQ(pair, (std::vector<u32>{1, 6, 7}));
}

// An appended item that is not an element fails the patch with MismatchedTypes
// (its path, then the element's) on every one of these lists; the patch stops
// there, keeping what it did before. apply stops with that error's message.
TEST(ValueContainerList, AppendedItemThatDoesNotConvertIsMismatchedTypes) {
  // Each source: the target's own element in place, one good item appended, then a bool.
  auto with_bad_tail = [](DynamicList list) {
    // The list came in by value, so the extra bool goes into this copy. It sits at index 2, past
    // the end of a target that has grown to two elements.
    list.push(true);
    return list;
  };
  auto of = [](auto& list) {
    // The closure holds a reference to the caller's vector, not to a copy, so the vectors must
    // outlive the table of cases. They are declared before it for that reason.
    return [&list](PartialReflectRef source) { return as_partial_reflect_mut(list).try_apply(source); };
  };
  auto apply_of = [](auto& list) {
    return [&list](PartialReflectRef source) { as_partial_reflect_mut(list).apply(source); };
  };
  // Reads the length at the time of the call, which is needed because the patch changes it after
  // the table is built.
  auto len_of = [](auto& list) { return [&list] { return list.size(); }; };
  // The std::function members hide the vector type, so lists of six different element types fit in
  // one table.
  struct Case {
    const char* name;
    std::function<ApplyResult(PartialReflectRef)> try_apply;
    std::function<void(PartialReflectRef)> apply;
    std::function<usize()> len;
    std::string element_path;
    DynamicList source;
  };
  // Each target starts with one element equal to the first item of its source, so the in-place
  // step succeeds and the failure must come from the appending step.
  Strings texts{"a"};
  std::vector<Vec2> flat{Vec2{1, 1}};
  std::vector<Vec3> points{Vec3{1, 1, 1}};
  std::vector<f32> weights{0.5F};
  std::vector<u32> wide{1};
  std::vector<u16> narrow{1};
  const Case cases[] = {
      {"texts", of(texts), apply_of(texts), len_of(texts), "std::String",
       with_bad_tail(dyn_list(std::string("a"), std::string("b")))},
      {"Vec2", of(flat), apply_of(flat), len_of(flat), "vecmath::Vec2",
       with_bad_tail(dyn_list(Vec2{1, 1}, Vec2{2, 2}))},
      {"Vec3", of(points), apply_of(points), len_of(points), "vecmath::Vec3",
       with_bad_tail(dyn_list(Vec3{1, 1, 1}, Vec3{2, 2, 2}))},
      {"f32", of(weights), apply_of(weights), len_of(weights), "f32", with_bad_tail(dyn_list(0.5F, 0.25F))},
      {"u32", of(wide), apply_of(wide), len_of(wide), "u32", with_bad_tail(dyn_list(u32{1}, u32{2}))},
      {"u16", of(narrow), apply_of(narrow), len_of(narrow), "u16", with_bad_tail(dyn_list(u16{1}, u16{2}))},
  };
  for (const Case& c : cases) {
    // This view points into the row's own dynamic list, which stays alive for both calls below.
    const PartialReflectRef source = c.source.as_list().as_partial();
    ApplyResult r = c.try_apply(source);
    // Asserted, because the error is read right after and exists only on failure.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(debug_string(r.error()),
              "MismatchedTypes { from_type: \"bool\", to_type: \"" + c.element_path + "\" }")
        << c.name;
    EXPECT_EQ(c.len(), 2U) << c.name << ": the good appended item stays";
    // Runs the same source again on the list that now has two elements. Items 0 and 1 are patched
    // in place this time, and the bool at index 2 is once more the item to append, so the panic
    // text must equal the earlier error's message.
    EXPECT_EQ(panic_text([&] { c.apply(source); }), r.error().message()) << c.name;
  }

  // No numeric conversion: a 32-bit integer is no 16-bit element.
  EXPECT_FALSE(take_from_reflect<u16>(partial_reflect_box(u32{1})));
  // The exact type is taken out unchanged, which shows that the refusal above is due to the type
  // of the box and not to its value.
  EXPECT_EQ(take_from_reflect<u16>(partial_reflect_box(u16{7})).value(), 7);
}

TEST(ValueContainerList, PositionsAndConversionsStopWithTheirMessages) {
  std::vector<u32> list{1, 2};
  // The view edits the vector it was made from, which is why the checks below read list directly.
  // It is const, yet its elements can change, as with a pointer.
  const ListMut view = *as_list_mut(as_partial_reflect_mut(list));
  // The index equals the length, which is allowed and appends.
  view.insert(2, partial_reflect_box(u32{3}));
  EXPECT_EQ(list, (std::vector<u32>{1, 2, 3}));
  // to_dynamic gives a box of its own, so the element can outlive the temporary list it came from.
  // Inserting at 0 moves the others one place up.
  view.insert(0, dyn_list(u32{0}).as_list().get(0)->to_dynamic());
  EXPECT_EQ(list, (std::vector<u32>{0, 1, 2, 3}));

  std::vector<Vec3> empty;
  const ListMut points = *as_list_mut(as_partial_reflect_mut(empty));
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // At this point the list holds 0, 1, 2, 3. Insert accepts indexes up to and including 4, while
  // remove needs an index below 4, so the two messages state different limits. The second row is
  // wrong in both index and type, and the type message must win, which fixes the order of the two
  // checks.
  const Case cases[] = {
      {"insert past the end", [&] { view.insert(5, partial_reflect_box(u32{9})); },
       "insertion index (is 5) should be <= len (is 4)"},
      {"insert of a non-element at a bad index converts first",
       [&] { view.insert(9, partial_reflect_box(1.5F)); }, "Attempted to insert invalid value of type f32."},
      {"push of a non-element", [&] { view.push(partial_reflect_box(std::string("x"))); },
       "Attempted to push invalid value of type std::String."},
      {"remove on an empty list", [&] { (void)points.remove(0); },
       "removal index (is 0) should be < len (is 0)"},
      {"remove at the end", [&] { (void)view.remove(4); }, "removal index (is 4) should be < len (is 4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text(c.call), c.message) << c.name;
  // None of the refused calls may have touched the list.
  EXPECT_EQ(list, (std::vector<u32>{0, 1, 2, 3}));

  // On an empty list pop answers with nothing, whereas remove panics, as the table above shows.
  EXPECT_FALSE(points.pop().has_value());
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(view.as_ref().get(4).has_value());
  // The order matters from here on: removing the front leaves 1, 2, 3, so the pop after it must
  // give 3. The extra star below unwraps the optional that pop returns.
  EXPECT_EQ(debug_string(*view.remove(0)), "0");
  EXPECT_EQ(debug_string(**view.pop()), "3");

  // drain: every element boxed, in order; the list stays, empty, with its room.
  std::vector<u16> shorts{4, 5, 6, 7, 8};
  // Index 5 is one past the last of five elements; get answers with nothing instead of panicking.
  EXPECT_FALSE(as_list(as_partial_reflect(shorts))->get(5).has_value());
  // Two elements are dropped first so that the capacity is larger than the size. Otherwise a drain
  // that shrank the storage to three could pass unnoticed.
  shorts.pop_back();
  shorts.pop_back();
  const usize capacity = shorts.capacity();
  std::vector<PartialReflectBox> drained = as_list_mut(as_partial_reflect_mut(shorts))->drain();
  ASSERT_EQ(drained.size(), 3U);
  // Each box must hold a real u16 that can be downcast, and the values must run 4, 5, 6 in the
  // original order.
  for (usize i = 0; i < 3; ++i) EXPECT_EQ(*drained[i].as_ref().try_as_reflect()->downcast_ref<u16>(), 4 + i);
  EXPECT_TRUE(shorts.empty());
  // The drained vector keeps its storage, so it can be refilled to the same size without
  // allocating.
  EXPECT_EQ(shorts.capacity(), capacity);
}

TEST(ValueContainerList, EqualityHashCloneAndDebug) {
  const std::vector<u32> one_two{1, 2};
  // A view of one_two that the comparisons and hash checks below share.
  const PartialReflectRef value = as_partial_reflect(one_two);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(std::vector<u32>{1, 2})), true);
  // Equality looks at the items and not at the container's type, so a dynamic list with the same
  // numbers is equal.
  EXPECT_EQ(value.reflect_partial_eq(dyn_list(u32{1}, u32{2}).as_list().as_partial()), true);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(std::vector<u32>{1, 2, 3})), false);
  // Equal numbers in a fixed array are still unequal, because the kind differs. The answer is a
  // definite false and not an absent one, unlike the closed range further down, which cannot be
  // compared at all.
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(std::array<u32, 2>{1, 2})), false);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(u32{1})), false);

  // Hashes: present while every element hashes, so the float lists only while empty.
  EXPECT_TRUE(as_partial_reflect(std::vector<Vec3>{}).reflect_hash().has_value());
  // One element without a hash takes the hash away from the entire list, even if that element is
  // zeroed.
  EXPECT_FALSE(as_partial_reflect(std::vector<Vec3>{Vec3{}}).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(std::vector<Vec2>{Vec2{}}).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(std::vector<f32>{1.0F}).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(Strings{"a"}).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(std::vector<u16>{1}).reflect_hash().has_value());
  // Two separately built lists with equal items must hash alike, and the reversed items below must
  // not, so the order counts.
  EXPECT_EQ(value.reflect_hash(), as_partial_reflect(std::vector<u32>{1, 2}).reflect_hash());
  EXPECT_NE(value.reflect_hash(), as_partial_reflect(std::vector<u32>{2, 1}).reflect_hash());
  // The list type takes part: equal numbers in another list type hash apart.
  EXPECT_NE(as_partial_reflect(std::vector<u16>{1}).reflect_hash(),
            as_partial_reflect(std::vector<u32>{1}).reflect_hash());

  const Strings texts{"a", "b"};
  // The clone has the concrete type, not a dynamic one, which is why it can be downcast to the
  // vector type.
  auto clone = as_partial_reflect(texts).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<Strings>(), texts);

  // Texts are quoted and whole floats keep their ".0", so the type of an element can still be told
  // from the output.
  EXPECT_EQ(debug_string(as_partial_reflect(texts)), R"(["a", "b"])");
  EXPECT_EQ(debug_string(as_partial_reflect(std::vector<Vec3>{Vec3{1, 2, 3}})), "[Vec3(1.0, 2.0, 3.0)]");
  EXPECT_EQ(debug_string(as_partial_reflect(std::vector<f32>{})), "[]");
}

// ---- Fixed arrays ----

TEST(ValueContainerArray, SizesKindsCloneAndAccess) {
  std::array<Vec3, 3> triangle{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  const PartialReflectMut value = as_partial_reflect_mut(triangle);
  // The sizes are compared before anything is written. The kind check below uses an empty list,
  // and it must report the kinds and not the size.
  EXPECT_EQ(error_text(value.try_apply(as_partial_reflect(std::array<Vec3, 2>{}))),
            "DifferentSize { from_size: 2, to_size: 3 }");
  EXPECT_EQ(error_text(value.try_apply(as_partial_reflect(std::vector<Vec3>{}))),
            "MismatchedKinds { from_kind: List, to_kind: Array }");
  // For arrays, apply panics with texts of its own instead of the message of the try_apply error,
  // unlike the lists above.
  EXPECT_EQ(panic_text([&] { value.apply(as_partial_reflect(std::array<Vec3, 4>{})); }),
            "Attempted to apply different sized `Array` types.");
  EXPECT_EQ(panic_text([&] { value.apply(as_partial_reflect(std::vector<Vec3>{})); }),
            "Attempted to apply a non-`Array` type to an `Array` type.");
  // The first element still has its starting value, so none of the four refused calls wrote to it.
  EXPECT_EQ(triangle[0], (Vec3{1, 0, 0}));

  const std::array<Vec3, 3> moved{Vec3{2, 2, 2}, Vec3{3, 3, 3}, Vec3{4, 4, 4}};
  // With equal sizes there is nothing to append or keep, so a successful patch replaces every
  // element.
  ASSERT_TRUE(value.try_apply(as_partial_reflect(moved)));
  EXPECT_EQ(triangle, moved);

  const ArrayRef array = *as_array(as_partial_reflect(triangle));
  // Reading one past the end gives nothing rather than a panic.
  EXPECT_FALSE(array.get(3).has_value());
  EXPECT_FALSE(array.is_empty());
  EXPECT_EQ(array.len(), 3U);
  // A Vec3 has no hash, so the array has none either, the same rule as for the lists.
  EXPECT_FALSE(as_partial_reflect(triangle).reflect_hash().has_value());

  struct Clone {
    const char* name;
    platform::base::Expected<ReflectBox, ReflectCloneError> got;
    std::string path;
  };
  const Clone clones[] = {
      {"three Vec2", as_partial_reflect(std::array<Vec2, 3>{}).reflect_clone(), "[vecmath::Vec2; 3]"},
      {"two Vec3", as_partial_reflect(std::array<Vec3, 2>{}).reflect_clone(), "[vecmath::Vec3; 2]"},
      {"four Vec3", as_partial_reflect(std::array<Vec3, 4>{}).reflect_clone(), "[vecmath::Vec3; 4]"},
  };
  // These arrays refuse reflect_clone and name their full type path in the error. The failure is
  // asserted first, because the error can be read only then.
  for (const Clone& c : clones) {
    ASSERT_FALSE(c.got) << c.name;
    EXPECT_EQ(debug_string(c.got.error()), "NotImplemented { type_path: \"" + c.path + "\" }") << c.name;
  }

  EXPECT_EQ(debug_string(as_partial_reflect(std::array<Vec2, 3>{})),
            "[Vec2(0.0, 0.0), Vec2(0.0, 0.0), Vec2(0.0, 0.0)]");
  // A dynamic copy works where the clone is refused. It remembers the array type it stands for and
  // compares equal to the source item by item.
  const DynamicArray copy = array.to_dynamic_array();
  EXPECT_EQ(copy.represented_type(), (&type_info<std::array<Vec3, 3>>()));
  EXPECT_EQ(as_partial_reflect(copy).reflect_partial_eq(as_partial_reflect(triangle)), true);
}

// ---- The optional list of texts ----

TEST(OptionalTexts, ApplySwitchesOrPatchesAndFailedSwitchesChangeNothing) {
  // The parameter dies when the lambda returns, so the payload must be the box from to_dynamic and
  // not a view of the list.
  auto some_list = [](Strings list) { return dyn_some(as_partial_reflect(list).to_dynamic()); };
  struct Case {
    const char* name;
    OptionalStrings start;
    DynamicEnum source;
    std::string error;
    OptionalStrings after;
  };
  // Two paths decide the outcomes. With the same variant the payload is patched like a plain list:
  // "a", "b" with "x" gives "x", "b". With another variant the payload must be built whole first,
  // so a missing or wrong field fails and the old value stays. That is why a "Some" without a
  // field fails on None but is accepted on Some, where there is simply nothing to patch.
  Case cases[] = {
      {"None onto Some", Strings{"a"}, dyn_unit("None"), "<ok>", std::nullopt},
      {"Some onto None", std::nullopt, some_list({"x"}), "<ok>", Strings{"x"}},
      {"shorter Some onto Some keeps the tail", Strings{"a", "b"}, some_list({"x"}), "<ok>",
       Strings{"x", "b"}},
      {"longer Some onto Some appends", Strings{"a", "b"}, some_list({"x", "y", "z"}), "<ok>",
       Strings{"x", "y", "z"}},
      {"Some without a field onto None", std::nullopt, dyn_some(std::nullopt),
       "MissingEnumField { variant_name: \"Some\", field_name: \".0\" }", std::nullopt},
      {"Some without a field onto Some changes nothing", Strings{"a"}, dyn_some(std::nullopt), "<ok>",
       Strings{"a"}},
      {"Some of a number", std::nullopt, dyn_some(partial_reflect_box(u32{3})),
       "MismatchedTypes { from_type: \"u32\", to_type: \"std::Vec<std::String>\" }", std::nullopt},
      {"Some of a list with a number", std::nullopt,
       dyn_some(dyn_list(u32{3}).as_list().as_partial().to_dynamic()),
       "MismatchedTypes { from_type: \"kelvra_reflect::DynamicList\", to_type: \"std::Vec<std::String>\" }",
       std::nullopt},
      {"an unknown variant", Strings{"a"}, dyn_unit("Many"),
       "UnknownVariant { enum_name: \"std::Option<std::Vec<std::String>>\", variant_name: \"Many\" }",
       Strings{"a"}},
  };
  for (Case& c : cases) {
    // Works on a copy of the start value, so the row itself stays as written.
    OptionalStrings value = c.start;
    // For a list with a wrong element the error names the whole list types, not the element's,
    // because a switch converts the payload as one unit.
    EXPECT_EQ(error_text(as_partial_reflect_mut(value).try_apply(c.source.as_partial())), c.error) << c.name;
    EXPECT_EQ(value, c.after) << c.name;
  }

  OptionalStrings patched = Strings{"a"};
  // A bare list is not wrapped into "Some" on its own; the source has to be an enum.
  EXPECT_EQ(error_text(as_partial_reflect_mut(patched).try_apply(as_partial_reflect(Strings{"a"}))),
            "MismatchedKinds { from_kind: List, to_kind: Enum }");
  // Here apply panics with a fixed prefix and the debug form of the error, while a list panics
  // with the plain message. Code that matches these texts must tell the two apart.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(patched).apply(dyn_unit("Many").as_partial()); }),
            "unexpected failure result: UnknownVariant { enum_name: \"std::Option<std::Vec<std::String>>\", "
            "variant_name: \"Many\" }");
}

TEST(OptionalTexts, BuildCompareCopyAndDebug) {
  // The result is an optional inside an optional. An empty outer one means the conversion failed,
  // and an empty inner one means the value is None.
  auto build = [](const DynamicEnum& source) {
    return FromReflect<OptionalStrings>::from_reflect(source.as_partial());
  };
  // The expected value is a filled outer optional around an empty one; comparing with a bare
  // std::nullopt would test for failure instead.
  EXPECT_EQ(build(dyn_unit("None")), std::optional<OptionalStrings>(OptionalStrings()));
  EXPECT_EQ(build(dyn_some(as_partial_reflect(Strings{"a"}).to_dynamic())),
            std::optional<OptionalStrings>(Strings{"a"}));
  EXPECT_FALSE(build(dyn_some(std::nullopt)).has_value());
  // The variant name fits but the payload is no list, so nothing is built; there is no fallback to
  // None.
  EXPECT_FALSE(build(dyn_some(partial_reflect_box(u32{1}))).has_value());
  EXPECT_FALSE(FromReflect<OptionalStrings>::from_reflect(as_partial_reflect(Strings{})).has_value());
  // An enum naming neither variant converts to nothing.
  EXPECT_FALSE(build(dyn_unit("Many")).has_value());

  const OptionalStrings names = Strings{"smile", "blink"};
  const OptionalStrings none;
  const EnumRef view = *as_enum(as_partial_reflect(names));
  // The variant path is the enum's full path followed by "::" and the variant name.
  EXPECT_EQ(view.variant_path(), "std::Option<std::Vec<std::String>>::Some");
  EXPECT_EQ(as_list(*view.field_at(0))->len(), 2U);
  // "Some" has one field, so index 1 gives nothing, and None has no field even at index 0.
  EXPECT_FALSE(view.field_at(1).has_value());
  EXPECT_FALSE(as_enum(as_partial_reflect(none))->field_at(0).has_value());

  EXPECT_EQ(as_partial_reflect(names).reflect_partial_eq(
                as_partial_reflect(OptionalStrings(Strings{"smile", "blink"}))),
            true);
  EXPECT_EQ(
      as_partial_reflect(names).reflect_partial_eq(as_partial_reflect(OptionalStrings(Strings{"smile"}))),
      false);
  // An optional against a bare list is a definite false, since the kinds differ.
  EXPECT_EQ(as_partial_reflect(none).reflect_partial_eq(as_partial_reflect(Strings{})), false);
  // Equal contents must give equal hashes across separate objects, and None must hash apart from a
  // filled value.
  EXPECT_EQ(as_partial_reflect(names).reflect_hash(),
            as_partial_reflect(OptionalStrings(Strings{"smile", "blink"})).reflect_hash());
  EXPECT_NE(as_partial_reflect(names).reflect_hash(), as_partial_reflect(none).reflect_hash());

  // Iterates over pointers so that both variants go through the same clone check without being
  // copied first.
  for (const OptionalStrings* original : {&names, &none}) {
    auto clone = as_partial_reflect(*original).reflect_clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(*clone->as_ref().downcast_ref<OptionalStrings>(), *original);
  }
  // The dynamic copy keeps the variant's name, its index and the record of the source type, and it
  // still compares equal to the typed value.
  const DynamicEnum dynamic = as_enum(as_partial_reflect(names))->to_dynamic_enum();
  EXPECT_EQ(dynamic.variant_name(), "Some");
  EXPECT_EQ(dynamic.variant_index(), 1U);
  EXPECT_EQ(dynamic.represented_type(), &type_info<OptionalStrings>());
  EXPECT_EQ(as_partial_reflect(names).reflect_partial_eq(dynamic.as_partial()), true);

  EXPECT_EQ(debug_string(as_partial_reflect(names)), R"(Some(["smile", "blink"]))");
  EXPECT_EQ(debug_string(as_partial_reflect(none)), "None");
}

// ---- The closed float range ----

TEST(ClosedRangeReflect, OpaqueWholeValueOnly) {
  using R = RangeInclusive<f32>;
  R range{0.0F, 6.28F};
  // This view and the next one look at the same range, one for writing and one for reading.
  const PartialReflectMut value = as_partial_reflect_mut(range);
  const PartialReflectRef read = as_partial_reflect(range);
  EXPECT_EQ(read.reflect_kind(), ReflectKind::Opaque);
  EXPECT_FALSE(read.is_dynamic());
  // No equality and no hash, even against the same value.
  EXPECT_FALSE(read.reflect_partial_eq(as_partial_reflect(range)).has_value());
  EXPECT_FALSE(read.reflect_hash().has_value());
  // The text gives the type path and not the bounds, so two different ranges print alike.
  EXPECT_EQ(debug_string(as_partial_reflect(range)), "Reflect(std::RangeInclusive<f32>)");

  // An opaque value is replaced as a whole; there are no parts that could be patched separately.
  ASSERT_TRUE(value.try_apply(as_partial_reflect(R{1.0F, 2.0F, true})));
  EXPECT_EQ(range, (R{1.0F, 2.0F, true}));
  // The other range type has the same float element and is refused all the same: the match is on
  // the exact type.
  EXPECT_EQ(error_text(value.try_apply(as_partial_reflect(platform::base::Range<f32>{0.0F, 1.0F}))),
            "MismatchedTypes { from_type: \"core::ops::Range<f32>\", to_type: \"std::RangeInclusive<f32>\" }");
  // A struct gives MismatchedTypes here and not MismatchedKinds as on a list, because an opaque
  // target compares types instead of kinds.
  EXPECT_EQ(error_text(value.try_apply(DynamicStruct().as_partial())),
            "MismatchedTypes { from_type: \"kelvra_reflect::DynamicStruct\", to_type: "
            "\"std::RangeInclusive<f32>\" }");
  // Both refused calls must leave the range as the successful one set it.
  EXPECT_EQ(range, (R{1.0F, 2.0F, true}));
  EXPECT_EQ(panic_text([&] { value.apply(as_partial_reflect(u32{1})); }),
            "unexpected failure result: MismatchedTypes { from_type: \"u32\", to_type: "
            "\"std::RangeInclusive<f32>\" }");

  // set: only a value of exactly this type replaces it; anything else comes back.
  ASSERT_TRUE(value.try_as_reflect_mut()->set(reflect_box(R{3.0F, 4.0F})));
  EXPECT_EQ(range, (R{3.0F, 4.0F}));
  // The refused box is returned as the error, so the caller gets the value back instead of losing
  // it.
  auto refused = value.try_as_reflect_mut()->set(reflect_box(u32{5}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "u32");

  auto clone = as_partial_reflect(range).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<R>(), range);
  // For an opaque value to_dynamic gives a box of the same concrete type, so is_dynamic stays
  // false and the path is unchanged.
  const PartialReflectBox dynamic = as_partial_reflect(range).to_dynamic();
  EXPECT_FALSE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(dynamic.as_ref().type_path(), "std::RangeInclusive<f32>");
  EXPECT_EQ(FromReflect<R>::from_reflect(as_partial_reflect(range)), std::optional<R>(range));
  // Conversion follows the same exact-type rule as apply, so the other range type gives nothing.
  EXPECT_FALSE(FromReflect<R>::from_reflect(as_partial_reflect(platform::base::Range<f32>{})).has_value());
}

// ---- Registrations ----

// Which standard records a registration holds: "P" pointer views, "R" conversion, "D" default,
// "S" writing, "L" reading.
std::string records_of(const TypeRegistration& registration) {
  // The letters are added in a fixed order, whatever the order of registration, so the result can
  // be compared as plain text: a registration with the first two records gives "PR".
  std::string out;
  if (registration.contains<ReflectFromPtr>()) out += "P";
  if (registration.contains<ReflectFromReflect>()) out += "R";
  if (registration.contains<ReflectDefault>()) out += "D";
  if (registration.contains<ReflectSerialize>()) out += "S";
  if (registration.contains<ReflectDeserialize>()) out += "L";
  return out;
}

// A set leaves out the order in which types were registered, so the cases fix what is registered
// and not when. The paths are copied, so the result does not depend on the registry.
std::set<std::string> paths_of(const TypeRegistry& registry) {
  std::set<std::string> out;
  for (const TypeRegistration& registration : registry) out.emplace(registration.type_path());
  return out;
}

TEST(ValueContainerRegistration, RecordsAndWhatEachRegistersAfterItself) {
  struct Case {
    const char* name;
    std::function<void(TypeRegistry&)> register_it;
    TypeId id;
    std::string records;
    std::set<std::string> registered;
  };
  const std::string text = std::string(TypePath<std::string>::type_path());
  // Registering a container also brings in what it is made of, through several levels: a list of
  // Vec2 adds Vec2 and then f32. The closed range stops at itself and does not add f32. The fixed
  // arrays bring their elements along but hold no records of their own, hence the empty string.
  const Case cases[] = {
      {"list of texts",
       [](TypeRegistry& r) { r.register_type<Strings>(); },
       type_id_of<Strings>(),
       "PR",
       {"std::Vec<std::String>", text}},
      {"list of Vec2",
       [](TypeRegistry& r) { r.register_type<std::vector<Vec2>>(); },
       type_id_of<std::vector<Vec2>>(),
       "PR",
       {"std::Vec<vecmath::Vec2>", "vecmath::Vec2", "f32"}},
      {"list of Vec3",
       [](TypeRegistry& r) { r.register_type<std::vector<Vec3>>(); },
       type_id_of<std::vector<Vec3>>(),
       "PR",
       {"std::Vec<vecmath::Vec3>", "vecmath::Vec3", "f32"}},
      {"list of f32",
       [](TypeRegistry& r) { r.register_type<std::vector<f32>>(); },
       type_id_of<std::vector<f32>>(),
       "PR",
       {"std::Vec<f32>", "f32"}},
      {"list of u32",
       [](TypeRegistry& r) { r.register_type<std::vector<u32>>(); },
       type_id_of<std::vector<u32>>(),
       "PR",
       {"std::Vec<u32>", "u32"}},
      {"list of u16",
       [](TypeRegistry& r) { r.register_type<std::vector<u16>>(); },
       type_id_of<std::vector<u16>>(),
       "PR",
       {"std::Vec<u16>", "u16"}},
      {"optional texts: the list, and through it the text",
       [](TypeRegistry& r) { r.register_type<OptionalStrings>(); },
       type_id_of<OptionalStrings>(),
       "PR",
       {"std::Option<std::Vec<std::String>>", "std::Vec<std::String>", text}},
      {"three Vec2: type information only",
       [](TypeRegistry& r) { r.register_type<std::array<Vec2, 3>>(); },
       type_id_of<std::array<Vec2, 3>>(),
       "",
       {"[vecmath::Vec2; 3]", "vecmath::Vec2", "f32"}},
      {"four Vec3: type information only",
       [](TypeRegistry& r) { r.register_type<std::array<Vec3, 4>>(); },
       type_id_of<std::array<Vec3, 4>>(),
       "",
       {"[vecmath::Vec3; 4]", "vecmath::Vec3", "f32"}},
      {"closed range: nothing after it",
       [](TypeRegistry& r) { r.register_type<RangeInclusive<f32>>(); },
       type_id_of<RangeInclusive<f32>>(),
       "PR",
       {"std::RangeInclusive<f32>"}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty registry, so the set of paths can be compared exactly,
    // without entries from another row.
    TypeRegistry registry = TypeRegistry::empty();
    c.register_it(registry);
    const TypeRegistration* registration = registry.get(c.id);
    ASSERT_NE(registration, nullptr) << c.name;
    EXPECT_EQ(records_of(*registration), c.records) << c.name;
    // There is one letter per record, so the length of the text is the expected count: 2 for "PR"
    // and 0 for the arrays. A record that records_of does not look for would raise the count and
    // be noticed here.
    EXPECT_EQ(registration->len(), c.records.size()) << c.name << ": no other records";
    EXPECT_EQ(registration->type_info().type_id(), c.id) << c.name;
    EXPECT_EQ(paths_of(registry), c.registered) << c.name;
    // A second registration changes nothing.
    const usize len = registry.len();
    // Registering again must be harmless, because shared element types such as f32 are reached
    // from many containers.
    c.register_it(registry);
    EXPECT_EQ(registry.len(), len) << c.name;
  }
  // A registration can also be obtained without a registry, and it must point to the same type
  // record as type_info.
  EXPECT_EQ(&GetTypeRegistration<Strings>::get_type_registration().type_info(), &type_info<Strings>());
  EXPECT_EQ(&GetTypeRegistration<OptionalStrings>::get_type_registration().type_info(),
            &type_info<OptionalStrings>());
}

TEST(ValueContainerRegistration, ConversionAndPointerViews) {
  // Kept in a local because convert and views below point to data inside it and are used to the
  // end of the list checks.
  const TypeRegistration list = GetTypeRegistration<std::vector<Vec2>>::get_type_registration();
  const ReflectFromReflect* convert = list.data<ReflectFromReflect>();
  ASSERT_NE(convert, nullptr);
  // The dynamic list becomes a box with the real vector type, as the downcast below shows.
  std::optional<ReflectBox> built =
      convert->from_reflect(dyn_list(Vec2{1, 2}, Vec2{3, 4}).as_list().as_partial());
  ASSERT_TRUE(built);
  EXPECT_EQ(*built->as_ref().downcast_ref<std::vector<Vec2>>(), (std::vector<Vec2>{Vec2{1, 2}, Vec2{3, 4}}));
  EXPECT_FALSE(convert->from_reflect(as_partial_reflect(Vec2{1, 2})).has_value());
  // One element of the wrong type makes the whole conversion fail. This differs from try_apply,
  // which keeps the elements it had already written.
  EXPECT_FALSE(convert->from_reflect(dyn_list(Vec2{1, 2}, u32{3}).as_list().as_partial()).has_value());

  std::vector<Vec2> points{Vec2{5, 6}};
  const ReflectFromPtr* views = list.data<ReflectFromPtr>();
  ASSERT_NE(views, nullptr);
  // The record names the type it works on; the pointer passed next has to point to exactly that
  // type.
  EXPECT_EQ(views->value_type_id, type_id_of<std::vector<Vec2>>());
  const ReflectMut view = views->ptr_mut_to_reflect(kelvra_ptr::PtrMut(&points));
  // The downcast gives back the address of points itself, so the view refers to the original and
  // copies nothing.
  EXPECT_EQ(view.downcast_mut<std::vector<Vec2>>(), &points);
  EXPECT_EQ(view.as_ref().as_partial().reflect_kind(), ReflectKind::List);

  const TypeRegistration range = GetTypeRegistration<RangeInclusive<f32>>::get_type_registration();
  std::optional<ReflectBox> copied =
      range.data<ReflectFromReflect>()->from_reflect(as_partial_reflect(RangeInclusive<f32>{1.0F, 2.0F}));
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied->as_ref().downcast_ref<RangeInclusive<f32>>(), (RangeInclusive<f32>{1.0F, 2.0F}));
  // A plain float is not widened into a range.
  EXPECT_FALSE(range.data<ReflectFromReflect>()->from_reflect(as_partial_reflect(f32{1})).has_value());
}

}  // namespace containers_test
