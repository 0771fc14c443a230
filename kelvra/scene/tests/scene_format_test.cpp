// The scene file reader: what a document yields, the errors (with their positions) for documents it
// refuses, the types the writer could not put into a world, and hostile input.

#include "kelvra_scene/scene_format.hpp"
#include "kelvra_scene/dynamic_scene.hpp"

#include <kelvra_camera/visibility/reflect.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <platform/base/concat.hpp>
#include <platform/ron/reader.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scene_format_test {

using kelvra_ecs::Entity;
using kelvra_ecs::reflect::AppTypeRegistry;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectMapEntities;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_reflect::i32;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::Traits;
using kelvra_reflect::TypeRegistration;
using kelvra_scene::DynamicScene;

// A component and resource alike.
struct Score {
  i32 points = 0;
};
// The two strings join to `scene_format_test::Score`, the full path that documents must use as the
// key for this type.
KELVRA_REFLECT_STRUCT(Score, KELVRA_NAMED_PATH("scene_format_test", "Score"), Traits::Default,
                      field("points", &Score::points))
// Registered without component or resource data.
struct Bare {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Bare, KELVRA_NAMED_PATH("scene_format_test", "Bare"), Traits::Default,
                      field("value", &Bare::value))
// A component registered without conversion from reflected data, with a default.
struct Unconverted {
  // The default lets a world write build the component although the reader has to leave the value
  // dynamic.
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Unconverted, KELVRA_NAMED_PATH("scene_format_test", "Unconverted"), Traits::Default,
                      field("value", &Unconverted::value))
// A component with neither conversion, nor default, nor construction from a world.
struct Unbuildable {
  i32 value = 0;
};
// Without the default trait and without any construction data in its registration, there is no way
// to get from a document's fields to a value.
KELVRA_REFLECT_STRUCT(Unbuildable, KELVRA_NAMED_PATH("scene_format_test", "Unbuildable"), Traits::None,
                      field("value", &Unbuildable::value))
// A component whose conversion refuses every value, without a default.
struct Picky {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Picky, KELVRA_NAMED_PATH("scene_format_test", "Picky"), Traits::None,
                      field("value", &Picky::value))
// An entity-mapped resource whose conversion refuses every value, with a default.
struct Leader {
  Entity entity;
  // Writes the mapped entity back into the field. This needs a real Leader, so a value that stays
  // dynamic cannot be mapped.
  void map_entities(kelvra_ecs::EntityMapper& mapper) { entity = mapper.get_mapped(entity); }
};
KELVRA_REFLECT_STRUCT(Leader, KELVRA_NAMED_PATH("scene_format_test", "Leader"), Traits::Default,
                      field("entity", &Leader::entity))
// Nests as deep as the text does.
struct Tree {
  // A vector may be declared with the still incomplete Tree as its element. In a document each
  // tree opens a record and a list, so it takes two nesting levels.
  std::vector<Tree> children;
};
KELVRA_REFLECT_STRUCT(Tree, KELVRA_NAMED_PATH("scene_format_test", "Tree"), Traits::Default,
                      field("children", &Tree::children))

constexpr std::string_view TRANSFORM = "kelvra_transform::components::transform::Transform";

// A conversion that is present but gives nothing for any input. The reader thus meets a type that
// claims to convert and then fails, which differs from a type without a conversion.
kelvra_reflect::ReflectFromReflect refusing() {
  return kelvra_reflect::ReflectFromReflect{
      .from_reflect_fn = [](PartialReflectRef) -> std::optional<ReflectBox> { return std::nullopt; }};
}

