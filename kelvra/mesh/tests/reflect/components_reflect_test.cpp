/*
 * Checks how the mesh components behave through reflection: what start-up registers for them, how
 * dynamic values are converted, applied, compared and printed, and how `ReflectComponent` moves
 * them in and out of a world. The plain tests build a `DynamicStruct` or `DynamicTupleStruct` by
 * hand and feed it to a component or to its `FromReflect`. The fixture tests go through the
 * type-erased component record instead, with a registry and a world of their own, and use
 * `TableMapper` to watch entity remapping. The last test starts from scene text, reads it against
 * the start-up registry and inserts what was read into a world. Struct components match fields by
 * name and tuple components by position, so the two groups are tested with different inputs.
 */
#include "kelvra_mesh/reflect/components.hpp"
#include "kelvra_mesh/reflect/mesh.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/filtered_entity.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_mesh::components_reflect_test {

using kelvra_asset::Handle;
using kelvra_asset::Uuid;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;

using Bindposes = SkinnedMeshInverseBindposes;

// Sets the last byte alone, so two calls with the same `last` name the same asset. The tests rely
// on this to rebuild an expected handle instead of keeping the first one.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// The list carries no element type of its own, so the same helper serves as a good value for
// `weights` and as a wrong one for `joints`.
DynamicList float_list(std::size_t n, float value) {
  DynamicList list;
  for (std::size_t i = 0; i < n; ++i) list.push(value);
  return list;
}

// Order and duplicates are kept, which the remapping test needs to see that a joint listed twice
// is mapped in both places.
DynamicList entity_list(std::initializer_list<Entity> entities) {
  DynamicList list;
  for (Entity e : entities) list.push(e);
  return list;
}

// Maps the entities it was given and answers `fallback` for every other one, counting questions.
class TableMapper final : public kelvra_ecs::EntityMapper {
 public:
  // Keys are the `to_u64` form of the source entity, so a caller must build the table with
  // `to_u64()` as well or a lookup falls through to the fallback.
  TableMapper(std::map<std::uint64_t, Entity> table, Entity fallback)
      : table_(std::move(table)), fallback_(fallback) {}
  Entity get_mapped(Entity source) override {
    // Counted before the lookup, so a question that ends in the fallback counts as much as one the
    // table answers.
    ++asked;
    auto it = table_.find(source.to_u64());
    return it == table_.end() ? fallback_ : it->second;
  }
  // Overwrites an earlier target for the same source and leaves `asked` alone.
  void set_mapped(Entity source, Entity target) override { table_[source.to_u64()] = target; }
  // Public so that a test can check it for zero after applying components that hold no entities.
  int asked = 0;

 private:
  std::map<std::uint64_t, Entity> table_;
  Entity fallback_;
};

// What the registry made at start-up holds for one component.
struct ComponentRow {
  // Compared with the registered type path and also printed with the checks, so a failure names
  // its row.
  std::string_view path;
  kelvra_reflect::TypeId id;
  ReflectKind kind;
  // Compared as a whole vector, so the order of the names matters as well as the names.
  std::vector<std::string_view> fields;  // empty for a tuple struct of one field
};

