/*
 * Checks what the camera's geometry types and cubemap layout expose through reflection:
 * registration records, conversion from dynamic values, applying, equality, hashing, debug text,
 * component records and scene text. The frustum types register as structs without fields, so
 * reflected values neither read nor change their half-spaces, although cloning and debug printing
 * still reach them. Aabb exposes its two fields and CubemapLayout its variant names. Conversion
 * through FromReflect tolerates unknown or unsuitable fields, whereas try_apply reports a wrong
 * kind and the scene text reader refuses unknown fields.
 */
#include <kelvra_camera/primitives/reflect.hpp>

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>
#include <platform/vecmath/mat.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace primitives_reflect_test {

using kelvra_camera::Aabb;
using kelvra_camera::CascadesFrusta;
using kelvra_camera::CubemapFrusta;
using kelvra_camera::CubemapLayout;
using kelvra_camera::Frustum;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;
using vecmath::Vec3A;

// A frustum whose six half-spaces all differ from the default.
Frustum sample_frustum() {
  vecmath::Mat4 m = vecmath::Mat4::IDENTITY;
  // Shifts x so that left becomes (1, 0, 0, 1.5) and right (-1, 0, 0, 0.5). The default is all
  // zeros, so geometry that was dropped or reset shows up in a comparison.
  m.w_axis.x = 0.5F;
  return Frustum::from_clip_from_world(m);
}

// Spells a vector as a dynamic struct with x, y and z, so that the tests exercise conversion by
// field name into a Vec3A rather than a plain copy of one.
DynamicStruct vec3_struct(float x, float y, float z) {
  DynamicStruct v;
  v.insert("x", x);
  v.insert("y", y);
  v.insert("z", z);
  return v;
}

// One expected registration. `value` is made from a local declared ahead of the table, so that
// local has to outlive the row. An empty `names` states that the struct shows no fields, not that
// the check is skipped.
struct Row {
  std::string_view path;
  std::string_view ident;
  kelvra_reflect::PartialReflectRef value;
  kelvra_reflect::TypeId id;
  ReflectKind kind;
  std::vector<std::string_view> names;  // fields, or variants of the enum
};

TEST(CameraPrimitivesReflect, StartUpRegistersEachTypeWithItsRecords) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // Write access is needed because the end of the test registers types again.
  auto registry = types.write();
  const Aabb aabb;
  const Frustum frustum;
  const CubemapFrusta cube;
  const CascadesFrusta cascades;
  const CubemapLayout layout = CubemapLayout::CrossVertical;
  const std::vector<Row> table = {
      {"kelvra_camera::primitives::Aabb",
       "Aabb",
       as_partial_reflect(aabb),
       type_id_of<Aabb>(),
       ReflectKind::Struct,
       {"center", "half_extents"}},
      {"kelvra_camera::primitives::Frustum",
       "Frustum",
       as_partial_reflect(frustum),
       type_id_of<Frustum>(),
       ReflectKind::Struct,
       {}},
      {"kelvra_camera::primitives::CubemapFrusta",
       "CubemapFrusta",
       as_partial_reflect(cube),
       type_id_of<CubemapFrusta>(),
       ReflectKind::Struct,
       {}},
      {"kelvra_camera::primitives::CascadesFrusta",
       "CascadesFrusta",
       as_partial_reflect(cascades),
       type_id_of<CascadesFrusta>(),
       ReflectKind::Struct,
       {}},
      {"kelvra_camera::primitives::CubemapLayout",
       "CubemapLayout",
       as_partial_reflect(layout),
       type_id_of<CubemapLayout>(),
       ReflectKind::Enum,
       {"CrossVertical", "CrossHorizontal", "SequenceVertical", "SequenceHorizontal"}},
  };
  for (const Row& row : table) {
    // Looked up by type id, then compared with the expected path, so a type registered under
    // another's path is caught. A missing registration ends the whole test, since the lines below
    // dereference it.
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.id);
    ASSERT_NE(registration, nullptr) << row.path;
    const kelvra_reflect::TypeInfo& info = registration->type_info();
    EXPECT_EQ(registration->type_path(), row.path);
    EXPECT_EQ(row.value.short_type_path(), row.ident);
    EXPECT_EQ(row.value.type_ident(), std::optional<std::string_view>(row.ident));
    EXPECT_EQ(row.value.module_path(), std::optional<std::string_view>("kelvra_camera::primitives"));
    EXPECT_EQ(row.value.crate_name(), std::optional<std::string_view>("kelvra_camera"));
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>()) << row.path;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>()) << row.path;
    if (row.kind == ReflectKind::Struct) {
      // The count together with the four contains checks (from-pointer, from-reflect, component,
      // default) pins the exact set of records. Adding a record to one of these types means
      // changing this number.
      EXPECT_EQ(registration->len(), 4U) << row.path;
      EXPECT_TRUE(registration->contains<ReflectComponent>()) << row.path;
      EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>()) << row.path;
      ASSERT_NE(info.as_struct(), nullptr) << row.path;
      // Compares order as well as names, so swapping the two Aabb fields would fail here.
      EXPECT_EQ(info.as_struct()->field_names(), row.names) << row.path;
    } else {
      // Two records, the from-pointer and from-reflect ones checked above, leave no room for a
      // component or default record: the layout is a plain value, not a component.
      EXPECT_EQ(registration->len(), 2U) << row.path;
      ASSERT_NE(info.as_enum(), nullptr) << row.path;
      EXPECT_EQ(info.as_enum()->variant_names(), row.names) << row.path;
    }
  }
  // Vec3A has no row of its own, but it is the type of both Aabb fields and has to be registered
  // for them to be looked up.
  EXPECT_TRUE(registry->contains(type_id_of<Vec3A>()));
  // Registering a type a second time must not add an entry, so the length stays the same.
  const std::size_t before = registry->len();
  registry->register_type<Aabb>();
  registry->register_type<Frustum>();
  EXPECT_EQ(registry->len(), before);
}

