/*
 * Checks how tuples, lists and arrays behave under reflection by putting concrete standard
 * containers and their dynamic counterparts through the same operations. The dyn_ helpers build
 * dynamic values from typed arguments, as_partial_reflect and its mutable form give views on them,
 * and results are mostly compared as debug text. Many tests are tables: the locals come first, the
 * rows hold views or callables on those locals, and a loop checks row by row and names the one
 * that fails. Failures surface in two ways, as an error returned from try_apply, which error_text
 * prints, or as a panic, whose message panic_text hands back.
 */
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace sequence_test {

using namespace kelvra_reflect;
using platform::testing::panic_text;

// An opaque value with no equality of its own: comparing it answers none.
struct Badge {
  int id = 0;
};
// The nullopt rows of the equality test rest on this list of traits naming no equality.
KELVRA_REFLECT_OPAQUE(Badge, KELVRA_NAMED_PATH("game_ui::badge", "Badge"), Traits::Clone)

template <class... Ts>
DynamicTuple dyn_tuple(Ts... values) {
  // The comma fold runs left to right, so fields keep the order of the arguments, and an empty
  // pack gives an empty tuple. Field types are deduced from the arguments, which is why callers
  // write u32{1} or std::string("a"): a bare 1 would make an int field and a bare "a" a const
  // char* one.
  DynamicTuple out;
  (out.insert(values), ...);
  return out;
}

template <class... Ts>
DynamicList dyn_list(Ts... values) {
  DynamicList out;
  (out.push(values), ...);
  return out;
}

template <class... Ts>
DynamicArray dyn_array(Ts... values) {
  // Elements are boxed into a vector first and handed over together, so the array has its full
  // length from construction on. With no arguments the vector stays empty and the array has length
  // zero.
  std::vector<PartialReflectBox> boxes;
  (boxes.push_back(partial_reflect_box(values)), ...);
  return DynamicArray(std::move(boxes));
}

// A success is turned into a text of its own, so a row that expects an error fails with a readable
// difference and error() is not asked of a result that holds none.
std::string error_text(const ApplyResult& result) {
  return result ? std::string("<ok>") : debug_string(result.error());
}

// The dynamic kinds print as their type name around the text of the plain form: (1, "a") becomes
// DynamicTuple((1, "a")). A tuple of one keeps a trailing comma, (1,), in the compact form too.
TEST(SequenceDebug, CompactAndAlternateForms) {
  const DynamicTuple pair = dyn_tuple(u32{1}, std::string("a"));
  const DynamicTuple single = dyn_tuple(u32{1});
  const DynamicTuple none;
  const DynamicList list = dyn_list(u32{1}, u32{2});
  const DynamicList empty_list;
  const DynamicArray array = dyn_array(1.5f, 2.0f);
  const std::tuple<u32, f32> concrete_pair{3, 0.5f};
  const std::tuple<u32> concrete_single{3};
  const std::tuple<> unit;
  const std::vector<u32> vector{4, 5};
  const std::array<u8, 2> bytes{6, 7};
  // The two levels check that indentation adds up in the alternate form: the inner brackets sit
  // four spaces in and the numbers inside them eight.
  const std::tuple<std::vector<u32>, std::array<u8, 2>> nested{{1}, {2, 3}};

  struct Case {
    const char* name;
    // This is a view on one of the locals above, not a value of its own, so those locals have to
    // outlive the table.
    PartialReflectRef value;
    std::string compact;
    std::string alternate;
  };
  // The empty cases differ by kind. A unit prints as nothing at all, so its dynamic form is
  // DynamicTuple() with a single pair of parentheses, while an empty list keeps its brackets and
  // gives DynamicList([]). Empty values stay on one line even in the alternate form.
  const Case cases[] = {
      {"dynamic pair", as_partial_reflect(pair), "DynamicTuple((1, \"a\"))",
       "DynamicTuple((\n    1,\n    \"a\",\n))"},
      {"dynamic single", as_partial_reflect(single), "DynamicTuple((1,))", "DynamicTuple((\n    1,\n))"},
      {"dynamic empty tuple", as_partial_reflect(none), "DynamicTuple()", "DynamicTuple()"},
      {"dynamic list", as_partial_reflect(list), "DynamicList([1, 2])", "DynamicList([\n    1,\n    2,\n])"},
      {"dynamic empty list", as_partial_reflect(empty_list), "DynamicList([])", "DynamicList([])"},
      {"dynamic array", as_partial_reflect(array), "DynamicArray([1.5, 2.0])",
       "DynamicArray([\n    1.5,\n    2.0,\n])"},
      {"tuple", as_partial_reflect(concrete_pair), "(3, 0.5)", "(\n    3,\n    0.5,\n)"},
      {"one-tuple", as_partial_reflect(concrete_single), "(3,)", "(\n    3,\n)"},
      {"unit", as_partial_reflect(unit), "", ""},
      {"vector", as_partial_reflect(vector), "[4, 5]", "[\n    4,\n    5,\n]"},
      {"array", as_partial_reflect(bytes), "[6, 7]", "[\n    6,\n    7,\n]"},
      {"nested", as_partial_reflect(nested), "([1], [2, 3])",
       "(\n    [\n        1,\n    ],\n    [\n        2,\n        3,\n    ],\n)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_string(c.value), c.compact) << c.name;
    // The second argument switches debug_string to the alternate, multi-line form.
    EXPECT_EQ(debug_string(c.value, true), c.alternate) << c.name;
  }
}

TEST(SequenceKinds, ViewsPathsAndDynamicAnswers) {
  const DynamicTuple tuple;
  const DynamicList list;
  const DynamicArray array = dyn_array();
  const std::tuple<u32, f32> concrete_tuple{};
  const std::tuple<> unit;
  const std::vector<u32> vector;
  const std::array<f32, 3> concrete_array{};

  struct Case {
    PartialReflectRef value;
    ReflectKind kind;
    std::string path;
    std::string short_path;
    // This flag drives several expectations in the loop: a dynamic value does not convert to a
    // full Reflect view, refuses reflect_clone, and here has no represented type, as none was set.
    bool dynamic;
  };
  // The full and short paths differ where there is a module part to drop: std::Vec<u32> shortens
  // to Vec<u32>, while (u32, f32) and [f32; 3] read the same both ways.
  const Case cases[] = {
      {as_partial_reflect(tuple), ReflectKind::Tuple, "kelvra_reflect::DynamicTuple", "DynamicTuple", true},
      {as_partial_reflect(list), ReflectKind::List, "kelvra_reflect::DynamicList", "DynamicList", true},
      {as_partial_reflect(array), ReflectKind::Array, "kelvra_reflect::DynamicArray", "DynamicArray", true},
      {as_partial_reflect(concrete_tuple), ReflectKind::Tuple, "(u32, f32)", "(u32, f32)", false},
      {as_partial_reflect(unit), ReflectKind::Tuple, "()", "()", false},
      {as_partial_reflect(vector), ReflectKind::List, "std::Vec<u32>", "Vec<u32>", false},
      {as_partial_reflect(concrete_array), ReflectKind::Array, "[f32; 3]", "[f32; 3]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.value.reflect_kind(), c.kind);
    // The kind is asked for twice because the direct answer and the kind of the view from
    // reflect_ref have to agree.
    EXPECT_EQ(c.value.reflect_ref().kind(), c.kind);
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.short_path);
    EXPECT_EQ(c.value.is_dynamic(), c.dynamic);
    EXPECT_EQ(c.value.try_as_reflect().has_value(), !c.dynamic);
    auto clone = c.value.reflect_clone();
    // Dynamic values and fixed arrays are not cloned through reflection.
    if (c.dynamic || c.kind == ReflectKind::Array) {
      ASSERT_FALSE(clone);
      EXPECT_EQ(debug_string(clone.error()), "NotImplemented { type_path: \"" + c.path + "\" }");
      // Tells apart the two groups that refuse to clone. A dynamic value with nothing set gives a
      // null type info, while a fixed array gives a real one although it cannot be cloned either.
      EXPECT_EQ(c.value.get_represented_type_info() == nullptr, c.dynamic);
    } else {
      ASSERT_TRUE(clone);
      // The comparison is with an engaged optional, so an undecided answer fails here just as a
      // plain false does.
      EXPECT_EQ(clone->as_partial().reflect_partial_eq(c.value), std::optional<bool>(true));
      // Equal contents at another address show that the clone has its own storage and is not a
      // second view of the original.
      EXPECT_NE(clone->data(), c.value.data());
    }
  }
  EXPECT_EQ(TypePath<DynamicList>::crate_name(), OptionalText("kelvra_reflect"));
  EXPECT_EQ(TypePath<std::vector<u32>>::type_ident(), OptionalText("Vec"));
  EXPECT_EQ(TypePath<std::vector<u32>>::module_path(), OptionalText("std"));
  // Compares addresses, not text: both calls have to return the same stored characters. A path
  // built afresh on each call would read the same and still fail here.
  EXPECT_EQ(TypePath<std::vector<u32>>::type_path().data(), TypePath<std::vector<u32>>::type_path().data());
}

TEST(SequenceRepresentedType, WrongKindStopsAndNoneClears) {
  const TypeInfo& tuple_info = type_info<std::tuple<u32>>();
  const TypeInfo& list_info = type_info<std::vector<u32>>();
  const TypeInfo& array_info = type_info<std::array<u32, 2>>();
  const TypeInfo& opaque_info = type_info<u32>();

  struct Case {
    // The three dynamic types are reached through callables so that one loop can serve them all.
    // The lambdas capture the locals by reference and act on the same object in each step.
    std::function<void(const TypeInfo*)> set;
    std::function<const TypeInfo*()> get;
    const TypeInfo* right;
    const TypeInfo* wrong;
    std::string prefix;
  };
  DynamicTuple tuple;
  DynamicList list;
  DynamicArray array = dyn_array();
  const Case cases[] = {
      {[&](const TypeInfo* i) { tuple.set_represented_type(i); }, [&] { return tuple.represented_type(); },
       &tuple_info, &list_info, "expected TypeInfo::Tuple but received: "},
      {[&](const TypeInfo* i) { list.set_represented_type(i); }, [&] { return list.represented_type(); },
       &list_info, &array_info, "expected TypeInfo::List but received: "},
      {[&](const TypeInfo* i) { array.set_represented_type(i); }, [&] { return array.represented_type(); },
       &array_info, &opaque_info, "expected TypeInfo::Array but received: "},
  };
  // The order of steps matters. The right info is set first, so that after the panic the getter
  // can show that the refused info did not replace it. Null comes last: it passes without a kind
  // check and clears what was set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    c.set(c.right);
    EXPECT_EQ(c.get(), c.right);
    // The message ends with the debug text of the refused info, so the expected string is put
    // together from the row's prefix and that text.
    EXPECT_EQ(panic_text([&] { c.set(c.wrong); }), c.prefix + debug_string(*c.wrong));
    EXPECT_EQ(c.get(), c.right);
    c.set(nullptr);
    EXPECT_EQ(c.get(), nullptr);
  }
}

TEST(SequenceRepresentedType, ToDynamicKeepsWhatTheValueRepresents) {
  const std::tuple<u32, f32> pair{1, 2.0f};
  const std::tuple<> unit;
  const std::vector<u32> vector{1, 2};
  const std::array<u8, 3> bytes{1, 2, 3};

  PartialReflectBox from_pair = as_partial_reflect(pair).to_dynamic();
  // The copy answers two questions differently: its own type path is that of the dynamic type,
  // while the represented type info still points at the concrete tuple's info.
  EXPECT_EQ(from_pair.as_ref().type_path(), "kelvra_reflect::DynamicTuple");
  // The extra parentheses are needed because the preprocessor would otherwise take the comma in
  // tuple<u32, f32> as a separator between macro arguments.
  EXPECT_EQ(from_pair.as_ref().get_represented_type_info(), (&type_info<std::tuple<u32, f32>>()));
  EXPECT_EQ(as_tuple(*from_pair)->get_represented_tuple_info(),
            (type_info<std::tuple<u32, f32>>().as_tuple()));
  EXPECT_EQ(debug_string(*from_pair), "DynamicTuple((1, 2.0))");

  PartialReflectBox from_unit = as_partial_reflect(unit).to_dynamic();
  // A unit has no fields to copy, yet its dynamic form still records what it represents. An empty
  // copied tuple can thus be told from a fresh DynamicTuple, which represents nothing.
  EXPECT_EQ(as_tuple(*from_unit)->field_len(), 0u);
  EXPECT_EQ(from_unit.as_ref().get_represented_type_info(), &type_info<std::tuple<>>());
  EXPECT_EQ(type_info<std::tuple<>>().as_tuple()->field_len(), 0u);
  EXPECT_EQ(type_info<std::tuple<>>().type_path(), "()");

  PartialReflectBox from_vector = as_partial_reflect(vector).to_dynamic();
  EXPECT_EQ(from_vector.as_ref().type_path(), "kelvra_reflect::DynamicList");
  EXPECT_EQ(as_list(*from_vector)->get_represented_list_info(), type_info<std::vector<u32>>().as_list());
  EXPECT_EQ(debug_string(*from_vector), "DynamicList([1, 2])");

  PartialReflectBox from_array = as_partial_reflect(bytes).to_dynamic();
  const ArrayInfo* array_info = as_array(*from_array)->get_represented_array_info();
  // Has to stop the test on null, since the next lines read through the pointer.
  ASSERT_NE(array_info, nullptr);
  EXPECT_EQ(array_info->capacity(), 3u);
  EXPECT_EQ(array_info->item_ty().path(), "u8");

  // A copy of a copy keeps the represented type and holds independent parts.
  PartialReflectBox again = from_pair.as_ref().to_dynamic();
  EXPECT_EQ(again.as_ref().get_represented_type_info(), (&type_info<std::tuple<u32, f32>>()));
  // Both copies hold a 1 in field 0, so the check is on addresses: the second copy must not share
  // its parts with the first.
  EXPECT_NE(as_tuple(*again)->field(0)->data(), as_tuple(*from_pair)->field(0)->data());

  // Every list shares one type-info cell, filed by the list's own type.
  EXPECT_EQ(&type_info<std::vector<u32>>(), &type_info<std::vector<u32>>());
  // Lists of different element types must get different infos. If both were filed under one key,
  // the u8 list would report the item type of whichever was asked for first.
  EXPECT_NE(&type_info<std::vector<u32>>(), &type_info<std::vector<u8>>());
  EXPECT_EQ(type_info<std::vector<u8>>().as_list()->item_ty().path(), "u8");
}

// Calls the default implementations directly, not through the values' own methods, and expects the
// concrete types' debug text and a dynamic copy that keeps the represented type.
TEST(SequenceDefaults, ByKindDebugAndToDynamic) {
  const std::tuple<u32, u32> pair{1, 2};
  const std::vector<u32> vector{3};
  const std::array<u32, 1> array{4};
  struct Case {
    PartialReflectRef value;
    std::string debug;
    std::string dynamic;
  };
  const Case cases[] = {
      {as_partial_reflect(pair), "(1, 2)", "DynamicTuple((1, 2))"},
      {as_partial_reflect(vector), "[3]", "DynamicList([3])"},
      {as_partial_reflect(array), "[4]", "DynamicArray([4])"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The formatter writes into out, so the string has to exist before it and is read after the
    // debug call.
    Formatter f(out);
    ASSERT_TRUE(defaults::debug(c.value, f));
    EXPECT_EQ(out, c.debug);
    PartialReflectBox dynamic = defaults::to_dynamic(c.value);
    EXPECT_EQ(debug_string(*dynamic), c.dynamic);
    EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), c.value.get_represented_type_info());
  }
}