// Nothing is registered by hand before the table is checked; the entries must come from the
// derived types that `new_with_derived_types` collects.
TEST(MeshComponentsReflect, StartUpRegistersEveryComponentWithItsFourRecords) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // Write access, because the end of the test registers two types again through the same guard.
  auto registry = types.write();
  const std::vector<ComponentRow> table = {
      {"kelvra_mesh::skinning::SkinnedMesh",
       type_id_of<SkinnedMesh>(),
       ReflectKind::Struct,
       {"inverse_bindposes", "joints"}},
      {"kelvra_mesh::morph::MorphWeights",
       type_id_of<MorphWeights>(),
       ReflectKind::Struct,
       {"weights", "first_mesh"}},
      {"kelvra_mesh::morph::MeshMorphWeights",
       type_id_of<MeshMorphWeights>(),
       ReflectKind::Struct,
       {"weights"}},
      {"kelvra_mesh::components::Mesh2d", type_id_of<Mesh2d>(), ReflectKind::TupleStruct, {}},
      {"kelvra_mesh::components::Mesh3d", type_id_of<Mesh3d>(), ReflectKind::TupleStruct, {}},
      {"kelvra_mesh::components::MeshTag", type_id_of<MeshTag>(), ReflectKind::TupleStruct, {}},
  };
  for (const ComponentRow& row : table) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.id);
    // Fatal, unlike the checks after it, because the pointer is dereferenced on the next line.
    ASSERT_NE(registration, nullptr) << row.path;
    EXPECT_EQ(registration->type_path(), row.path);
    // Together with the four `contains` checks below, a length of 4 means these records and no
    // others. Adding a record to a component's registration makes this line fail.
    EXPECT_EQ(registration->len(), 4U) << row.path;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>()) << row.path;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>()) << row.path;
    EXPECT_TRUE(registration->contains<ReflectComponent>()) << row.path;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>()) << row.path;
    if (row.kind == ReflectKind::Struct) {
      const kelvra_reflect::StructInfo* info = registration->type_info().as_struct();
      ASSERT_NE(info, nullptr) << row.path;
      EXPECT_EQ(info->field_names(), row.fields) << row.path;
    } else {
      const kelvra_reflect::TupleStructInfo* info = registration->type_info().as_tuple_struct();
      ASSERT_NE(info, nullptr) << row.path;
      // Tuple structs have no field names to compare, so the number of positions is what is
      // checked.
      EXPECT_EQ(info->field_len(), 1U) << row.path;
    }
  }
  // The field types come as dependencies; the inverse-bind-pose asset itself has no registration.
  for (const kelvra_reflect::TypeId id :
       {type_id_of<Mesh>(), type_id_of<Indices>(), type_id_of<Handle<Bindposes>>(),
        type_id_of<std::vector<Entity>>(), type_id_of<std::vector<float>>(),
        type_id_of<std::optional<Handle<Mesh>>>(), type_id_of<Handle<Mesh>>()}) {
    EXPECT_TRUE(registry->contains(id));
  }
  EXPECT_FALSE(registry->contains(type_id_of<Bindposes>()));
  EXPECT_TRUE(registry->contains(type_id_of<std::uint32_t>()));

  // Registering a known type again must not add entries, neither for the type nor for its
  // dependencies, so the length is compared before and after.
  const std::size_t before = registry->len();
  registry->register_type<SkinnedMesh>();
  registry->register_type<MorphWeights>();
  EXPECT_EQ(registry->len(), before);
}

TEST(MeshComponentsReflect, FromReflectStartsFromTheDefault) {
  // An empty struct names no field, so each one keeps its default and the conversion still
  // succeeds. A value of another kind gives no result at all, as the next check shows.
  EXPECT_EQ(FromReflect<SkinnedMesh>::from_reflect(DynamicStruct().as_partial()),
            std::optional(SkinnedMesh{}));
  EXPECT_EQ(FromReflect<SkinnedMesh>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);

  DynamicStruct weights_only;
  weights_only.insert_boxed("weights", kelvra_reflect::partial_reflect_box(float_list(2, 0.5F)));
  weights_only.insert("first_mesh", std::uint32_t{1});  // does not convert: the default stays
  // A name the component does not have is passed over and does not make the conversion fail.
  weights_only.insert("extra", true);
  EXPECT_EQ(FromReflect<MorphWeights>::from_reflect(weights_only.as_partial()),
            std::optional(MorphWeights{{0.5F, 0.5F}, std::nullopt}));

  // No limit on the number of weights.
  DynamicStruct many;
  // One value serves two components below, since both call their list `weights`; `MorphWeights`
  // simply keeps its default for the field that is not named.
  many.insert_boxed("weights", kelvra_reflect::partial_reflect_box(float_list(65, 1.0F)));
  const std::optional<MeshMorphWeights> built =
      FromReflect<MeshMorphWeights>::from_reflect(many.as_partial());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->weights.size(), 65U);
  MorphWeights applied;
  // `applied` starts with no weights, so all 65 items are appended here, while the conversion
  // above builds its list from the start.
  ASSERT_TRUE(as_partial_reflect_mut(applied).try_apply(many.as_partial()));
  EXPECT_EQ(applied.weights.size(), 65U);
}

