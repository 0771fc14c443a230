/*
 * Reads text into reflected values under the guidance of a type registry and checks both the
 * results and the exact error messages. Each test builds a registry, either with a type's usual
 * records or with bare type information, and passes it with the text to the read helper. With a
 * conversion record the result becomes the concrete type where possible; otherwise it stays a
 * dynamic value that still names its type. While reading, a shared stack of types supplies the
 * chain shown in errors, and it has to be empty again after a failure. Later tests insert extra
 * records into the registry, which must happen before the read that depends on them.
 */
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace serial_reader_test {

using namespace kelvra_reflect;

// No declared default: a text that omits a field does not convert and stays dynamic.
struct Inner {
  u32 a = 0;
  std::string b;
};
// No default is declared, so "(a: 1)" cannot become an Inner: b has nothing to fall back on.
KELVRA_REFLECT_STRUCT(Inner, KELVRA_NAMED_PATH("serial_reader_test", "Inner"), Traits::None,
                      field("a", &Inner::a), field("b", &Inner::b))

struct Pair {
  u8 first = 0;
  u16 second = 0;
};
KELVRA_REFLECT_TUPLE_STRUCT(Pair, KELVRA_NAMED_PATH("serial_reader_test", "Pair"), Traits::Default,
                            field(&Pair::first), field(&Pair::second))

struct Wrapper {
  u32 value = 0;
};
KELVRA_REFLECT_TUPLE_STRUCT(Wrapper, KELVRA_NAMED_PATH("serial_reader_test", "Wrapper"), Traits::Default,
                            field(&Wrapper::value))

struct Empty {};
struct Circle {
  f32 radius = 0;
};
struct Rect {
  f32 w = 0, h = 0;
};
struct Poly {
  u8 sides = 0;
};
// The alternatives stand in the same order as the variants registered below, and the enum test
// expects the indices 0 to 3 in that order.
struct Shape : std::variant<Empty, Circle, Rect, Poly> {
  using variant::variant;
};
KELVRA_REFLECT_ENUM(Shape, KELVRA_NAMED_PATH("serial_reader_test", "Shape"), Traits::None,
                    unit_variant<Empty>("Empty"), tuple_variant("Circle", &Circle::radius),
                    tuple_variant("Rect", &Rect::w, &Rect::h),
                    struct_variant("Poly", field("sides", &Poly::sides)))

// Marked as the optional value by its path; "Some" is the second variant.
struct Nothing {};
struct Just {
  u8 value = 0;
};
struct MaybeU8 : std::variant<Nothing, Just> {
  using variant::variant;
};
KELVRA_REFLECT_ENUM(MaybeU8, KELVRA_NAMED_PATH("std", "Option"), Traits::None, unit_variant<Nothing>("None"),
                    tuple_variant("Some", &Just::value))

// Reflected as an opaque value, with no deserialisation record.
struct Handle {
  u32 id = 0;
};
KELVRA_REFLECT_OPAQUE(Handle, KELVRA_NAMED_PATH("serial_reader_test", "Handle"), Traits::Clone)

struct Holder {
  // The three fields give error chains of different depth: a direct struct, a struct as a map
  // value and an opaque type as a list element.
  Inner inner;
  std::unordered_map<u32, Inner> by_id;
  std::vector<Handle> handles;
};
KELVRA_REFLECT_STRUCT(Holder, KELVRA_NAMED_PATH("serial_reader_test", "Holder"), Traits::None,
                      field("inner", &Holder::inner), field("by_id", &Holder::by_id),
                      field("handles", &Holder::handles))

struct Bag {
  std::vector<u8> list;
  std::array<u16, 2> pair{};
  std::unordered_set<u32> set;
  std::unordered_map<std::string, u32> map;
  // The key type f32 has no reflected hash. An empty map still reads, but one with an entry is an
  // error.
  std::unordered_map<f32, u8> by_float;
  std::tuple<u8, bool> tuple;
};
KELVRA_REFLECT_STRUCT(Bag, KELVRA_NAMED_PATH("serial_reader_test", "Bag"), Traits::Default,
                      field("list", &Bag::list), field("pair", &Bag::pair), field("set", &Bag::set),
                      field("map", &Bag::map), field("by_float", &Bag::by_float), field("tuple", &Bag::tuple))

struct Tree {
  // A type that contains a list of itself lets a text nest without limit. The vector may be
  // declared while Tree is still incomplete.
  std::vector<Tree> children;
};
KELVRA_REFLECT_STRUCT(Tree, KELVRA_NAMED_PATH("serial_reader_test", "Tree"), Traits::Default,
                      field("children", &Tree::children))

// Read in its own form, a tuple of three bytes, though reflected as a struct.
struct Rgb {
  u8 r = 0, g = 0, b = 0;
};
KELVRA_REFLECT_STRUCT(Rgb, KELVRA_NAMED_PATH("serial_reader_test", "Rgb"), Traits::Default,
                      field("r", &Rgb::r), field("g", &Rgb::g), field("b", &Rgb::b))

struct Paint {
  Rgb color;
  Wrapper layer;
};
KELVRA_REFLECT_STRUCT(Paint, KELVRA_NAMED_PATH("serial_reader_test", "Paint"), Traits::Default,
                      field("color", &Paint::color), field("layer", &Paint::layer))

}  // namespace serial_reader_test

