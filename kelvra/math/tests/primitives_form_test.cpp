/*
 * Checks how the shapes are written to and read from serialized data, both as in-memory node trees
 * and as object-notation text. read_node runs a type's own reader on a hand-built node, read_text
 * goes through a type registry and its typed reader, and written collects the calls a shape makes
 * on a logging writer. Both read helpers fold success into "ok" and failure into the error's
 * message, so one table can hold good and bad input side by side. The tests share nothing but the
 * constant ONE, so they can run in any order.
 */
#include "kelvra_math/reflect/primitives.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_log_writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <string>
#include <vector>

namespace kelvra_math::primitives_form_test {

using namespace kelvra_math::primitives::dim2;
using namespace kelvra_math::primitives::dim3;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using platform::serial::Form;
using platform::testing::panic_text;
using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;
using Kind = Node::Kind;

// The value read from `input` by T's own reader, or the error's message.
template <class T>
std::string read_node(const Node& input, T* out = nullptr) {
  NodeReader reader(input);
  auto read = Form<T>::read(reader);
  if (!read) return read.error().message();
  // The output is assigned after the error check, so a failed read leaves the caller's value as it
  // was.
  if (out != nullptr) *out = *read;
  return "ok";
}

// Object-notation text read as T through the registry's typed reader: "ok" or the error message.
template <class T>
std::string read_text(std::string_view text, T* out = nullptr) {
  kelvra_reflect::TypeRegistry registry;
  // Registration has to come first, because the result of get is dereferenced on the next line
  // without a check.
  registry.register_type<T>();
  auto read = kelvra_reflect::read_reflect_text(text, *registry.get<T>(), registry);
  if (!read) return read.error().to_string();
  // The typed reader hands back a type-erased value, so a value of the wrong concrete type shows
  // up as a null downcast and gets its own "not a ..." text instead of being dereferenced.
  const T* value = read->as_ref().try_as_reflect()->template downcast_ref<T>();
  if (value == nullptr) return "not a " + std::string(kelvra_reflect::TypePath<T>::short_type_path());
  if (out != nullptr) *out = *value;
  return "ok";
}

// Returns the writer's calls in order as text entries. A failed write marks the test as failed but
// does not stop it, so the log gathered up to then still comes back for comparison.
template <class T>
std::vector<std::string> written(const T& value) {
  platform::testing::SerialLogWriter writer;
  EXPECT_TRUE(Form<T>::write(value, writer).has_value());
  return writer.log;
}

// Stands in wherever a table needs a valid f32 whose value is not the point of the case.
const Node ONE = Node::real(1.0);

TEST(PrimitiveShapesForm, WritesStructsOfTheirFieldsAndFlatArcs) {
  // The number after the struct name is its field count: 1 for Circle, 2 for RegularPolygon, with
  // a nested shape opening its own struct entry inside the field.
  EXPECT_EQ(written(Circle{2.0F}),
            (std::vector<std::string>{"struct Circle 1", "field radius", "f32 2.0", "end"}));
  EXPECT_EQ(written(RegularPolygon{}),
            (std::vector<std::string>{"struct RegularPolygon 2", "field circumcircle", "struct Circle 1",
                                      "field radius", "f32 0.5", "end", "field sides", "u32 6", "end"}));
  const std::vector<std::string> plane = written(Plane3d{});
  // A fatal check, because the lines below index into the log and would run past the end of a
  // short one.
  ASSERT_GE(plane.size(), 4U);
  EXPECT_EQ(plane[1], "field normal");
  EXPECT_EQ(plane[2], "newtype_struct Dir3");
  EXPECT_EQ(std::count(plane.begin(), plane.end(), "field half_size"), 1);
  // The sector's single field is an arc, yet the output has no "arc" entry and no struct name: the
  // arc's two fields become string keys of a plain map, which is opened without a count.
  EXPECT_EQ(written(CircularSector{}),
            (std::vector<std::string>{"map", "key", "str radius", "value", "f32 0.5", "key", "str half_angle",
                                      "value", "f32 2.094395", "end"}));

  // Written as object-notation text and read back, the flat ones included.
  const Polygon polygon(std::vector<Vec2>{Vec2(1, 2), Vec2(3, 4)});
  const auto polygon_text = platform::ron::to_text(polygon, platform::ron::WriteOptions{});
  ASSERT_TRUE(polygon_text.has_value());
  // Polygon has no default constructor, so the target starts with an empty list. That also differs
  // from the two expected vertices, so a read that stored nothing would be caught.
  Polygon polygon_back(std::vector<Vec2>{});
  EXPECT_EQ(read_text(*polygon_text, &polygon_back), "ok");
  EXPECT_EQ(polygon_back, polygon);
  // Radius 2.0 and half angle 1.0 both differ from the defaults, so the comparison after reading
  // back proves that both values made the trip.
  const CircularSegment segment{Arc2d{2.0F, 1.0F}};
  const auto segment_text = platform::ron::to_text(segment, platform::ron::WriteOptions{});
  ASSERT_TRUE(segment_text.has_value());
  EXPECT_EQ(segment_text->find("arc"), std::string::npos);
  CircularSegment segment_back;
  EXPECT_EQ(read_text(*segment_text, &segment_back), "ok") << *segment_text;
  EXPECT_EQ(segment_back, segment);
}

TEST(PrimitiveShapesForm, WriterEntryBorrowsConvertsOrStops) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Circle>();
  registry.register_type<Line2d>();
  const auto* circle = registry.get<Circle>()->data<kelvra_reflect::ReflectSerialize>();
  const Circle two{2.0F};
  EXPECT_TRUE(circle->make_serializable(as_partial_reflect(two)).is_borrowed());
  // An empty dynamic struct is first converted to a Circle, whose missing radius takes the default
  // 0.5. The dynamic struct is a temporary that is gone after this statement, so the later write
  // works because the result owns the converted circle.
  kelvra_reflect::Serializable owned = circle->make_serializable(DynamicStruct().as_partial());
  EXPECT_TRUE(owned.is_owned());
  platform::testing::SerialLogWriter writer;
  ASSERT_TRUE(owned.write(writer).has_value());
  EXPECT_EQ(writer.log[2], "f32 0.5");
  // Line2d has no default to fill in its direction, so the conversion fails and make_serializable
  // panics with the type's path rather than returning an error.
  const auto* line = registry.get<Line2d>()->data<kelvra_reflect::ReflectSerialize>();
  EXPECT_EQ(
      panic_text([&] { (void)line->make_serializable(DynamicStruct().as_partial()); }),
      "FromReflect::from_reflect failed when called on type `kelvra_math::primitives::dim2::Line2d` with "
      "this value: DynamicStruct(_)");
}

