/*
 * Exercises reflection over structs and tuple structs by registering small types with differing
 * trait sets and driving them through type-erased views. Concrete values come in through
 * as_partial_reflect and dynamic ones through dyn and dyn_tuple; read turns an erased field back
 * into a typed value so that results can be compared. The tests then cover lookup, equality,
 * applying, printing, copying, hashing and rebuilding, checking failures by error text or panic
 * text. The views refer to the values they were made from, so the case tables depend on locals
 * that stay alive beside them. The last test swaps entries in the operation tables of a dynamic
 * struct to reach a failure that ordinary values do not produce.
 */
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace struct_test {

using namespace kelvra_reflect;

struct Vec2 {
  f32 x = 0;
  f32 y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};
// PartialEq makes Vec2 compare through its own operator==, so as a left-hand side it answers false
// for a dynamic copy with equal fields. Without the Hash trait, a type registered like this gives
// no reflected hash.
KELVRA_REFLECT_STRUCT(Vec2, KELVRA_NAMED_PATH("struct_test", "Vec2"),
                      Traits::Default | Traits::Clone | Traits::PartialEq, field("x", &Vec2::x),
                      field("y", &Vec2::y))

struct Vec3 {
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};
KELVRA_REFLECT_STRUCT(Vec3, KELVRA_NAMED_PATH("struct_test", "Vec3"),
                      Traits::Default | Traits::Clone | Traits::PartialEq, field("x", &Vec3::x),
                      field("y", &Vec3::y), field("z", &Vec3::z))

struct Quat {
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
  // The only non-zero default here. It lets a test tell a declared default from zero-filled
  // fields: building a Quat from an empty dynamic struct must give {0, 0, 0, 1}.
  f32 w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;
};
KELVRA_REFLECT_STRUCT(Quat, KELVRA_NAMED_PATH("struct_test", "Quat"),
                      Traits::Default | Traits::Clone | Traits::PartialEq, field("x", &Quat::x),
                      field("y", &Quat::y), field("z", &Quat::z), field("w", &Quat::w))

struct Mat2 {
  // The axes default to values that differ from the default Vec2 of {0, 0}, so tests can see
  // whether a partly given column started from the matrix or from Vec2.
  Vec2 x_axis{1, 0};
  Vec2 y_axis{0, 1};
  friend bool operator==(const Mat2&, const Mat2&) = default;
};
KELVRA_REFLECT_STRUCT(Mat2, KELVRA_NAMED_PATH("struct_test", "Mat2"),
                      Traits::Default | Traits::Clone | Traits::PartialEq, field("x_axis", &Mat2::x_axis),
                      field("y_axis", &Mat2::y_axis))

struct Empty {};
// With no fields, the debug form is the bare type path, without braces, in both compact and
// alternate style.
KELVRA_REFLECT_STRUCT(Empty, KELVRA_NAMED_PATH("struct_test", "Empty"), Traits::Default)

// No abilities of its own: compared, cloned and converted field by field.
struct Player {
  u32 health = 0;
  std::string name;
  Vec2 position;
};
// Without Default, a Player can be rebuilt only when health, name and position are all supplied.
// Without Clone or PartialEq, those operations still work, because they fall back to the fields.
KELVRA_REFLECT_STRUCT(Player, KELVRA_NAMED_PATH("struct_test", "Player"), Traits::None,
                      field("health", &Player::health), field("name", &Player::name),
                      field("position", &Player::position))

// Hashes itself.
struct Cell {
  i32 column = 0;
  i32 row = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
  void reflect_hash_into(ReflectHasher& h) const {
    // Column goes in before row, and that order is part of the result: {1, 2} and {2, 1} must hash
    // differently. The cast sign-extends, so a negative coordinate becomes a large u64, but equal
    // cells still write equal words.
    h.write_u64(static_cast<u64>(column));
    h.write_u64(static_cast<u64>(row));
  }
};
KELVRA_REFLECT_STRUCT(Cell, KELVRA_NAMED_PATH("struct_test", "Cell"),
                      Traits::Clone | Traits::PartialEq | Traits::Hash, field("column", &Cell::column),
                      field("row", &Cell::row))

// An opaque value that cannot be compared.
struct Token {
  int id = 0;
};
// Leaving out PartialEq makes a comparison that reaches a Token answer nullopt, neither true nor
// false, and the struct or tuple struct holding it passes that answer on.
KELVRA_REFLECT_OPAQUE(Token, KELVRA_NAMED_PATH("struct_test", "Token"), Traits::Clone)

// A tuple-struct record to represent.
struct Meters {};
// Registered as opaque, so the tuple-struct description is built separately by
// meters_tuple_struct_info rather than taken from this registration.
KELVRA_REFLECT_OPAQUE(Meters, KELVRA_NAMED_PATH("struct_test", "Meters"), Traits::Clone)

const TypeInfo& meters_tuple_struct_info() {
  // A function-local static gives one object for the whole run. Tests compare its address and
  // dynamic values keep pointing at it, so returning a fresh TypeInfo per call would break both.
  static const TypeInfo info = [] {
    // Describes a single f64 at index 0. A later test attaches this description to a tuple holding
    // two u32 values, so setting a represented type does not check the fields against it.
    const std::vector<UnnamedField> fields{UnnamedField::of<f64>(0)};
    return TypeInfo(TupleStructInfo::of<Meters>(fields));
  }();
  return info;
}

// Copies a field out as T, or gives nullopt when the field is absent, has no full reflect view, or
// holds another type. One comparison such as read<u32>(...) == 3u therefore checks presence, type
// and value together.
template <class T>
std::optional<T> read(std::optional<PartialReflectRef> value) {
  if (!value) return std::nullopt;
  // Dynamic values refuse this step, so read cannot return a nested DynamicStruct; it works on
  // concrete fields only.
  std::optional<ReflectRef> reflect = value->try_as_reflect();
  if (!reflect) return std::nullopt;
  const T* typed = reflect->downcast_ref<T>();
  return typed != nullptr ? std::optional<T>(*typed) : std::nullopt;
}

// Building through a callback lets a filled struct be written as one expression, so calls can
// nest: an inner dyn result can be inserted as a field of the outer one.
DynamicStruct dyn(std::function<void(DynamicStruct&)> fill) {
  DynamicStruct out;
  fill(out);
  return out;
}

// Each insert appends, so a value's place in the list is its field index: {7, 8, 9} gives fields
// 0, 1 and 2.
DynamicTupleStruct dyn_tuple(std::vector<u32> values) {
  DynamicTupleStruct out;
  for (u32 v : values) out.insert(v);
  return out;
}

// Folds success and failure into one string, so a case table can state either outcome in the same
// column.
std::string apply_text(const ApplyResult& r) { return r ? "ok" : r.error().message(); }

TEST(StructAccess, LookupByNameAndIndexOnConcreteAndDynamic) {
  Vec3 v{1, 2, 3};
  // The dynamic struct owns copies of the fields, so the write to v at the end of this test does
  // not go through d.
  const DynamicStruct d = as_struct(as_partial_reflect(v))->to_dynamic_struct();
  // The same checks run on a view of the concrete value and a view of its dynamic copy, so both
  // implementations must agree on names, bounds and iteration.
  for (const StructRef s : {*as_struct(as_partial_reflect(v)), d.as_struct()}) {
    SCOPED_TRACE(std::string(s.as_partial().type_path()));
    EXPECT_EQ(read<f32>(s.field("y")), 2.0f);
    // Names match exactly: a different case, a longer name that starts with a real one, and the
    // empty name all find nothing.
    EXPECT_FALSE(s.field("X"));
    EXPECT_FALSE(s.field("xy"));
    EXPECT_FALSE(s.field(""));
    EXPECT_EQ(read<f32>(s.field_at(2)), 3.0f);
    // With three fields, 2 is the last valid index. Index 3 gives an empty result rather than a
    // panic, for values and names alike.
    EXPECT_FALSE(s.field_at(3));
    EXPECT_EQ(s.name_at(0), "x");
    EXPECT_FALSE(s.name_at(3));
    EXPECT_EQ(s.field_len(), 3u);
    std::vector<f32> seen;
    FieldIter it = s.iter_fields();
    while (auto value = it.next()) seen.push_back(*read<f32>(value));
    EXPECT_EQ(seen, (std::vector<f32>{1, 2, 3}));
    // Asking an exhausted iterator again yields nothing and does not advance it, so index() stays
    // at 3, the field count.
    EXPECT_FALSE(it.next());
    EXPECT_EQ(it.index(), 3u);
  }
  Mat2 m;
  EXPECT_EQ(read<Vec2>(as_struct(as_partial_reflect(m))->field("y_axis")), (Vec2{0, 1}));
  // The temporary Vec2 lives until the end of this full expression, which is long enough for the
  // view. Storing the view in a variable here would leave it dangling.
  EXPECT_FALSE(as_struct(as_partial_reflect(Vec2{}))->name_at(2));

  // Changing a field through the mutable views reaches the value.
  auto x = as_struct_mut(as_partial_reflect_mut(v))->field_mut("x");
  ASSERT_TRUE(x);
  ASSERT_TRUE(x->try_apply(as_partial_reflect(f32{9})));
  EXPECT_EQ(v.x, 9.0f);
}

TEST(DynamicStruct, InsertReplacesByNameAndKeepsOrder) {
  DynamicStruct d;
  d.insert("a", u32{1});
  d.insert("b", u32{2});
  // A repeated name replaces the value in place: the length stays 2, "a" keeps index 0 and now
  // holds 3, and "b" stays at index 1.
  d.insert("a", u32{3});
  EXPECT_EQ(d.field_len(), 2u);
  EXPECT_EQ(d.name_at(0), "a");
  EXPECT_EQ(d.name_at(1), "b");
  EXPECT_EQ(read<u32>(d.field_at(0)), 3u);
  EXPECT_EQ(read<u32>(d.field("a")), 3u);
  EXPECT_EQ(d.index_of("b"), 1u);
  EXPECT_FALSE(d.index_of("c"));

  const DynamicStruct empty;
  EXPECT_FALSE(empty.name_at(0));
  EXPECT_FALSE(empty.field_at(0));
  EXPECT_FALSE(empty.field("a"));
  EXPECT_EQ(empty.field_len(), 0u);
  EXPECT_FALSE(empty.iter_fields().next());
}

TEST(DynamicValues, PartialReflectAnswers) {
  DynamicStruct s;
  DynamicTupleStruct t;
  struct Case {
    PartialReflectRef value;
    ReflectKind kind;
    std::string_view path;
    std::string_view short_path;
  };
  // The views point at s and t, which must outlive this table. Both are left empty and without a
  // represented type, which is why the type info is expected to be null below.
  const Case cases[] = {
      {s.as_partial(), ReflectKind::Struct, "kelvra_reflect::DynamicStruct", "DynamicStruct"},
      {t.as_partial(), ReflectKind::TupleStruct, "kelvra_reflect::DynamicTupleStruct", "DynamicTupleStruct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(c.value.reflect_kind(), c.kind);
    EXPECT_EQ(c.value.reflect_ref().kind(), c.kind);
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.short_path);
    EXPECT_EQ(c.value.crate_name(), "kelvra_reflect");
    EXPECT_TRUE(c.value.is_dynamic());
    // A dynamic value stands in for another type and has no full reflect view of its own. Callers
    // must handle the empty answer before downcasting.
    EXPECT_FALSE(c.value.try_as_reflect());
    EXPECT_FALSE(c.value.reflect_hash());
    EXPECT_EQ(c.value.get_represented_type_info(), nullptr);
    auto clone = c.value.reflect_clone();
    // reflect_clone fails for dynamic values with an error naming their own path. Copying them
    // goes through to_dynamic instead.
    ASSERT_FALSE(clone);
    EXPECT_EQ(debug_string(clone.error()), "NotImplemented { type_path: \"" + std::string(c.path) + "\" }");
  }
  EXPECT_EQ(s.as_partial_mut().reflect_mut().kind(), ReflectKind::Struct);
  EXPECT_EQ(t.as_partial_mut().reflect_mut().kind(), ReflectKind::TupleStruct);

  PartialReflectBox boxed = DynamicStruct{}.into_box();
  // The address is taken before the move so the test can show that a failed conversion hands back
  // the very same box in its error. The caller loses nothing and can go on using the value.
  const void* address = boxed.data();
  auto back = std::move(boxed).try_into_reflect();
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().data(), address);
  EXPECT_EQ(std::move(back).error().reflect_owned().kind(), ReflectKind::Struct);
}

