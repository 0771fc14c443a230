/*
 * Checks how the bounding volumes and ray casts behave when reached through reflection and
 * serialization instead of through their own members. Values go in as literals, dynamic records,
 * serial nodes or text, and come back as typed values, debug strings, registry contents or error
 * messages that are compared with fixed expectations. The helpers ahead of the tests fold success
 * and failure into one string, or a registration into one set, so that tables of cases can be
 * checked in a single loop. Each test builds the registries, readers and writers it needs, so the
 * tests pass no values to one another and can run in any order.
 */
#include "kelvra_math/reflect/bounding.hpp"
#include "kelvra_math/reflect/compass.hpp"
#include "kelvra_math/reflect/isometry.hpp"
#include "kelvra_math/reflect/rects.hpp"
#include "kelvra_math/reflect/rotation2d.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_log_writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_math::bounding_test {

using namespace kelvra_math::bounding::bounded2d;
using namespace kelvra_math::bounding::bounded3d;
using namespace kelvra_math::bounding::raycast2d;
using namespace kelvra_math::bounding::raycast3d;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using platform::serial::Form;
using platform::testing::panic_text;
using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;
using vecmath::Vec2;
using vecmath::Vec3A;

// Compares unequal to everything, itself included, so one such component is enough to make a box
// or cast differ from its own copy.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Builds a dynamic record of floats to serve as a patch or a partial value. Names are not checked
// here. An empty list gives a record without fields, which still counts as present: `fields({})`
// under "max" satisfies the Aabb2d conversion, while leaving "max" out does not.
DynamicStruct fields(std::initializer_list<std::pair<const char*, float>> values) {
  DynamicStruct out;
  for (const auto& [name, value] : values) out.insert(name, value);
  return out;
}

// Reads through `Form<T>` directly, with no registry involved. The result is "ok" or the error's
// message, and `*out` is assigned only on success, so a caller's value keeps its earlier contents
// after a failure.
template <class T>
std::string read_node(const Node& input, T* out = nullptr) {
  NodeReader reader(input);
  auto read = Form<T>::read(reader);
  if (!read) return read.error().message();
  if (out != nullptr) *out = *read;
  return "ok";
}

// Reads through the reflection text reader, which works from a registration looked up at run time
// and not from T itself. T therefore has to be registered before the lookup, whose result is
// dereferenced. As in `read_node`, `*out` changes only on success.
template <class T>
std::string read_text(std::string_view text, T* out = nullptr) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<T>();
  auto read = kelvra_reflect::read_reflect_text(text, *registry.get<T>(), registry);
  if (!read) return read.error().to_string();
  // The reader has to have produced a concrete T and not a dynamic record, since the downcast
  // result is dereferenced. The value is copied out because `read` owns it and ends with this
  // function.
  if (out != nullptr) *out = *read->as_ref().try_as_reflect()->template downcast_ref<T>();
  return "ok";
}

// Starts from an empty registry, so the set holds just what the callback added, dependencies
// included. A set also drops the registration order, which lets expectations list the paths in
// whatever order reads best. The plain function pointer accepts only lambdas without captures.
std::set<std::string> registered_after(void (*register_it)(kelvra_reflect::TypeRegistry&)) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  register_it(registry);
  std::set<std::string> paths;
  for (const kelvra_reflect::TypeRegistration& r : registry) paths.emplace(r.type_path());
  return paths;
}

