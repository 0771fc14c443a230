// Reflection of the scene roots, the instance id and the ready event: their names and shapes, their
// registrations from start-up, and the rules of conversion, application, equality and hashing.

#include "kelvra_scene/reflect/components.hpp"
#include "kelvra_scene/reflect/scene_spawner.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/from_world.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scene_reflect_test {

using kelvra_asset::Handle;
using kelvra_asset::Uuid;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::as_tuple_struct;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::Typed;
using kelvra_reflect::TypeId;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using kelvra_scene::DynamicScene;
using kelvra_scene::DynamicSceneRoot;
using kelvra_scene::InstanceId;
using kelvra_scene::Scene;
using kelvra_scene::SceneInstanceReady;
using kelvra_scene::SceneRoot;

// Fills the high 64 bits with a fixed pattern and the low 64 with the argument, so ids differ
// exactly when their arguments do: id_of(7) is 0x123456789abcdef0 followed by 0x0000000000000007.
// The constant is put into UuidBits before the shift, since shifting a plain 64-bit integer by 64
// would be undefined.
InstanceId id_of(std::uint64_t low) {
  return InstanceId{Uuid::from_u128(platform::base::UuidBits{0x1234'5678'9abc'def0ULL} << 64 | low)};
}

// ---- Names, shapes and registrations ----

struct ShapeRow {
  // The key the row is looked up by; the columns after it are the expected answers.
  TypeId id;
  std::string_view path;
  std::string_view ident;
  std::string_view module;
  // Picks the branch that reads the fields: Struct compares names and paths, and any other value
  // is taken to be a tuple struct.
  ReflectKind kind;
  // Field names for a struct, empty names for a tuple struct's positions; each with its type path.
  std::vector<std::pair<std::string_view, std::string_view>> fields;
};

// A function-local static, so the table is built at the first call, inside a running test, and not
// during the program's static initialisation.
const std::vector<ShapeRow>& shape_rows() {
  static const std::vector<ShapeRow> rows = {
      {type_id_of<SceneRoot>(),
       "kelvra_scene::components::SceneRoot",
       "SceneRoot",
       "kelvra_scene::components",
       ReflectKind::TupleStruct,
       {{"", "kelvra_asset::handle::Handle<kelvra_scene::scene::Scene>"}}},
      {type_id_of<DynamicSceneRoot>(),
       "kelvra_scene::components::DynamicSceneRoot",
       "DynamicSceneRoot",
       "kelvra_scene::components",
       ReflectKind::TupleStruct,
       {{"", "kelvra_asset::handle::Handle<kelvra_scene::dynamic_scene::DynamicScene>"}}},
      {type_id_of<InstanceId>(),
       "kelvra_scene::scene_spawner::InstanceId",
       "InstanceId",
       "kelvra_scene::scene_spawner",
       ReflectKind::TupleStruct,
       {{"", kelvra_reflect::TypePath<Uuid>::type_path()}}},
      {type_id_of<SceneInstanceReady>(),
       "kelvra_scene::scene_spawner::SceneInstanceReady",
       "SceneInstanceReady",
       "kelvra_scene::scene_spawner",
       ReflectKind::Struct,
       {{"entity", "kelvra_ecs::entity::Entity"},
        {"instance_id", "kelvra_scene::scene_spawner::InstanceId"}}},
  };
  return rows;
}

// Three types are registered but four rows are checked. InstanceId gets in through the instance_id
// field of SceneInstanceReady, so its row also proves that registering a struct registers the
// types of its fields.
TEST(SceneReflect, PathsAndShapes) {
  const TypeRegistry registry = [] {
    TypeRegistry r = TypeRegistry::empty();
    r.register_type<SceneRoot>();
    r.register_type<DynamicSceneRoot>();
    r.register_type<SceneInstanceReady>();
    return r;
  }();
  for (const ShapeRow& row : shape_rows()) {
    const TypeRegistration* registration = registry.get(row.id);
    // Has to stop the test, not just record a failure, because the next line dereferences the
    // pointer. The path is streamed to tell which row failed.
    ASSERT_NE(registration, nullptr) << row.path;
    const kelvra_reflect::TypeInfo& info = registration->type_info();
    const kelvra_reflect::Type& ty = info.ty();
    EXPECT_EQ(ty.path(), row.path);
    // None of these types has generic parameters, so the short path and the bare identifier are
    // the same text.
    EXPECT_EQ(ty.short_path(), row.ident) << row.path;
    EXPECT_EQ(ty.ident(), std::optional(row.ident)) << row.path;
    EXPECT_EQ(ty.crate_name(), std::optional<std::string_view>("kelvra_scene")) << row.path;
    EXPECT_EQ(ty.module_path(), std::optional(row.module)) << row.path;
    EXPECT_TRUE(info.generics().is_empty()) << row.path;
    // Guards the as_struct and as_tuple_struct results below, which are dereferenced without a
    // check of their own.
    ASSERT_EQ(info.kind(), row.kind) << row.path;
    if (row.kind == ReflectKind::Struct) {
      const kelvra_reflect::StructInfo& fields = *info.as_struct();
      // The lengths must agree before the loop, which uses one index for both the registered
      // fields and the row's.
      ASSERT_EQ(fields.field_len(), row.fields.size()) << row.path;
      for (std::size_t i = 0; i < row.fields.size(); ++i) {
        EXPECT_EQ(fields.field_at(i)->name(), row.fields[i].first) << row.path;
        EXPECT_EQ(fields.field_at(i)->type_path(), row.fields[i].second) << row.path;
      }
    } else {
      const kelvra_reflect::TupleStructInfo& fields = *info.as_tuple_struct();
      ASSERT_EQ(fields.field_len(), row.fields.size()) << row.path;
      // Checking position 0 is enough: each tuple struct row lists one field, and the length was
      // compared just above.
      EXPECT_EQ(fields.field_at(0)->type_path(), row.fields[0].second) << row.path;
    }
    // Found by full path, and by short path too: nothing else is called that.
    EXPECT_EQ(registry.get_with_type_path(row.path), registration);
    EXPECT_EQ(registry.get_with_short_type_path(row.ident), registration);
  }

  // A concrete value answers the same names as its type and stands for its own type.
  const SceneInstanceReady ready{Entity::from_index(1), id_of(1)};
  const kelvra_reflect::PartialReflectRef value = as_partial_reflect(ready);
  EXPECT_EQ(value.type_path(), "kelvra_scene::scene_spawner::SceneInstanceReady");
  EXPECT_EQ(value.short_type_path(), "SceneInstanceReady");
  EXPECT_EQ(value.crate_name(), std::optional<std::string_view>("kelvra_scene"));
  // Compares addresses, not contents: the value must hand back the very TypeInfo object that Typed
  // holds for the type.
  EXPECT_EQ(value.get_represented_type_info(), &Typed<SceneInstanceReady>::type_info());
  EXPECT_FALSE(value.is_dynamic());
}

// Which records each registration holds; the order they were inserted in is not observable.
struct RecordRow {
  TypeId id;
  bool component;  // ReflectComponent and ReflectDefault beside the pointer views and conversion
};

// Registers nothing itself. Whatever it finds was put there by new_with_derived_types, so a type
// that drops out of start-up registration fails here even if registering it by hand still works.
TEST(SceneReflect, StartUpRegistryHoldsTheFourWithTheirRecordsAndDependencies) {
  const kelvra_ecs::reflect::AppTypeRegistry app =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = app.write();
  for (const RecordRow& row :
       {RecordRow{type_id_of<SceneRoot>(), true}, RecordRow{type_id_of<DynamicSceneRoot>(), true},
        RecordRow{type_id_of<InstanceId>(), false}, RecordRow{type_id_of<SceneInstanceReady>(), false}}) {
    const TypeRegistration* registration = registry->get(row.id);
    ASSERT_NE(registration, nullptr);
    const std::string_view path = registration->type_path();
    // The exact count closes the list. Four is ReflectFromPtr, ReflectFromReflect,
    // ReflectComponent and ReflectDefault; two is the first pair alone. Adding a record to one of
    // these types means changing this number as well.
    EXPECT_EQ(registration->len(), row.component ? 4U : 2U) << path;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>()) << path;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>()) << path;
    EXPECT_EQ(registration->contains<ReflectComponent>(), row.component) << path;
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), row.component) << path;
    // The count and the checks above already leave no room for these four; naming them makes a
    // failure say which record slipped in.
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectSerialize>()) << path;
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDeserialize>()) << path;
    EXPECT_FALSE(registration->contains<kelvra_ecs::reflect::ReflectResource>()) << path;
    EXPECT_FALSE(registration->contains<kelvra_ecs::reflect::ReflectMapEntities>()) << path;
  }
  // Types the roots, the id and the event reach through their fields, down to the shared pointer
  // type inside a strong handle.
  for (const TypeId dependency : {type_id_of<Handle<Scene>>(), type_id_of<Handle<DynamicScene>>(),
                                  type_id_of<kelvra_asset::handle_reflect::StrongHandleArc>(),
                                  type_id_of<Uuid>(), type_id_of<Entity>()}) {
    EXPECT_TRUE(registry->contains(dependency));
  }

  // The default record makes the root of the default handle; the conversion record boxes its answer.
  const TypeRegistration& root = *registry->get(type_id_of<SceneRoot>());
  const kelvra_reflect::ReflectBox made = root.data<kelvra_reflect::ReflectDefault>()->create_default();
  ASSERT_NE(made.as_ref().downcast_ref<SceneRoot>(), nullptr);
  EXPECT_EQ(*made.as_ref().downcast_ref<SceneRoot>(), SceneRoot{});
  // The struct and the tuple struct tried next are both empty, so only the kind separates them:
  // the struct is refused, while the tuple struct yields the default root.
  EXPECT_FALSE(root.data<kelvra_reflect::ReflectFromReflect>()->from_reflect(DynamicStruct().as_partial()));
  const std::optional<kelvra_reflect::ReflectBox> converted =
      root.data<kelvra_reflect::ReflectFromReflect>()->from_reflect(DynamicTupleStruct().as_partial());
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(*converted->as_ref().downcast_ref<SceneRoot>(), SceneRoot{});
}