TEST(DynamicValues, RepresentedTypes) {
  const TypeInfo& vec3 = type_info<Vec3>();
  const TypeInfo& meters = meters_tuple_struct_info();

  DynamicStruct s;
  s.set_represented_type(&vec3);
  EXPECT_EQ(s.as_partial().get_represented_type_info(), &vec3);
  EXPECT_EQ(s.as_struct().get_represented_struct_info(), vec3.as_struct());
  // Info of the wrong kind panics, and the check comes before the assignment: the Vec3 info set
  // earlier is still in place afterwards.
  EXPECT_EQ(platform::testing::panic_text([&] { s.set_represented_type(&meters); }),
            "expected TypeInfo::Struct but received: " + debug_string(meters));
  EXPECT_EQ(s.represented_type(), &vec3);
  // Null is accepted and clears the represented type. The debug form then shows an underscore
  // where the type path would be.
  s.set_represented_type(nullptr);
  EXPECT_EQ(s.represented_type(), nullptr);
  EXPECT_EQ(s.as_struct().get_represented_struct_info(), nullptr);
  EXPECT_EQ(debug_string(s.as_partial()), "DynamicStruct(_)");

  DynamicTupleStruct t;
  t.set_represented_type(&meters);
  EXPECT_EQ(t.as_tuple_struct().get_represented_tuple_struct_info(), meters.as_tuple_struct());
  EXPECT_EQ(platform::testing::panic_text([&] { t.set_represented_type(&vec3); }),
            "expected TypeInfo::TupleStruct but received: " + debug_string(vec3));
  EXPECT_EQ(t.represented_type(), &meters);
  t.set_represented_type(nullptr);
  EXPECT_EQ(t.represented_type(), nullptr);

  // A concrete struct answers its own info.
  EXPECT_EQ(as_struct(as_partial_reflect(Vec3{}))->get_represented_struct_info(), vec3.as_struct());
}