TEST(BoundingVolumes, PathsEqualityAndDebugText) {
  EXPECT_EQ(kelvra_reflect::TypePath<Aabb2d>::type_path(), "kelvra_math::bounding::bounded2d::Aabb2d");
  EXPECT_EQ(kelvra_reflect::TypePath<BoundingSphere>::module_path(),
            kelvra_reflect::OptionalText("kelvra_math::bounding::bounded3d"));
  EXPECT_EQ(kelvra_reflect::TypePath<RayCast3d>::type_path(), "kelvra_math::bounding::raycast3d::RayCast3d");
  EXPECT_EQ(kelvra_reflect::TypePath<AabbCast2d>::crate_name(), kelvra_reflect::OptionalText("kelvra_math"));

  const Aabb2d box{Vec2(1, 2), Vec2(3, 4)};
  EXPECT_EQ(as_partial_reflect(box).reflect_partial_eq(as_partial_reflect(Aabb2d{Vec2(1, 2), Vec2(3, 4)})),
            true);
  // The dynamic copy holds the same numbers yet is unequal to the box. Casts differ here: they
  // compare field by field, and CastEqualityByFieldsInAnyOrder shows one equal to a dynamic
  // record.
  EXPECT_EQ(as_partial_reflect(box).reflect_partial_eq(*as_partial_reflect(box).to_dynamic()), false);
  // Equality follows float comparison and not the stored bits: a NaN component makes a box unequal
  // to itself, while -0.0 and 0.0 count as the same.
  const Aabb2d not_a_number{Vec2(NAN_F, 0), Vec2()};
  EXPECT_NE(not_a_number, not_a_number);
  EXPECT_EQ((Aabb2d{Vec2(-0.0F, 0), Vec2()}), (Aabb2d{Vec2(0.0F, 0), Vec2()}));
  // The box offers no hash through reflection, so callers get an empty result and cannot use it as
  // a hashed key by this route.
  EXPECT_EQ(as_partial_reflect(box).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_string(as_partial_reflect(box)), "Aabb2d { min: Vec2(1.0, 2.0), max: Vec2(3.0, 4.0) }");
  EXPECT_EQ(debug_string(as_partial_reflect(BoundingSphere{Vec3A(1, 2, 3), {2.0F}})),
            "BoundingSphere { center: Vec3A(1.0, 2.0, 3.0), sphere: Sphere { radius: 2.0 } }");
  // A default cast is zero throughout, even in its direction, which therefore has length 0 and not
  // 1. Later tests build on these zero defaults.
  EXPECT_EQ(debug_string(as_partial_reflect(RayCast3d{})),
            "RayCast3d { origin: Vec3A(0.0, 0.0, 0.0), direction: Dir3A(Vec3A(0.0, 0.0, 0.0)), max: 0.0, "
            "direction_recip: Vec3A(0.0, 0.0, 0.0) }");
  EXPECT_EQ(debug_string(as_partial_reflect(RayCast2d{})),
            "RayCast2d { ray: Ray2d { origin: Vec2(0.0, 0.0), direction: Dir2(Vec2(0.0, 0.0)) }, max: 0.0, "
            "direction_recip: Vec2(0.0, 0.0) }");
  // The second argument selects the layout over several lines, with four more spaces for each
  // level and a comma after each last field.
  EXPECT_EQ(debug_string(as_partial_reflect(BoundingCircle{Vec2(1, 2), {3.0F}}), true),
            "BoundingCircle {\n    center: Vec2(\n        1.0,\n        2.0,\n    ),\n    circle: Circle {\n"
            "        radius: 3.0,\n    },\n}");
  // A reflected clone keeps the concrete type, unlike `to_dynamic`, so its own type path can be
  // read from it.
  auto clone = as_partial_reflect(BoundingCircleCast{}).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(clone->as_partial().type_path(), "kelvra_math::bounding::raycast2d::BoundingCircleCast");

  // Field access by position.
  const RayCast3d cast3{};
  // The view is used for several checks, so it is taken from a named cast that stays alive and not
  // from a temporary.
  const kelvra_reflect::StructRef view3 = *kelvra_reflect::as_struct(as_partial_reflect(cast3));
  EXPECT_EQ(view3.name_at(2), kelvra_reflect::OptionalText("max"));
  // The fields are origin, direction, max and direction_recip at 0 to 3, so 4 is the first
  // position past the end and gives an empty result instead of stopping the program.
  EXPECT_FALSE(view3.field_at(4).has_value());
  const RayCast2d cast2{};
  EXPECT_EQ(kelvra_reflect::as_struct(as_partial_reflect(cast2))->name_at(1),
            kelvra_reflect::OptionalText("max"));
  // The 2D cast keeps origin and direction together in `ray`, which leaves three fields, and 3 is
  // already past the end.
  EXPECT_FALSE(kelvra_reflect::as_struct(as_partial_reflect(cast2))->field_at(3).has_value());
  // Field names match by exact case.
  EXPECT_FALSE(view3.field("Max").has_value());

  // A dynamic copy nests dynamic records that still name the types they stand for.
  const BoundingCircle bounding{Vec2(1, 2), {3.0F}};
  const DynamicStruct copy = kelvra_reflect::as_struct(as_partial_reflect(bounding))->to_dynamic_struct();
  const std::optional<kelvra_reflect::PartialReflectRef> nested = copy.as_struct().field("circle");
  ASSERT_TRUE(nested.has_value());
  EXPECT_TRUE(nested->is_dynamic());
  EXPECT_EQ(nested->get_represented_type_info()->type_path(), "kelvra_math::primitives::dim2::Circle");
  EXPECT_EQ(debug_string(*kelvra_reflect::as_struct(*nested)->field("radius")), "3.0");
}