TEST(SceneReflect, RegisteringAgainDirectlyOrAsADependencyChangesNothing) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<InstanceId>();
  // Kept as a pointer so that later checks can tell whether the registration itself was replaced,
  // which comparing contents would not show.
  const TypeRegistration* id = registry.get(type_id_of<InstanceId>());
  EXPECT_TRUE(registry.contains<Uuid>());
  // An instance id holds only a UUID, so Entity must not be here yet. It arrives with the event,
  // whose entity field needs it.
  EXPECT_FALSE(registry.contains<Entity>());

  registry.register_type<SceneInstanceReady>();  // reaches InstanceId as a dependency
  // The same address means the first registration was kept when the type was met again, and that
  // it did not move while the registry grew.
  EXPECT_EQ(registry.get(type_id_of<InstanceId>()), id);
  EXPECT_TRUE(registry.contains<Entity>());
  kelvra_scene::components::register_scene_root_reflection(registry);
  EXPECT_TRUE(registry.contains<Handle<Scene>>());
  EXPECT_TRUE(registry.contains<Handle<DynamicScene>>());

  // Measured once all four types and their dependencies are in, so any growth after this point can
  // only come from a repeated registration.
  const std::size_t len = registry.len();
  const TypeRegistration* root = registry.get(type_id_of<SceneRoot>());
  registry.register_type<SceneRoot>();
  registry.register_type<DynamicSceneRoot>();
  registry.register_type<InstanceId>();
  registry.register_type<SceneInstanceReady>();
  kelvra_scene::components::register_scene_root_reflection(registry);
  // One of the dependencies, registered directly this time, to cover the opposite order: first
  // through a root, then by its own call.
  kelvra_asset::register_handle_reflection<Scene>(registry);
  EXPECT_EQ(registry.len(), len);
  EXPECT_EQ(registry.get(type_id_of<SceneRoot>()), root);
  // The registry length would not notice records being added twice to an existing registration, so
  // the root's own count is checked too.
  EXPECT_EQ(root->len(), 4U);
}