TEST(DynamicTuple, InsertClearsTheRepresentedTypeAndDrainKeepsOrder) {
  DynamicTuple tuple = dyn_tuple(u32{1});
  tuple.set_represented_type(&type_info<std::tuple<u32>>());
  // Once a second field is added, tuple<u32> no longer describes the contents (1, "b"), so insert
  // drops the represented type. Code that wants one must set it after the last insert.
  tuple.insert(std::string("b"));
  EXPECT_EQ(tuple.represented_type(), nullptr);
  EXPECT_EQ(tuple.field_len(), 2u);
  // Index 2 is one past the last field. Asking for it gives an empty result and does not panic.
  EXPECT_FALSE(tuple.field(2));

  TupleFieldIter fields = tuple.iter_fields();
  // Taken before the first next, so both bounds are the full count of two.
  EXPECT_EQ(fields.size_hint(), (std::pair<usize, std::optional<usize>>{2, 2}));
  EXPECT_TRUE(fields.next());
  EXPECT_TRUE(fields.next());
  EXPECT_FALSE(fields.next());
  // Three calls to next were made, but the last found nothing and did not move the index, which
  // stays at the field count.
  EXPECT_EQ(fields.index(), 2u);

  // The tuple is moved into a box and the box turned into an owned view, so the local must not be
  // read after this line.
  ReflectViewOwned owned = partial_reflect_box(std::move(tuple)).reflect_owned();
  // Asking the owned view for its kind gives a pointer into it, which is null for another kind,
  // hence the check before it is drained.
  auto* view = owned.get<ReflectKind::Tuple>();
  ASSERT_NE(view, nullptr);
  std::vector<PartialReflectBox> parts = drain(std::move(*view));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(debug_string(*parts[0]), "1");
  EXPECT_EQ(debug_string(*parts[1]), "\"b\"");
}