TEST(PrimitiveShapesForm, KeysOfTheStructReaders) {
  const Node radius = Node::string("radius");
  struct Case {
    std::string name;
    Node input;
    std::string result;
    // Compared just for cases that expect "ok"; the default fits the rows that pass ONE as the
    // height.
    float height = 1.0F;
  };
  // A map node lists keys and values in turn. Cone's fields answer to their names, as text or
  // bytes, and to unsigned positions: 0 is radius and 1 is height, so number 1 with 4 and bytes
  // "radius" with ONE give height 4. In the duplicate case the name and position 0 hit the same
  // field, and the error comes before the second value, which as text would have failed with
  // another message.
  const std::vector<Case> cases{
      {"names in any order", Node::map({Node::string("height"), Node::real(3), radius, ONE}), "ok", 3.0F},
      {"bytes and indices", Node::map({Node::number(1), Node::real(4), Node::bytes("radius"), ONE}), "ok",
       4.0F},
      {"an index past the fields is skipped with its value",
       Node::map({Node::number(2), Node::seq({Node::map({})}), Node::number(0), ONE, Node::number(1), ONE}),
       "ok"},
      {"the largest index too",
       Node::map({Node::number(~0ULL), ONE, Node::number(0), ONE, Node::number(1), ONE}), "ok"},
      {"one character is never a name",
       Node::map({Node::character('r'), ONE, radius, ONE, Node::string("height"), ONE}), "ok"},
      {"other names and empty names are skipped",
       Node::map({Node::string("Radius"), Node::string("x"), Node::string(""), ONE, Node::bytes("\xff"), ONE,
                  radius, ONE, Node::string("height"), ONE}),
       "ok"},
      {"a signed key, zero included", Node::map({Node::integer(0), ONE}),
       "invalid type: integer `0`, expected field identifier"},
      {"a float key shows its value", Node::map({Node::real(static_cast<double>(0.1F)), ONE}),
       "invalid type: floating point `0.10000000149011612`, expected field identifier"},
      {"a 128-bit key",
       Node::map({[] {
                    // Node::of is given just the kind, so the value 5 is stored by hand; the
                    // message then reports it together with its width.
                    Node n = Node::of(Kind::U128);
                    n.u = 5;
                    return n;
                  }(),
                  ONE}),
       "invalid type: integer `5` as u128, expected field identifier"},
      {"a boolean key", Node::map({Node::of(Kind::Bool), ONE}),
       "invalid type: boolean `true`, expected field identifier"},
      {"a unit key", Node::map({Node::of(Kind::Unit), ONE}),
       "invalid type: unit value, expected field identifier"},
      {"a duplicate before its value is read",
       Node::map({radius, ONE, Node::number(0), Node::string("never read")}), "duplicate field `radius`"},
      {"the first missing field in declaration order", Node::map({}), "missing field `radius`"},
      {"then the next", Node::map({radius, ONE}), "missing field `height`"},
      {"a sequence of the fields", Node::seq({ONE, Node::real(5)}), "ok", 5.0F},
      {"a short sequence", Node::seq({ONE}), "invalid length 1, expected struct Cone with 2 elements"},
      {"a number", ONE, "invalid type: floating point `1.0`, expected struct Cone"},
      {"a text", Node::string("cone"), "invalid type: string \"cone\", expected struct Cone"},
      {"a character, as a text", Node::character('c'), "invalid type: string \"c\", expected struct Cone"},
      {"an option", Node::of(Kind::None), "invalid type: optional value, expected struct Cone"},
      {"a field of the wrong form", Node::map({radius, Node::string("wide")}),
       "invalid type: string \"wide\", expected f32"},
  };
  for (const Case& c : cases) {
    // A new cone for each case keeps a value read by one row from satisfying the next.
    Cone cone;
    const std::string result = read_node(c.input, &cone);
    EXPECT_NE(result.find(c.result), std::string::npos) << c.name << ": " << result;
    if (c.result == "ok") {
      EXPECT_EQ(cone.height, c.height) << c.name;
    }
  }

  // Circle has a single field, so position 255 is past the end and is skipped with its value.
  EXPECT_EQ(read_node<Circle>(Node::map({Node::number(255), ONE, Node::number(0), ONE})), "ok");
  // A sequence fills the fields in declaration order. The one item becomes the inner circle, so
  // the outer one is missing, and the length reported is the number of items found.
  EXPECT_EQ(read_node<Annulus>(Node::seq({Node::map({Node::string("radius"), ONE})})),
            "invalid length 1, expected struct Annulus with 2 elements");
  EXPECT_EQ(read_node<Annulus>(Node::seq({})), "invalid length 0, expected struct Annulus with 2 elements");
  // Reading stops once the last field is filled: the extra text would have been an f32 error had
  // it been read as a value.
  EXPECT_EQ(read_node<Sphere>(Node::seq({ONE, Node::string("never read")})), "ok");
  EXPECT_EQ(read_node<Plane3d>(Node::map({})), "missing field `normal`");
}

