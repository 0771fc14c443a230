/*
 * Wires mesh visibility into the app: components that meshes must carry, hooks that run when a
 * mesh is added, and systems in the PostUpdate schedule. Bounds and inherited visibility are
 * worked out first, culling follows, and newly hidden entities are marked last. The range plugin
 * slots one more system into the culling set, so it leans on the set order that the main
 * visibility plugin configures.
 */
#include "kelvra_camera/visibility/plugins.hpp"

#include "kelvra_camera/visibility/culling.hpp"
#include "kelvra_camera/visibility/propagate.hpp"
#include "kelvra_camera/visibility/range.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/component/required_components.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_reflect/errors.hpp>
#include <kelvra_transform/plugins.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <string>

namespace kelvra_camera::visibility {

namespace {

// Adds at run time that T requires R (built by default), stopping the build when the world refuses.
template <class T, class R>
void require(kelvra_ecs::World& world) {
  auto registered = world.try_register_required_components_with<T, R>([] { return R{}; });
  if (!registered) {
    platform::base::panic(
        fmt::format("{}: {}", kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE, registered.error()));
  }
}

}  // namespace

void VisibilityPlugin::build(kelvra_app::App& app) {
  using kelvra_mesh::Mesh2d;
  using kelvra_mesh::Mesh3d;
  using Sets = VisibilitySystems;
  kelvra_ecs::World& world = app.world();

  // A mesh spawned without these components gets default ones. The class component matters for
  // tagging, since add_visibility_class_id silently does nothing on an entity that lacks it.
  require<Mesh3d, Visibility>(world);
  require<Mesh3d, VisibilityClass>(world);
  require<Mesh2d, Visibility>(world);
  require<Mesh2d, VisibilityClass>(world);

  // The before and after constraints apply to all three sets, but the sets have no order among
  // themselves here. The ambiguity exemption covers CalculateBounds alone.
  app.configure_sets(
      kelvra_app::PostUpdate{},
      kelvra_ecs::group(
          kelvra_ecs::into_configs(Sets(Sets::CalculateBounds))
              .ambiguous_with(kelvra_ecs::system_type_set<
                              &kelvra_mesh::mark_3d_meshes_as_changed_if_their_assets_changed>()),
          Sets(Sets::UpdateFrusta), Sets(Sets::VisibilityPropagate))
          .before(Sets(Sets::CheckVisibility))
          .after(kelvra_transform::TransformSystems(kelvra_transform::TransformSystems::Propagate)));
  app.configure_sets(kelvra_app::PostUpdate{},
                     kelvra_ecs::into_configs(Sets(Sets::MarkNewlyHiddenEntitiesInvisible))
                         .after(Sets(Sets::CheckVisibility)));

  app.init_resource<PreviousVisibleEntities>();

  // The walk goes down only where a stored value changes. If a parent turns Hidden, an Inherited
  // child flips from true to false and passes that on, while a Visible child already holding true
  // ends its branch. A child handled before its changed parent is corrected when the parent's walk
  // reaches it.
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&visibility_propagate_system>())
                      .in_set(Sets(Sets::VisibilityPropagate)));
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&calculate_bounds>())
                      .in_set(Sets(Sets::CalculateBounds)));
  // Shares a set with the propagation system without an order between the two; both still finish
  // before check_visibility.
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&reset_view_visibility>())
                      .in_set(Sets(Sets::VisibilityPropagate)));
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&check_visibility>())
                      .in_set(Sets(Sets::CheckVisibility)));
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&mark_newly_hidden_entities_invisible>())
                      .in_set(Sets(Sets::MarkNewlyHiddenEntitiesInvisible)));

  world.register_component_hooks<Mesh3d>().on_add(&add_visibility_class<Mesh3d>);
  world.register_component_hooks<Mesh2d>().on_add(&add_visibility_class<Mesh2d>);
}

// The range table is rebuilt in the culling set, before the culling reads it.
void range::VisibilityRangePlugin::build(kelvra_app::App& app) {
  app.init_resource<VisibleEntityRanges>();
  // Being in the same set gives no order between two systems, hence the explicit constraint
  // against check_visibility.
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&range::check_visibility_ranges>())
                      .in_set(VisibilitySystems(VisibilitySystems::CheckVisibility))
                      .before(kelvra_ecs::system_type_set<&check_visibility>()));
}

}  // namespace kelvra_camera::visibility