TEST(MeshComponentsReflect, ApplyWalksFieldsByNameAndRefusesOtherKinds) {
  MeshMorphWeights weights{{1.0F, 2.0F}};
  DynamicStruct extra;
  extra.insert("other", std::uint32_t{3});
  extra.insert_boxed("weights", kelvra_reflect::partial_reflect_box(float_list(1, 7.0F)));
  ASSERT_TRUE(as_partial_reflect_mut(weights).try_apply(extra.as_partial()));
  // A list is patched by index and not replaced. Applying [7.0] to [1.0, 2.0] writes item 0 and
  // leaves item 1, giving [7.0, 2.0]. The unknown field `other` comes first and does not stop the
  // walk.
  EXPECT_EQ(weights.weights, (std::vector<float>{7.0F, 2.0F}));

  // A value of another kind, or a field of the wrong shape, is an error and not a stop.
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(weights).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  DynamicStruct text;
  text.insert("weights", std::string("heavy"));
  const auto shape =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(weights).try_apply(text.as_partial()));
  // The target kind is `List` and not `Struct`, which shows that the error comes from applying the
  // string to the inner vector, after the field was found by name.
  EXPECT_EQ(shape.to_kind, ReflectKind::List);
  // A list item appended past the end that is no entity is an error too; the joints stay as they
  // were.
  SkinnedMesh skin;
  // The value is a list, so its kind fits `joints`; the failure comes one level deeper, when a
  // float has to become an entity.
  DynamicStruct joints;
  joints.insert_boxed("joints", kelvra_reflect::partial_reflect_box(float_list(1, 1.0F)));
  (void)error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(skin).try_apply(joints.as_partial()));
  EXPECT_TRUE(skin.joints.empty());
}

TEST(MeshComponentsReflect, EqualityFieldByFieldAndOwnDebugText) {
  const MorphWeights weights{{1.0F, 2.0F}, std::nullopt};
  DynamicStruct same;
  // The shape matches but the second weight does not, 1.0 against 2.0, so the comparison below
  // must give false.
  same.insert_boxed("weights", kelvra_reflect::partial_reflect_box(float_list(2, 1.0F)));
  same.insert("first_mesh", kelvra_reflect::DynamicEnum("None", kelvra_reflect::DynamicVariant()));
  EXPECT_EQ(as_partial_reflect(weights).reflect_partial_eq(same.as_partial()), std::optional(false));
  DynamicStruct equal;
  DynamicList two;
  two.push(1.0F);
  two.push(2.0F);
  equal.insert_boxed("weights", kelvra_reflect::partial_reflect_box(std::move(two)));
  // An empty optional is matched by a dynamic enum with the variant name `None` and no payload.
  equal.insert("first_mesh", kelvra_reflect::DynamicEnum("None", kelvra_reflect::DynamicVariant()));
  EXPECT_EQ(as_partial_reflect(weights).reflect_partial_eq(equal.as_partial()), std::optional(true));
  // Comparison is stricter than applying: a field the component does not have is ignored by
  // `try_apply` but makes two values unequal.
  equal.insert("third", true);
  EXPECT_EQ(as_partial_reflect(weights).reflect_partial_eq(equal.as_partial()), std::optional(false));
  // No hash is offered for this component, so code that holds it through reflection must handle
  // the empty result.
  EXPECT_EQ(as_partial_reflect(weights).reflect_hash(), std::nullopt);

  const SkinnedMesh skin{Handle<Bindposes>(uuid_of(2)), {Entity::from_index(5)}};
  const std::string debug = debug_of(as_partial_reflect(skin));
  // Position 0 means the text begins this way. What follows the opening parenthesis is the uuid,
  // which the test leaves out.
  EXPECT_EQ(debug.find("SkinnedMesh { inverse_bindposes: UuidHandle<SkinnedMeshInverseBindposes>("), 0U)
      << debug;
  // The entity made from index 5 prints as `5v0`, inside the brackets of the joint list.
  EXPECT_NE(debug.find("joints: [5v0]"), std::string::npos) << debug;
  // Whole floats keep their decimal, so 1.0 prints as `1.0` and not as `1`.
  EXPECT_EQ(debug_of(as_partial_reflect(weights)), "MorphWeights { weights: [1.0, 2.0], first_mesh: None }");
}