// Every type the engine registers at start-up, and the test types.
const AppTypeRegistry& app_registry() {
  // Built on the first call and shared by all tests in the process afterwards; the tests only get
  // a const reference to it.
  static const AppTypeRegistry made = [] {
    AppTypeRegistry out{kelvra_reflect::TypeRegistryArc()};
    const auto registry = out.write();
    registry->register_derived_types();
    registry->register_type<Score>();
    registry->register_type_data<Score, ReflectComponent>();
    registry->register_type_data<Score, ReflectResource>();
    registry->register_type<Bare>();
    registry->register_type<Tree>();
    registry->register_type_data<Tree, ReflectComponent>();

    // This registration and the three after it are assembled by hand, so that each leaves out
    // exactly the data its test is about. Here that is the conversion.
    TypeRegistration unconverted = TypeRegistration::of<Unconverted>();
    unconverted.insert(ReflectComponent::from_type<Unconverted>());
    unconverted.insert(kelvra_reflect::ReflectDefault::from_type<Unconverted>());
    registry->add_registration(std::move(unconverted));

    // Component data alone: the type passes the check for its place in the document and fails the
    // one for being buildable.
    TypeRegistration unbuildable = TypeRegistration::of<Unbuildable>();
    unbuildable.insert(ReflectComponent::from_type<Unbuildable>());
    registry->add_registration(std::move(unbuildable));

    // It has a conversion, so the type counts as buildable, and the refusal shows only once a
    // value is read.
    TypeRegistration picky = TypeRegistration::of<Picky>();
    picky.insert(ReflectComponent::from_type<Picky>());
    picky.insert(refusing());
    registry->add_registration(std::move(picky));

    TypeRegistration leader = TypeRegistration::of<Leader>();
    leader.insert(ReflectResource::from_type<Leader>());
    leader.insert(ReflectMapEntities::from_type<Leader>());
    // With a default present, the refused conversion is not an error by itself; what remains is a
    // dynamic value whose entity cannot be mapped. Without this line the document would be refused
    // for another reason.
    leader.insert(kelvra_reflect::ReflectDefault::from_type<Leader>());
    leader.insert(refusing());
    registry->add_registration(std::move(leader));
    return out;
  }();
  return made;
}

platform::serial::Result<DynamicScene> read(std::string_view text) {
  platform::ron::TextReader reader(text);
  // Kept in a local so that the read access lasts for the whole of read_scene, which works on the
  // registry by reference.
  const auto registry = app_registry().read();
  return kelvra_scene::read_scene(reader, *registry);
}

// The error text of a refused document ("line:column: message"), or "<read>".
std::string error_of(std::string_view text) {
  auto scene = read(text);
  // Positioned errors start with a line number, so the marker cannot be confused with one. A
  // document that is accepted by mistake then shows up as a plain text mismatch.
  return scene ? "<read>" : scene.error().to_string();
}

std::string short_path(PartialReflectRef value) {
  const kelvra_reflect::TypeInfo* info = value.get_represented_type_info();
  return info == nullptr ? "?" : std::string(info->ty().short_path());
}

// "Score | 4294967295: Transform, Name | 4294967294:": the resources, then each entity's id
// and components, by short type path.
std::string shape(const DynamicScene& scene) {
  // Each entity adds its own leading separator. A scene without resources therefore starts with a
  // blank, as in " | 4294967295:", and an empty scene gives an empty string.
  std::string out;
  for (const auto& resource : scene.resources)
    out += platform::base::concat(out.empty() ? "" : " ", short_path(resource.as_ref()));
  for (const auto& entity : scene.entities) {
    out += " | " + std::to_string(entity.entity.to_u64()) + ":";
    for (const auto& component : entity.components)
      out += platform::base::concat(" ", short_path(component.as_ref()));
  }
  return out;
}

// One document that must be read: `name` labels the failure trace and `shape` is the summary
// expected from shape().
struct Accepted {
  std::string name;
  std::string text;
  std::string shape;
};

