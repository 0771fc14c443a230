/*
 * Pins how the visibility components are registered and what the visibility plugin wires up around
 * them. One group works on a bare world and checks each component's record, what inserting a
 * visibility setting brings along, and the warning for a parent that lacks inherited state. The
 * other builds an app with the plugin and checks that meshes gain visibility, that the system sets
 * run in order, and that the plugin must come before the first mesh. Later assertions depend on
 * earlier inserts and removals, so the order of steps within a test matters.
 */
#include "kelvra_camera/visibility/plugins.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/query/access.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_camera::visibility {
namespace registration_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_mesh::Mesh2d;
using kelvra_mesh::Mesh3d;

// Keeps only warnings from the hierarchy target, so unrelated log records cannot upset a test that
// expects an exact list.
std::vector<std::string> hierarchy_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_ecs::hierarchy") {
      out.push_back(record.message);
    }
  }
  return out;
}

// Registers the type first, so the lookup finds a record even when the world has not met the
// component before.
template <class T>
const kelvra_ecs::ComponentInfo& info(World& world) {
  return *world.components().get_info(world.register_component<T>());
}

// Keeps a missing component (empty) apart from one that is present and false. A check against
// false therefore also proves that the component exists.
template <class T>
std::optional<bool> inherited_of(World& world, Entity e) {
  const T* value = world.get<T>(e);
  if (value == nullptr) return std::nullopt;
  return value->value;
}

// The way a component is expected to behave when its entity is cloned. Copy shows up in the record
// as a custom behaviour, and Default as neither custom nor ignored.
enum class Clone { Copy, Ignore, Default };