TEST(StructEquality, ByNameForStructsByPositionForTupleStructs) {
  const auto ab = dyn([](DynamicStruct& d) {
    d.insert("a", u32{1});
    d.insert("b", u32{2});
  });
  const auto ba = dyn([](DynamicStruct& d) {
    d.insert("b", u32{2});
    d.insert("a", u32{1});
  });
  const auto a = dyn([](DynamicStruct& d) { d.insert("a", u32{1}); });
  const auto a2 = dyn([](DynamicStruct& d) { d.insert("a", u32{2}); });
  const auto tokens = dyn([](DynamicStruct& d) { d.insert("t", Token{1}); });
  // The source Vec3 is a temporary that is gone after this statement, so the dynamic struct has to
  // hold its own copies of the fields.
  const auto vec3_fields = as_struct(as_partial_reflect(Vec3{1, 2, 3}))->to_dynamic_struct();
  const Player player{10, "ann", {1, 2}};
  const auto player_fields = as_struct(as_partial_reflect(player))->to_dynamic_struct();
  const Player other_player{11, "ann", {1, 2}};
  const Player same_player{10, "ann", {1, 2}};
  const DynamicStruct empty;
  const Vec3 vec3{1, 2, 3};
  const u32 one = 1;
  // NaN is unequal to itself, so comparing a struct holding it with that same struct must give
  // false. This rules out a shortcut that treats the same address as equal.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const auto t12 = dyn_tuple({1, 2});
  const auto t12b = dyn_tuple({1, 2});
  const auto t13 = dyn_tuple({1, 3});
  const auto t1 = dyn_tuple({1});
  DynamicTupleStruct token_tuple;
  token_tuple.insert(Token{1});
  const auto nan_struct = dyn([&](DynamicStruct& d) { d.insert("x", nan); });

  // The expected answer has three states: true, false, and nullopt when a field offers no
  // comparison at all.
  struct Case {
    const char* name;
    PartialReflectRef lhs;
    PartialReflectRef rhs;
    std::optional<bool> expected;
  };
  // The left-hand side picks the method, so equality is not symmetric. A dynamic struct on the
  // left matches fields by name and finds Vec3{1, 2, 3} equal to its copy; with Vec3 on the left,
  // its own operator== needs another Vec3 and the answer is false. Extra fields are tested on
  // either side, since a walk over one side alone would miss one of the two cases.
  const Case cases[] = {
      {"same fields in another order", ab.as_partial(), ba.as_partial(), true},
      {"extra field on the right", a.as_partial(), ab.as_partial(), false},
      {"extra field on the left", ab.as_partial(), a.as_partial(), false},
      {"different value", a.as_partial(), a2.as_partial(), false},
      {"field without comparison", tokens.as_partial(), tokens.as_partial(), std::nullopt},
      {"not a struct", a.as_partial(), as_partial_reflect(one), false},
      {"empty", empty.as_partial(), empty.as_partial(), true},
      {"NaN field", nan_struct.as_partial(), nan_struct.as_partial(), false},
      {"dynamic against own-equality struct", vec3_fields.as_partial(), as_partial_reflect(vec3), true},
      {"own-equality struct against dynamic", as_partial_reflect(vec3), vec3_fields.as_partial(), false},
      {"field-wise struct against an equal one", as_partial_reflect(player), as_partial_reflect(same_player),
       true},
      // The position field compares by its own equality, which refuses a dynamic value.
      {"field-wise struct against its dynamic copy", as_partial_reflect(player), player_fields.as_partial(),
       false},
      {"field-wise struct against another", as_partial_reflect(player), as_partial_reflect(other_player),
       false},
      {"tuple structs equal", t12.as_partial(), t12b.as_partial(), true},
      {"tuple structs differ", t12.as_partial(), t13.as_partial(), false},
      {"tuple struct lengths differ", t12.as_partial(), t1.as_partial(), false},
      {"tuple struct against struct", t1.as_partial(), a.as_partial(), false},
      {"tuple field without comparison", token_tuple.as_partial(), token_tuple.as_partial(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lhs.reflect_partial_eq(c.rhs), c.expected) << c.name;
  }
}

TEST(StructApply, ConcreteStructs) {
  // run receives a fresh Vec3{1, 1, 1} and returns the apply text; after is what the target must
  // hold even when the apply failed.
  struct Case {
    const char* name;
    std::function<std::string(Vec3&)> run;
    std::string expected;
    Vec3 after;
  };
  const Case cases[] = {
      {"unknown source field is skipped",
       [](Vec3& v) {
         auto src = dyn([](DynamicStruct& d) {
           d.insert("y", f32{5});
           d.insert("q", f32{9});
         });
         return apply_text(as_partial_reflect_mut(v).try_apply(src));
       },
       "ok",
       {1, 5, 1}},
      {"wrong field type stops after earlier fields",
       [](Vec3& v) {
         // Insertion order decides what survives. Fields are applied in source order, so z becomes
         // 7, then x fails because f64 is not f32, and y is never reached: {1, 1, 7}. Nothing is
         // rolled back, so a failed apply can leave a partly changed target.
         auto src = dyn([](DynamicStruct& d) {
           d.insert("z", f32{7});
           d.insert("x", f64{2});
           d.insert("y", f32{8});
         });
         return apply_text(as_partial_reflect_mut(v).try_apply(src));
       },
       "`f64` is not `f32`",
       {1, 1, 7}},
      {"opaque source",
       [](Vec3& v) { return apply_text(as_partial_reflect_mut(v).try_apply(as_partial_reflect(f32{2}))); },
       "attempted to apply `opaque` to `struct`",
       {1, 1, 1}},
      {"struct of another type by common names",
       [](Vec3& v) {
         // Types need not match, only field names: x and y are taken from the Vec2, and z keeps
         // its 1.
         return apply_text(as_partial_reflect_mut(v).try_apply(as_partial_reflect(Vec2{4, 6})));
       },
       "ok",
       {4, 6, 1}},
  };
  for (const Case& c : cases) {
    Vec3 v{1, 1, 1};
    EXPECT_EQ(c.run(v), c.expected) << c.name;
    EXPECT_EQ(v, c.after) << c.name;
  }

  f32 number = 1;
  auto onto_opaque = as_partial_reflect_mut(number).try_apply(as_partial_reflect(Vec3{}));
  ASSERT_FALSE(onto_opaque);
  EXPECT_EQ(debug_string(onto_opaque.error()),
            "MismatchedTypes { from_type: \"struct_test::Vec3\", to_type: \"f32\" }");
  DynamicStruct representing;
  // The represented type does not change how errors name the source: the message below still says
  // DynamicStruct, not Vec3.
  representing.set_represented_type(&type_info<Vec3>());
  EXPECT_EQ(apply_text(as_partial_reflect_mut(number).try_apply(representing)),
            "`kelvra_reflect::DynamicStruct` is not `f32`");

  Quat q{1, 2, 3, 4};
  // Fields the source does not mention keep their current values, not their defaults, so only w
  // changes.
  ASSERT_TRUE(as_partial_reflect_mut(q).try_apply(dyn([](DynamicStruct& d) { d.insert("w", f32{0.5f}); })));
  EXPECT_EQ(q, (Quat{1, 2, 3, 0.5f}));

  Mat2 m;
  auto column =
      as_partial_reflect_mut(m).try_apply(dyn([](DynamicStruct& d) { d.insert("x_axis", f32{1}); }));
  ASSERT_FALSE(column);
  EXPECT_EQ(debug_string(column.error()), "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  // Applying recurses into nested structs. The failed attempt above left m at its defaults, so
  // only y_axis.x moves from 0 to 3, giving {{1, 0}, {3, 1}}.
  ASSERT_TRUE(as_partial_reflect_mut(m).try_apply(dyn(
      [](DynamicStruct& d) { d.insert("y_axis", dyn([](DynamicStruct& c) { c.insert("x", f32{3}); })); })));
  EXPECT_EQ(m, (Mat2{{1, 0}, {3, 1}}));
}

TEST(StructApply, DynamicValues) {
  // Struct targets.
  auto target = [] {
    return dyn([](DynamicStruct& d) {
      d.insert("a", u32{1});
      d.insert("b", u32{2});
    });
  };
  DynamicStruct s = target();
  EXPECT_EQ(apply_text(s.as_partial_mut().try_apply(dyn_tuple({5}))),
            "attempted to apply `tuple struct` to `struct`");
  // Applying never grows the target: "extra" has no counterpart and is dropped, b goes from 2 to
  // 7, and the length stays 2. Adding a field takes insert.
  ASSERT_TRUE(s.as_partial_mut().try_apply(dyn([](DynamicStruct& d) {
    d.insert("extra", u32{9});
    d.insert("b", u32{7});
  })));
  EXPECT_EQ(s.field_len(), 2u);
  EXPECT_EQ(read<u32>(s.field("a")), 1u);
  EXPECT_EQ(read<u32>(s.field("b")), 7u);
  ASSERT_TRUE(s.as_partial_mut().try_apply(as_partial_reflect(Cell{})));  // no common names
  EXPECT_EQ(apply_text(s.as_partial_mut().try_apply(dyn([](DynamicStruct& d) { d.insert("a", f32{1}); }))),
            "`f32` is not `u32`");

  // Tuple-struct targets.
  DynamicTupleStruct t = dyn_tuple({1, 2});
  // Tuple structs pair fields by position, and the surplus third value is ignored.
  ASSERT_TRUE(t.as_partial_mut().try_apply(dyn_tuple({7, 8, 9})));
  EXPECT_EQ(t.field_len(), 2u);
  EXPECT_EQ(read<u32>(t.field(0)), 7u);
  EXPECT_EQ(read<u32>(t.field(1)), 8u);
  // A shorter source overwrites only the leading fields: field 0 becomes 4, while field 1 keeps
  // the 8 from the previous apply.
  ASSERT_TRUE(t.as_partial_mut().try_apply(dyn_tuple({4})));
  EXPECT_EQ(read<u32>(t.field(0)), 4u);
  EXPECT_EQ(read<u32>(t.field(1)), 8u);
  EXPECT_EQ(apply_text(t.as_partial_mut().try_apply(target())),
            "attempted to apply `struct` to `tuple struct`");

  // apply stops with the standard message and the error's debug form.
  EXPECT_EQ(platform::testing::panic_text([&] { s.as_partial_mut().apply(dyn_tuple({})); }),
            std::string(UNEXPECTED_FAILURE_MESSAGE) +
                ": MismatchedKinds { from_kind: TupleStruct, to_kind: Struct }");
  EXPECT_EQ(platform::testing::panic_text([&] {
              Vec3 v;
              as_partial_reflect_mut(v).apply(t);
            }),
            std::string(UNEXPECTED_FAILURE_MESSAGE) +
                ": MismatchedKinds { from_kind: TupleStruct, to_kind: Struct }");
}

TEST(StructDebug, CompactAndAlternate) {
  // Represents Player but holds only one of its three fields. The output names the represented
  // type and lists just the fields present.
  DynamicStruct health;
  health.set_represented_type(&type_info<Player>());
  health.insert("health", u32{10});
  DynamicTupleStruct meters;
  meters.set_represented_type(&meters_tuple_struct_info());
  meters.insert(f64{1.5});
  const DynamicStruct nested =
      dyn([](DynamicStruct& d) { d.insert("inner", dyn([](DynamicStruct& i) { i.insert("n", u8{1}); })); });

  const Vec3 vec3{1, 2, 3};
  const Empty empty;
  const Player bo{3, "bo", {}};
  struct Case {
    PartialReflectRef value;
    std::string compact;
    std::string alternate;
  };
  // Dynamic values wrap their contents in their own type name, with the represented path or an
  // underscore inside. Concrete structs print the path directly.
  const Case cases[] = {
      {health.as_partial(), "DynamicStruct(struct_test::Player { health: 10 })",
       "DynamicStruct(struct_test::Player {\n    health: 10,\n})"},
      {nested.as_partial(), "DynamicStruct(_ { inner: DynamicStruct(_ { n: 1 }) })",
       "DynamicStruct(_ {\n    inner: DynamicStruct(_ {\n        n: 1,\n    }),\n})"},
      {as_partial_reflect(vec3), "struct_test::Vec3 { x: 1.0, y: 2.0, z: 3.0 }",
       "struct_test::Vec3 {\n    x: 1.0,\n    y: 2.0,\n    z: 3.0,\n}"},
      {as_partial_reflect(empty), "struct_test::Empty", "struct_test::Empty"},
      {as_partial_reflect(bo),
       "struct_test::Player { health: 3, name: \"bo\", position: struct_test::Vec2 { x: 0.0, y: 0.0 } }",
       "struct_test::Player {\n    health: 3,\n    name: \"bo\",\n    position: struct_test::Vec2 {\n        "
       "x: 0.0,\n"
       "        y: 0.0,\n    },\n}"},
      {meters.as_partial(), "DynamicTupleStruct(struct_test::Meters(1.5))",
       "DynamicTupleStruct(struct_test::Meters(\n    1.5,\n))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_string(c.value), c.compact);
    // The second argument selects the alternate form: one field per line, four more spaces per
    // nesting level, and a comma after the last field too.
    EXPECT_EQ(debug_string(c.value, true), c.alternate);
  }
  // With no fields, the braces or parentheses are left out altogether, leaving just the
  // underscore.
  EXPECT_EQ(debug_string(DynamicStruct{}.as_partial()), "DynamicStruct(_)");
  EXPECT_EQ(debug_string(dyn_tuple({1, 2}).as_partial(), true), "DynamicTupleStruct(_(\n    1,\n    2,\n))");
  EXPECT_EQ(debug_string(dyn_tuple({1}).as_partial()), "DynamicTupleStruct(_(1))");
  EXPECT_EQ(debug_string(DynamicTupleStruct{}.as_partial()), "DynamicTupleStruct(_)");
}

TEST(StructConversions, ToDynamicKeepsTheTypeAndCopiesFields) {
  PartialReflectBox from_vec = as_partial_reflect(Vec3{1, 2, 3}).to_dynamic();
  EXPECT_TRUE(from_vec.as_ref().is_dynamic());
  EXPECT_EQ(from_vec.as_ref().type_path(), "kelvra_reflect::DynamicStruct");
  // The copy is a DynamicStruct by type path, yet it remembers which type it was made from. Code
  // that needs the original type must ask for the represented info, not the path.
  EXPECT_EQ(from_vec.as_ref().get_represented_type_info(), &type_info<Vec3>());
  std::optional<StructRef> fields = as_struct(from_vec.as_ref());
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->name_at(0), "x");
  EXPECT_EQ(fields->name_at(2), "z");
  // Only the outer struct becomes dynamic here; the f32 inside stays concrete, which is why read
  // can still downcast it.
  EXPECT_FALSE(fields->field_at(0)->is_dynamic());
  EXPECT_EQ(read<f32>(fields->field("z")), 3.0f);

  // A copy of a dynamic value keeps its represented type and owns its fields.
  DynamicStruct original;
  original.set_represented_type(&type_info<Vec2>());
  original.insert("x", f32{1});
  PartialReflectBox copy = original.as_partial().to_dynamic();
  // Changes the original after copying: its x becomes 5 while the copy still holds 1. The y of the
  // Vec2 has no counterpart in original and is skipped.
  ASSERT_TRUE(original.as_partial_mut().try_apply(as_partial_reflect(Vec2{5, 5})));
  EXPECT_EQ(read<f32>(original.field("x")), 5.0f);
  EXPECT_EQ(read<f32>(as_struct(copy.as_ref())->field("x")), 1.0f);
  EXPECT_EQ(copy.as_ref().get_represented_type_info(), &type_info<Vec2>());

  DynamicTupleStruct tuple = dyn_tuple({1, 2});
  tuple.set_represented_type(&meters_tuple_struct_info());
  PartialReflectBox tuple_copy = tuple.as_partial().to_dynamic();
  ASSERT_TRUE(tuple.as_partial_mut().try_apply(dyn_tuple({9})));
  std::optional<TupleStructRef> copied = as_tuple_struct(tuple_copy.as_ref());
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->field_len(), 2u);
  EXPECT_EQ(read<u32>(copied->field(0)), 1u);
  EXPECT_EQ(tuple_copy.as_ref().get_represented_type_info(), &meters_tuple_struct_info());

  TupleStructFieldIter it = tuple.iter_fields();
  // The lower and upper bounds are both 2, so the remaining count is exact.
  EXPECT_EQ(it.size_hint(), (std::pair<usize, std::optional<usize>>{2, 2}));
}

TEST(StructConversions, CloneHashAndSet) {
  const Player player{7, "cy", {1, 2}};
  auto clone = as_partial_reflect(player).reflect_clone();
  ASSERT_TRUE(clone);
  const Player* cloned = clone->as_ref().downcast_ref<Player>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, &player);
  EXPECT_EQ(cloned->health, 7u);
  EXPECT_EQ(cloned->name, "cy");
  EXPECT_EQ(cloned->position, (Vec2{1, 2}));
  auto vec_clone = as_partial_reflect(Vec3{1, 2, 3}).reflect_clone();
  ASSERT_TRUE(vec_clone);
  EXPECT_EQ(*vec_clone->as_ref().downcast_ref<Vec3>(), (Vec3{1, 2, 3}));

  // Having no Hash trait gives an empty answer rather than an error, for Vec3 with its own
  // equality and for Player with no traits alike.
  EXPECT_FALSE(as_partial_reflect(Vec3{}).reflect_hash());
  EXPECT_FALSE(as_partial_reflect(player).reflect_hash());
  const auto hash = as_partial_reflect(Cell{1, 2}).reflect_hash();
  ASSERT_TRUE(hash);
  EXPECT_EQ(as_partial_reflect(Cell{1, 2}).reflect_hash(), hash);
  EXPECT_NE(as_partial_reflect(Cell{2, 1}).reflect_hash(), hash);
  // Rebuilds the reflected hash by hand: the type id is written first, then the value's own words.
  // Both the order and the type id matter, so calling reflect_hash_into alone would give a
  // different input to the hasher.
  ReflectHasher expected;
  expected.write_type_id(type_id_of<Cell>());
  Cell{1, 2}.reflect_hash_into(expected);
  EXPECT_EQ(hash, expected.finish());

  Vec3 target{1, 2, 3};
  // set replaces the whole value and demands the exact type, unlike try_apply, which would copy x
  // and y from a Vec2. On refusal the box comes back in the error and the target is untouched.
  auto refused = as_reflect_mut(target).set(reflect_box(Vec2{9, 9}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().as_ref().is<Vec2>());
  EXPECT_EQ(target, (Vec3{1, 2, 3}));
  ASSERT_TRUE(as_reflect_mut(target).set(reflect_box(Vec3{4, 5, 6})));
  EXPECT_EQ(target, (Vec3{4, 5, 6}));

  ReflectBox owned = reflect_box(Vec3{});
  EXPECT_EQ(owned.as_partial().reflect_kind(), ReflectKind::Struct);
  EXPECT_EQ(std::move(owned).into_partial_reflect().reflect_owned().kind(), ReflectKind::Struct);
}

TEST(StructFromReflect, FieldsOverDefaults) {
  // A type with a declared default starts from it and overlays the fields it is given, so y = 2
  // alone gives {0, 2, 0}.
  const auto only_y = dyn([](DynamicStruct& d) { d.insert("y", f32{2}); });
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(only_y), (Vec3{0, 2, 0}));
  EXPECT_EQ(FromReflect<Quat>::from_reflect(DynamicStruct{}.as_partial()), (Quat{0, 0, 0, 1}));
  // A source that is not a struct yields no value at all; the defaults fill gaps only for struct
  // sources.
  EXPECT_FALSE(FromReflect<Vec3>::from_reflect(as_partial_reflect(f32{1})));
  // A field that fails to convert keeps its default and the rest are still taken: x stays 0 and z
  // becomes 3. This differs from try_apply, which stops at the first wrong type.
  const auto wrong_x = dyn([](DynamicStruct& d) {
    d.insert("x", f64{5});
    d.insert("z", f32{3});
  });
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(wrong_x), (Vec3{0, 0, 3}));
  // x_axis starts as Vec2{0, 0} and gets y = 3, giving {0, 3}; starting from the matrix default
  // {1, 0} would have given {1, 3}. The absent y_axis keeps the matrix default {0, 1}.
  const auto column =
      dyn([](DynamicStruct& d) { d.insert("x_axis", dyn([](DynamicStruct& c) { c.insert("y", f32{3}); })); });
  // The column is built from its own default, not the matrix's.
  EXPECT_EQ(FromReflect<Mat2>::from_reflect(column), (Mat2{{0, 3}, {0, 1}}));
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(as_partial_reflect(Vec2{1, 2})), (Vec3{1, 2, 0}));

  // Without a declared default every field must be there and convert.
  const Player player{4, "di", {1, 1}};
  const DynamicStruct all = as_struct(as_partial_reflect(player))->to_dynamic_struct();
  std::optional<Player> built = FromReflect<Player>::from_reflect(all);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->name, "di");
  EXPECT_EQ(built->position, (Vec2{1, 1}));
  // Position is missing, and Player has no default to supply it, so the result is empty even
  // though the two given fields are correct.
  const auto partial = dyn([](DynamicStruct& d) {
    d.insert("health", u32{4});
    d.insert("name", std::string("di"));
  });
  EXPECT_FALSE(FromReflect<Player>::from_reflect(partial));

  auto taken = take_from_reflect<u64>(partial_reflect_box(u64{12}));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 12u);
  PartialReflectBox dynamic = DynamicStruct{}.into_box();
  // As with try_into_reflect, refusal returns the same box. It is then passed on to a Vec3
  // conversion, which succeeds: an empty dynamic struct gives the default Vec3.
  const void* address = dynamic.data();
  auto refused = take_from_reflect<u64>(std::move(dynamic));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().data(), address);
  auto vec = take_from_reflect<Vec3>(std::move(refused).error());
  ASSERT_TRUE(vec);
  EXPECT_EQ(*vec, Vec3{});
}

}  // namespace struct_test

