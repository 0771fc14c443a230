/*
 * Builds an app's PostUpdate schedule without running it and inspects the result to pin down how
 * the light plugin wires its systems. Systems are identified by type id, so the ids computed up
 * front can be matched against the built schedule. Ordering between two systems is answered by a
 * search through the built dependents, while ordering against sets, set membership and ambiguity
 * exemptions are read as edges of the schedule graph. Plugins and set configuration must be in
 * place before the schedule is taken, because taking it removes it from the app. Separate tests
 * cover the plugin's default resources, its name and its refusal to be added twice.
 */
#include "kelvra_light/light_plugin.hpp"

#include "kelvra_light/ambient_light.hpp"
#include "kelvra_light/cluster/add_clusters.hpp"
#include "kelvra_light/cluster/assign.hpp"
#include "kelvra_light/cluster/visible_objects.hpp"
#include "kelvra_light/directional_light.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/shadow_caster_visibility.hpp"
#include "kelvra_light/simulation_light_systems.hpp"
#include "kelvra_light/spot_light.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_camera/camera_plugin.hpp>
#include <kelvra_camera/camera_update_systems.hpp>
#include <kelvra_camera/visibility/culling.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/plugins.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace light_plugin_test {

using SystemType = kelvra_ecs::TypeId;
using kelvra_light::AmbientLight;
using kelvra_light::DirectionalLightShadowMap;
using kelvra_light::GlobalVisibleClusterableObjects;
using kelvra_light::LightPlugin;
using kelvra_light::PointLightShadowMap;
using kelvra_light::SimulationLightSystems;
using kelvra_camera::visibility::VisibilitySystems;

// Wraps the function as a system only to read its type id; the temporary system is then dropped.
// The built schedule reports the same id for a system made from the same function, which is what
// makes the lookup by id work.
template <auto F>
SystemType system_of() {
  return kelvra_ecs::into_system<F>().type_id();
}

// These ids depend on the function alone and not on an app or world, so one set of constants
// serves every schedule built here.
const SystemType VALIDATE = system_of<&kelvra_light::validate_shadow_map_size>();
const SystemType ADD_CLUSTERS = system_of<&kelvra_light::cluster::add_clusters>();
const SystemType ASSIGN = system_of<&kelvra_light::assign_objects_to_clusters>();
const SystemType CLEAR_CASCADES = system_of<&kelvra_light::clear_directional_light_cascades>();
const SystemType BUILD_CASCADES = system_of<&kelvra_light::build_directional_light_cascades>();
const SystemType DIRECTIONAL_FRUSTA = system_of<&kelvra_light::update_directional_light_frusta>();
const SystemType POINT_FRUSTA = system_of<&kelvra_light::update_point_light_frusta>();
const SystemType SPOT_FRUSTA = system_of<&kelvra_light::update_spot_light_frusta>();
const SystemType DIRECTIONAL_CASTERS = system_of<&kelvra_light::check_dir_light_mesh_visibility>();
const SystemType POINT_CASTERS = system_of<&kelvra_light::check_point_light_mesh_visibility>();
const SystemType CHECK_VISIBILITY = system_of<&kelvra_camera::visibility::check_visibility>();
const SystemType CALCULATE_BOUNDS = system_of<&kelvra_camera::visibility::calculate_bounds>();
const SystemType MARK_HIDDEN = system_of<&kelvra_camera::visibility::mark_newly_hidden_entities_invisible>();

// The light plugin with what its systems order against: transforms, cameras and visibility.
void add_light_app(kelvra_app::App& app) {
  // The companion plugins matter to the result: a system missing from the schedule has no
  // position, and an ordering against it would read as false.
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_transform::TransformPlugin{},
                  kelvra_camera::CameraPlugin{}, LightPlugin{});
}

// The app's PostUpdate schedule, taken out and built (not run), read as "which system always runs
// before which". Automatic sync points are left out: one is shared by every system at the same
// depth and would order systems that nothing else orders.
class BuiltOrder {
 public:
  // Takes the schedule by removing it from the app, which must already have a PostUpdate schedule
  // since the result is dereferenced unchecked. Afterwards the app has none, so one app can feed
  // only one of these objects.
  explicit BuiltOrder(kelvra_app::App& app)
      : schedule_(*app.world().resource_mut<kelvra_ecs::Schedules>().remove(kelvra_app::PostUpdate{}.intern())) {
    // Changes one field of the current settings and leaves the others as they were. This has to
    // come before the build, which is when sync points would be inserted.
    kelvra_ecs::ScheduleBuildSettings settings = schedule_.get_build_settings();
    settings.auto_insert_apply_deferred = false;
    schedule_.set_build_settings(settings);
    const auto built = schedule_.initialize(app.world());
    // Records a non-fatal failure with the graph's own description of the error, because
    // googletest's fatal assertions cannot be used in a constructor.
    if (!built) ADD_FAILURE() << schedule_.graph().to_string(built.error(), app.world());
  }