// The surrounding namespace is closed first because a specialisation must be declared in a
// namespace that encloses the template. It also has to come before the first use of the form for
// Rgb, which is the registration of its ReflectDeserialize record.
template <>
struct platform::serial::Form<serial_reader_test::Rgb> {
  using Rgb = serial_reader_test::Rgb;
  using Parts = std::tuple<u8, u8, u8>;
  // Writing goes through the same tuple as reading, which keeps the two text forms alike.
  static Status write(const Rgb& v, Writer& w) { return Form<Parts>::write(Parts{v.r, v.g, v.b}, w); }
  static Result<Rgb> read(Reader& r) {
    auto parts = Form<Parts>::read(r);
    // The error of the tuple is passed on unchanged, so a bad byte is reported as "expected u8"
    // without mention of Rgb.
    if (!parts) return fail(std::move(parts).error());
    return Rgb{std::get<0>(*parts), std::get<1>(*parts), std::get<2>(*parts)};
  }
};

namespace serial_reader_test {

namespace serial = platform::serial;

using IdMap = std::unordered_map<u32, Inner>;
using FloatMap = std::unordered_map<f32, u8>;

template <class T>
std::string path() {
  return std::string(TypePath<T>::type_path());
}

// A registry holding T (and what it is made of) with T's usual records, or only its type information.
template <class T>
TypeRegistry registry_with() {
  // Registering T also brings in the types of its fields, which is why a test registers just its
  // outermost type.
  TypeRegistry registry;
  registry.register_type<T>();
  return registry;
}
template <class T>
TypeRegistry registry_with_bare() {
  TypeRegistry registry;
  // Adds the plain registration without the conversion record, so a read leaves its result
  // dynamic. The dependencies are still registered on the next line, since a field whose type is
  // not found would be an error.
  registry.add_registration(TypeRegistration::of<T>());
  GetTypeRegistration<T>::register_type_dependencies(registry);
  return registry;
}

template <class T>
serial::Result<PartialReflectBox> read(const TypeRegistry& registry, std::string_view text) {
  // The lookup is dereferenced unchecked, so T must already be registered. The text and registry
  // are borrowed, while the returned box owns the value.
  return read_reflect_text(text, *registry.get<T>(), registry);
}

// The text of the error of a read that must fail.
template <class T>
std::string error_of(const TypeRegistry& registry, std::string_view text) {
  auto value = read<T>(registry, text);
  // A read that succeeds by surprise gives a text that matches no expected message, so the
  // comparison fails and shows what happened.
  if (value) return "<no error>";
  return value.error().message();
}

template <class T>
T get(std::optional<PartialReflectRef> value) {
  // Absent, dynamic and differently typed values all become T{}. A zero from here may therefore
  // also mean that the field is missing, so a test that expects zero should check the field count
  // too.
  if (!value) return T{};
  const std::optional<ReflectRef> concrete = value->try_as_reflect();
  return concrete && concrete->is<T>() ? *concrete->downcast_ref<T>() : T{};
}

TEST(TypedReader, AStructConvertsWhenItCanAndStaysDynamicOtherwise) {
  const TypeRegistry registry = registry_with<Inner>();
  // The fields come in reverse order and a is given twice. Names decide where a value goes and the
  // last one wins, so a ends as 2.
  auto full = read<Inner>(registry, "Inner(b: \"x\", a: 1, a: 2)");
  ASSERT_TRUE(full) << full.error().to_string();
  ASSERT_FALSE(full->as_ref().is_dynamic());
  const Inner& inner = *full->as_ref().try_as_reflect()->downcast_ref<Inner>();
  EXPECT_EQ(inner.a, 2U);
  EXPECT_EQ(inner.b, "x");

  // The missing b prevents the conversion but does not fail the read. The dynamic result still
  // carries Inner as its represented type.
  auto partial = read<Inner>(registry, "(a: 1)");
  ASSERT_TRUE(partial) << partial.error().to_string();
  EXPECT_TRUE(partial->as_ref().is_dynamic());
  EXPECT_EQ(partial->as_ref().get_represented_type_info()->type_path(), path<Inner>());

  // Without the conversion record the fields stay in the order of the text; a repeated one keeps its
  // first place and its last value.
  const TypeRegistry bare = registry_with_bare<Inner>();
  auto dynamic = read<Inner>(bare, "(b: \"x\", a: 1, b: \"y\")");
  ASSERT_TRUE(dynamic) << dynamic.error().to_string();
  const std::optional<StructRef> fields = as_struct(dynamic->as_ref());
  ASSERT_TRUE(fields);
  // Three entries in the text leave two fields: b stays at position 0 with the later "y", and a
  // follows with 1.
  ASSERT_EQ(fields->field_len(), 2U);
  EXPECT_EQ(fields->name_at(0), OptionalText("b"));
  EXPECT_EQ(get<std::string>(fields->field_at(0)), "y");
  EXPECT_EQ(get<u32>(fields->field_at(1)), 1U);
}

TEST(TypedReader, ErrorsNameTheChainOfTypesBeingRead) {
  // Handle is registered as a dependency of Holder but has no deserialisation record, so reading
  // an element of handles fails at the Handle itself.
  const TypeRegistry registry = registry_with<Holder>();
  const std::string holder = "`" + path<Holder>() + "`";
  struct Case {
    std::string text;
    std::string message;
  };
  // The chain runs from the outermost type to the one being read and lists container types as
  // well: a bad field in a map value shows Holder, then the map, then Inner. Field names and keys
  // do not appear in it.
  const Case cases[] = {
      {"(inner: (c: 1))",
       "unknown field `c`, expected one of `a`, `b` (stack: " + holder + " -> `" + path<Inner>() + "`)"},
      {"(by_id: {1: (a: 1, b: \"\", d: 2)})",
       "unknown field `d`, expected one of `a`, `b` (stack: " + holder + " -> `" + path<IdMap>() + "` -> `" +
           path<Inner>() + "`)"},
      {"(handles: [1])",
       "type `" + path<Handle>() +
           "` did not register the `ReflectDeserialize` type data. For certain types, this may "
           "need to be registered manually using `register_type_data` (stack: " +
           holder + " -> `" + path<std::vector<Handle>>() + "` -> `" + path<Handle>() + "`)"},
      // A type's own form reports without a chain, however deep.
      {"(by_id: {1: (a: \"one\")})", "invalid type: string \"one\", expected u32"},
      {"(by_id: {1: (a: -1)})", "invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of<Holder>(registry, c.text), c.message) << c.text;
    // The stack outlives a single read. A type left on it by a failed case would show up at the
    // head of the next case's chain.
    EXPECT_TRUE(type_info_stack::snapshot().is_empty()) << c.text;
  }
}

TEST(TypedReader, AMissingRegistrationIsAnErrorEvenForAnEmptyContainer) {
  TypeRegistry registry = TypeRegistry();
  // These calls register exactly the named type and no dependencies, so Inner and Handle stay
  // unknown to the registry.
  registry.add_registration(TypeRegistration::of<Holder>());
  registry.add_registration(TypeRegistration::of<IdMap>());
  registry.add_registration(TypeRegistration::of<std::vector<Handle>>());
  const std::string holder = "`" + path<Holder>() + "`";
  // The chain ends at the type that asked for the missing one, here Holder. Inner never got onto
  // the stack.
  EXPECT_EQ(error_of<Holder>(registry, "(inner: ())"),
            "no registration found for type `" + path<Inner>() + "` (stack: " + holder + ")");
  // The map has no entries and still fails, so the value type is looked up before any entry is
  // read.
  EXPECT_EQ(error_of<Holder>(registry, "(by_id: {})"), "no registration found for type `" + path<Inner>() +
                                                           "` (stack: " + holder + " -> `" + path<IdMap>() +
                                                           "`)");
  EXPECT_EQ(error_of<Holder>(registry, "(handles: [])"), "no registration found for type `" + path<Handle>() +
                                                             "` (stack: " + holder + " -> `" +
                                                             path<std::vector<Handle>>() + "`)");
}

TEST(TypedReader, ContainersAndTuples) {
  const TypeRegistry registry = registry_with<Bag>();
  auto bag =
      read<Bag>(registry,
                "(list: [1, 2], pair: (3, 4), set: [5, 5, 6], map: {\"k\": 1, \"k\": 2}, by_float: {}, "
                "tuple: (7, true))");
  // Conversion to a real Bag needs every field to fit, and by_float can take part because it is
  // empty.
  ASSERT_TRUE(bag) << bag.error().to_string();
  const Bag& b = *bag->as_ref().try_as_reflect()->downcast_ref<Bag>();
  EXPECT_EQ(b.list, (std::vector<u8>{1, 2}));
  EXPECT_EQ(b.pair, (std::array<u16, 2>{3, 4}));
  // The repeated 5 collapses into one element, and the repeated key "k" below keeps its last
  // value, 2.
  EXPECT_EQ(b.set, (std::unordered_set<u32>{5, 6}));
  EXPECT_EQ(b.map, (std::unordered_map<std::string, u32>{{"k", 2}}));
  EXPECT_EQ(b.tuple, std::make_tuple(u8{7}, true));

  const std::string chain = " (stack: `" + path<Bag>() + "` -> `";
  // All three elements are counted before the error is raised, so it says 3 and not merely that
  // there were too many. Length errors carry no chain.
  EXPECT_EQ(error_of<Bag>(registry, "(pair: (1, 2, 3))"), "invalid length 3, expected 2");
  EXPECT_EQ(error_of<Bag>(registry, "(pair: (1))"), "invalid length 1, expected 2");
  EXPECT_EQ(error_of<Bag>(registry, "(tuple: (1))"), "invalid length 1, expected 2");
  // Keys and set values that reflection cannot hash or compare are errors, not stops.
  EXPECT_EQ(error_of<Bag>(registry, "(by_float: {1.5: 1})"),
            "the key of type `f32` cannot be hashed" + chain + path<FloatMap>() + "`)");
}

TEST(TypedReader, TupleStructsReadAsNewtypesUnlessFieldsAreSkipped) {
  const TypeRegistry registry = registry_with<Wrapper>();
  auto wrapper = read<Wrapper>(registry, "Wrapper(7)");
  ASSERT_TRUE(wrapper) << wrapper.error().to_string();
  EXPECT_EQ(wrapper->as_ref().try_as_reflect()->downcast_ref<Wrapper>()->value, 7U);
  // A newtype holds one value, so a second element is refused and not ignored.
  EXPECT_FALSE(read<Wrapper>(registry, "Wrapper(7, 8)"));

  // A skipped first field takes its default at index 0 and consumes no element.
  TypeRegistry skipping = registry_with<Pair>();
  // Index 0 is filled with a default u8, so the single 9 in the text goes to the field at index 1.
  skipping.get_mut(type_id_of<Pair>())->insert(SerializationData{{0, SkippedField::default_of<u8>()}});
  auto pair = read<Pair>(skipping, "(9)");
  ASSERT_TRUE(pair) << pair.error().to_string();
  const Pair& p = *pair->as_ref().try_as_reflect()->downcast_ref<Pair>();
  EXPECT_EQ(p.first, 0U);
  EXPECT_EQ(p.second, 9U);

  // With skipped-field data a one-field tuple struct is asked for as a tuple struct.
  TypeRegistry tuple_form = registry_with<Wrapper>();
  // The record is empty and skips nothing, yet its mere presence switches the form. The sign of it
  // is the length error for "Wrapper()" below.
  tuple_form.get_mut(type_id_of<Wrapper>())->insert(SerializationData{});
  EXPECT_TRUE(read<Wrapper>(tuple_form, "Wrapper(7)"));
  EXPECT_EQ(error_of<Wrapper>(tuple_form, "Wrapper()"), "invalid length 0, expected 1");
}

TEST(TypedReader, SkippedStructFieldsTakeTheirDefaultsEvenWhenNamed) {
  TypeRegistry registry = registry_with_bare<Inner>();
  // Index 0 marks a as skipped. Index 9 lies beyond the two fields of Inner.
  registry.get_mut(type_id_of<Inner>())
      ->insert(SerializationData{{0, SkippedField::default_of<u32>()}, {9, SkippedField::default_of<u32>()}});
  // The text may still name the skipped a without an unknown-field error, but its 5 is thrown away
  // and the default 0 takes its place.
  auto value = read<Inner>(registry, "(a: 5, b: \"x\")");
  ASSERT_TRUE(value) << value.error().to_string();
  const std::optional<StructRef> fields = as_struct(value->as_ref());
  ASSERT_EQ(fields->field_len(), 2U);  // the entry past the fields is ignored
  EXPECT_EQ(get<u32>(fields->field("a")), 0U);
}

TEST(TypedReader, EnumsByVariantKind) {
  // With bare registration the result stays dynamic, so name, index and fields are checked through
  // the enum view and not through the C++ variant.
  const TypeRegistry registry = registry_with_bare<Shape>();
  struct Case {
    std::string text;
    std::string variant;
    usize index;
    usize fields;
  };
  // One text for each shape: no payload, a single value, several values and named fields. The
  // numbers are the expected variant index and field count. Rect also shows that whole numbers are
  // accepted for f32 fields.
  const Case cases[] = {{"Empty", "Empty", 0, 0},
                        {"Circle(1.5)", "Circle", 1, 1},
                        {"Rect(1, 2)", "Rect", 2, 2},
                        {"Poly(sides: 5)", "Poly", 3, 1}};
  for (const Case& c : cases) {
    auto value = read<Shape>(registry, c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().to_string();
    const std::optional<EnumRef> e = as_enum(value->as_ref());
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->variant_name(), c.variant);
    EXPECT_EQ(e->variant_index(), c.index);
    EXPECT_EQ(e->field_len(), c.fields);
  }
  EXPECT_EQ(error_of<Shape>(registry, "Hex"),
            "unknown variant `Hex`, expected one of `Empty`, `Circle`, `Rect`, `Poly` (stack: `" +
                path<Shape>() + "`)");
  // The variant name is right in this and the next two texts, but the payload does not fit: one
  // value too many, a payload on a unit variant, and an unknown field name.
  EXPECT_FALSE(read<Shape>(registry, "Circle(1, 2)"));
  EXPECT_FALSE(read<Shape>(registry, "Empty(1)"));
  EXPECT_FALSE(read<Shape>(registry, "Poly(edges: 1)"));
  // A variant must be given by name; its index is not accepted in text.
  EXPECT_FALSE(read<Shape>(registry, "0"));
}

TEST(TypedReader, TheOptionalValueTakesItsVariantIndexFromItsType) {
  const TypeRegistry registry = registry_with_bare<MaybeU8>();
  auto none = read<MaybeU8>(registry, "None");
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_EQ(as_enum(none->as_ref())->variant_name(), "None");
  EXPECT_EQ(as_enum(none->as_ref())->field_len(), 0U);

  auto some = read<MaybeU8>(registry, "Some(5)");
  ASSERT_TRUE(some) << some.error().to_string();
  const std::optional<EnumRef> e = as_enum(some->as_ref());
  EXPECT_EQ(e->variant_name(), "Some");
  // The index comes from the declared order, None at 0 and Some at 1.
  EXPECT_EQ(e->variant_index(), 1U);
  EXPECT_EQ(get<u8>(e->field_at(0)), 5U);
  EXPECT_EQ(e->field_len(), 1U);

  // With this RON extension enabled inside the text itself, a bare 6 is read as Some(6).
  auto implicit = read<MaybeU8>(registry, "#![enable(implicit_some)] 6");
  ASSERT_TRUE(implicit) << implicit.error().to_string();
  EXPECT_EQ(get<u8>(as_enum(implicit->as_ref())->field_at(0)), 6U);
  // 300 exceeds 255, the largest u8, and the range check also applies inside the payload.
  EXPECT_FALSE(read<MaybeU8>(registry, "Some(300)"));
  // Just is the name of the C++ alternative. Text must use the declared variant name, Some.
  EXPECT_FALSE(read<MaybeU8>(registry, "Just(5)"));
}

TEST(TypedReader, TheUnitValueIsAnEmptyTuple) {
  // Nothing is registered here, yet the read helper dereferences the lookup of the empty tuple, so
  // a fresh registry must already contain that type.
  const TypeRegistry registry;
  auto unit = read<std::tuple<>>(registry, "()");
  ASSERT_TRUE(unit) << unit.error().to_string();
  EXPECT_EQ(as_tuple(unit->as_ref())->field_len(), 0U);
  EXPECT_EQ(unit->as_ref().get_represented_type_info()->type_path(), path<std::tuple<>>());
}

TEST(TypedReader, TheTypesOwnRecordsComeFirst) {
  TypeRegistry registry = registry_with<Paint>();
  // Rgb came in as a dependency of Paint with struct information. This record makes the reader use
  // the type's own form instead of its fields.
  registry.register_type_data<Rgb, ReflectDeserialize>();
  auto paint = read<Paint>(registry, "(color: (1, 2, 3), layer: (4))");
  ASSERT_TRUE(paint) << paint.error().to_string();
  EXPECT_EQ(paint->as_ref().try_as_reflect()->downcast_ref<Paint>()->color.b, 3U);
  // Never as a struct of named fields, and its errors carry no chain.
  EXPECT_EQ(error_of<Paint>(registry, "(color: (r: 1, g: 2, b: 3))"),
            "invalid type: identifier `r`, expected u8");
  EXPECT_EQ(error_of<Paint>(registry, "(color: (1, 2, 300))"), "invalid value: integer `300`, expected u8");

  // A reader with the registry at hand is used next, and its errors get the chain.
  TypeRegistration* wrapper = registry.get_mut(type_id_of<Wrapper>());
  // This record takes precedence over the ordinary newtype reading of Wrapper.
  wrapper->insert(ReflectDeserializeWithRegistry{
      .read_value_with_registry = [](serial::Reader& reader,
                                     const TypeRegistry& types) -> serial::Result<PartialReflectBox> {
        auto number = serial::read<u32>(reader);
        // The underlying error is replaced by a short text of its own, so the test below can see
        // that the message came from this reader and that the chain was added around it.
        if (!number) return serial::fail(serial::Error::custom("no layer"));
        // Succeeds only if the registry passed in is the populated one.
        if (!types.contains<u32>()) return serial::fail(serial::Error::custom("no u32"));
        // The factor of ten marks the result: 4 becomes 40 here, whereas the ordinary path would
        // give 4.
        return partial_reflect_box(Wrapper{*number * 10});
      }});
  // The omitted color falls back to its default, because Paint declares one.
  auto layered = read<Paint>(registry, "(layer: 4)");
  ASSERT_TRUE(layered) << layered.error().to_string();
  EXPECT_EQ(layered->as_ref().try_as_reflect()->downcast_ref<Paint>()->layer.value, 40U);
  EXPECT_EQ(error_of<Paint>(registry, "(layer: \"x\")"),
            "no layer (stack: `" + path<Paint>() + "` -> `" + path<Wrapper>() + "`)");
}

TEST(TypeRegistrationReader, FindsOnlyFullTypePaths) {
  const TypeRegistry registry = registry_with<Inner>();
  // Runs the seed over the text and then fetches the registration it found, so value() is called
  // only after a successful read. The returned pointer refers into registry, which must outlive
  // it.
  const auto lookup = [&](std::string_view text) -> serial::Result<const TypeRegistration*> {
    platform::ron::TextReader reader(text);
    TypeRegistrationDeserializer seed(registry);
    if (auto r = seed.read(reader); !r) return serial::fail(std::move(r).error());
    return seed.value();
  };
  auto found = lookup("\"" + path<Inner>() + "\"");
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_EQ((*found)->type_id(), type_id_of<Inner>());
  auto short_path = lookup("\"Inner\"");
  ASSERT_FALSE(short_path);
  // The lookup happens outside any typed read, so the chain is printed but has no entries.
  EXPECT_EQ(short_path.error().message(), "no registration found for `Inner` (stack: )");
}

TEST(TypedReader, HostileTextIsAnErrorAndTheStackStartsEmptyAfterwards) {
  const TypeRegistry registry = registry_with<Tree>();
  std::string deep;
  // Each round opens a struct and a list and never closes them, giving 5000 nested trees. The
  // error must be the recursion limit and not the end of the text, which shows that reading
  // stopped on the way down.
  for (int i = 0; i < 5000; ++i) deep += "(children: [";
  EXPECT_NE(error_of<Tree>(registry, deep).find("recursion limit exceeded"), std::string::npos);
  // The types pushed on the way down have to be popped again when the limit ends the read.
  EXPECT_TRUE(type_info_stack::snapshot().is_empty());

  const TypeRegistry bag = registry_with<Bag>();
  const std::string whole = "(list: [1], pair: (1, 2), set: [3], map: {\"a\": 1}, tuple: (1, false))";
  // Tries each proper prefix, from the empty text up to the one that lacks just the last
  // character. The closing parenthesis is missing in all of them, so none may be accepted; the
  // full text is not part of the loop.
  for (usize cut = 0; cut < whole.size(); ++cut) {
    EXPECT_FALSE(read<Bag>(bag, whole.substr(0, cut))) << cut;
  }
  // In order: a list cut off after a comma, a map entry without its colon, a string in a set of
  // numbers, a byte that is not valid UTF-8, and a complete value followed by more text.
  for (const char* text : {"(list: [1,", "(map: {\"a\" 1})", "(set: [\"x\"])", "\xff", "(list: [1]) x"}) {
    EXPECT_FALSE(read<Bag>(bag, text)) << text;
  }
  EXPECT_TRUE(type_info_stack::snapshot().is_empty());
}

}  // namespace serial_reader_test
