// Shadow-caster marker changes across main-world frames: which meshes each material type's list
// holds after the frame's `PostUpdate`.

#include "kelvra_pbr/render/light/shadow_tracking.hpp"

#include "kelvra_pbr/material/plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>

#include <platform/base/uuid.hpp>

#include "../schedule_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace shadow_tracking_test {

namespace rr = kelvra_render::render_resource;

// A material the plugin accepts: its bind group is one uniform buffer.
struct TrackedMaterial {
  // Returns the same value for each instance, so nothing in this data sets one material apart from
  // another.
  [[nodiscard]] std::uint32_t bind_group_data() const { return 0; }
  // Both parameters are unnamed and ignored, so the layout is the same for each device and flag:
  // one entry at binding 0, visible to the fragment stage, with no array count.
  static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice&, bool) {
    return {{0, platform::gpu::ShaderStages::FRAGMENT, platform::gpu::BindingType::uniform_buffer(),
             std::nullopt}};
  }
  // Takes the success path whatever the layout or flag, handing back a default-constructed group;
  // the error type is there to satisfy the signature.
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&,
      bool) const {
    return rr::UnpreparedBindGroup{};
  }
};
// Added with shadows on and off.
struct CastingMaterial : TrackedMaterial {};
// Same behaviour as its sibling but a distinct type. The lists and the check are templates over
// the material type, so two types are needed to get two separate lists in one app.
struct UnlitMaterial : TrackedMaterial {};

// Has to be a constant expression because it is passed as a template argument to `NamedTypePath`
// below.
inline constexpr kelvra_reflect::NamedPath CASTING_PATH =
    KELVRA_NAMED_PATH("shadow_tracking_test", "CastingMaterial");
inline constexpr kelvra_reflect::NamedPath UNLIT_PATH =
    KELVRA_NAMED_PATH("shadow_tracking_test", "UnlitMaterial");

}  // namespace shadow_tracking_test

// A specialization has to sit outside the test namespace and come before the first use that would
// instantiate the primary template, which is why that namespace closes here and reopens
// afterwards.
template <>
struct kelvra_reflect::TypePath<shadow_tracking_test::CastingMaterial>
    : kelvra_reflect::NamedTypePath<shadow_tracking_test::CASTING_PATH> {};
template <>
struct kelvra_reflect::TypePath<shadow_tracking_test::UnlitMaterial>
    : kelvra_reflect::NamedTypePath<shadow_tracking_test::UNLIT_PATH> {};

namespace shadow_tracking_test {

using kelvra_ecs::Entity;
using kelvra_light::NotShadowCaster;
using kelvra_pbr::material::EntitiesNeedingSpecialization;
using kelvra_pbr::material::MaterialPlugin;
using kelvra_pbr::mesh_material::MeshMaterial3d;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The main app of the two material plugins, without a render sub-app.
class ShadowCasterTracking : public ::testing::Test {
 protected:
  ShadowCasterTracking() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
    // The two plugins differ in the second flag alone, the one that turns shadows on.
    app.add_plugins(MaterialPlugin<CastingMaterial>(true, true), MaterialPlugin<UnlitMaterial>(true, false));
  }

  // The handles carry fixed ids and no asset is added under them, so the entity has its mesh and
  // material components without loaded data. Entities spawned for the same `M` share both handles
  // and differ by entity id alone.
  template <class M>
  Entity spawn() {
    return app.world()
        .spawn(std::tuple{
            kelvra_mesh::Mesh3d{kelvra_asset::Handle<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(1))},
            MeshMaterial3d<M>{kelvra_asset::Handle<M>(platform::base::Uuid::from_u128(2))}})
        .id();
  }

  // Returns a copy, so a result stays valid while later updates refill the resource.
  template <class M>
  std::vector<Entity> listed() {
    return app.world().resource<EntitiesNeedingSpecialization<M>>().marked_entities;
  }

  // Runs frames until the spawns are no longer listed.
  void settle() {
    // Starting a test from empty lists means that whatever appears later comes from what the test
    // did after this call.
    for (int i = 0; i < 3; ++i) app.update();
    ASSERT_THAT(listed<CastingMaterial>(), IsEmpty());
    ASSERT_THAT(listed<UnlitMaterial>(), IsEmpty());
  }

  kelvra_app::App app;
};

}  // namespace shadow_tracking_test