TEST(SceneReflect, OnlyTheInstanceIdHashes) {
  const InstanceId id = id_of(7);
  const std::optional<std::uint64_t> hash = as_partial_reflect(id).reflect_hash();
  // Needed before the comparisons: if hashing were unsupported, both sides of the next line would
  // be empty optionals and would compare equal.
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(as_partial_reflect(id_of(7)).reflect_hash(), hash);
  // Relies on the ids made from 7 and 8 not colliding, which hashing in general does not promise.
  EXPECT_NE(as_partial_reflect(id_of(8)).reflect_hash(), hash);

  EXPECT_EQ(as_partial_reflect(SceneRoot{}).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(DynamicSceneRoot{}).reflect_hash(), std::nullopt);
  // Holding a field that hashes is not enough: the event contains the id hashed above and still
  // answers with no hash.
  EXPECT_EQ(as_partial_reflect(SceneInstanceReady{Entity::from_index(1), id}).reflect_hash(), std::nullopt);
}

// ---- The roots ----

template <class Root>
struct AssetOf;
// The primary template is declared but never defined, so adding a root to RootTypes without a
// specialisation here stops at compile time.
template <>
struct AssetOf<SceneRoot> {
  using Type = Scene;
};
template <>
struct AssetOf<DynamicSceneRoot> {
  using Type = DynamicScene;
};