// The rows show what the reader tolerates. The hexadecimal key 0xFFFF_FFFE is the same id as
// 4294967294, a repeated id is kept as two entities because they form a list and not a map, and
// reading ends at the parenthesis that closes the record, so even an unterminated string after it
// does no harm.
TEST(SceneFormat, ReadsResourcesAndEntitiesInDocumentOrder) {
  const std::string transform = "\"" + std::string(TRANSFORM) + "\": (translation: (1.0, 2.0, 3.0))";
  const std::vector<Accepted> rows = {
      {"both maps empty", "(resources: {}, entities: {})", ""},
      {"record names given", "Scene(resources: {}, entities: {4294967295: Entity(components: {})})",
       " | 4294967295:"},
      {"fields in the other order",
       "(entities: {4294967295: (components: {" + transform +
           "})}, resources: {\"scene_format_test::Score\": "
           "(points: 1)})",
       "Score | 4294967295: Transform"},
      {"comments, trailing commas and integer forms",
       "/* a */ (\n  resources: {},  // none\n  entities: {\n    0xFFFF_FFFE: (components: {\n"
       "      \"kelvra_ecs::name::Name\": \"door\",\n      " +
           transform + ",\n    },),\n  },\n)",
       " | 4294967294: Name Transform"},
      {"a repeated id gives two entities",
       "(resources: {}, entities: {4294967295: (components: {}), 4294967295: (components: {})})",
       " | 4294967295: | 4294967295:"},
      {"one type in two entities and as a resource",
       "(resources: {\"scene_format_test::Score\": (points: 1)}, entities: {"
       "4294967295: (components: {\"scene_format_test::Score\": (points: 2)}), "
       "4294967294: (components: {\"scene_format_test::Score\": (points: 3)})})",
       "Score | 4294967295: Score | 4294967294: Score"},
      {"text after the record is not examined", "(resources: {}, entities: {}) ) ] \"unterminated", ""},
  };
  for (const Accepted& row : rows) {
    SCOPED_TRACE(row.name);
    auto scene = read(row.text);
    ASSERT_TRUE(scene) << scene.error().to_string();
    EXPECT_EQ(shape(*scene), row.shape);
  }
}

// The low 32 bits of a key hold the complement of the index and the high 32 bits the generation.
// Index 0 is written 4294967295 and index 1 is 4294967294; 12884901886 is 2 * 4294967296 +
// 4294967294, so index 1 in generation 2. A low half of zero is no valid id, which the refused
// keys further down rely on.
TEST(SceneFormat, EntityKeysAreTheBitFormOfIds) {
  auto scene = read(
      "(resources: {}, entities: {4294967295: (components: {}), 4294967294: (components: {}), "
      "12884901886: (components: {})})");
  ASSERT_TRUE(scene) << scene.error().to_string();
  ASSERT_EQ(scene->entities.size(), 3U);
  // Entities are addressed by position here, since the reader keeps document order.
  EXPECT_EQ(scene->entities[0].entity, Entity::from_index(0));
  EXPECT_EQ(scene->entities[1].entity, Entity::from_index(1));
  EXPECT_EQ(scene->entities[2].entity, Entity::from_index(1, kelvra_ecs::EntityGeneration{2}));
}

TEST(SceneFormat, ValuesAreConcreteWhereTheirTypeConverts) {
  auto scene = read("(resources: {}, entities: {4294967295: (components: {\"" + std::string(TRANSFORM) +
                    "\": (translation: (1.0, 2.0, 3.0)), \"scene_format_test::Unconverted\": (value: 7)})})");
  ASSERT_TRUE(scene) << scene.error().to_string();
  const auto& components = scene->entities.at(0).components;
  ASSERT_EQ(components.size(), 2U);

  const auto transform = components[0].as_ref().try_as_reflect();
  ASSERT_TRUE(transform);
  const auto* concrete = transform->downcast_ref<kelvra_transform::Transform>();
  ASSERT_NE(concrete, nullptr);
  EXPECT_EQ(concrete->translation, vecmath::Vec3(1.0F, 2.0F, 3.0F));
  // The document gives only the translation. The scale of one shows that fields left out are
  // filled from the default and not with zeros.
  EXPECT_EQ(concrete->scale, vecmath::Vec3(1.0F, 1.0F, 1.0F));

  // Without conversion the value stays as the typed reader made it: dynamic, for its type.
  const PartialReflectRef unconverted = components[1].as_ref();
  EXPECT_TRUE(unconverted.is_dynamic());
  EXPECT_EQ(short_path(unconverted), "Unconverted");
  EXPECT_EQ(kelvra_reflect::debug_string(unconverted),
            "DynamicStruct(scene_format_test::Unconverted { value: 7 })");
}

// Each row is refused with the error at its position.
struct Refused {
  // One document that must be refused. `error` is compared as a whole, so it fixes the wording as
  // well as the line and column, both counted from 1.
  std::string name;
  std::string text;
  std::string error;
};