// Two rules meet in this test. A volume or cast needs each of its own fields to be present, or the
// whole conversion is empty; the vectors and circle inside fill in whatever they lack from their
// defaults. A reader who mixes up the two levels will expect the wrong one of the results below.
TEST(BoundingVolumes, FromReflectNeedsEveryField) {
  DynamicStruct only_x_min;
  only_x_min.insert("min", fields({{"x", 5.0F}}));
  // "max" is present but has no components, so it becomes (0, 0). The missing "y" of "min" is
  // likewise filled with 0, which gives (5, 0).
  only_x_min.insert("max", fields({}));
  EXPECT_EQ(FromReflect<Aabb2d>::from_reflect(only_x_min), (Aabb2d{Vec2(5, 0), Vec2()}));
  DynamicStruct no_max;
  // Here "max" itself is absent, and no default stands in for it.
  no_max.insert("min", fields({}));
  EXPECT_EQ(FromReflect<Aabb2d>::from_reflect(no_max), std::nullopt);
  DynamicStruct circle_without_radius;
  circle_without_radius.insert("center", fields({{"x", 1.0F}}));
  // The missing radius comes out as 0.5, the circle's default, and not as 0.
  circle_without_radius.insert("circle", fields({}));
  EXPECT_EQ(FromReflect<BoundingCircle>::from_reflect(circle_without_radius),
            (BoundingCircle{Vec2(1, 0), {0.5F}}));

  // A cast keeps what it is given: a direction of length 2 and a reciprocal that does not match it.
  DynamicTupleStruct long_direction;
  // A direction is a tuple struct around one vector, so the vector goes in by position, without a
  // name.
  long_direction.insert(fields({{"x", 2.0F}, {"y", 0.0F}, {"z", 0.0F}}));
  DynamicStruct cast;
  cast.insert("origin", fields({}));
  cast.insert("direction", std::move(long_direction));
  cast.insert("max", 9.0F);
  // Only x is given, so the reciprocal becomes (7, 0, 0). It is not derived from the direction,
  // where x = 2 would give 0.5, and the direction is not scaled back to length 1 either.
  cast.insert("direction_recip", fields({{"x", 7.0F}}));
  const std::optional<RayCast3d> made = FromReflect<RayCast3d>::from_reflect(cast);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->direction.as_vec(), Vec3A(2, 0, 0));
  EXPECT_EQ(made->direction_recip, Vec3A(7, 0, 0));
  EXPECT_EQ(made->max, 9.0F);

  // The reciprocal is required even though the ray is complete: the conversion does not compute it
  // from the direction.
  DynamicStruct no_recip;
  no_recip.insert_boxed("ray", as_partial_reflect(ray::Ray2d{}).to_dynamic());
  no_recip.insert("max", 1.0F);
  EXPECT_EQ(FromReflect<RayCast2d>::from_reflect(no_recip).has_value(), false);
  DynamicStruct flat_aabb;
  // The ray is complete, so the float standing where a box belongs is the only cause of the
  // failure.
  flat_aabb.insert_boxed("ray", as_partial_reflect(RayCast2d{}).to_dynamic());
  flat_aabb.insert("aabb", 1.0F);
  EXPECT_EQ(FromReflect<AabbCast2d>::from_reflect(flat_aabb).has_value(), false);

  // Applying is more lenient than converting: fields the patch does not mention keep their values,
  // as `origin` does, and an unknown name such as "other" is ignored without an error.
  RayCast3d patched;
  patched.origin = Vec3A(1, 1, 1);
  ASSERT_TRUE(as_partial_reflect_mut(patched).try_apply(fields({{"max", 4.0F}, {"other", 1.0F}})));
  EXPECT_EQ(patched.max, 4.0F);
  EXPECT_EQ(patched.origin, Vec3A(1, 1, 1));
}

TEST(BoundingVolumes, CastsCompareFieldByField) {
  RayCast3d cast;
  cast.max = 2.0F;
  RayCast3d same = cast;
  EXPECT_EQ(as_partial_reflect(cast).reflect_partial_eq(as_partial_reflect(same)), true);
  // The vector fields compare only against vectors, so a dynamic copy is unequal to the cast.
  EXPECT_EQ(as_partial_reflect(cast).reflect_partial_eq(*as_partial_reflect(cast).to_dynamic()), false);
  // Neither the names nor the number of fields match: the record has three, the cast four.
  EXPECT_EQ(as_partial_reflect(cast).reflect_partial_eq(fields({{"a", 1.0F}, {"b", 1.0F}, {"c", 1.0F}})),
            false);
  // Every other field still agrees, so a single NaN decides the result.
  same.max = NAN_F;
  EXPECT_EQ(as_partial_reflect(cast).reflect_partial_eq(as_partial_reflect(same)), false);
}