TEST(UnitValue, NoFieldsAppliesAnyTupleAndTakes) {
  std::tuple<> unit;
  const TupleRef tuple = *as_tuple(as_partial_reflect(unit));
  EXPECT_FALSE(tuple.field(0));
  EXPECT_EQ(tuple.field_len(), 0u);
  EXPECT_FALSE(tuple.iter_fields().next());
  EXPECT_EQ(as_partial_reflect(unit).reflect_hash(), std::nullopt);

  const DynamicTuple with_fields = dyn_tuple(u32{1}, 2.0f);
  // Applying goes up to the target's field count and ignores the rest. A unit has no fields, so a
  // tuple of two applies without touching anything, while a source of another kind is still
  // refused.
  EXPECT_TRUE(as_partial_reflect_mut(unit).try_apply(as_partial_reflect(with_fields)));
  const u32 number = 3;
  EXPECT_EQ(error_text(as_partial_reflect_mut(unit).try_apply(as_partial_reflect(number))),
            "MismatchedKinds { from_kind: Opaque, to_kind: Tuple }");

  ReflectViewOwned owned = reflect_box(std::tuple<>{}).into_partial_reflect().reflect_owned();
  EXPECT_TRUE(drain(std::move(*owned.get<ReflectKind::Tuple>())).empty());
  // The exact type matters in these last steps: a boxed unit can be taken out or set into a unit,
  // while a boxed u32 is refused by set.
  EXPECT_TRUE(take<std::tuple<>>(reflect_box(std::tuple<>{})));
  EXPECT_TRUE(as_reflect_mut(unit).set(reflect_box(std::tuple<>{})));
  EXPECT_FALSE(as_reflect_mut(unit).set(reflect_box(number)));
}