using namespace shadow_tracking_test;

TEST_F(ShadowCasterTracking, AddingMutatingAndRemovingTheMarkerListsTheMeshThatFrame) {
  const Entity mesh = spawn<CastingMaterial>();
  // Carries the material but no marker until the last phase, so an exact match on `mesh` alone
  // also shows that unmarked neighbours stay out.
  const Entity bystander = spawn<CastingMaterial>();
  const Entity unlit = spawn<UnlitMaterial>();
  // Has neither mesh nor material: the marker by itself must not put an entity in a list.
  const Entity bare = app.world().spawn_empty().id();
  settle();

  app.world().entity_mut(mesh).insert(NotShadowCaster{});
  app.world().entity_mut(unlit).insert(NotShadowCaster{});
  app.world().entity_mut(bare).insert(NotShadowCaster{});
  app.update();
  EXPECT_THAT(listed<CastingMaterial>(), ElementsAre(mesh));
  EXPECT_THAT(listed<UnlitMaterial>(), IsEmpty()) << "a material without shadows does not track the marker";
  app.update();
  EXPECT_THAT(listed<CastingMaterial>(), IsEmpty()) << "each change is reported once";

  (void)app.world().get_mut<NotShadowCaster>(mesh);
  // The marker was fetched mutably and nothing was written to it; that access is enough to count
  // as a change.
  app.update();
  EXPECT_THAT(listed<CastingMaterial>(), ElementsAre(mesh));

  // `mesh` keeps its mesh and material here, so losing the marker lists it again, unlike the
  // combined removal in the last phase.
  app.world().entity_mut(mesh).remove<NotShadowCaster>();
  app.world().entity_mut(unlit).remove<NotShadowCaster>();
  app.world().entity_mut(bare).remove<NotShadowCaster>();
  app.update();
  EXPECT_THAT(listed<CastingMaterial>(), ElementsAre(mesh));
  EXPECT_THAT(listed<UnlitMaterial>(), IsEmpty());
  app.update();
  EXPECT_THAT(listed<CastingMaterial>(), IsEmpty());

  // A marker that leaves with its mesh, or with the mesh's material, lists nothing.
  app.world().entity_mut(mesh).insert(NotShadowCaster{});
  app.world().entity_mut(bystander).insert(NotShadowCaster{});
  app.update();
  // Confirms that both insertions were seen before the markers leave; the order of the two is not
  // checked.
  ASSERT_EQ(listed<CastingMaterial>().size(), 2U);
  app.world().despawn(mesh);
  // Marker and material go in one call while the mesh component stays, so the entity no longer has
  // this material by the time the check runs.
  app.world().entity_mut(bystander).remove<std::tuple<NotShadowCaster, MeshMaterial3d<CastingMaterial>>>();
  app.update();
  EXPECT_THAT(listed<CastingMaterial>(), IsEmpty());
}

TEST_F(ShadowCasterTracking, AMeshSpawnedWithTheMarkerIsListedByBothChecks) {
  // The spawn lists the mesh for its mesh and material, the marker once more: both join that
  // frame's list.
  settle();
  // Spawn and insertion both happen before a single update, so that one frame sees two reasons to
  // list the entity.
  const Entity mesh = spawn<CastingMaterial>();
  app.world().entity_mut(mesh).insert(NotShadowCaster{});
  app.update();
  // Repeats are kept, so code reading `marked_entities` must cope with the same entity appearing
  // twice.
  EXPECT_THAT(listed<CastingMaterial>(), ElementsAre(mesh, mesh));
}

TEST_F(ShadowCasterTracking, OnlyMaterialsWithShadowsGetTheCheck) {
  using kelvra_pbr::render::light::check_light_entities_needing_specialization;
  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  // Reads the schedule as the plugins built it; no frame has to run first.
  const auto post_update = systems_in(app.world(), kelvra_app::PostUpdate{});
  EXPECT_TRUE(
      contains(post_update, system_of<&check_light_entities_needing_specialization<CastingMaterial>>()));
  // Each instantiation is a function of its own, so the two can be told apart. For the material
  // without shadows the check is absent from the schedule, not present and filtering.
  EXPECT_FALSE(
      contains(post_update, system_of<&check_light_entities_needing_specialization<UnlitMaterial>>()));
}