// Runs every typed test below once for each root type, against that root's own asset type.
// GoogleTest builds a new fixture for each test, so the assets start out empty, and the test
// body's handles are gone before the collection is destroyed.
template <class Root>
class RootReflect : public ::testing::Test {
 protected:
  using Asset = typename AssetOf<Root>::Type;

  // The returned handle is strong and its id is an index, which is what sets it apart from the
  // UUID handles in the equality test.
  Handle<Asset> add() { return assets.add(Asset()); }
  // A strong handle whose asset id is the UUID, not an index.
  Handle<Asset> strong_with_uuid(const Uuid& uuid) {
    // No asset is stored under the UUID. The handle comes straight from the provider, which is
    // enough for tests that compare ids alone.
    return Handle<Asset>(assets.handle_provider().get_handle(kelvra_asset::InternalAssetId(uuid), false));
  }
  static std::string name() { return std::string(kelvra_reflect::TypePath<Root>::short_type_path()); }

  kelvra_asset::Assets<Asset> assets;
};

using RootTypes = ::testing::Types<SceneRoot, DynamicSceneRoot>;
TYPED_TEST_SUITE(RootReflect, RootTypes);

// Conversion begins with a default root and then tries to put field 0 into it. A field that is
// absent or unusable leaves the default in place; only a value that is not a tuple struct makes
// the whole conversion fail.
TYPED_TEST(RootReflect, FromReflectStartsFromTheDefaultRoot) {
  // The explicit this-> is required: the fixture depends on the type parameter, so its members are
  // not found by plain name lookup.
  const auto handle = this->add();
  DynamicTupleStruct with_handle;
  with_handle.insert(handle);
  DynamicTupleStruct with_number;  // not a handle: the default stays
  with_number.insert(std::uint32_t{3});
  DynamicStruct named;
  // A field named "0" does not count as position 0: the value is still a struct, and its kind is
  // refused before any field matters.
  named.insert("0", handle);

  EXPECT_EQ(FromReflect<TypeParam>::from_reflect(DynamicTupleStruct().as_partial()),
            std::optional(TypeParam{}));
  EXPECT_EQ(FromReflect<TypeParam>::from_reflect(with_number.as_partial()), std::optional(TypeParam{}));
  EXPECT_EQ(FromReflect<TypeParam>::from_reflect(named.as_partial()), std::nullopt);
  // A bare handle reflects as an enum, so it is not accepted in place of the root that wraps it.
  EXPECT_EQ(FromReflect<TypeParam>::from_reflect(as_partial_reflect(handle)), std::nullopt);

  // The represented type is not looked at: a tuple struct standing for an instance id will do.
  with_handle.set_represented_type(&Typed<InstanceId>::type_info());
  // Read after the dynamic value has taken its own share, so the difference measured below belongs
  // to the built root alone.
  const long shares = handle.strong().use_count();
  const std::optional<TypeParam> built = FromReflect<TypeParam>::from_reflect(with_handle.as_partial());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->handle, handle);
  EXPECT_TRUE(built->handle.is_strong());
  EXPECT_EQ(handle.strong().use_count(), shares + 1);  // the built root shares the asset
}