TEST(ListApply, PatchesInPlaceAndAppendsCopies) {
  struct Case {
    const char* name;
    std::vector<u32> target;
    std::vector<u32> source;
    std::string after;
  };
  // A list apply patches the positions both sides have, then appends what the source has beyond
  // them. With target {9} and source {1, 2, 3}, the 9 becomes 1 and then 2 and 3 are added. A
  // shorter source removes nothing: {7, 8, 9} with {1} ends as [1, 8, 9].
  const Case cases[] = {
      {"longer source appends", {9}, {1, 2, 3}, "[1, 2, 3]"},
      {"shorter source keeps the tail", {7, 8, 9}, {1}, "[1, 8, 9]"},
      {"empty source changes nothing", {7}, {}, "[7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicList dynamic_source;
    for (u32 v : c.source) dynamic_source.push(v);

    // Onto a DynamicList: appended elements are to_dynamic copies, not the source's own.
    DynamicList dynamic_target;
    for (u32 v : c.target) dynamic_target.push(v);
    // This half calls the list helper directly with a concrete source. The second half goes
    // through try_apply with a dynamic source, and both must end with the same elements.
    ASSERT_TRUE(list_try_apply(dynamic_target.as_list_mut(), as_partial_reflect(c.source)));
    EXPECT_EQ(debug_string(as_partial_reflect(dynamic_target)), "DynamicList(" + c.after + ")");
    for (usize i = 0; i < c.source.size(); ++i) {
      // Compares the element's address in the target with that in the source vector, since equal
      // numbers alone would not show that a copy was made.
      EXPECT_NE(dynamic_target.get(i)->data(), static_cast<const void*>(&c.source[i]));
    }

    // Onto a concrete list, from a dynamic source.
    std::vector<u32> concrete = c.target;
    ASSERT_TRUE(as_partial_reflect_mut(concrete).try_apply(as_partial_reflect(dynamic_source)));
    EXPECT_EQ(debug_string(as_partial_reflect(concrete)), c.after);
  }
}

TEST(SequenceApply, ErrorsThroughConcreteAndDynamicTargets) {
  const u32 number = 1;
  const DynamicList list = dyn_list(u32{1}, u32{2});
  const DynamicArray two = dyn_array(u32{1}, u32{2});
  const DynamicTuple floats = dyn_tuple(1.0f);
  const std::array<u32, 2> concrete_two{1, 2};

  struct Case {
    const char* name;
    // The apply is stored as a callable and runs in the loop. Rows share targets by reference, so
    // they rely on earlier refusals leaving the target's length and element types as they were.
    std::function<ApplyResult()> apply;
    std::string error;
  };
  DynamicArray three = dyn_array(u32{0}, u32{0}, u32{0});
  std::array<u32, 3> concrete_three{};
  DynamicTuple tuple = dyn_tuple(u32{0});
  std::tuple<u32> concrete_tuple{};
  DynamicList target_list = dyn_list(u32{0});
  // Holds one element on purpose. The f32 from the last row then meets an existing u32 to patch;
  // with an empty vector it would be an element to append and would not test the element error.
  std::vector<u32> vector{0};
  // In the error texts "from" is the source and "to" the target: an array of two applied to an
  // array of three reports from_size 2 and to_size 3. For mismatched elements the error names the
  // element types, not those of the containers.
  const Case cases[] = {
      {"smaller array onto dynamic array",
       [&] { return as_partial_reflect_mut(three).try_apply(as_partial_reflect(two)); },
       "DifferentSize { from_size: 2, to_size: 3 }"},
      {"smaller array onto array",
       [&] { return as_partial_reflect_mut(concrete_three).try_apply(as_partial_reflect(concrete_two)); },
       "DifferentSize { from_size: 2, to_size: 3 }"},
      {"list onto dynamic array",
       [&] { return as_partial_reflect_mut(three).try_apply(as_partial_reflect(list)); },
       "MismatchedKinds { from_kind: List, to_kind: Array }"},
      {"array onto list",
       [&] { return as_partial_reflect_mut(target_list).try_apply(as_partial_reflect(two)); },
       "MismatchedKinds { from_kind: Array, to_kind: List }"},
      {"opaque onto vector",
       [&] { return as_partial_reflect_mut(vector).try_apply(as_partial_reflect(number)); },
       "MismatchedKinds { from_kind: Opaque, to_kind: List }"},
      {"list onto dynamic tuple",
       [&] { return as_partial_reflect_mut(tuple).try_apply(as_partial_reflect(list)); },
       "MismatchedKinds { from_kind: List, to_kind: Tuple }"},
      {"element error in dynamic tuple",
       [&] { return as_partial_reflect_mut(tuple).try_apply(as_partial_reflect(floats)); },
       "MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }"},
      {"element error in tuple",
       [&] { return as_partial_reflect_mut(concrete_tuple).try_apply(as_partial_reflect(floats)); },
       "MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }"},
      {"element error in vector",
       [&] { return as_partial_reflect_mut(vector).try_apply(as_partial_reflect(dyn_list(1.0f))); },
       "MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.apply()), c.error) << c.name;
}

// An apply that fails is not rolled back. Field 0 takes the 5, field 1 refuses the f32 and ends
// the apply, so field 2 keeps its 0 although the source's 7 would have fitted. Callers must expect
// a partly updated target after an error.
TEST(SequenceApply, FieldsBeforeAFailureKeepTheirContents) {
  DynamicTuple tuple = dyn_tuple(u32{0}, u32{0}, u32{0});
  const DynamicTuple source = dyn_tuple(u32{5}, 1.0f, u32{7}, u32{8});
  EXPECT_FALSE(as_partial_reflect_mut(tuple).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(debug_string(as_partial_reflect(tuple)), "DynamicTuple((5, 0, 0))");

  // Source fields past the target's count are skipped; nothing is added.
  std::tuple<u32, std::string> pair{0, "a"};
  // The source is a temporary, which lives until the whole call is done. Its third field is an f32
  // with no counterpart in the pair, so its type is not checked against anything.
  ASSERT_TRUE(
      as_partial_reflect_mut(pair).try_apply(as_partial_reflect(dyn_tuple(u32{4}, std::string("b"), 3.0f))));
  EXPECT_EQ(pair, (std::tuple<u32, std::string>{4, "b"}));

  std::array<u32, 2> array{};
  ASSERT_TRUE(as_partial_reflect_mut(array).try_apply(as_partial_reflect(dyn_array(u32{3}, u32{4}))));
  EXPECT_EQ(array, (std::array<u32, 2>{3, 4}));
}

// Unlike try_apply, apply returns no error to test: it panics, so the checks are on the panic's
// message.
TEST(SequenceApply, ApplyStopsWithItsOwnMessages) {
  const u32 number = 1;
  const DynamicList list = dyn_list(u32{1});
  const DynamicArray two = dyn_array(u32{1}, u32{2});
  DynamicArray three = dyn_array(u32{0}, u32{0}, u32{0});
  std::array<u32, 3> concrete_three{};
  DynamicList target_list;
  std::vector<u32> vector;
  DynamicTuple tuple;
  std::tuple<u32> concrete_tuple{};
  std::tuple<> unit;

  struct Case {
    const char* name;
    // A view that can change its target, so apply can be called through a const row while the
    // local behind it stays mutable.
    PartialReflectMut target;
    PartialReflectRef source;
    std::string message;
  };
  // The wording depends on the target's kind. Arrays have one message for a wrong size and one for
  // a wrong kind, whereas lists and tuples name both kinds. The unit stands apart: its message is
  // the error from try_apply behind a fixed prefix.
  const Case cases[] = {
      {"different sized dynamic arrays", as_partial_reflect_mut(three), as_partial_reflect(two),
       "Attempted to apply different sized `Array` types."},
      {"different sized arrays", as_partial_reflect_mut(concrete_three), as_partial_reflect(two),
       "Attempted to apply different sized `Array` types."},
      {"list onto dynamic array", as_partial_reflect_mut(three), as_partial_reflect(list),
       "Attempted to apply a non-`Array` type to an `Array` type."},
      {"list onto array", as_partial_reflect_mut(concrete_three), as_partial_reflect(list),
       "Attempted to apply a non-`Array` type to an `Array` type."},
      {"opaque onto dynamic list", as_partial_reflect_mut(target_list), as_partial_reflect(number),
       "attempted to apply `opaque` to `list`"},
      {"array onto vector", as_partial_reflect_mut(vector), as_partial_reflect(two),
       "attempted to apply `array` to `list`"},
      {"opaque onto dynamic tuple", as_partial_reflect_mut(tuple), as_partial_reflect(number),
       "attempted to apply `opaque` to `tuple`"},
      {"list onto tuple", as_partial_reflect_mut(concrete_tuple), as_partial_reflect(list),
       "attempted to apply `list` to `tuple`"},
      {"list onto unit", as_partial_reflect_mut(unit), as_partial_reflect(list),
       "unexpected failure result: MismatchedKinds { from_kind: List, to_kind: Tuple }"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text([&] { c.target.apply(c.source); }), c.message) << c.name;

  // An element's own failure stops the array apply there.
  EXPECT_EQ(
      panic_text([&] {
        as_partial_reflect_mut(concrete_three).apply(as_partial_reflect(dyn_array(u32{1}, 2.0f, u32{3})));
      }),
      "unexpected failure result: MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }");
  // Element 0 was written before the f32 at index 1 stopped the apply, and the matching 3 at index
  // 2 was not reached, hence {1, 0, 0}. A panic leaves the same partial state as a returned error.
  EXPECT_EQ(concrete_three, (std::array<u32, 3>{1, 0, 0}));
}

TEST(SequenceEquality, KindsLengthsAndUndecidableElements) {
  const std::tuple<> unit;
  const DynamicTuple empty_tuple;
  const DynamicTuple one_field = dyn_tuple(u32{1});
  const std::tuple<u32> concrete_one{1};
  const DynamicList list = dyn_list(u32{1}, u32{2});
  const DynamicArray array = dyn_array(u32{1}, u32{2});
  const std::vector<u32> vector{1, 2};
  const std::vector<u32> shorter{1};
  const std::array<u32, 2> concrete_array{1, 2};
  const DynamicList badges = dyn_list(Badge{1});
  const DynamicList badges_and_mismatch = dyn_list(u32{1}, Badge{1});
  const DynamicList mismatch_first = dyn_list(u32{9}, Badge{1});

  struct Case {
    const char* name;
    PartialReflectRef a;
    PartialReflectRef b;
    // There are three answers: true, false, and none when the elements cannot decide.
    std::optional<bool> equal;
  };
  // The kind has to match, but dynamic or concrete does not matter: a DynamicList equals a vector
  // with the same elements, yet a list never equals an array here, even with the same numbers in
  // the same order.
  const Case cases[] = {
      {"unit and empty dynamic tuple", as_partial_reflect(unit), as_partial_reflect(empty_tuple), true},
      {"unit and one-field dynamic tuple", as_partial_reflect(unit), as_partial_reflect(one_field), false},
      {"dynamic tuple and unit", as_partial_reflect(one_field), as_partial_reflect(unit), false},
      {"dynamic and concrete tuple", as_partial_reflect(one_field), as_partial_reflect(concrete_one), true},
      {"dynamic list and dynamic array", as_partial_reflect(list), as_partial_reflect(array), false},
      {"dynamic array and dynamic list", as_partial_reflect(array), as_partial_reflect(list), false},
      {"dynamic list and vector", as_partial_reflect(list), as_partial_reflect(vector), true},
      {"vector and dynamic list", as_partial_reflect(vector), as_partial_reflect(list), true},
      {"lengths differ", as_partial_reflect(vector), as_partial_reflect(shorter), false},
      {"array and dynamic array", as_partial_reflect(concrete_array), as_partial_reflect(array), true},
      {"array and vector", as_partial_reflect(concrete_array), as_partial_reflect(vector), false},
      {"element without equality", as_partial_reflect(badges), as_partial_reflect(badges), std::nullopt},
      {"none after equal elements", as_partial_reflect(badges_and_mismatch),
       as_partial_reflect(badges_and_mismatch), std::nullopt},
      {"false before none", as_partial_reflect(mismatch_first), as_partial_reflect(badges_and_mismatch),
       false},
  };
  // Elements are compared in order and the first that is not equal settles the answer. For {9,
  // Badge} against {1, Badge} that is false at index 0, before the badges are met. For {1, Badge}
  // against itself the 1s agree and the badge then gives none, so being the same object is no
  // shortcut to true.
  for (const Case& c : cases) EXPECT_EQ(c.a.reflect_partial_eq(c.b), c.equal) << c.name;
}

TEST(SequenceHash, DynamicTypeFirstAndNoneForUnhashableElements) {
  const DynamicList list = dyn_list(u32{1}, u32{2});
  const DynamicList same = dyn_list(u32{1}, u32{2});
  const DynamicList other = dyn_list(u32{2}, u32{1});
  const DynamicArray array = dyn_array(u32{1}, u32{2});
  const std::vector<u32> vector{1, 2};
  const std::array<u32, 2> concrete_array{1, 2};
  const DynamicList floats = dyn_list(u32{1}, 1.0f);
  const std::vector<f32> concrete_floats{1.0f};
  const DynamicList empty;
  const DynamicTuple tuple = dyn_tuple(u32{1});
  const std::tuple<u32> concrete_tuple{1};

  // Checked before the comparisons below, because two missing hashes would also compare equal.
  EXPECT_TRUE(as_partial_reflect(list).reflect_hash());
  EXPECT_EQ(as_partial_reflect(list).reflect_hash(), as_partial_reflect(same).reflect_hash());
  // The same numbers in another order must hash differently, so the hash depends on position.
  EXPECT_NE(as_partial_reflect(list).reflect_hash(), as_partial_reflect(other).reflect_hash());
  // The elements are the same here and in the next two lines, so the difference comes from the
  // container's type. Values that compare equal, such as this list and the vector, can therefore
  // hash differently and must not be looked up across the two forms by hash.
  EXPECT_NE(as_partial_reflect(list).reflect_hash(), as_partial_reflect(array).reflect_hash());
  EXPECT_NE(as_partial_reflect(list).reflect_hash(), as_partial_reflect(vector).reflect_hash());
  EXPECT_NE(as_partial_reflect(array).reflect_hash(), as_partial_reflect(concrete_array).reflect_hash());
  EXPECT_TRUE(as_partial_reflect(empty).reflect_hash());

  // There are two reasons for having no hash. An f32 element has none, and one such element is
  // enough to leave the whole list without. Tuples give none even when their one field is a u32,
  // which hashes well inside a list.
  const PartialReflectRef none_cases[] = {as_partial_reflect(floats), as_partial_reflect(concrete_floats),
                                          as_partial_reflect(tuple), as_partial_reflect(concrete_tuple)};
  for (const PartialReflectRef& value : none_cases)
    EXPECT_EQ(value.reflect_hash(), std::nullopt) << debug_string(value);
}

TEST(DynamicListOps, PopDrainInsertRemove) {
  DynamicList list;
  // Popping an empty list gives an empty optional and does not panic, unlike remove with a bad
  // index further down.
  EXPECT_EQ(list.pop(), std::nullopt);
  EXPECT_TRUE(list.is_empty());

  list.push(u32{1});
  list.push(u32{3});
  // The list is {1, 3} at this point, so index 1 puts the 2 between them. The next insert uses
  // index 3, which equals the length and so appends.
  list.insert(1, partial_reflect_box(u32{2}));
  list.insert(3, partial_reflect_box(u32{4}));
  EXPECT_EQ(debug_string(as_partial_reflect(list)), "DynamicList([1, 2, 3, 4])");
  EXPECT_EQ(debug_string(*list.remove(0)), "1");
  // Two dereferences are needed, one for the optional and one for the box in it. The list is left
  // as {2, 3}, the length the messages below count on.
  EXPECT_EQ(debug_string(**list.pop()), "4");

  std::vector<u32> vector{1, 2};
  // The view is const but works on the vector itself, so its inserts, pushes and removals show up
  // in the local.
  const ListMut concrete = *as_list_mut(as_partial_reflect_mut(vector));
  concrete.insert(0, partial_reflect_box(u32{0}));
  concrete.push(as_partial_reflect(u32{3}).to_dynamic());
  EXPECT_EQ(vector, (std::vector<u32>{0, 1, 2, 3}));
  // Removing index 1 from {0, 1, 2, 3} leaves {0, 2, 3}, which is the length of 3 in the vector
  // rows below.
  EXPECT_EQ(debug_string(*concrete.remove(1)), "1");

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // Insert accepts an index up to and including the length, while remove needs one below it. That
  // is why 3 is refused as an insert into the list of two, and 2 is already too far for a remove.
  const Case cases[] = {
      {"insert past the end", [&] { list.insert(3, partial_reflect_box(u32{9})); },
       "insertion index (is 3) should be <= len (is 2)"},
      {"remove at the end", [&] { (void)list.remove(2); }, "removal index (is 2) should be < len (is 2)"},
      {"vector insert past the end", [&] { concrete.insert(4, partial_reflect_box(u32{9})); },
       "insertion index (is 4) should be <= len (is 3)"},
      {"vector remove past the end", [&] { (void)concrete.remove(7); },
       "removal index (is 7) should be < len (is 3)"},
      {"vector push of another type", [&] { concrete.push(partial_reflect_box(1.0f)); },
       "Attempted to push invalid value of type f32."},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text(c.call), c.message) << c.name;
  // The refused calls must have left both containers as they were: still two elements in the list
  // and the same three numbers in the vector.
  EXPECT_EQ(list.len(), 2u);
  EXPECT_EQ(vector, (std::vector<u32>{0, 2, 3}));

  std::vector<PartialReflectBox> drained = list.drain();
  EXPECT_TRUE(list.is_empty());
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(debug_string(*drained[0]), "2");
  EXPECT_EQ(debug_string(*drained[1]), "3");
  std::vector<PartialReflectBox> from_vector = concrete.drain();
  EXPECT_TRUE(vector.empty());
  EXPECT_EQ(from_vector.size(), 3u);
}

TEST(SequenceFromReflect, ConvertsMatchingShapesOnly) {
  EXPECT_EQ(FromReflect<std::vector<u32>>::from_reflect(as_partial_reflect(dyn_list(u32{1}, u32{2}))),
            (std::vector<u32>{1, 2}));
  // One element that does not convert spoils the whole result; there is no vector holding just the
  // 1.
  EXPECT_EQ(FromReflect<std::vector<u32>>::from_reflect(as_partial_reflect(dyn_list(u32{1}, 1.0f))),
            std::nullopt);
  // The elements would fit, but the source is an array and not a list, so the kind alone refuses
  // it.
  EXPECT_EQ(FromReflect<std::vector<u32>>::from_reflect(as_partial_reflect(dyn_array(u32{1}))), std::nullopt);
  EXPECT_EQ((FromReflect<std::array<u32, 2>>::from_reflect(as_partial_reflect(dyn_array(u32{1}, u32{2})))),
            (std::array<u32, 2>{1, 2}));
  EXPECT_EQ((FromReflect<std::array<u32, 2>>::from_reflect(as_partial_reflect(dyn_array(u32{1})))),
            std::nullopt);
  EXPECT_EQ((FromReflect<std::tuple<u32, std::string>>::from_reflect(
                as_partial_reflect(dyn_tuple(u32{1}, std::string("a"))))),
            (std::tuple<u32, std::string>{1, "a"}));
  // A source with too few fields is refused, as nothing is filled in for the missing string. The
  // unit case below shows the other side: a surplus field does no harm.
  EXPECT_EQ((FromReflect<std::tuple<u32, std::string>>::from_reflect(as_partial_reflect(dyn_tuple(u32{1})))),
            std::nullopt);
  EXPECT_EQ(FromReflect<std::tuple<>>::from_reflect(as_partial_reflect(dyn_tuple(u32{1}))), std::tuple<>{});

  // A dynamic list that converts is destroyed and the new value answered; one
  // that does not comes back untouched.
  auto taken = take_from_reflect<std::vector<u32>>(partial_reflect_box(dyn_list(u32{5})));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, (std::vector<u32>{5}));
  PartialReflectBox array = partial_reflect_box(dyn_array(u32{5}));
  // Noted before the box is moved away, so that the box in the error can be recognised as the very
  // same value and not a copy of it.
  const void* address = array.data();
  auto refused = take_from_reflect<std::vector<u32>>(std::move(array));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), address);
  EXPECT_EQ(debug_string(*refused.error()), "DynamicArray([5])");
}

// A dynamic tuple handed over to a dynamic tuple struct keeps its fields in order and represents no
// type, whatever the tuple represented.
TEST(DynamicTupleConversion, IntoATupleStructKeepsTheFields) {
  DynamicTuple tuple;
  tuple.insert(u32{7});
  tuple.insert(std::string("seven"));
  // Set after the inserts, which would have cleared it, so the null expected below shows that the
  // conversion dropped it.
  tuple.set_represented_type(&type_info<std::tuple<u32, std::string>>());
  // The conversion is called on the moved tuple and uses it up, so the checks after this read the
  // converted value.
  const DynamicTupleStruct converted = std::move(tuple).into_tuple_struct<DynamicTupleStruct>();
  EXPECT_EQ(converted.represented_type(), nullptr);
  ASSERT_EQ(converted.field_len(), 2u);
  // Each field is brought back to its concrete type, which shows that the u32 and the string came
  // through as such. The length check above has to come first, since these lines dereference
  // without asking.
  EXPECT_EQ(*converted.field(0)->try_as_reflect()->downcast_ref<u32>(), 7u);
  EXPECT_EQ(*converted.field(1)->try_as_reflect()->downcast_ref<std::string>(), "seven");
}

}  // namespace sequence_test