TEST(PrimitiveShapesForm, FieldFormsOfVectorsDirectionsArraysAndLists) {
  const Node vec3 = Node::floats({1, 2, 3});
  Tetrahedron tetrahedron;
  // A fixed array needs its exact length: three vertices are refused where four are declared,
  // while the growable list below accepts none at all.
  EXPECT_NE(read_node(Node::map({Node::string("vertices"), Node::seq({vec3, vec3, vec3})}), &tetrahedron)
                .find("invalid length 3, expected an array of length 4"),
            std::string::npos);
  Polyline3d polyline;
  EXPECT_EQ(read_node(Node::map({Node::string("vertices"), Node::seq({})}), &polyline), "ok");
  EXPECT_TRUE(polyline.vertices.empty());
  // Line3d cannot be default-constructed, so it starts with a direction along x that the read must
  // replace.
  Line3d line(direction::Dir3::new_unchecked(Vec3(1, 0, 0)));
  EXPECT_EQ(read_node(Node::map({Node::string("direction"), Node::newtype(Node::floats({0, 2, 0}))}), &line),
            "ok");
  // The length 2 survives, which shows that reading a direction does not normalize it.
  EXPECT_EQ(line.direction.as_vec(), Vec3(0, 2, 0));
  RegularPolygon polygon;
  // The empty map fails inside the nested Circle, and its message comes through unchanged, naming
  // radius rather than circumcircle.
  EXPECT_EQ(read_node(Node::map({Node::string("circumcircle"), Node::map({}), Node::string("sides"),
                                 Node::number(5)}),
                      &polygon),
            "missing field `radius`");
  // A signed -1 has no u32 value, so the read ends in an error instead of wrapping round to a
  // large count.
  EXPECT_NE(read_node(Node::map({Node::string("sides"), Node::integer(-1)}), &polygon).find("expected u32"),
            std::string::npos);
}