TYPED_TEST(RootReflect, EqualOnlyToAConcreteRootNamingTheSameAsset) {
  const auto handle = this->add();
  const TypeParam root{handle};
  const auto eq = [&](kelvra_reflect::PartialReflectRef other) {
    return as_partial_reflect(root).reflect_partial_eq(other);
  };

  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(root).to_dynamic();
  // Holds the same handle, yet is unequal because it is not a concrete root. The answer is a
  // definite false, not an empty optional that would mean the two cannot be compared.
  EXPECT_EQ(eq(dynamic.as_ref()), std::optional(false));
  // Counted after the dynamic copy exists, so that copy cannot be mistaken for the clone's share.
  const long shares = handle.strong().use_count();
  auto clone = as_partial_reflect(root).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(handle.strong().use_count(), shares + 1);  // the clone shares the asset
  EXPECT_EQ(eq(clone->as_partial()), std::optional(true));
  const TypeParam copy{handle};
  EXPECT_EQ(eq(as_partial_reflect(copy)), std::optional(true));
  EXPECT_EQ(eq(as_partial_reflect(TypeParam{})), std::optional(false));
  // The wrapped handle alone is not equal either, though it names the same asset: the other side
  // has to be the root type.
  EXPECT_EQ(eq(as_partial_reflect(handle)), std::optional(false));

  // By UUID: a strong handle and a UUID handle of the same id are equal; an index id never equals a
  // UUID id.
  const Uuid uuid = Uuid::from_u128(42);
  // Both roots name UUID 42, one through a strong handle and one through a handle holding just the
  // UUID, so equality must rest on the id and not on the form of the handle.
  const TypeParam strong{this->strong_with_uuid(uuid)};
  const TypeParam by_uuid{Handle<typename TestFixture::Asset>(uuid)};
  EXPECT_EQ(as_partial_reflect(strong).reflect_partial_eq(as_partial_reflect(by_uuid)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(root).reflect_partial_eq(as_partial_reflect(by_uuid)), std::optional(false));
}

// All three roots carry UUID 42, so only the root type can make a difference. With SceneRoot as
// the parameter the answers are true and then false; with DynamicSceneRoot they are false and then
// true.
TYPED_TEST(RootReflect, SceneRootAndDynamicSceneRootNeverEqual) {
  const Uuid uuid = Uuid::from_u128(42);
  const SceneRoot scene{Handle<Scene>(uuid)};
  const DynamicSceneRoot dynamic{Handle<DynamicScene>(uuid)};
  const TypeParam root{Handle<typename TestFixture::Asset>(uuid)};
  const bool is_scene = std::is_same_v<TypeParam, SceneRoot>;
  EXPECT_EQ(as_partial_reflect(root).reflect_partial_eq(as_partial_reflect(scene)), std::optional(is_scene));
  EXPECT_EQ(as_partial_reflect(root).reflect_partial_eq(as_partial_reflect(dynamic)),
            std::optional(!is_scene));
}

TYPED_TEST(RootReflect, TryApplyTakesField0AndPassesOverTheRest) {
  const auto first = this->add();
  const auto second = this->add();
  TypeParam root{first};

  DynamicTupleStruct two;
  two.insert(second);
  // Lies past the root's only field. It would be refused at position 0, as the number further down
  // is, but here it must not turn the apply into an error.
  two.insert(std::uint32_t{9});
  ASSERT_TRUE(as_partial_reflect_mut(root).try_apply(two.as_partial()));
  EXPECT_EQ(root.handle, second);
  // The count was two while the root held a copy; one means that just the local variable is left.
  EXPECT_EQ(first.strong().use_count(), 1);  // the old handle is released

  // With no field 0 there is nothing to apply, and that counts as success, not as an error.
  ASSERT_TRUE(as_partial_reflect_mut(root).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(root.handle, second);

  DynamicStruct named;
  named.insert("0", first);
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(root).try_apply(named.as_partial()));
  // The direction matters: from_kind describes the incoming value and to_kind the target it was
  // applied to.
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(root.handle, second);

  // A field 0 the handle refuses: the handle's own error, unchanged.
  DynamicTupleStruct number;
  number.insert(std::uint32_t{3});
  // A separate copy, since try_apply needs something mutable and second is still compared with the
  // root afterwards.
  auto handle = second;
  const kelvra_reflect::ApplyResult own =
      as_partial_reflect_mut(handle).try_apply(as_partial_reflect(std::uint32_t{3}));
  const kelvra_reflect::ApplyResult applied = as_partial_reflect_mut(root).try_apply(number.as_partial());
  // Both results must be known failures before error() is called on them. Comparing the two
  // messages keeps this test free of the handle's exact wording.
  ASSERT_FALSE(own);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), own.error().message());
  EXPECT_EQ(root.handle, second);
}