  // Linear search by type id, returning the first match, or nothing when the system is not
  // scheduled. The index is also valid for the dependents and the system ids of the same
  // executable.
  [[nodiscard]] std::optional<std::size_t> position(SystemType system) const {
    const auto& systems = schedule_.executable().systems;
    for (std::size_t i = 0; i < systems.size(); ++i) {
      if (systems[i].system->type_id() == system) return i;
    }
    return std::nullopt;
  }
  // Whether `later` is ordered after `earlier`, directly or through other systems.
  [[nodiscard]] bool before(SystemType earlier, SystemType later) const {
    // An absent system gives false, the same answer as an unordered pair, so a false result does
    // not show that both systems are scheduled.
    const std::optional<std::size_t> from = position(earlier);
    const std::optional<std::size_t> to = position(later);
    if (!from || !to) return false;
    // Entry i lists the indices of the systems that must wait for system i.
    const auto& dependents = schedule_.executable().system_dependents;
    std::vector<bool> seen(dependents.size(), false);
    // Depth-first search with the vector as a stack. With edges 0 to 2 and 2 to 5, asking for 0
    // before 5 pops 0, pushes 2, pops 2 and finds 5. The target is tested when an edge is
    // followed, so a system does not count as before itself in an acyclic graph.
    std::vector<std::size_t> open{*from};
    while (!open.empty()) {
      const std::size_t at = open.back();
      open.pop_back();
      for (const std::size_t next : dependents[at]) {
        if (next == *to) return true;
        // Marking on push keeps a system reachable by several paths from being expanded more than
        // once.
        if (!seen[next]) {
          seen[next] = true;
          open.push_back(next);
        }
      }
    }
    return false;
  }
  // Translates a system to its graph node through the ids stored parallel to the systems. The
  // system must be scheduled, as the position is dereferenced unchecked.
  [[nodiscard]] kelvra_ecs::NodeId node(SystemType system) const {
    return kelvra_ecs::NodeId(schedule_.executable().system_ids[*position(system)]);
  }
  [[nodiscard]] kelvra_ecs::NodeId set_node(const kelvra_ecs::SystemSet& set) const {
    return set_node(set.intern());
  }
  // Looks the set up by its interned key. The set must already be known to this graph, otherwise
  // there is no key to dereference.
  [[nodiscard]] kelvra_ecs::NodeId set_node(kelvra_ecs::Interned<kelvra_ecs::SystemSet> set) const {
    return kelvra_ecs::NodeId(*graph().system_sets.key_of(set));
  }
  [[nodiscard]] const kelvra_ecs::ScheduleGraph& graph() const { return schedule_.graph(); }

 private:
  // Owned by value, so the answers stay available without the app and a temporary object can be
  // queried directly.
  kelvra_ecs::Schedule schedule_;
};

}  // namespace light_plugin_test

using namespace light_plugin_test;

// Adds the plugin once to an empty app and once to an app that already holds all four resources
// with values unlike the defaults, so an overwrite would show.
TEST(LightPlugin, InsertsTheLightResourcesOnlyWhenAbsent) {
  kelvra_app::App fresh;
  fresh.add_plugins(LightPlugin{});
  const kelvra_ecs::World& made = fresh.world();
  EXPECT_TRUE(made.resource<GlobalVisibleClusterableObjects>().entities.empty());
  EXPECT_EQ(made.resource<AmbientLight>(), AmbientLight{});
  EXPECT_EQ(made.resource<DirectionalLightShadowMap>().size, 2048U);
  EXPECT_EQ(made.resource<PointLightShadowMap>().size, 1024U);

  kelvra_app::App app;
  kelvra_ecs::World& world = app.world();
  // A real entity in the list separates the prepared resource from the empty one the plugin would
  // create.
  const kelvra_ecs::Entity listed = world.spawn_empty().id();
  GlobalVisibleClusterableObjects visible;
  visible.entities.insert(listed);
  AmbientLight ambient;
  ambient.brightness = 3.0F;
  world.insert_resource(std::move(visible));
  world.insert_resource(ambient);
  world.insert_resource(DirectionalLightShadowMap{4096});
  world.insert_resource(PointLightShadowMap{512});
  // Taken before the plugin is added. An equal tick afterwards shows that the resource was not
  // even written, which comparing the values could miss if the same value were put back.
  const kelvra_ecs::Tick inserted = world.get_resource_change_ticks<DirectionalLightShadowMap>()->changed;
  app.add_plugins(LightPlugin{});
  EXPECT_EQ(world.resource<GlobalVisibleClusterableObjects>().entities.size(), 1U);
  EXPECT_TRUE(world.resource<GlobalVisibleClusterableObjects>().entities.contains(listed));
  EXPECT_EQ(world.resource<AmbientLight>().brightness, 3.0F);
  EXPECT_EQ(world.resource<DirectionalLightShadowMap>().size, 4096U);
  EXPECT_EQ(world.resource<PointLightShadowMap>().size, 512U);
  EXPECT_EQ(world.get_resource_change_ticks<DirectionalLightShadowMap>()->changed, inserted);
}