// Checks what all the visibility types have in common. The insert hook is left out because the
// types differ there, and the calling test checks it separately.
template <class T>
void expect_record(World& world, Clone clone, std::string_view name) {
  // The checks sit in a shared helper, so without this trace a failure would not say which type it
  // concerns.
  SCOPED_TRACE(std::string(name));
  const kelvra_ecs::ComponentInfo& record = info<T>(world);
  EXPECT_EQ(record.storage_type(), kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(record.is_mutable());
  EXPECT_TRUE(record.is_send());
  EXPECT_EQ(record.hooks().on_replace(), nullptr);
  EXPECT_EQ(record.hooks().on_remove(), nullptr);
  EXPECT_EQ(record.hooks().on_despawn(), nullptr);
  const kelvra_ecs::ComponentCloneBehavior behavior = record.clone_behavior();
  switch (clone) {
    case Clone::Copy:
      EXPECT_TRUE(behavior.is_custom());
      break;
    case Clone::Ignore:
      EXPECT_TRUE(behavior.is_ignored());
      break;
    case Clone::Default:
      EXPECT_FALSE(behavior.is_custom());
      EXPECT_FALSE(behavior.is_ignored());
      break;
  }
}

TEST(VisibilityRegistration, RecordsOfEveryVisibilityType) {
  World world;
  expect_record<Visibility>(world, Clone::Copy, "Visibility");
  expect_record<InheritedVisibility>(world, Clone::Copy, "InheritedVisibility");
  expect_record<ViewVisibility>(world, Clone::Copy, "ViewVisibility");
  expect_record<VisibilityClass>(world, Clone::Ignore, "VisibilityClass");
  expect_record<VisibleEntities>(world, Clone::Copy, "VisibleEntities");
  expect_record<VisibleMeshEntities>(world, Clone::Copy, "VisibleMeshEntities");
  expect_record<CubemapVisibleEntities>(world, Clone::Copy, "CubemapVisibleEntities");
  expect_record<CascadesVisibleEntities>(world, Clone::Copy, "CascadesVisibleEntities");
  expect_record<NoFrustumCulling>(world, Clone::Default, "NoFrustumCulling");
  expect_record<NoCpuCulling>(world, Clone::Default, "NoCpuCulling");

  // Only InheritedVisibility has a hook; only Visibility requires anything.
  EXPECT_NE(info<InheritedVisibility>(world).hooks().on_insert(), nullptr);
  EXPECT_EQ(info<Visibility>(world).hooks().on_insert(), nullptr);
  // The full list also holds indirect requirements, so the comparison shows that exactly these two
  // components are brought in, in this order.
  std::vector<ComponentId> required;
  for (const auto& [id, constructor] : info<Visibility>(world).required_components().full())
    required.push_back(id);
  EXPECT_EQ(required, (std::vector{world.register_component<InheritedVisibility>(),
                                   world.register_component<ViewVisibility>()}));
  EXPECT_TRUE(info<InheritedVisibility>(world).required_components().empty());
}

// Required components are filled in only where they are missing, so state that is already on the
// entity survives inserts and removals of the setting.
TEST(VisibilityRegistration, VisibilityBringsMissingStateAndKeepsWhatIsThere) {
  World world;
  const Entity bare = world.spawn(Visibility{}).id();
  EXPECT_EQ(inherited_of<InheritedVisibility>(world, bare), false);
  EXPECT_EQ(inherited_of<ViewVisibility>(world, bare), false);

  const Entity shown = world.spawn(InheritedVisibility{true}).id();
  world.entity_mut(shown).insert(Visibility{Visibility::Hidden});
  // The value stays true although the setting is Hidden: inserting does not overwrite existing
  // state, and nothing in this test runs propagation to recompute it.
  EXPECT_EQ(inherited_of<InheritedVisibility>(world, shown), true);
  EXPECT_EQ(inherited_of<ViewVisibility>(world, shown), false);

  // Re-inserting replaces the setting and rebuilds a lost ViewVisibility.
  world.entity_mut(shown).remove<ViewVisibility>();
  world.entity_mut(shown).insert(Visibility{Visibility::Visible});
  EXPECT_EQ(*world.get<Visibility>(shown), Visibility::Visible);
  EXPECT_EQ(inherited_of<InheritedVisibility>(world, shown), true);
  EXPECT_EQ(inherited_of<ViewVisibility>(world, shown), false);

  // Removing the setting leaves the state components in place.
  world.entity_mut(shown).remove<Visibility>();
  EXPECT_EQ(inherited_of<InheritedVisibility>(world, shown), true);
  EXPECT_EQ(inherited_of<ViewVisibility>(world, shown), false);
}

// The check is tied to the insertion of InheritedVisibility, so a child is reported when it gains
// that component and not each time its setting changes.
TEST(VisibilityRegistration, ChildOfAParentWithoutInheritedVisibilityWarnsOnce) {
  World world;
  const Entity parent = world.spawn_empty().id();
  const Entity child = world.spawn(ChildOf(parent)).id();
  const Entity good_parent = world.spawn(Visibility{}).id();
  const Entity good_child = world.spawn(ChildOf(good_parent)).id();

  // Capturing starts after the entities are linked and before the inserts, so the list holds what
  // the three inserts produce.
  platform::log::CaptureLogs logs;
  // Brings in InheritedVisibility as a required component while the parent has none, which causes
  // the single warning. The next insert has a parent with the component and stays silent.
  world.entity_mut(child).insert(Visibility{});
  world.entity_mut(good_child).insert(Visibility{});
  // InheritedVisibility is neither added nor replaced this time.
  world.entity_mut(child).insert(Visibility{Visibility::Hidden});
  EXPECT_THAT(
      hierarchy_warnings(logs),
      ::testing::ElementsAre(fmt::format(
          "warning[K0004]: Entity {0} with the {1} component has a parent ({2}) without {1}.\nThis will "
          "cause inconsistent behaviors! See: {3}",
          child, kelvra_ecs::DebugName::DISPLAY, parent, kelvra_ecs::error_help_address("K0004"))));
  // The warning refuses nothing: the child still gets its component.
  EXPECT_NE(world.get<InheritedVisibility>(child), nullptr);
}

// Each test gets a new app, while the compute pool is shared by the whole process. It is created
// here on first use, before an update can need it, and later tests find it in place.
class VisibilityPluginBuild : public ::testing::Test {
 protected:
  kelvra_app::App app;

  VisibilityPluginBuild() {
    (void)kelvra_tasks::ComputeTaskPool::get_or_init(
        [] { return kelvra_tasks::TaskPoolBuilder().worker_count(2).build(); });
  }

  // Returns the classes in the order they were filed, duplicates included. A missing component and
  // an empty one both give an empty list.
  std::vector<kelvra_ecs::TypeId> classes(Entity e) {
    const VisibilityClass* value = app.world().get<VisibilityClass>(e);
    if (value == nullptr) return {};
    return {value->begin(), value->end()};
  }
};

// The plugin is added before the first mesh is spawned, because the links from meshes to
// visibility cannot be made afterwards.
TEST_F(VisibilityPluginBuild, MeshesBringVisibilityAndAreFiledUnderTheirClass) {
  app.add_plugins(VisibilityPlugin{});
  World& world = app.world();
  const Entity mesh = world.spawn(Mesh3d{}).id();
  EXPECT_EQ(*world.get<Visibility>(mesh), Visibility::Inherited);
  EXPECT_EQ(inherited_of<InheritedVisibility>(world, mesh), false);
  EXPECT_EQ(inherited_of<ViewVisibility>(world, mesh), false);
  EXPECT_NE(world.get<kelvra_transform::Transform>(mesh), nullptr);
  EXPECT_EQ(classes(mesh), (std::vector{kelvra_ecs::type_id<Mesh3d>()}));

  // Every add files the class again: nothing removes duplicates.
  world.entity_mut(mesh).remove<Mesh3d>();
  // Removing the mesh leaves its VisibilityClass behind, so adding it again appends to the old
  // list and the class appears twice. Code that walks the list has to cope with that.
  world.entity_mut(mesh).insert(Mesh3d{});
  EXPECT_EQ(classes(mesh), (std::vector{kelvra_ecs::type_id<Mesh3d>(), kelvra_ecs::type_id<Mesh3d>()}));

  const Entity flat = world.spawn(Mesh2d{}).id();
  EXPECT_EQ(classes(flat), (std::vector{kelvra_ecs::type_id<Mesh2d>()}));

  // The direct requirements of a mesh: its own Transform, then the two visibility links.
  std::vector<ComponentId> direct;
  // Lists only the direct links, so the state components that Visibility itself requires do not
  // appear. The order shows the mesh's own requirement ahead of those added by the plugin.
  for (const auto& [id, constructor] : info<Mesh3d>(world).required_components().direct())
    direct.push_back(id);
  EXPECT_EQ(direct, (std::vector{world.register_component<kelvra_transform::Transform>(),
                                 world.register_component<Visibility>(),
                                 world.register_component<VisibilityClass>()}));

  // Propagation runs in PostUpdate (beside the bounds, which read the meshes).
  world.insert_resource(kelvra_asset::Assets<kelvra_mesh::Mesh>{});
  app.update();
  // The value was false at spawn. A root entity whose setting is Inherited counts as visible once
  // propagation has run.
  EXPECT_EQ(inherited_of<InheritedVisibility>(world, mesh), true);
}

// Work in CheckVisibility sees the frame's propagated values, and the newly-hidden set runs after it.
TEST_F(VisibilityPluginBuild, OrdersTheSetsAfterTransformPropagation) {
  using Sets = VisibilitySystems;
  app.add_plugins(kelvra_transform::TransformPlugin{});
  app.add_plugins(VisibilityPlugin{});
  app.world().insert_resource(kelvra_asset::Assets<kelvra_mesh::Mesh>{});
  std::vector<std::string> seen;
  const Entity mesh = app.world().spawn(Mesh3d{}).id();
  // A new mesh starts with a false InheritedVisibility, so "check: visible" can appear only if
  // propagation ran earlier in the same update. Both probes capture locals by reference, so the
  // app must not be updated after this test body ends.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(
          kelvra_ecs::into_system([&](kelvra_ecs::Query<const InheritedVisibility&> visibility) {
            seen.push_back(visibility.get(mesh)->get().value ? "check: visible" : "check: hidden");
          }))
          .in_set(Sets(Sets::CheckVisibility)));
  app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_configs(kelvra_ecs::into_system([&] {
                                              seen.emplace_back("mark");
                                            })).in_set(Sets(Sets::MarkNewlyHiddenEntitiesInvisible)));
  app.update();
  EXPECT_EQ(seen, (std::vector<std::string>{"check: visible", "mark"}));
}