TYPED_TEST(RootReflect, ToDynamicDebugAndSet) {
  const auto handle = this->add();
  TypeParam root{handle};

  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(root).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &Typed<TypeParam>::type_info());
  const std::optional<kelvra_reflect::TupleStructRef> fields = as_tuple_struct(dynamic.as_ref());
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->field_len(), 1U);
  // The conversion goes all the way down: the handle becomes a dynamic enum instead of staying a
  // concrete handle. The instance id differs here, as its UUID stays concrete.
  EXPECT_EQ(fields->field(0)->reflect_kind(), ReflectKind::Enum);
  EXPECT_TRUE(fields->field(0)->is_dynamic());

  EXPECT_EQ(debug_of(as_partial_reflect(root)), this->name() + "(" + handle.debug_string() + ")");

  // `set` takes a root of the same type and releases the old handle; anything else comes back.
  const auto other = this->add();
  // Read after the dynamic copy was made, so the drop by one seen below comes from the root giving
  // up its share.
  const long shares = handle.strong().use_count();
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(root).set(kelvra_reflect::reflect_box(TypeParam{other})));
  EXPECT_EQ(root.handle, other);
  EXPECT_EQ(handle.strong().use_count(), shares - 1);
  // A refused set must leave the root alone, which the next line confirms by finding the handle
  // from the successful call.
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(root).set(kelvra_reflect::reflect_box(id_of(1))));
  EXPECT_EQ(root.handle, other);
}

TYPED_TEST(RootReflect, CopiedBetweenWorldsSharesTheAsset) {
  TypeRegistry registry;
  kelvra_scene::components::register_scene_root_reflection(registry);
  // Refers to data inside the registry, so the registry has to outlive the copy call.
  const ReflectComponent& component =
      *registry.get(type_id_of<TypeParam>())->template data<ReflectComponent>();
  const auto handle = this->add();
  World source_world;
  World destination_world;
  const Entity source = source_world.spawn(TypeParam{handle}).id();
  // Spawned without the root, so the copy has to insert the component and cannot merely overwrite
  // an existing one.
  const Entity destination = destination_world.spawn_empty().id();

  component.copy(source_world, destination_world, source, destination, registry);

  EXPECT_EQ(destination_world.get<TypeParam>(destination)->handle, handle);
  EXPECT_EQ(source_world.get<TypeParam>(source)->handle, handle);
  // An exact count rather than a difference: it shows that the copy took one share and that
  // nothing left over from the copying still holds another.
  EXPECT_EQ(handle.strong().use_count(), 3);  // ours and the two roots'
}

// ---- The instance id ----