// The text in front of `components` is 53 characters long, so the first component key is at column
// 54. The entity key is at column 28 and the entity record at column 40. Changing this prefix
// shifts the positions expected in every row that uses it.
std::string scene_with_components(std::string_view components) {
  return "(resources: {}, entities: {4294967295: (components: {" + std::string(components) + "})})";
}

// A missing field is reported at the closing parenthesis, where it becomes certain: in
// `(resources: {})` that is column 15. A duplicate is reported at the second name or key, before
// its value is read. In the row with a type twice in one entity, the first key starts at column
// 54, its value at 82 and the second key at 95, and the unfit value behind it plays no part.
TEST(SceneFormat, RefusesMalformedDocumentsWithPositionedErrors) {
  const std::vector<Refused> rows = {
      {"empty document", "", "1:1: Expected opening `(` for struct `Scene`"},
      {"blanks only", "  \n ", "2:2: Expected opening `(` for struct `Scene`"},
      {"another record name", "Level(resources: {}, entities: {})",
       "1:1: Expected struct `Scene` but found `Level`"},
      {"a list for the record", "[]", "1:1: invalid type: sequence, expected struct Scene"},
      {"neither field", "()", "1:2: Unexpected missing field named `resources` in `Scene`"},
      {"no entities", "(resources: {})", "1:15: Unexpected missing field named `entities` in `Scene`"},
      {"no resources", "(entities: {})", "1:14: Unexpected missing field named `resources` in `Scene`"},
      // The second value is never read: it is cut off.
      {"resources twice", "(resources: {}, resources: {",
       "1:17: Unexpected duplicate field named `resources` in `Scene`"},
      {"entities twice", "(entities: {}, entities: {}, resources: {})",
       "1:16: Unexpected duplicate field named `entities` in `Scene`"},
      {"field names are case-sensitive", "(Resources: {}, entities: {})",
       "1:2: Unexpected field named `Resources` in `Scene`, expected either `resources` or `entities` "
       "instead"},
      {"quoted field name", "(\"resources\": {}, entities: {})", "1:2: expected a field name"},
      {"entity record of another name", "(resources: {}, entities: {4294967295: Thing(components: {})})",
       "1:40: Expected struct `Entity` but found `Thing`"},
      {"entity without components", "(resources: {}, entities: {4294967295: ()})",
       "1:41: Unexpected missing field named `components` in `Entity`"},
      {"entity with another field", "(resources: {}, entities: {4294967295: (parts: {})})",
       "1:41: Unexpected field named `parts` in `Entity`, expected `components` instead"},
      {"components twice", "(resources: {}, entities: {4294967295: (components: {}, components: {})})",
       "1:57: Unexpected duplicate field named `components` in `Entity`"},
      {"entity key zero", "(resources: {}, entities: {0: (components: {})})",
       "1:28: Attempting to deserialize an invalid entity."},
      {"entity key with a zero low half", "(resources: {}, entities: {4294967296: (components: {})})",
       "1:28: Attempting to deserialize an invalid entity."},
      {"entity key of the highest generation and a zero low half",
       "(resources: {}, entities: {18446744069414584320: (components: {})})",
       "1:28: Attempting to deserialize an invalid entity."},
      {"entity key beyond 64 bits", "(resources: {}, entities: {18446744073709551616: (components: {})})",
       "1:28: invalid value: integer `18446744073709551616`, expected u64"},
      {"negative entity key", "(resources: {}, entities: {-1: (components: {})})",
       "1:28: invalid value: integer `-1`, expected u64"},
      {"quoted entity key", "(resources: {}, entities: {\"1\": (components: {})})",
       "1:28: invalid type: string \"1\", expected u64"},
      {"short type path", scene_with_components("\"Transform\": ()"),
       "1:54: no registration found for `Transform` (stack: )"},
      {"bare type path", scene_with_components("Transform: ()"),
       "1:54: invalid type: identifier `Transform`, expected string containing `type` entry"},
      {"unregistered resource path", "(resources: {\"game::Nothing\": ()}, entities: {})",
       "1:14: no registration found for `game::Nothing` (stack: )"},
      {"a type twice in one entity",
       scene_with_components(
           "\"scene_format_test::Score\": (points: 1), \"scene_format_test::Score\": \"not read\""),
       "1:95: duplicate reflect type: `scene_format_test::Score`"},
      {"a type twice among the resources",
       "(resources: {\"scene_format_test::Score\": (points: 1), \"scene_format_test::Score\": (points: 2)}, "
       "entities: {})",
       "1:55: duplicate reflect type: `scene_format_test::Score`"},
      {"a value that does not fit its type",
       scene_with_components("\"scene_format_test::Score\": (points: \"x\")"),
       "1:91: invalid type: string \"x\", expected i32"},
      {"a value with an unknown field", scene_with_components("\"scene_format_test::Score\": (goals: 1)"),
       "1:82: unknown field `goals`, expected one of `points` (stack: `scene_format_test::Score`)"},
      {"a map where a record belongs", "(resources: {}, entities: {4294967295: {}})",
       "1:40: invalid type: map, expected struct Entity"},
      {"no colon after a key", "(resources: {}, entities: {4294967295 (components: {})})",
       "1:39: expected `:`"},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.name);
    // Expected and not asserted, so that one wrong row does not hide the results of the rows after
    // it.
    EXPECT_EQ(error_of(row.text), row.error);
  }
}