TEST(PrimitiveShapesForm, FlatArcsReadOnlyFromMaps) {
  const Node radius = Node::string("radius");
  const Node half = Node::string("half_angle");
  struct Case {
    std::string name;
    Node input;
    std::string result;
  };
  // Flat shapes match their keys by name, as text or bytes. Other plain keys are skipped with
  // their values, and that includes 0 and 1, which would be field positions for Cone. When both
  // fields are absent, radius is the one reported.
  const std::vector<Case> cases{
      {"names, an integer radius and other keys of any plain kind",
       Node::map({Node::string("arc"), Node::map({}), Node::of(Kind::Bool), ONE, Node::integer(-4), ONE,
                  Node::real(0.5), ONE, Node::of(Kind::Unit), ONE, Node::character('r'), ONE, radius,
                  Node::number(2), Node::bytes("half_angle"), Node::integer(-1)}),
       "ok"},
      {"keys 0 and 1 are no names", Node::map({Node::number(0), ONE, Node::number(1), ONE}),
       "missing field `radius`"},
      {"only the half angle", Node::map({half, ONE}), "missing field `radius`"},
      {"an empty map", Node::map({}), "missing field `radius`"},
      {"no half angle", Node::map({radius, ONE}), "missing field `half_angle`"},
      {"a boolean radius", Node::map({radius, Node::of(Kind::Bool), half, ONE}),
       "invalid type: boolean `true`, expected f32"},
      {"a text radius", Node::map({radius, Node::string("wide"), half, ONE}),
       "invalid type: string \"wide\", expected f32"},
      {"a sequence radius is read whole", Node::map({radius, Node::seq({Node::seq({ONE})}), half, ONE}),
       "invalid type: sequence, expected f32"},
      {"a second radius", Node::map({radius, ONE, radius, ONE, half, ONE}), "duplicate field `radius`"},
      {"a key that is a sequence", Node::map({Node::seq({}), ONE}), "expected field identifier"},
      {"a key that is an option", Node::map({Node::of(Kind::None), ONE}), "expected field identifier"},
      {"a sequence", Node::seq({ONE, ONE}), "invalid type: sequence, expected struct CircularSegment"},
      {"a number", ONE, "expected struct CircularSegment"},
  };
  for (const Case& c : cases) {
    CircularSegment segment;
    const std::string result = read_node(c.input, &segment);
    EXPECT_NE(result.find(c.result), std::string::npos) << c.name << ": " << result;
    if (c.result == "ok") {
      // One row expects success, so its arc is fixed here: integer 2 becomes radius 2.0 and
      // integer -1 becomes half angle -1.0.
      EXPECT_EQ(segment.arc, (Arc2d{2.0F, -1.0F})) << c.name;
    }
  }
  // The message names the outer shape, not the Arc2d whose fields are being read.
  EXPECT_EQ(read_node<CircularSector>(Node::seq({})),
            "invalid type: sequence, expected struct CircularSector");
}