TEST(InstanceIdReflect, FromReflectNeedsAUuidAtField0) {
  const InstanceId id = id_of(5);
  DynamicTupleStruct with_uuid;
  with_uuid.insert(id.uuid);
  with_uuid.insert(std::uint32_t{1});  // passed over
  DynamicTupleStruct with_number;
  with_number.insert(std::uint32_t{1});
  DynamicStruct named;
  // Using the member's own name does not help, since the id reflects as a tuple struct and its
  // field is found by position.
  named.insert("uuid", id.uuid);

  EXPECT_EQ(FromReflect<InstanceId>::from_reflect(with_uuid.as_partial()), std::optional(id));
  EXPECT_EQ(FromReflect<InstanceId>::from_reflect(as_partial_reflect(id)), std::optional(id));
  EXPECT_EQ(FromReflect<InstanceId>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<InstanceId>::from_reflect(with_number.as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<InstanceId>::from_reflect(named.as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<InstanceId>::from_reflect(as_partial_reflect(id.uuid)), std::nullopt);
}

TEST(InstanceIdReflect, TryApplyEqualityDebugAndToDynamic) {
  InstanceId id = id_of(1);
  const InstanceId next = id_of(2);
  DynamicTupleStruct two;
  two.insert(next.uuid);
  two.insert(std::string("ignored"));
  ASSERT_TRUE(as_partial_reflect_mut(id).try_apply(two.as_partial()));
  EXPECT_EQ(id, next);

  DynamicTupleStruct number;
  number.insert(std::uint32_t{3});
  // A bad field reports mismatched types and names both of them, whereas a bad container, tried
  // next, reports mismatched kinds.
  const auto types =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(id).try_apply(number.as_partial()));
  EXPECT_EQ(types.from_type, "u32");
  EXPECT_EQ(types.to_type, kelvra_reflect::TypePath<Uuid>::type_path());
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(id).try_apply(DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::TupleStruct);
  // Neither refused apply may have touched the id, so it still has the value from the successful
  // one.
  EXPECT_EQ(id, next);

  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(id).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &Typed<InstanceId>::type_info());
  const std::optional<kelvra_reflect::TupleStructRef> fields = as_tuple_struct(dynamic.as_ref());
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->field_len(), 1U);
  // The UUID sits in the dynamic value as a concrete Uuid, so it can be downcast directly. The
  // null check protects the dereference on the next line.
  ASSERT_NE(fields->field(0)->try_as_reflect()->downcast_ref<Uuid>(), nullptr);
  EXPECT_EQ(*fields->field(0)->try_as_reflect()->downcast_ref<Uuid>(), next.uuid);

  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(dynamic.as_ref()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(as_partial_reflect(next)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(as_partial_reflect(id_of(3))), std::optional(false));
  // The bare UUID inside the id is not equal to the id, just as a bare handle is not equal to its
  // root.
  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(as_partial_reflect(next.uuid)), std::optional(false));

  EXPECT_EQ(debug_of(as_partial_reflect(id)), "InstanceId(" + next.uuid.hyphenated() + ")");
}

// ---- The ready event ----

TEST(SceneInstanceReadyReflect, TryApplyMatchesFieldsByName) {
  const Entity entity = Entity::from_index(4);
  SceneInstanceReady ready{entity, id_of(1)};

  DynamicStruct id_only;
  DynamicTupleStruct next;
  // The nested value has the id's shape, a tuple struct with a UUID at position 0, so the id field
  // can apply it in turn.
  next.insert(id_of(2).uuid);
  id_only.insert("instance_id", std::move(next));
  // The event has no field of this name. It is passed over, and its value 9 must not end up in
  // entity.
  id_only.insert("target", Entity::from_index(9));
  ASSERT_TRUE(as_partial_reflect_mut(ready).try_apply(id_only.as_partial()));
  // The entity was not mentioned in the applied value, so it keeps index 4 while the id moves from
  // 1 to 2.
  EXPECT_EQ(ready, (SceneInstanceReady{entity, id_of(2)}));

  // Fields go through their own apply: an instance id given as a bare UUID is refused.
  DynamicStruct bare;
  bare.insert("instance_id", id_of(3).uuid);
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(ready).try_apply(bare.as_partial()));
  // The target kind shows where the error arose: TupleStruct is the id field's kind, while the
  // event itself is a Struct, as the next refusal reports.
  EXPECT_EQ(kinds.to_kind, ReflectKind::TupleStruct);
  const auto other = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(ready).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(other.from_kind, ReflectKind::TupleStruct);
  EXPECT_EQ(other.to_kind, ReflectKind::Struct);
  EXPECT_EQ(ready, (SceneInstanceReady{entity, id_of(2)}));
}