// A scene the writer could not put into a world: the type lacks what its place needs, or its value
// cannot be built. The reader refuses the document instead.
TEST(SceneFormat, RefusesValuesTheWriterCouldNotBuild) {
  const std::vector<Refused> rows = {
      {"a type without component data among components",
       scene_with_components("\"scene_format_test::Bare\": (value: 1)"),
       "1:54: scene contains the unregistered component `scene_format_test::Bare`. consider adding the "
       "component "
       "reflection data to the type's registration (`ReflectComponent`) and registering the type"},
      {"a primitive among components", scene_with_components("\"f32\": 1.0"),
       "1:54: scene contains the unregistered component `f32`. consider adding the component reflection data "
       "to "
       "the type's registration (`ReflectComponent`) and registering the type"},
      {"a component among resources", "(resources: {\"" + std::string(TRANSFORM) + "\": ()}, entities: {})",
       "1:14: scene contains the unregistered resource `kelvra_transform::components::transform::Transform`. "
       "consider adding the resource reflection data to the type's registration (`ReflectResource`) and "
       "registering the type"},
      {"a type that cannot be built", scene_with_components("\"scene_format_test::Unbuildable\": (value: 1)"),
       "1:54: scene contains the type `scene_format_test::Unbuildable`, whose values cannot be built from "
       "reflected data. consider adding `ReflectFromReflect`, `ReflectDefault` or `ReflectFromWorld` to the "
       "type's registration"},
      {"a value its conversion refuses", scene_with_components("\"scene_format_test::Picky\": (value: 1)"),
       "1:53: scene contains a value of `scene_format_test::Picky` that its `ReflectFromReflect` does not "
       "take. "
       "consider adding `ReflectDefault` or `ReflectFromWorld` to the type's registration"},
      {"a partial value of an engine type without a default",
       scene_with_components("\"kelvra_window::monitor::Monitor\": ()"),
       "1:53: scene contains a value of `kelvra_window::monitor::Monitor` that its `ReflectFromReflect` does "
       "not "
       "take. consider adding `ReflectDefault` or `ReflectFromWorld` to the type's registration"},
      {"an entity-mapped resource that stays dynamic",
       "(resources: {\"scene_format_test::Leader\": (entity: 4294967295)}, entities: {})",
       "1:13: scene contains a value of the resource `scene_format_test::Leader` whose entities cannot be "
       "mapped: the value does not convert to the type itself"},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of(row.text), row.error);
  }
}

// `count` trees, each inside the list of the one before.
std::string nested_trees(std::size_t count) {
  std::string value;
  // All openings come first and all closings after them, so a count of 2 gives `(children:
  // [(children: [])])`, with an empty list in the innermost tree.
  for (std::size_t i = 0; i < count; ++i) value += "(children: [";
  for (std::size_t i = 0; i < count; ++i) value += "])";
  return scene_with_components("\"scene_format_test::Tree\": " + value);
}