TEST(BoundingVolumes, RegistrationsAndTheirDependencies) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // Fills the empty registry without naming a type, so the lookups below also check that each
  // volume and cast takes part in this collective registration.
  registry.register_derived_types();
  for (const kelvra_reflect::TypeRegistration* volume :
       {registry.get<Aabb2d>(), registry.get<BoundingCircle>(), registry.get<Aabb3d>(),
        registry.get<BoundingSphere>()}) {
    ASSERT_NE(volume, nullptr);
    // The exact count catches an entry that was added or dropped without the test naming it.
    // Volumes carry four entries, casts only two.
    EXPECT_EQ(volume->len(), 4U);
    EXPECT_TRUE(volume->contains<kelvra_reflect::ReflectSerialize>());
    // The volumes can be default constructed in C++, but their registrations offer no default.
    EXPECT_FALSE(volume->contains<kelvra_reflect::ReflectDefault>());
  }
  for (const kelvra_reflect::TypeRegistration* cast :
       {registry.get<RayCast2d>(), registry.get<AabbCast2d>(), registry.get<BoundingCircleCast>(),
        registry.get<RayCast3d>(), registry.get<AabbCast3d>(), registry.get<BoundingSphereCast>()}) {
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->len(), 2U);
    EXPECT_TRUE(cast->contains<kelvra_reflect::ReflectFromReflect>());
  }

  // Registering a type also registers the types of its fields, and theirs in turn, which is how
  // f32 gets here.
  EXPECT_EQ(registered_after([](kelvra_reflect::TypeRegistry& r) { r.register_type<Isometry2d>(); }),
            (std::set<std::string>{"kelvra_math::isometry::Isometry2d", "kelvra_math::rotation2d::Rot2",
                                   "f32", "vecmath::Vec2"}));
  // Vec3A is reached through the ray and again through the sphere. Repeated visits have to be
  // harmless for the walk over the dependencies to finish with one entry each.
  EXPECT_EQ(registered_after([](kelvra_reflect::TypeRegistry& r) { r.register_type<BoundingSphereCast>(); }),
            (std::set<std::string>{"kelvra_math::bounding::raycast3d::BoundingSphereCast",
                                   "kelvra_math::bounding::raycast3d::RayCast3d", "vecmath::Vec3A",
                                   "kelvra_math::direction::Dir3A", "f32",
                                   "kelvra_math::bounding::bounded3d::BoundingSphere",
                                   "kelvra_math::primitives::dim3::Sphere"}));
  // This type brings no others with it.
  EXPECT_EQ(registered_after([](kelvra_reflect::TypeRegistry& r) { r.register_type<CompassOctant>(); }),
            (std::set<std::string>{"kelvra_math::compass::CompassOctant"}));

  // A second registration keeps the first untouched.
  kelvra_reflect::TypeRegistry twice = kelvra_reflect::TypeRegistry::empty();
  twice.register_type<Aabb3d>();
  // Comparing addresses shows that the entry was neither replaced nor moved, so a pointer taken
  // earlier still matches. The length of 4, and not 8, shows that no entries were added a second
  // time.
  const kelvra_reflect::TypeRegistration* first = twice.get<Aabb3d>();
  twice.register_type<Aabb3d>();
  EXPECT_EQ(twice.get<Aabb3d>(), first);
  EXPECT_EQ(first->len(), 4U);
}

// A serialize entry borrows a value of its own type. A value of another type is first converted
// through FromReflect and the result is owned by the Serializable; if that conversion yields
// nothing, the call panics.
TEST(BoundingVolumes, WriterEntriesConvertOrStop) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Rect>();
  registry.register_type<Aabb2d>();
  const auto* rect = registry.get<Rect>()->data<kelvra_reflect::ReflectSerialize>();
  const Aabb2d box{Vec2(1, 2), Vec2(3, 4)};
  // The box is not a Rect, but its fields "min" and "max" carry the names a Rect needs, so the
  // conversion keeps all four numbers.
  kelvra_reflect::Serializable from_box = rect->make_serializable(as_partial_reflect(box));
  EXPECT_TRUE(from_box.is_owned());
  EXPECT_EQ(platform::ron::to_text(from_box.as_serialize()).value(),
            "(\n    min: (1.0, 2.0),\n    max: (3.0, 4.0),\n)");
  // A Rot2 has neither "min" nor "max", yet a zero Rect comes out: Rect falls back to defaults for
  // missing fields. Aabb2d does not, which is why the same Rot2 makes the last call of this test
  // panic.
  kelvra_reflect::Serializable from_rotation = rect->make_serializable(as_partial_reflect(Rot2{}));
  EXPECT_EQ(platform::ron::to_text(from_rotation.as_serialize()).value(),
            "(\n    min: (0.0, 0.0),\n    max: (0.0, 0.0),\n)");
  const auto* aabb = registry.get<Aabb2d>()->data<kelvra_reflect::ReflectSerialize>();
  // Nothing is copied when the type already matches, so the box has to outlive the Serializable.
  EXPECT_TRUE(aabb->make_serializable(as_partial_reflect(box)).is_borrowed());
  // The message names the target type and shows the rejected value, here the default rotation with
  // cos 1 and sin 0.
  EXPECT_EQ(
      panic_text([&] { (void)aabb->make_serializable(as_partial_reflect(Rot2{})); }),
      "FromReflect::from_reflect failed when called on type `kelvra_math::bounding::bounded2d::Aabb2d` with "
      "this value: Rot2 { cos: 1.0, sin: 0.0 }");
}