TEST(SceneInstanceReadyReflect, FromReflectNeedsBothFields) {
  const SceneInstanceReady ready{Entity::from_index(4), id_of(1)};
  // Here the id is itself a dynamic tuple struct, so getting the event back requires converting
  // the field as well as the struct around it.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(ready).to_dynamic();
  EXPECT_EQ(FromReflect<SceneInstanceReady>::from_reflect(dynamic.as_ref()), std::optional(ready));
  EXPECT_EQ(FromReflect<SceneInstanceReady>::from_reflect(as_partial_reflect(ready)), std::optional(ready));

  DynamicStruct no_entity;
  no_entity.insert("instance_id", ready.instance_id);
  DynamicStruct no_id;
  no_id.insert("entity", ready.entity);
  DynamicStruct bare_uuid;
  bare_uuid.insert("entity", ready.entity);
  // Both names are present in this one, yet it fails because a bare UUID cannot be converted to an
  // instance id.
  bare_uuid.insert("instance_id", ready.instance_id.uuid);
  for (const DynamicStruct* value : {&no_entity, &no_id, &bare_uuid}) {
    EXPECT_EQ(FromReflect<SceneInstanceReady>::from_reflect(value->as_partial()), std::nullopt);
  }
  EXPECT_EQ(FromReflect<SceneInstanceReady>::from_reflect(DynamicTupleStruct().as_partial()), std::nullopt);
}

TEST(SceneInstanceReadyReflect, ToDynamicEqualityAndDebug) {
  const SceneInstanceReady ready{Entity::from_index(4), id_of(1)};
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(ready).to_dynamic();
  const DynamicStruct* fields = DynamicStruct::of(dynamic.as_ref());
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->represented_type(), &Typed<SceneInstanceReady>::type_info());
  ASSERT_EQ(fields->field_len(), 2U);
  EXPECT_EQ(fields->name_at(0), std::optional<std::string_view>("entity"));
  EXPECT_EQ(fields->name_at(1), std::optional<std::string_view>("instance_id"));
  // The two fields are treated differently: the entity is kept as a concrete value, while the id
  // turns dynamic but still remembers the type it represents.
  EXPECT_FALSE(fields->field_at(0)->is_dynamic());
  EXPECT_TRUE(fields->field_at(1)->is_dynamic());
  EXPECT_EQ(fields->field_at(1)->get_represented_type_info(), &Typed<InstanceId>::type_info());

  EXPECT_EQ(as_partial_reflect(ready).reflect_partial_eq(dynamic.as_ref()), std::optional(false));
  auto clone = as_partial_reflect(ready).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(as_partial_reflect(ready).reflect_partial_eq(clone->as_partial()), std::optional(true));
  // Shares the id and differs only in the entity, so a comparison that looked at the id alone
  // would fail here.
  const SceneInstanceReady other_entity{Entity::from_index(5), ready.instance_id};
  EXPECT_EQ(as_partial_reflect(ready).reflect_partial_eq(as_partial_reflect(other_entity)),
            std::optional(false));

  // The entity's part is taken from its own debug output, so this pins how the event lays out its
  // fields and not how an entity prints.
  EXPECT_EQ(debug_of(as_partial_reflect(ready)),
            "SceneInstanceReady { entity: " + debug_of(as_partial_reflect(ready.entity)) +
                ", instance_id: InstanceId(" + ready.instance_id.uuid.hyphenated() + ") }");
}

}  // namespace scene_reflect_test