TEST(LightPlugin, IsUniqueAndNamedByItsPath) {
  EXPECT_EQ(LightPlugin{}.name(), "kelvra_light::LightPlugin");
  kelvra_app::App app;
  app.add_plugins(LightPlugin{});
  // A second copy of the plugin in the same app must panic rather than be ignored.
  EXPECT_THROW(app.add_plugins(LightPlugin{}), platform::base::Panic);
}

TEST(LightPlugin, EveryFrameRunsTheLightSystemsInTheirPartialOrder) {
  kelvra_app::App app;
  add_light_app(app);
  const BuiltOrder order(app);

  struct Before {
    SystemType earlier;
    SystemType later;
    std::string_view what;
  };
  // Rows state reachability, not direct edges. The camera visibility check, for instance, reaches
  // the point casters by way of the assignment and the point frusta.
  for (const Before& row : std::vector<Before>{
           {VALIDATE, BUILD_CASCADES, "the size is validated before the cascades are built"},
           {CLEAR_CASCADES, BUILD_CASCADES, "cascades are cleared, then built"},
           {BUILD_CASCADES, DIRECTIONAL_FRUSTA, "directional frusta follow the cascades"},
           {CHECK_VISIBILITY, DIRECTIONAL_FRUSTA, "directional frusta follow the camera visibility check"},
           {CHECK_VISIBILITY, ASSIGN, "the assignment follows the camera visibility check"},
           {ASSIGN, POINT_FRUSTA, "point frusta follow the assignment"},
           {ASSIGN, SPOT_FRUSTA, "spot frusta follow the assignment"},
           {DIRECTIONAL_FRUSTA, DIRECTIONAL_CASTERS, "directional frusta, directional casters"},
           {POINT_FRUSTA, DIRECTIONAL_CASTERS, "point frusta, directional casters"},
           {SPOT_FRUSTA, DIRECTIONAL_CASTERS, "spot frusta, directional casters"},
           {DIRECTIONAL_FRUSTA, POINT_CASTERS, "directional frusta, point casters"},
           {POINT_FRUSTA, POINT_CASTERS, "point frusta, point casters"},
           {SPOT_FRUSTA, POINT_CASTERS, "spot frusta, point casters"},
           {CALCULATE_BOUNDS, DIRECTIONAL_CASTERS, "bounds, directional casters"},
           {CALCULATE_BOUNDS, POINT_CASTERS, "bounds, point casters"},
           {CHECK_VISIBILITY, POINT_CASTERS, "camera visibility, point casters"},
           {DIRECTIONAL_CASTERS, MARK_HIDDEN, "directional casters before newly hidden are marked"},
           {POINT_CASTERS, MARK_HIDDEN, "point casters before newly hidden are marked"},
       }) {
    EXPECT_TRUE(order.before(row.earlier, row.later)) << row.what;
    EXPECT_FALSE(order.before(row.later, row.earlier)) << row.what;
  }
  // Nothing orders the two caster systems, the frusta among themselves, or validation against the
  // clearing of cascades.
  for (const Before& row : std::vector<Before>{{DIRECTIONAL_CASTERS, POINT_CASTERS, "the two caster systems"},
                                                {POINT_FRUSTA, SPOT_FRUSTA, "point and spot frusta"},
                                                {DIRECTIONAL_FRUSTA, SPOT_FRUSTA, "directional and spot frusta"},
                                                {VALIDATE, CLEAR_CASCADES, "validation and clearing"}}) {
    // False in both directions means unordered. Each system used here also appears in a row above
    // that must be true, so absence cannot be the reason.
    EXPECT_FALSE(order.before(row.earlier, row.later)) << row.what;
    EXPECT_FALSE(order.before(row.later, row.earlier)) << row.what;
  }

  // Orderings against sets whose systems live in other modules are edges of the graph.
  const kelvra_ecs::ScheduleGraph& graph = order.graph();
  const kelvra_ecs::NodeId camera_update = order.set_node(kelvra_camera::CameraUpdateSystems{});
  const kelvra_ecs::NodeId propagate =
      order.set_node(kelvra_transform::TransformSystems(kelvra_transform::TransformSystems::Propagate));
  for (const SystemType system : {ADD_CLUSTERS, ASSIGN, CLEAR_CASCADES}) {
    // Looks for a direct edge from the set to the system, so an ordering declared on an enclosing
    // set would not satisfy it.
    EXPECT_TRUE(graph.dependency.graph.contains_edge(camera_update, order.node(system)));
  }
  for (const SystemType system : {ASSIGN, CLEAR_CASCADES, DIRECTIONAL_FRUSTA, POINT_FRUSTA, SPOT_FRUSTA,
                              DIRECTIONAL_CASTERS, POINT_CASTERS}) {
    EXPECT_TRUE(graph.dependency.graph.contains_edge(propagate, order.node(system)));
  }

  // Set membership and the ambiguity exemptions.
  using Sets = SimulationLightSystems;
  // The hierarchy graph runs from a set to its members, so this asks for direct membership.
  const auto in = [&](Sets::Variant set, SystemType system) {
    return graph.hierarchy.graph.contains_edge(order.set_node(Sets(set)), order.node(system));
  };
  EXPECT_TRUE(in(Sets::AddClusters, ADD_CLUSTERS));
  EXPECT_TRUE(in(Sets::AssignLightsToClusters, ASSIGN));
  EXPECT_TRUE(in(Sets::UpdateDirectionalLightCascades, CLEAR_CASCADES));
  EXPECT_TRUE(in(Sets::UpdateDirectionalLightCascades, BUILD_CASCADES));
  for (const SystemType frusta : {DIRECTIONAL_FRUSTA, POINT_FRUSTA, SPOT_FRUSTA}) {
    EXPECT_TRUE(in(Sets::UpdateLightFrusta, frusta));
  }
  EXPECT_TRUE(in(Sets::CheckLightVisibility, DIRECTIONAL_CASTERS));
  EXPECT_TRUE(in(Sets::CheckLightVisibility, POINT_CASTERS));
  for (const Sets::Variant set : {Sets::AddClusters, Sets::AssignLightsToClusters, Sets::UpdateDirectionalLightCascades,
                                  Sets::UpdateLightFrusta, Sets::CheckLightVisibility}) {
    // Validation belongs to none of the five sets, so configuring one of them does not move it.
    EXPECT_FALSE(in(set, VALIDATE));
  }
  for (const Sets::Variant set : {Sets::UpdateDirectionalLightCascades, Sets::CheckLightVisibility}) {
    // An edge from a set to itself exempts its members from ambiguity reports against each other.
    // The two caster systems need this, being in one set with no order between them.
    EXPECT_TRUE(graph.ambiguous_with.contains_edge(order.set_node(Sets(set)), order.set_node(Sets(set))));
  }
  // The exemption points at the set formed from the spot system's function type, not at that
  // system's own node.
  EXPECT_TRUE(graph.ambiguous_with.contains_edge(
      order.node(DIRECTIONAL_FRUSTA),
      order.set_node(kelvra_ecs::system_type_set<&kelvra_light::update_spot_light_frusta>())));
}

// The clusters-before-assignment chain is the renderer's root plugin's to add.
TEST(LightPlugin, AddingClustersAndAssigningAreOrderedOnlyByTheRenderersChain) {
  kelvra_app::App bare;
  add_light_app(bare);
  const BuiltOrder unordered(bare);
  EXPECT_FALSE(unordered.before(ADD_CLUSTERS, ASSIGN));
  EXPECT_FALSE(unordered.before(ASSIGN, ADD_CLUSTERS));

  using Sets = SimulationLightSystems;
  // A second app is needed because the first has already given up its PostUpdate schedule.
  kelvra_app::App chained;
  add_light_app(chained);
  // The order is declared between the sets and reaches the two systems through their membership.
  // It must be configured before the schedule is taken out and built.
  chained.configure_sets(
      kelvra_app::PostUpdate{},
      kelvra_ecs::group(Sets(Sets::AddClusters), Sets(Sets::AssignLightsToClusters)).chain());
  EXPECT_TRUE(BuiltOrder(chained).before(ADD_CLUSTERS, ASSIGN));
}