TEST(BoundingVolumes, TextForm) {
  const Node one = Node::floats({1, 2});
  const Node two = Node::floats({3, 4});
  struct Case {
    std::string name;
    Node input;
    std::string result;
  };
  // Keys are names or positions in any order, so key 1 fills `max` and key 0 `min`. Unknown keys
  // are skipped together with their values. "Min" counts as unknown, and the failure is then the
  // absent `min`. In "min twice" the error comes from the repeated key itself, before its value, a
  // string that is no vector, would be read. A sequence needs both elements, and its error states
  // how many were found.
  const std::vector<Case> cases{
      {"max before min", Node::map({Node::string("max"), two, Node::string("min"), one}), "ok"},
      {"keys 0 and 1", Node::map({Node::number(1), two, Node::number(0), one}), "ok"},
      {"other keys skipped",
       Node::map({Node::number(2), Node::seq({}), Node::string("center"), one, Node::string("min"), one,
                  Node::string("max"), two}),
       "ok"},
      {"a key differing in case", Node::map({Node::string("Min"), one, Node::string("max"), two}),
       "missing field `min`"},
      {"only min", Node::map({Node::string("min"), one}), "missing field `max`"},
      {"min twice", Node::map({Node::string("min"), one, Node::string("min"), Node::string("never read")}),
       "duplicate field `min`"},
      {"one element", Node::seq({one}), "invalid length 1, expected struct Aabb2d with 2 elements"},
      {"no element", Node::seq({}), "invalid length 0, expected struct Aabb2d with 2 elements"},
      {"a signed key", Node::map({Node::integer(-1), one}), "expected field identifier"},
  };
  for (const Case& c : cases) {
    Aabb2d box;
    const std::string result = read_node(c.input, &box);
    // A substring is enough, so the message may carry further text around the expected part. The
    // case name is printed because all cases fail on the same line.
    EXPECT_NE(result.find(c.result), std::string::npos) << c.name << ": " << result;
    if (c.result == "ok") {
      EXPECT_EQ(box, (Aabb2d{Vec2(1, 2), Vec2(3, 4)})) << c.name;
    }
  }
  // A lone number is neither a map nor a sequence, and the message names the struct that was
  // expected.
  EXPECT_NE(read_node<BoundingSphere>(Node::real(1.0)).find("expected struct BoundingSphere"),
            std::string::npos);

  // The reader does not sort or reject corners: a `min` of 5 above a `max` of 1 is kept as
  // written.
  Aabb3d inverted;
  EXPECT_EQ(read_text("(min: (5.0, 5.0, 5.0), max: (1.0, 1.0, 1.0))", &inverted), "ok");
  EXPECT_EQ(inverted, (Aabb3d{Vec3A(5, 5, 5), Vec3A(1, 1, 1)}));
  EXPECT_EQ(debug_string(as_partial_reflect(inverted)),
            "Aabb3d { min: Vec3A(5.0, 5.0, 5.0), max: Vec3A(1.0, 1.0, 1.0) }");
  // Text is stricter than FromReflect, which would fill in a radius of 0.5 for the same gap.
  // Column 31 is the closing parenthesis of the empty circle, the point where the missing field
  // becomes certain.
  EXPECT_EQ(read_text<BoundingCircle>("(center: (0.0, 0.0), circle: ())"),
            "1:31: Unexpected missing field named `radius` in `Circle`");
  BoundingCircle circle;
  EXPECT_EQ(read_text("(center: (1.0, 2.0), circle: (radius: 3.0))", &circle), "ok");
  EXPECT_EQ(circle, (BoundingCircle{Vec2(1, 2), {3.0F}}));
  const auto written = platform::ron::to_text(BoundingSphere{Vec3A(1, 2, 3), {4.0F}});
  // Struct names are left out of the text. Structs spread over lines, while a vector stays on one
  // line as a plain tuple.
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "(\n    center: (1.0, 2.0, 3.0),\n    sphere: (\n        radius: 4.0,\n    ),\n)");
}