TEST(PrimitiveShapesForm, ObjectNotationText) {
  Cone cone;
  EXPECT_EQ(read_text("(radius: 2.0, height: 3.0)", &cone), "ok");
  EXPECT_EQ(cone, (Cone{2.0F, 3.0F}));
  // Positions are line and column counted from 1. A missing field is reported at the closing
  // parenthesis, the 13th character here, and a duplicate at the start of the repeated key, column
  // 15 in the next text.
  EXPECT_EQ(read_text<Cone>("(radius: 2.0)"), "1:13: Unexpected missing field named `height` in `Cone`");
  EXPECT_EQ(read_text<Cone>("(radius: 2.0, radius: 1.0)"),
            "1:15: Unexpected duplicate field named `radius` in `Cone`");
  EXPECT_NE(read_text<RegularPolygon>("(circumcircle: (), sides: 3)")
                .find("missing field named `radius` in `Circle`"),
            std::string::npos);
  CircularSector sector;
  // The braces read as a map: integer 2 is accepted for a float, and the unknown key is skipped
  // along with its nested lists.
  EXPECT_EQ(read_text("{radius: 2, half_angle: 1.0, other: [[[1]]]}", &sector), "ok");
  EXPECT_EQ(sector.arc, (Arc2d{2.0F, 1.0F}));
  // A record read without a name is named in no message.
  EXPECT_EQ(read_text<CircularSector>("{half_angle: 1.0}"), "1:17: Unexpected missing field named `radius`");
  // A quoted key counts as the same name as a bare one. The duplicate is reported at 1:1, the
  // start of the record, not at the second key as for Cone.
  EXPECT_EQ(read_text<CircularSector>("{radius: 1, \"radius\": 2, half_angle: 1.0}"),
            "1:1: Unexpected duplicate field named `radius`");
  Plane2d plane;
  // The outer parentheses belong to Dir2 and the inner ones to its vector. The vector of length 5
  // is kept as written.
  EXPECT_EQ(read_text("(normal: Dir2((3.0, 4.0)))", &plane), "ok");
  EXPECT_EQ(plane.normal.as_vec(), Vec2(3.0F, 4.0F));
  Triangle2d triangle;
  EXPECT_EQ(read_text("(vertices: ((0, 0), (1, 0), (0, 1)))", &triangle), "ok");
  EXPECT_EQ(triangle.vertices[2], Vec2(0.0F, 1.0F));
}

TEST(PrimitiveShapesForm, HostileTextEndsInErrors) {
  // Thousands of unclosed brackets make a reader that recurses without limit run out of stack; the
  // test needs an ordinary error to come back instead.
  std::string deep = "(other: ";
  for (int i = 0; i < 10000; ++i) deep += "[";
  const std::vector<std::string> texts{
      deep,
      "(vertices: [" + std::string(100000, '(') + "])",
      "(radius: 1.0, height: ",
      "(radius: 1.0, ",
      "(\"radius\" 1.0)",
      "(1.0e999999: 1)",
      "{radius: 1, half_angle: [" + std::string(5000, '{'),
  };
  // Reading each text as three types lets the same input meet a known field in one and an unknown
  // one in another: vertices belongs to Polygon but must be skipped by Cone.
  for (const std::string& text : texts) {
    EXPECT_NE(read_text<Cone>(text), "ok");
    EXPECT_NE(read_text<Polygon>(text), "ok");
    EXPECT_NE(read_text<CircularSector>(text), "ok");
  }
  // The counterpart to the deep texts: 20000 items are long but shallow and must be accepted,
  // along with the trailing comma the loop leaves before the bracket.
  std::string long_list = "(vertices: [";
  for (int i = 0; i < 20000; ++i) long_list += "(1.0, 2.0), ";
  long_list += "])";
  Polygon polygon(std::vector<Vec2>{});
  EXPECT_EQ(read_text(long_list, &polygon), "ok");
  EXPECT_EQ(polygon.vertices.size(), 20000U);
}

}  // namespace kelvra_math::primitives_form_test