namespace struct_test {

// A dynamic struct whose struct view answers no name for any position: a broken implementor.
struct NamelessStruct {
  // Holds the real data. The tables below are copies of the DynamicStruct tables with a few
  // entries replaced, so the remaining operations expect a pointer to this member.
  DynamicStruct inner;
  static const StructTable& struct_table() {
    static const StructTable table = [] {
      StructTable t = DynamicStruct::STRUCT_TABLE;
      // Points the struct view back at the altered partial table. Keeping the copied entry would
      // let a round trip through as_partial return to the ordinary behaviour.
      t.partial = &partial_table();
      t.name_at = [](const void*, usize) -> OptionalText { return std::nullopt; };
      return t;
    }();
    return table;
  }
  static const PartialReflectTable& partial_table() {
    static const PartialReflectTable table = [] {
      PartialReflectTable t = DynamicStruct::PARTIAL_TABLE;
      // The two tables refer to each other, but this lambda calls struct_table() only when a view
      // is requested, not while the static is being built. Calling it during initialization would
      // re-enter a static that is still being initialized, because struct_table() calls
      // partial_table() from its own initializer.
      t.reflect_ref = [](const void* p) {
        return ReflectView(
            ReflectView::VariantType(std::in_place_index<0>, KindRef<StructTable>{&struct_table(), p}));
      };
      return t;
    }();
    return table;
  }
  // The wrapper is laid out as the dynamic struct it holds, so the inherited operations read it.
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(&partial_table(), &inner); }
};