// Each type's fields as its information lists them ("name: type path"), and every type a
// registration into an empty registry adds.
TEST(BoundingVolumes, TypeInformationAndRegisteredDependencies) {
  using Register = void (*)(kelvra_reflect::TypeRegistry&);
  // `path` is both the expected type path and the label of the case. `info` is a reference, which
  // relies on `type_info()` returning an object that outlives the table.
  struct Case {
    std::string path;
    const kelvra_reflect::TypeInfo& info;
    std::vector<std::string> fields;
    Register register_it;
    std::set<std::string> registered;
  };
  // Full paths are assembled from these prefixes: `r2 + "RayCast2d"` gives
  // "kelvra_math::bounding::raycast2d::RayCast2d".
  const std::string b2 = "kelvra_math::bounding::bounded2d::";
  const std::string b3 = "kelvra_math::bounding::bounded3d::";
  const std::string r2 = "kelvra_math::bounding::raycast2d::";
  const std::string r3 = "kelvra_math::bounding::raycast3d::";
  const std::string ray2 = "kelvra_math::ray::Ray2d";
  const std::string dir2 = "kelvra_math::direction::Dir2";
  const std::string dir3a = "kelvra_math::direction::Dir3A";
  const std::string circle = "kelvra_math::primitives::dim2::Circle";
  const std::string sphere = "kelvra_math::primitives::dim3::Sphere";
  // The field list names direct fields only, in order, while the registered set follows them all
  // the way down and includes the type itself. AabbCast2d has two fields but registers seven
  // types. Adding a field to one volume therefore changes the sets of the casts that contain it as
  // well.
  const std::vector<Case> cases{
      {b2 + "Aabb2d",
       kelvra_reflect::Typed<Aabb2d>::type_info(),
       {"min: vecmath::Vec2", "max: vecmath::Vec2"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<Aabb2d>(); },
       {b2 + "Aabb2d", "vecmath::Vec2", "f32"}},
      {b2 + "BoundingCircle",
       kelvra_reflect::Typed<BoundingCircle>::type_info(),
       {"center: vecmath::Vec2", "circle: " + circle},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<BoundingCircle>(); },
       {b2 + "BoundingCircle", "vecmath::Vec2", circle, "f32"}},
      {b3 + "Aabb3d",
       kelvra_reflect::Typed<Aabb3d>::type_info(),
       {"min: vecmath::Vec3A", "max: vecmath::Vec3A"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<Aabb3d>(); },
       {b3 + "Aabb3d", "vecmath::Vec3A", "f32"}},
      {b3 + "BoundingSphere",
       kelvra_reflect::Typed<BoundingSphere>::type_info(),
       {"center: vecmath::Vec3A", "sphere: " + sphere},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<BoundingSphere>(); },
       {b3 + "BoundingSphere", "vecmath::Vec3A", sphere, "f32"}},
      {r2 + "RayCast2d",
       kelvra_reflect::Typed<RayCast2d>::type_info(),
       {"ray: " + ray2, "max: f32", "direction_recip: vecmath::Vec2"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<RayCast2d>(); },
       {r2 + "RayCast2d", ray2, "vecmath::Vec2", dir2, "f32"}},
      {r2 + "AabbCast2d",
       kelvra_reflect::Typed<AabbCast2d>::type_info(),
       {"ray: " + r2 + "RayCast2d", "aabb: " + b2 + "Aabb2d"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<AabbCast2d>(); },
       {r2 + "AabbCast2d", r2 + "RayCast2d", ray2, "vecmath::Vec2", dir2, "f32", b2 + "Aabb2d"}},
      {r2 + "BoundingCircleCast",
       kelvra_reflect::Typed<BoundingCircleCast>::type_info(),
       {"ray: " + r2 + "RayCast2d", "circle: " + b2 + "BoundingCircle"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<BoundingCircleCast>(); },
       {r2 + "BoundingCircleCast", r2 + "RayCast2d", ray2, "vecmath::Vec2", dir2, "f32",
        b2 + "BoundingCircle", circle}},
      {r3 + "RayCast3d",
       kelvra_reflect::Typed<RayCast3d>::type_info(),
       {"origin: vecmath::Vec3A", "direction: " + dir3a, "max: f32", "direction_recip: vecmath::Vec3A"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<RayCast3d>(); },
       {r3 + "RayCast3d", "vecmath::Vec3A", dir3a, "f32"}},
      {r3 + "AabbCast3d",
       kelvra_reflect::Typed<AabbCast3d>::type_info(),
       {"ray: " + r3 + "RayCast3d", "aabb: " + b3 + "Aabb3d"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<AabbCast3d>(); },
       {r3 + "AabbCast3d", r3 + "RayCast3d", "vecmath::Vec3A", dir3a, "f32", b3 + "Aabb3d"}},
      {r3 + "BoundingSphereCast",
       kelvra_reflect::Typed<BoundingSphereCast>::type_info(),
       {"ray: " + r3 + "RayCast3d", "sphere: " + b3 + "BoundingSphere"},
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<BoundingSphereCast>(); },
       {r3 + "BoundingSphereCast", r3 + "RayCast3d", "vecmath::Vec3A", dir3a, "f32", b3 + "BoundingSphere",
        sphere}},
  };
  for (const Case& c : cases) {
    // Adds the type path to each failure inside the loop, where the line number alone would not
    // tell the cases apart.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.info.type_path(), c.path);
    const kelvra_reflect::StructInfo* info = c.info.as_struct();
    // Ends the test at once, since the pointer is dereferenced right below.
    ASSERT_NE(info, nullptr);
    std::vector<std::string> fields;
    for (const kelvra_reflect::NamedField& field : info->fields()) {
      fields.push_back(std::string(field.name()) + ": " + std::string(field.type_path()));
    }
    // These are vectors, so the order of the fields counts, unlike in the set of registered types.
    EXPECT_EQ(fields, c.fields);
    EXPECT_TRUE(info->generics().is_empty());
    EXPECT_EQ(registered_after(c.register_it), c.registered);
  }
  // `max` sits at 2 in the 3D cast, after a separate origin and direction, but at 1 in the 2D
  // cast, where both are inside `ray`. Code that addresses fields by position cannot treat the two
  // alike.
  EXPECT_EQ(kelvra_reflect::Typed<RayCast3d>::type_info().as_struct()->index_of("max"),
            std::optional<std::size_t>(2));
  EXPECT_EQ(kelvra_reflect::Typed<RayCast2d>::type_info().as_struct()->index_of("max"),
            std::optional<std::size_t>(1));

  // The information is built once, whichever thread asks first.
  const kelvra_reflect::TypeInfo* seen[2] = {};
  // Each thread writes only its own slot, and both are joined before the slots are read, so no
  // lock is needed.
  std::thread first([&] { seen[0] = &kelvra_reflect::Typed<AabbCast3d>::type_info(); });
  std::thread second([&] { seen[1] = &kelvra_reflect::Typed<AabbCast3d>::type_info(); });
  first.join();
  second.join();
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(BoundingVolumes, ApplyGoesDownTheNestingAndKeepsWhatWasApplied) {
  // A patch three levels deep reaches the direction of the ray inside the cast inside the cast.
  DynamicTupleStruct direction;
  // The patch is built from the innermost record outwards, each finished level being moved into
  // the next. The path is `ray` of the AabbCast2d, `ray` of the RayCast2d, `direction` of the
  // Ray2d, then the vector at position 0.
  direction.insert(fields({{"x", 0.0F}, {"y", 1.0F}}));
  DynamicStruct inner_ray;
  inner_ray.insert("direction", std::move(direction));
  DynamicStruct ray_cast;
  ray_cast.insert("ray", std::move(inner_ray));
  DynamicStruct patch;
  patch.insert("ray", std::move(ray_cast));
  AabbCast2d cast;
  // Each level names a single field, so everything beside that path stays as it was.
  ASSERT_TRUE(as_partial_reflect_mut(cast).try_apply(patch));
  EXPECT_EQ(cast.ray.ray.direction.as_vec(), Vec2(0, 1));

  // A failing component ends the apply; what came before it stays applied.
  DynamicStruct min;
  min.insert("x", 7.0F);
  // Without the F suffix this is a double, and f64 is not narrowed to f32 while applying. "x" was
  // inserted before it and is applied first, so the box ends with a `min` of (7, 0): x is new, y
  // still has its default. A failed apply is not rolled back.
  min.insert("y", 8.0);
  DynamicStruct bad_min;
  bad_min.insert("min", std::move(min));
  Aabb2d box;
  kelvra_reflect::ApplyResult r = as_partial_reflect_mut(box).try_apply(bad_min);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(debug_string(r.error()), "MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }");
  EXPECT_EQ(box.min, Vec2(7, 0));

  DynamicStruct flat_circle;
  // A bare float is of the Opaque kind and cannot be applied to a struct; the kinds are compared
  // before any type names.
  flat_circle.insert("circle", 2.0F);
  BoundingCircle bounding;
  r = as_partial_reflect_mut(bounding).try_apply(flat_circle);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(debug_string(r.error()), "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  DynamicStruct struct_direction;
  // The component names would suit the vector, but the direction around it is a tuple struct, so a
  // record with named fields is refused. The 2D patch above wraps its vector for this reason.
  struct_direction.insert("direction", fields({{"x", 1.0F}}));
  RayCast3d ray3;
  r = as_partial_reflect_mut(ray3).try_apply(struct_direction);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(debug_string(r.error()), "MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
}

TEST(BoundingVolumes, CastEqualityByFieldsInAnyOrder) {
  RayCast2d cast;
  cast.max = 3.0F;
  DynamicStruct shuffled;
  // The fields go in back to front, which shows that they are matched by name. The vector and the
  // ray are inserted as real values and not as dynamic records, because a vector compares equal
  // only to a vector.
  shuffled.insert("direction_recip", Vec2());
  shuffled.insert("max", 3.0F);
  shuffled.insert("ray", cast.ray);
  EXPECT_EQ(as_partial_reflect(cast).reflect_partial_eq(shuffled), true);
  // Equality counts fields in both directions, so an extra one breaks it, whereas `try_apply`
  // ignores unknown names.
  shuffled.insert("extra", 1.0F);
  EXPECT_EQ(as_partial_reflect(cast).reflect_partial_eq(shuffled), false);

  // A cast inside a cast compares by its fields too.
  AabbCast2d outer;
  AabbCast2d same = outer;
  EXPECT_EQ(as_partial_reflect(outer).reflect_partial_eq(as_partial_reflect(same)), true);
  // The NaN lies in the ray of the inner cast, so the comparison has to go down through both casts
  // to notice it.
  same.ray.ray.origin = Vec2(NAN_F, 0);
  EXPECT_EQ(as_partial_reflect(outer).reflect_partial_eq(as_partial_reflect(same)), false);

  // A conversion from a dynamic copy gives back every field, however deep.
  BoundingSphereCast deep;
  // The numbers 1 to 8 are all different, so a component that landed in the wrong place would show
  // up.
  deep.ray.origin = Vec3A(1, 2, 3);
  deep.ray.max = 4.0F;
  deep.sphere = BoundingSphere{Vec3A(5, 6, 7), {8.0F}};
  const std::optional<BoundingSphereCast> back =
      FromReflect<BoundingSphereCast>::from_reflect(*as_partial_reflect(deep).to_dynamic());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->ray.origin, deep.ray.origin);
  EXPECT_EQ(back->ray.max, 4.0F);
  EXPECT_EQ(back->sphere, deep.sphere);
}

TEST(BoundingVolumes, WrittenShapeStopsAtTheFirstRefusal) {
  platform::testing::SerialLogWriter writer;
  ASSERT_TRUE(Form<BoundingCircle>::write(BoundingCircle{Vec2(1, 2), {3.0F}}, writer).has_value());
  // Each opening call states its number of fields and is closed by its own "end". Vec2 is written
  // as a tuple struct with unnamed elements, the circle as a nested struct.
  EXPECT_EQ(writer.log,
            (std::vector<std::string>{"struct BoundingCircle 2", "field center", "tuple_struct Vec2 2",
                                      "element", "f32 1.0", "element", "f32 2.0", "end", "field circle",
                                      "struct Circle 1", "field radius", "f32 3.0", "end", "end"}));
  platform::testing::SerialLogWriter refusing;
  // Calls are counted from 0, so the third one is refused. It still appears in the log, and
  // nothing follows it: no component and no "end", which shows that the error is passed up at once
  // through both levels.
  refusing.fail_at = 2;
  EXPECT_FALSE(Form<Aabb3d>::write(Aabb3d{}, refusing).has_value());
  EXPECT_EQ(refusing.log, (std::vector<std::string>{"struct Aabb3d 2", "field min", "tuple_struct Vec3A 3"}));
}

TEST(BoundingVolumes, MalformedTruncatedAndHostileText) {
  struct Case {
    std::string name;
    std::string text;
  };
  // Each input has to come back as an error instead of a crash or a half-read value. The 50000
  // open brackets would exhaust the stack of a reader that recurses without a limit, and the bytes
  // 0xff and 0xfe never occur in valid UTF-8.
  const std::vector<Case> cases{
      {"truncated", "(min: (1.0, 2.0), max: (3.0"},
      {"a number for the circle", "(center: (0.0, 0.0), circle: 5)"},
      {"deep nesting", "(min: " + std::string(50000, '[')},
      {"bad bytes in a key", "(\xff\xfe: 1.0)"},
      {"a character key", "{'m': (1.0, 2.0)}"},
      {"an empty text", ""},
  };
  for (const Case& c : cases) {
    // Only BoundingCircle has a `circle` field, so that case is read as one and the rest as
    // Aabb2d. The choice hangs on the case name, which has to stay the same here and in the table.
    const std::string result =
        c.name == "a number for the circle" ? read_text<BoundingCircle>(c.text) : read_text<Aabb2d>(c.text);
    // The wording is left open on purpose: it is enough that the read fails and says something.
    EXPECT_NE(result, "ok") << c.name;
    EXPECT_FALSE(result.empty()) << c.name;
  }
}

}  // namespace kelvra_math::bounding_test