// With 62 trees the depth is 4 + 2 * 62 = 128, which is still allowed. The 63rd tree's record
// would be level 129. Its column follows from the text: the first tree starts at column 81 and
// each opening takes 12 characters, so 81 + 62 * 12 = 825.
TEST(SceneFormat, NestingStopsAt128LevelsWithTheSceneOwnLevelsCounted) {
  // The scene, the entities map, the entity and its components are four levels; each tree adds two.
  EXPECT_EQ(error_of(nested_trees(62)), "<read>");
  EXPECT_EQ(error_of(nested_trees(63)), "1:825: recursion limit exceeded");
  const std::string deep = nested_trees(100000);
  // The same position as for 63 trees: reading ends at the limit, however much deeper the text
  // goes.
  EXPECT_EQ(error_of(deep), "1:825: recursion limit exceeded");
  // The brackets start at column 42, right after the key. Only the position is compared, which
  // shows that the reader refuses the very first bracket instead of following the other 99999.
  std::string brackets = "(resources: {\"scene_format_test::Score\": " + std::string(100000, '[');
  EXPECT_EQ(error_of(brackets).substr(0, 6), "1:42: ");
}

TEST(SceneFormat, EveryTruncatedDocumentIsAPositionedError) {
  const std::string full =
      "Scene(\n  resources: {\"scene_format_test::Score\": (points: 5)},\n  entities: {\n"
      "    4294967295: Entity(components: {\"kelvra_ecs::name::Name\": \"door\", \"" +
      std::string(TRANSFORM) + "\": (scale: (2.0, 2.0, 2.0))}),\n  },\n)";
  // The whole document must be readable first. Otherwise its prefixes could all fail because of
  // some other mistake in the text, and the loop would prove nothing.
  ASSERT_TRUE(read(full));
  // Runs from the empty text to the one that lacks only the final parenthesis, so cuts inside
  // keys, strings, numbers and the record name are all covered.
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    // A view into `full`, which outlives it, so no prefix is copied.
    auto scene = read(std::string_view(full).substr(0, length));
    ASSERT_FALSE(scene);
    EXPECT_TRUE(scene.error().position().has_value()) << scene.error().to_string();
  }
}

TEST(SceneFormat, ReadScenesWriteIntoAWorld) {
  auto scene = read(
      "(resources: {\"scene_format_test::Score\": (points: 9)}, entities: {\n"
      "  4294967295: (components: {\"kelvra_ecs::name::Name\": \"hall\", \"" +
      std::string(TRANSFORM) +
      "\": (translation: (0.0, 1.0, 0.0))}),\n"
      "  4294967294: (components: {\"kelvra_ecs::hierarchy::ChildOf\": (4294967295), "
      "\"kelvra_camera::visibility::Visibility\": Hidden, \"scene_format_test::Unconverted\": (value: 4)}),\n"
      "})");
  ASSERT_TRUE(scene) << scene.error().to_string();
  kelvra_ecs::World world;
  // Starts empty and is filled by the write with the pairs of scene id and world entity, through
  // which the test finds its entities below.
  kelvra_ecs::EntityHashMap<Entity> map;
  ASSERT_TRUE(scene->write_to_world_with(world, map, app_registry()));

  EXPECT_EQ(world.resource<Score>().points, 9);
  const Entity hall = map.at(Entity::from_index(0));
  const Entity lamp = map.at(Entity::from_index(1));
  EXPECT_EQ(world.get<kelvra_ecs::Name>(hall)->as_str(), "hall");
  EXPECT_EQ(world.get<kelvra_transform::Transform>(hall)->translation, vecmath::Vec3(0.0F, 1.0F, 0.0F));
  // The document names the parent as 4294967295, the scene id of index 0. Comparing with the
  // mapped entity checks that ids inside component values are remapped as well as the entities
  // themselves.
  EXPECT_EQ(world.get<kelvra_ecs::ChildOf>(lamp)->parent(), hall);
  EXPECT_EQ(*world.get<kelvra_camera::visibility::Visibility>(lamp),
            kelvra_camera::visibility::Visibility::Hidden);
  // The reader left this value dynamic. It is a real component in the world, so the write built
  // one and applied the field to it.
  EXPECT_EQ(world.get<Unconverted>(lamp)->value, 4);
}

}  // namespace scene_format_test