TEST(MeshComponentsReflect, TupleComponentsCompareOnlyWithTheirOwnType) {
  kelvra_asset::Assets<Mesh> meshes;
  const kelvra_asset::InternalAssetId id(uuid_of(6));
  // A strong handle with the same uuid as the plain uuid handle below. The two forms must compare
  // equal, since both name the same asset.
  const Handle<Mesh> strong(meshes.handle_provider().get_handle(id, false));
  const Mesh3d mesh3d{strong};
  EXPECT_EQ(
      as_partial_reflect(mesh3d).reflect_partial_eq(as_partial_reflect(Mesh3d{Handle<Mesh>(uuid_of(6))})),
      std::optional(true));
  // The wrapped handle is the very same one, so the differing component type is what makes this
  // false.
  EXPECT_EQ(as_partial_reflect(mesh3d).reflect_partial_eq(as_partial_reflect(Mesh2d{strong})),
            std::optional(false));
  DynamicTupleStruct same;
  same.insert(strong);
  // A dynamic tuple struct with an equal handle is still unequal. The struct components differ
  // here: `MorphWeights` compares equal to a matching `DynamicStruct` in the test above.
  EXPECT_EQ(as_partial_reflect(mesh3d).reflect_partial_eq(same.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(mesh3d).reflect_hash(), std::nullopt);

  // Tuple components print their full type path, where the struct components above print the short
  // name.
  EXPECT_EQ(debug_of(as_partial_reflect(MeshTag{7})), "kelvra_mesh::components::MeshTag(7)");
  EXPECT_EQ(debug_of(as_partial_reflect(Mesh2d{Handle<Mesh>(uuid_of(1))}))
                .find("kelvra_mesh::components::Mesh2d(UuidHandle<Mesh>("),
            0U);
}

TEST(MeshComponentsReflect, TupleComponentsBuildAndApplyByPosition) {
  EXPECT_EQ(FromReflect<Mesh3d>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  // An empty tuple struct has the right kind and fills no position, so the result is the default
  // and not an empty optional.
  EXPECT_EQ(FromReflect<Mesh3d>::from_reflect(DynamicTupleStruct().as_partial()), std::optional(Mesh3d{}));
  DynamicTupleStruct wrong;
  wrong.insert(std::string("mesh"));
  // A field that does not convert falls back to the default here, yet the same value makes
  // `try_apply` fail further down. Building is lenient and applying is strict.
  EXPECT_EQ(FromReflect<MeshTag>::from_reflect(wrong.as_partial()), std::optional(MeshTag{}));

  MeshTag tag{1};
  DynamicTupleStruct two;
  two.insert(std::uint32_t{5});
  // A position past the last field is never looked at, so its type does not matter: 5 lands in the
  // tag and the string is dropped.
  two.insert(std::string("ignored"));
  ASSERT_TRUE(as_partial_reflect_mut(tag).try_apply(two.as_partial()));
  EXPECT_EQ(tag, MeshTag{5});
  // Nothing to apply counts as success and leaves the 5 from the previous step.
  ASSERT_TRUE(as_partial_reflect_mut(tag).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(tag, MeshTag{5});
  EXPECT_FALSE(as_partial_reflect_mut(tag).try_apply(wrong.as_partial()));
  EXPECT_EQ(tag, MeshTag{5});

  Mesh3d mesh3d{Handle<Mesh>(uuid_of(2))};
  DynamicStruct fields;
  // The payload would fit, but a struct cannot be applied to a tuple struct, so the kinds are
  // refused before the field is considered and the old handle stays.
  fields.insert("handle", Handle<Mesh>(uuid_of(3)));
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(mesh3d).try_apply(fields.as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(mesh3d, Mesh3d{Handle<Mesh>(uuid_of(2))});
}

// ---- ReflectComponent ----

class MeshComponentRecords : public ::testing::Test {
 protected:
  // Runs before each test that uses the fixture. A component must be listed here before a test may
  // ask for its record.
  void SetUp() override {
    registry.register_type<SkinnedMesh>();
    registry.register_type<MorphWeights>();
    registry.register_type<MeshMorphWeights>();
    registry.register_type<Mesh3d>();
    registry.register_type<MeshTag>();
  }
  // Looks up the type-erased component operations of `C`. The pointer is dereferenced without a
  // check, so `C` has to be among the types registered in `SetUp`.
  template <class C>
  const ReflectComponent& record() const {
    return *registry.get_type_data<ReflectComponent>(type_id_of<C>());
  }

  // Also passed to the record calls that take a registry, so it must hold the components those
  // calls build.
  kelvra_reflect::TypeRegistry registry;
  // Empty at the start of each test, since the test library makes a new fixture object for each
  // one.
  World world;
};

TEST_F(MeshComponentRecords, ApplyOrInsertMappedRemapsEveryJoint) {
  const Entity a = Entity::from_index(1);
  const Entity b = Entity::from_index(2);
  const Entity c = Entity::from_index(3);
  const Entity fresh = Entity::from_index(40);
  // Knows one entity, `a`. The joints {a, a, c} therefore become {b, b, fresh}: both copies of `a`
  // are looked up, and `c` is not in the table and gets the fallback.
  TableMapper mapper({{a.to_u64(), b}}, fresh);

  DynamicStruct value;
  value.insert_boxed("joints", kelvra_reflect::partial_reflect_box(entity_list({a, a, c})));
  const Entity id = world.spawn_empty().id();
  {
    // The entity access lives in its own block so that it has ended before the world is read again
    // below.
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    record<SkinnedMesh>().apply_or_insert_mapped(entity, value.as_partial(), registry, mapper,
                                                 kelvra_ecs::RelationshipHookMode::Run);
  }
  EXPECT_EQ(world.get<SkinnedMesh>(id)->joints, (std::vector<Entity>{b, b, fresh}));
  // The value names no handle, so the component built for the insert keeps the default one.
  EXPECT_EQ(world.get<SkinnedMesh>(id)->inverse_bindposes, Handle<Bindposes>());

  // Applied to the component present: the joints the value leaves alone are mapped too.
  DynamicStruct handle_only;
  handle_only.insert("inverse_bindposes", Handle<Bindposes>(uuid_of(3)));
  // Works on what the first pass stored, not on the original joints: {b, b, fresh} becomes {c, c,
  // a}, with `fresh` falling back to `a`. Each mapped apply remaps the joints again, so a second
  // call is not harmless.
  TableMapper again({{b.to_u64(), c}}, a);
  {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    record<SkinnedMesh>().apply_or_insert_mapped(entity, handle_only.as_partial(), registry, again,
                                                 kelvra_ecs::RelationshipHookMode::Run);
  }
  EXPECT_EQ(world.get<SkinnedMesh>(id)->joints, (std::vector<Entity>{c, c, a}));
  EXPECT_EQ(world.get<SkinnedMesh>(id)->inverse_bindposes, Handle<Bindposes>(uuid_of(3)));

  // Components without entities never ask the mapper.
  TableMapper unused({}, a);
  DynamicStruct weights;
  weights.insert_boxed("weights", kelvra_reflect::partial_reflect_box(float_list(65, 0.25F)));
  {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    record<MorphWeights>().apply_or_insert_mapped(entity, weights.as_partial(), registry, unused,
                                                  kelvra_ecs::RelationshipHookMode::Run);
    // Plain `insert` takes no mapper. The dynamic value is reused, since both weight components
    // call the field `weights`.
    record<MeshMorphWeights>().insert(entity, weights.as_partial(), registry);
    DynamicTupleStruct tag;
    tag.insert(std::uint32_t{7});
    record<MeshTag>().apply_or_insert_mapped(entity, tag.as_partial(), registry, unused,
                                             kelvra_ecs::RelationshipHookMode::Run);
    // The entity has no `Mesh3d` yet, so an empty tuple struct inserts the default one.
    record<Mesh3d>().apply_or_insert_mapped(entity, DynamicTupleStruct().as_partial(), registry, unused,
                                            kelvra_ecs::RelationshipHookMode::Run);
  }
  EXPECT_EQ(*world.get<MeshTag>(id), MeshTag{7});
  EXPECT_EQ(*world.get<Mesh3d>(id), Mesh3d{});
  EXPECT_EQ(unused.asked, 0);
  EXPECT_EQ(world.get<MorphWeights>(id)->weights.size(), 65U);
  EXPECT_EQ(world.get<MeshMorphWeights>(id)->weights.size(), 65U);
}

TEST_F(MeshComponentRecords, CopyKeepsTheSourceJoints) {
  // A second world, so the copied joints name entities that belong to the first one. `copy` takes
  // no mapper and keeps them as they are; remapping them is a separate step.
  World destination;
  const Entity joint = world.spawn_empty().id();
  const Entity source = world.spawn(SkinnedMesh{Handle<Bindposes>(uuid_of(8)), {joint, joint}}).id();
  const Entity target = destination.spawn_empty().id();
  record<SkinnedMesh>().copy(world, destination, source, target, registry);
  EXPECT_EQ(destination.get<SkinnedMesh>(target)->joints, (std::vector<Entity>{joint, joint}));
  EXPECT_EQ(destination.get<SkinnedMesh>(target)->inverse_bindposes, Handle<Bindposes>(uuid_of(8)));
}

TEST_F(MeshComponentRecords, HostileValuesStopWithTheApplyErrorOrAreRefused) {
  // Holds `MeshMorphWeights` and no `SkinnedMesh`; the checks for an absent component below depend
  // on that.
  const Entity id = world.spawn(MeshMorphWeights{{1.0F}}).id();
  // Inserting a value of another kind: the default is built and the value applied, which fails.
  EXPECT_EQ(panic_text([&] {
              kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
              record<SkinnedMesh>().insert(entity, DynamicTupleStruct().as_partial(), registry);
            }).find("unexpected failure result: MismatchedKinds"),
            0U);
  DynamicStruct text;
  text.insert("weights", std::string("x"));
  EXPECT_EQ(panic_text([&] {
              // The component is present and the kind is right, so the panic comes from the field,
              // where a string meets a list.
              record<MeshMorphWeights>().apply(world.entity_mut(id).as_mutable(), text.as_partial());
            }).find("unexpected failure result: "),
            0U);
  const Entity drawn = world.spawn(Mesh3d{Handle<Mesh>(uuid_of(4))}).id();
  DynamicStruct fields;
  fields.insert("handle", Handle<Mesh>(uuid_of(5)));
  EXPECT_EQ(
      panic_text([&] { record<Mesh3d>().apply(world.entity_mut(drawn).as_mutable(), fields.as_partial()); }),
      "unexpected failure result: MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
  // The refused apply has not touched the handle: it is still number 4 and not 5.
  EXPECT_EQ(*world.get<Mesh3d>(drawn), Mesh3d{Handle<Mesh>(uuid_of(4))});
  // Applying to an entity without the component, and remapping a value of another type.
  EXPECT_EQ(
      panic_text([&] { record<SkinnedMesh>().apply(world.entity_mut(id).as_mutable(), text.as_partial()); }),
      "unexpected absent value");
  // A `MorphWeights` handed to the record of `SkinnedMesh`. The record expects its own type, and
  // the mismatch ends in the same message as a missing component.
  MorphWeights other;
  TableMapper mapper({}, id);
  EXPECT_EQ(
      panic_text([&] { record<SkinnedMesh>().map_entities(kelvra_reflect::as_reflect_mut(other), mapper); }),
      "unexpected absent value");

  // Removing what is not there changes nothing; a type the world never saw is not contained.
  {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    record<SkinnedMesh>().remove(entity);
  }
  EXPECT_EQ(world.get<MeshMorphWeights>(id)->weights, (std::vector<float>{1.0F}));
  // Built with a default `Access`, which asks for no component. `contains` still tells a present
  // component from an absent one, as the two checks below show.
  const kelvra_ecs::FilteredEntityRef view(world.entity(id).as_unsafe_entity_cell(), kelvra_ecs::Access{});
  EXPECT_FALSE(record<MorphWeights>().contains(view));
  EXPECT_TRUE(record<MeshMorphWeights>().contains(view));
}

// ---- Scene text ----

struct SceneText {
  // Printed when a row fails, to tell the rows apart.
  std::string_view name;
  kelvra_reflect::TypeId type;
  // An owned string and not a view, because the deep nesting row is put together at run time.
  std::string text;
  // Decides twice: whether the read must succeed in the first loop, and whether the row is
  // inserted in the second.
  bool reads;
};

// Scene files reach the components as object-notation text read against their registrations:
// what reads inserts as expected, and what is malformed, truncated or hostile is a read error.
TEST(MeshComponentsReflect, SceneTextReadsOrFailsWithAnError) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // Reading text changes nothing in the registry, so shared access is enough.
  const auto registry = types.read();
  // The numeric rows sit outside their types: 4294967296 is one more than the largest 32-bit
  // unsigned value, -1 lies below zero, and 70000 exceeds 65535, the largest 16-bit one. The
  // nesting row opens 100000 brackets and closes none; it has to come back as an error and not use
  // up the stack.
  const std::vector<SceneText> table = {
      {"weights", type_id_of<MorphWeights>(), "(weights: [0.5, 1.0], first_mesh: None)", true},
      {"tag", type_id_of<MeshTag>(), "MeshTag(7)", true},
      {"joints only", type_id_of<SkinnedMesh>(), "(joints: [])", true},
      {"indices", type_id_of<Indices>(), "U32([1, 2])", true},
      {"truncated", type_id_of<MorphWeights>(), "(weights: [0.5, ", false},
      {"text weights", type_id_of<MeshMorphWeights>(), "(weights: \"heavy\")", false},
      {"foreign field", type_id_of<MeshMorphWeights>(), "(weights: [], bogus: 3)", false},
      {"tag overflow", type_id_of<MeshTag>(), "MeshTag(4294967296)", false},
      {"negative tag", type_id_of<MeshTag>(), "MeshTag(-1)", false},
      {"strong handle from text", type_id_of<Mesh3d>(), "Mesh3d(Strong(1))", false},
      {"unknown index width", type_id_of<Indices>(), "U8([1])", false},
      {"index out of range", type_id_of<Indices>(), "U16([70000])", false},
      {"deep nesting", type_id_of<MeshMorphWeights>(), "(weights: " + std::string(100000, '['), false},
  };
  for (const SceneText& row : table) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.type);
    ASSERT_NE(registration, nullptr) << row.name;
    auto read = kelvra_reflect::read_reflect_text(row.text, *registration, *registry);
    EXPECT_EQ(read.has_value(), row.reads) << row.name;
    // A failed read must also explain itself, so an empty error text counts as a failure of the
    // row.
    if (!read) {
      EXPECT_FALSE(read.error().to_string().empty()) << row.name;
    }
  }

  World world;
  const Entity id = world.spawn_empty().id();
  for (const SceneText& row : table) {
    // `Indices` reads well but is a field type of the mesh and not a component, so it is not
    // inserted into an entity.
    if (!row.reads || row.type == type_id_of<Indices>()) continue;
    // Read a second time, because the values of the first loop ended with their iteration.
    auto read = kelvra_reflect::read_reflect_text(row.text, *registry->get(row.type), *registry);
    ASSERT_TRUE(read.has_value()) << row.name;
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    registry->get_type_data<ReflectComponent>(row.type)->insert(entity, read->as_ref(), *registry);
  }
  EXPECT_EQ(*world.get<MorphWeights>(id), (MorphWeights{{0.5F, 1.0F}, std::nullopt}));
  EXPECT_EQ(*world.get<MeshTag>(id), MeshTag{7});
  // The text gave an empty joint list and no handle. The missing handle takes its default, so the
  // whole component equals a default one.
  EXPECT_EQ(*world.get<SkinnedMesh>(id), SkinnedMesh{});
}

}  // namespace kelvra_mesh::components_reflect_test