// The geometry types keep their data out of reflection: every struct value builds, applies to and
// equals them alike, and nothing reflected reaches their frusta.
TEST(CameraPrimitivesReflect, GeometryStructsShowNoFields) {
  DynamicStruct with_field;
  // Uses the name of a real C++ member with a value of the wrong type. Since reflection does not
  // know the field, it is ignored rather than converted or refused.
  with_field.insert("half_spaces", 3.0F);
  const DynamicStruct empty;
  const DynamicTupleStruct tuple;
  const DynamicEnum variant("CrossVertical", DynamicVariant());

  // Any struct yields a default frustum, while a tuple struct or an enum yields nothing: the kind
  // decides, not the content.
  EXPECT_EQ(FromReflect<Frustum>::from_reflect(with_field.as_partial()), std::optional(Frustum{}));
  EXPECT_EQ(FromReflect<Frustum>::from_reflect(tuple.as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<CubemapFrusta>::from_reflect(empty.as_partial()), std::optional(CubemapFrusta{}));
  EXPECT_EQ(FromReflect<CascadesFrusta>::from_reflect(variant.as_partial()), std::nullopt);

  Frustum frustum = sample_frustum();
  const Frustum before = frustum;
  // Applying succeeds and changes nothing, so success here does not mean that data arrived.
  ASSERT_TRUE(as_partial_reflect_mut(frustum).try_apply(with_field.as_partial()));
  EXPECT_EQ(frustum.half_spaces, before.half_spaces);
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(frustum).try_apply(variant.as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Enum);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  CubemapFrusta cube;
  // Fills one face with non-default geometry, so that an apply which rebuilt the value from its
  // default would be noticed.
  cube.frusta[4] = sample_frustum();
  ASSERT_TRUE(as_partial_reflect_mut(cube).try_apply(with_field.as_partial()));
  EXPECT_EQ(cube.frusta[4].half_spaces, before.half_spaces);

  CascadesFrusta cascades;
  cascades.frusta[Entity::from_index(3)] = {sample_frustum(), Frustum{}};
  // Equal although the half-spaces differ, because there are no reflected fields to compare. Code
  // that must detect changed geometry has to compare half_spaces directly, as this test does.
  EXPECT_EQ(as_partial_reflect(frustum).reflect_partial_eq(as_partial_reflect(Frustum{})),
            std::optional(true));
  EXPECT_EQ(as_partial_reflect(cascades).reflect_partial_eq(as_partial_reflect(CascadesFrusta{})),
            std::optional(true));
  // Even two different types compare equal, since both are structs with no fields.
  EXPECT_EQ(as_partial_reflect(cube).reflect_partial_eq(as_partial_reflect(cascades)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(frustum).reflect_partial_eq(empty.as_partial()), std::optional(true));
  // The extra field on the other side is enough to make the values differ, even though applying
  // that same value is accepted.
  EXPECT_EQ(as_partial_reflect(frustum).reflect_partial_eq(with_field.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(frustum).reflect_partial_eq(tuple.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(frustum).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(cascades).reflect_hash(), std::nullopt);

  // A clone carries the unreflected data; the dynamic copy is an empty struct standing for the type.
  auto clone = as_partial_reflect(cascades).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // Goes back to the concrete type, because the map inside cannot be reached through reflection.
  const CascadesFrusta* cloned = clone->as_ref().downcast_ref<CascadesFrusta>();
  ASSERT_NE(cloned, nullptr);
  ASSERT_EQ(cloned->frusta.size(), 1U);
  EXPECT_EQ(cloned->frusta.at(Entity::from_index(3))[0].half_spaces, before.half_spaces);
  auto frustum_clone = as_partial_reflect(frustum).reflect_clone();
  ASSERT_TRUE(frustum_clone.has_value());
  EXPECT_EQ(frustum_clone->as_ref().downcast_ref<Frustum>()->half_spaces, before.half_spaces);
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(frustum).to_dynamic();
  const std::optional<kelvra_reflect::StructRef> as_struct = kelvra_reflect::as_struct(dynamic.as_ref());
  ASSERT_TRUE(as_struct.has_value());
  EXPECT_EQ(as_struct->field_len(), 0U);
  // The dynamic copy has no fields, but it remembers which type it stands for, which distinguishes
  // it from an ordinary empty struct.
  ASSERT_NE(dynamic.as_ref().get_represented_type_info(), nullptr);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_path(), "kelvra_camera::primitives::Frustum");
}

TEST(CameraPrimitivesReflect, DebugTextsShowTheGeometry) {
  // Debug output goes past reflection and prints the half-spaces that field access hides, so this
  // text is the one reflected view of the geometry.
  EXPECT_EQ(
      debug_of(as_partial_reflect(Frustum{})),
      "Frustum { half_spaces: [HalfSpace { normal_d: Vec4(0.0, 0.0, 0.0, 0.0) }, "
      "HalfSpace { normal_d: Vec4(0.0, 0.0, 0.0, 0.0) }, HalfSpace { normal_d: Vec4(0.0, 0.0, 0.0, 0.0) }, "
      "HalfSpace { normal_d: Vec4(0.0, 0.0, 0.0, 0.0) }, HalfSpace { normal_d: Vec4(0.0, 0.0, 0.0, 0.0) }, "
      "HalfSpace { normal_d: Vec4(0.0, 0.0, 0.0, 0.0) }] }");
  const std::string open =
      debug_of(as_partial_reflect(Frustum::from_clip_from_world_no_far(vecmath::Mat4::IDENTITY)));
  // The closing brackets in the searched text tie the NaN entry to the last position, which is the
  // far half-space.
  EXPECT_NE(open.find("HalfSpace { normal_d: Vec4(NaN, NaN, NaN, inf) }] }"), std::string::npos) << open;
  const std::string cube = debug_of(as_partial_reflect(CubemapFrusta{}));
  // A result of 0 from find means the text starts with this prefix; the rest of the long output is
  // left unchecked.
  EXPECT_EQ(cube.find("CubemapFrusta { frusta: [Frustum { half_spaces: [HalfSpace {"), 0U) << cube;
  CascadesFrusta cascades;
  EXPECT_EQ(debug_of(as_partial_reflect(cascades)), "CascadesFrusta { frusta: {} }");
  // Adds a key with an empty list, which prints as `[]` and so differs from the map without
  // entries above.
  cascades.frusta[Entity::from_index(5)] = {};
  EXPECT_EQ(debug_of(as_partial_reflect(cascades)), "CascadesFrusta { frusta: {5v0: []} }");
  // The negative half extent is printed as given: neither construction nor printing corrects it.
  EXPECT_EQ(debug_of(as_partial_reflect(Aabb{{1.0F, 2.0F, 3.0F}, {0.5F, 0.0F, -1.0F}})),
            "Aabb { center: Vec3A(1.0, 2.0, 3.0), half_extents: Vec3A(0.5, 0.0, -1.0) }");
  EXPECT_EQ(debug_of(as_partial_reflect(CubemapLayout::CrossHorizontal)), "CrossHorizontal");
}

TEST(CameraPrimitivesReflect, AabbFieldsByName) {
  // Building is lenient: the unsuitable half_extents falls back to zero and the unknown field is
  // skipped, yet the centre still arrives. A value of another kind gives nothing at all.
  DynamicStruct value;
  value.insert("center", vec3_struct(1.0F, 2.0F, 3.0F));
  value.insert("half_extents", std::string("wide"));  // does not convert: stays zero
  value.insert("extra", true);
  EXPECT_EQ(FromReflect<Aabb>::from_reflect(value.as_partial()), std::optional(Aabb{{1.0F, 2.0F, 3.0F}, {}}));
  EXPECT_EQ(FromReflect<Aabb>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);

  Aabb box{{9.0F, 9.0F, 9.0F}, {1.0F, 1.0F, 1.0F}};
  DynamicStruct patch;
  // A patch touches just the fields it names: the centre keeps its 9s while the half extents
  // become (4, 5, 6).
  patch.insert("half_extents", vec3_struct(4.0F, 5.0F, 6.0F));
  patch.insert("other", 1.0F);
  ASSERT_TRUE(as_partial_reflect_mut(box).try_apply(patch.as_partial()));
  EXPECT_EQ(box, (Aabb{{9.0F, 9.0F, 9.0F}, {4.0F, 5.0F, 6.0F}}));
  // Applying is stricter than building: a number offered for the centre is an error here, where
  // from_reflect would fall back to the default.
  DynamicStruct wrong;
  wrong.insert("center", 1.0F);
  (void)error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(box).try_apply(wrong.as_partial()));
  (void)error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(box).try_apply(DynamicTupleStruct().as_partial()));

  // Only a concrete box compares; a dynamic struct with equal fields does not.
  DynamicStruct same;
  same.insert("center", Vec3A(9.0F, 9.0F, 9.0F));
  same.insert("half_extents", Vec3A(4.0F, 5.0F, 6.0F));
  // This differs from Frustum, which does equal an empty dynamic struct. Code comparing boxes has
  // to convert to a concrete Aabb first.
  EXPECT_EQ(as_partial_reflect(box).reflect_partial_eq(same.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(box).reflect_partial_eq(as_partial_reflect(box)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(box).reflect_hash(), std::nullopt);
}

TEST(CameraPrimitivesReflect, CubemapLayoutByVariantName) {
  const DynamicEnum sequence("SequenceVertical", DynamicVariant());
  EXPECT_EQ(FromReflect<CubemapLayout>::from_reflect(sequence.as_partial()),
            std::optional(CubemapLayout::SequenceVertical));
  EXPECT_EQ(FromReflect<CubemapLayout>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  // Variant names are matched by case, so the lower-case spelling finds nothing.
  const DynamicEnum lower("sequencevertical", DynamicVariant());
  EXPECT_FALSE(FromReflect<CubemapLayout>::from_reflect(lower.as_partial()).has_value());

  CubemapLayout layout = CubemapLayout::CrossVertical;
  const auto unknown =
      error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(layout).try_apply(lower.as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::primitives::CubemapLayout");
  EXPECT_EQ(unknown.variant_name, "sequencevertical");
  // A failed apply leaves the previous variant in place.
  EXPECT_EQ(layout, CubemapLayout::CrossVertical);
  (void)error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(layout).try_apply(DynamicStruct().as_partial()));
  ASSERT_TRUE(as_partial_reflect_mut(layout).try_apply(sequence.as_partial()));
  EXPECT_EQ(layout, CubemapLayout::SequenceVertical);

  // Equal to any enum value of the same unit variant, and hashed alike.
  EXPECT_EQ(as_partial_reflect(layout).reflect_partial_eq(sequence.as_partial()), std::optional(true));
  EXPECT_EQ(as_partial_reflect(CubemapLayout::CrossVertical).reflect_partial_eq(sequence.as_partial()),
            std::optional(false));
  // Equal values have to hash alike for use as keys, so the two checks go together with the
  // equality ones above.
  EXPECT_EQ(as_partial_reflect(layout).reflect_hash(),
            as_partial_reflect(CubemapLayout::SequenceVertical).reflect_hash());
  EXPECT_NE(as_partial_reflect(layout).reflect_hash(),
            as_partial_reflect(CubemapLayout::CrossVertical).reflect_hash());
  const CubemapLayout last = CubemapLayout::SequenceHorizontal;
  const std::optional<kelvra_reflect::EnumRef> as_enum = kelvra_reflect::as_enum(as_partial_reflect(last));
  ASSERT_TRUE(as_enum.has_value());
  EXPECT_EQ(as_enum->variant_path(), "kelvra_camera::primitives::CubemapLayout::SequenceHorizontal");
  // The index counts from 0 in the order of the variant names listed in the registration test, so
  // reordering the variants changes it.
  EXPECT_EQ(as_enum->variant_index(), 3U);
}

// Inserted or applied through the component records, the geometry arrives as its default and stays
// as it was.
TEST(CameraPrimitivesReflect, ComponentRecordsNeverCarryGeometry) {
  // Registers just the two types under test, so the component records work without the full
  // start-up registry.
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Frustum>();
  registry.register_type<CubemapFrusta>();
  World world;
  const Entity id = world.spawn_empty().id();
  DynamicStruct with_field;
  with_field.insert("half_spaces", 1.0F);
  {
    // The inner block ends the exclusive access to the entity before the world is read again
    // below.
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    registry.get_type_data<ReflectComponent>(type_id_of<Frustum>())
        ->insert(entity, as_partial_reflect(sample_frustum()), registry);
  }
  // The sample frustum was passed in, but the stored component is the default: inserting goes
  // through reflected fields and does not clone.
  EXPECT_EQ(world.get<Frustum>(id)->half_spaces, Frustum{}.half_spaces);
  // Sets the geometry directly on the component, so that the following apply has something it
  // could wrongly reset.
  world.get_mut<Frustum>(id)->half_spaces = sample_frustum().half_spaces;
  registry.get_type_data<ReflectComponent>(type_id_of<Frustum>())
      ->apply(world.entity_mut(id).as_mutable(), with_field.as_partial());
  EXPECT_EQ(world.get<Frustum>(id)->half_spaces, sample_frustum().half_spaces);
  // The component record's apply returns no error: a mismatch of kinds that try_apply would report
  // becomes a panic here. A find result of 0 means the message begins with this text.
  EXPECT_EQ(panic_text([&] {
              registry.get_type_data<ReflectComponent>(type_id_of<Frustum>())
                  ->apply(world.entity_mut(id).as_mutable(), DynamicTupleStruct().as_partial());
            }).find("unexpected failure result: MismatchedKinds"),
            0U);
}

// `text` owns its characters because one row is concatenated at run time; a view into that
// temporary would dangle. `reads` is whether parsing should succeed, and the parsed value itself
// is not compared.
struct SceneText {
  std::string_view name;
  kelvra_reflect::TypeId type;
  std::string text;
  bool reads;
};

// Scene text reaches these types through their registrations: what is malformed, truncated or
// hostile is a read error, never a stop.
TEST(CameraPrimitivesReflect, SceneTextReadsOrFailsWithAnError) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // Read access is enough, as nothing is registered here.
  const auto registry = types.read();
  // Missing fields are accepted, so a box with just its centre reads, but surplus ones are not:
  // half_spaces is refused here although FromReflect ignores it. A vector needs exactly three
  // numbers, so both two and four fail. The last row opens 100000 brackets and must come back as
  // an error instead of exhausting the stack.
  const std::vector<SceneText> table = {
      {"box", type_id_of<Aabb>(), "(center: (1.0, 2.0, 3.0), half_extents: (0.5, 0.5, 0.5))", true},
      {"box, centre only", type_id_of<Aabb>(), "(center: (1.0, 2.0, 3.0))", true},
      {"frustum", type_id_of<Frustum>(), "()", true},
      {"cube frusta", type_id_of<CubemapFrusta>(), "()", true},
      {"cascades", type_id_of<CascadesFrusta>(), "()", true},
      {"layout", type_id_of<CubemapLayout>(), "SequenceHorizontal", true},
      {"frustum with geometry", type_id_of<Frustum>(), "(half_spaces: [])", false},
      {"unknown layout", type_id_of<CubemapLayout>(), "Sphere", false},
      {"layout in wrong case", type_id_of<CubemapLayout>(), "crossvertical", false},
      {"layout with fields", type_id_of<CubemapLayout>(), "CrossVertical(1)", false},
      {"truncated box", type_id_of<Aabb>(), "(center: (1.0, ", false},
      {"centre of two", type_id_of<Aabb>(), "(center: (1.0, 2.0))", false},
      {"text centre", type_id_of<Aabb>(), "(center: \"middle\")", false},
      {"centre of four", type_id_of<Aabb>(), "(center: (1.0, 2.0, 3.0, 4.0))", false},
      {"empty", type_id_of<Frustum>(), "", false},
      {"deep nesting", type_id_of<Aabb>(), "(center: " + std::string(100000, '('), false},
  };
  for (const SceneText& row : table) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.type);
    ASSERT_NE(registration, nullptr) << row.name;
    auto read = kelvra_reflect::read_reflect_text(row.text, *registration, *registry);
    // The error text is fetched just for a failed read, since a successful result holds no error.
    EXPECT_EQ(read.has_value(), row.reads) << row.name << ": " << (read ? "" : read.error().to_string());
    if (!read) {
      EXPECT_FALSE(read.error().to_string().empty()) << row.name;
    }
  }
}

}  // namespace primitives_reflect_test