TEST(StructApply, SourceYieldingAFieldWithoutANameStops) {
  NamelessStruct broken;
  // One field is needed so that the walk reaches position 0 and asks for its name; an empty struct
  // would have nothing to ask about.
  broken.inner.insert("x", f32{1});
  // Confirms that the value is still seen as a struct, so the panic below comes from the missing
  // name and not from a kind mismatch.
  ASSERT_TRUE(as_struct(broken.as_partial()).has_value());
  Vec2 target;
  // A missing name is a broken contract rather than an unmatched field, so it panics instead of
  // being skipped or returned as an error. The message names DynamicStruct because the type path
  // operation is inherited unchanged.
  EXPECT_EQ(platform::testing::panic_text(
                [&] { (void)as_partial_reflect_mut(target).try_apply(broken.as_partial()); }),
            "struct `kelvra_reflect::DynamicStruct` yields field 0 without a name");
  // Equality by fields walks the other value's fields by name just the same.
  DynamicStruct same;
  // Both sides hold the same single field, so the missing name is the only difference between
  // them. The altered value must be on the right, since that is the side whose names are asked
  // for.
  same.insert("x", f32{1});
  EXPECT_EQ(
      platform::testing::panic_text([&] { (void)same.as_partial().reflect_partial_eq(broken.as_partial()); }),
      "struct `kelvra_reflect::DynamicStruct` yields field 0 without a name");
}

}  // namespace struct_test