// The entity placed in the set is a marker: it would be gone if the plugin replaced the resource
// with an empty one.
TEST_F(VisibilityPluginBuild, KeepsAPreviousVisibleEntitiesAlreadyThere) {
  const Entity seen = app.world().spawn_empty().id();
  app.world().insert_resource(PreviousVisibleEntities{kelvra_ecs::EntityHashSet{seen}});
  app.add_plugins(VisibilityPlugin{});
  ASSERT_NE(app.world().get_resource<PreviousVisibleEntities>(), nullptr);
  EXPECT_TRUE(app.world().get_resource<PreviousVisibleEntities>()->entities.contains(seen));
}

// A component's requirements can no longer be extended once an entity has put it in an archetype,
// and the plugin treats that refusal as fatal.
TEST_F(VisibilityPluginBuild, FailsWhenAMeshExistsAlready) {
  (void)app.world().spawn(Mesh3d{});
  // The type is registered already, so this gives back its existing id, which the panic message
  // contains.
  const ComponentId mesh = app.world().register_component<Mesh3d>();
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(VisibilityPlugin{}); }),
            fmt::format("unexpected failure result: ArchetypeExists({})", mesh));
}

// Shows the two ways a link can be refused, each returned as an error instead of a panic.
TEST(VisibilityRequirements, ASecondLinkIsADuplicateUntilAMeshExists) {
  World world;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two.
  ASSERT_TRUE((world.try_register_required_components_with<Mesh2d, Visibility>([] { return Visibility{}; })));
  const auto again =
      world.try_register_required_components_with<Mesh2d, Visibility>([] { return Visibility{}; });
  ASSERT_FALSE(again);
  EXPECT_EQ(fmt::format("{}", again.error()),
            fmt::format("DuplicateRegistration({}, {})", world.register_component<Mesh2d>(),
                        world.register_component<Visibility>()));
  (void)world.spawn(Mesh2d{});
  // This pair has not been linked before, so it is no duplicate; the spawned Mesh2d alone causes
  // the refusal.
  const auto late =
      world.try_register_required_components_with<Mesh2d, VisibilityClass>([] { return VisibilityClass{}; });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(),
            kelvra_ecs::RequiredComponentsError::archetype_exists(world.register_component<Mesh2d>()));
}

}  // namespace registration_test
}  // namespace kelvra_camera::visibility
