// The light-probe components as the world sees them: defaults, required components and clones.

#include "kelvra_light/probe.hpp"
#include "clone_through_registration.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <utility>

namespace probe_test {

using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_image::image::Image;
using kelvra_light::probe::EnvironmentMapLight;
using kelvra_light::probe::GeneratedEnvironmentMapLight;
using kelvra_light::probe::IrradianceVolume;
using kelvra_light::probe::LightProbe;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using kelvra_transform::TransformTreeChanged;

using kelvra_light::testing::clone_through_registration;

// Counts what the entity's archetype holds, so required components that arrived with an explicit
// insert are included. That makes the exact totals below catch an extra component as well as a
// lost one.
std::size_t component_count(kelvra_ecs::World& world, Entity entity) {
  return world.entity(entity).archetype().components().size();
}

}  // namespace probe_test

using namespace probe_test;

// A default-constructed handle stands for "no image" in the comparisons. The three types have zero
// intensity and their lightmap flag set by default, so code that spawns one must set an intensity
// itself.
TEST(KelvraLight, ProbeDefaults) {
  const kelvra_asset::Handle<Image> no_image;
  const EnvironmentMapLight environment;
  EXPECT_EQ(environment.diffuse_map, no_image);
  EXPECT_EQ(environment.specular_map, no_image);
  EXPECT_EQ(environment.intensity, 0.0F);
  EXPECT_EQ(environment.rotation, vecmath::Quat::IDENTITY);
  EXPECT_TRUE(environment.affects_lightmapped_mesh_diffuse);

  const IrradianceVolume volume;
  EXPECT_EQ(volume.voxels, no_image);
  EXPECT_EQ(volume.intensity, 0.0F);
  EXPECT_TRUE(volume.affects_lightmapped_meshes);

  const GeneratedEnvironmentMapLight generated;
  EXPECT_EQ(generated.environment_map, no_image);
  EXPECT_EQ(generated.intensity, 0.0F);
  EXPECT_EQ(generated.rotation, vecmath::Quat::IDENTITY);
  EXPECT_TRUE(generated.affects_lightmapped_mesh_diffuse);
}

// Registers the four types in a bare world and inspects the metadata stored for them, without
// spawning anything.
TEST(KelvraLight, ProbeComponentRegistrations) {
  kelvra_ecs::World world;
  struct Case {
    const char* name;
    ComponentId id;
    std::size_t direct_requirements;
  };
  // The last number counts direct requirements, not everything that ends up on the entity.
  // LightProbe names two components, yet spawning one yields six besides itself, because the rest
  // come in through those two. IrradianceVolume names one and ends up with seven companions.
  const Case cases[] = {
      {"LightProbe", world.register_component<LightProbe>(), 2},
      {"EnvironmentMapLight", world.register_component<EnvironmentMapLight>(), 0},
      {"IrradianceVolume", world.register_component<IrradianceVolume>(), 1},
      {"GeneratedEnvironmentMapLight", world.register_component<GeneratedEnvironmentMapLight>(), 0},
  };
  for (const Case& c : cases) {
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(c.id);
    const kelvra_ecs::ComponentHooks& hooks = info.hooks();
    EXPECT_TRUE(hooks.on_add() == nullptr && hooks.on_insert() == nullptr && hooks.on_replace() == nullptr &&
                hooks.on_remove() == nullptr && hooks.on_despawn() == nullptr)
        << c.name;
    // A custom clone behaviour is what the clone test at the end of this file relies on: copies
    // are made through the function stored at registration.
    EXPECT_TRUE(info.clone_behavior().is_custom()) << c.name;
    EXPECT_TRUE(info.is_mutable()) << c.name;
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table) << c.name;
    EXPECT_EQ(info.required_components().direct().size(), c.direct_requirements) << c.name;
  }
}

// Spawning a probe alone must pull in its required components with their default values, while
// components that are already present win over those defaults.
TEST(KelvraLight, LightProbeBringsTransformAndVisibility) {
  kelvra_ecs::World world;
  const Entity bare = world.spawn(LightProbe{}).id();
  ASSERT_NE(world.get<Transform>(bare), nullptr);
  EXPECT_EQ(*world.get<Transform>(bare), Transform{});
  ASSERT_NE(world.get<Visibility>(bare), nullptr);
  EXPECT_EQ(*world.get<Visibility>(bare), Visibility(Visibility::Inherited));
  EXPECT_NE(world.get<GlobalTransform>(bare), nullptr);
  EXPECT_NE(world.get<TransformTreeChanged>(bare), nullptr);
  EXPECT_NE(world.get<InheritedVisibility>(bare), nullptr);
  EXPECT_NE(world.get<ViewVisibility>(bare), nullptr);
  // The probe itself plus Transform, Visibility, GlobalTransform, TransformTreeChanged,
  // InheritedVisibility and ViewVisibility make seven.
  EXPECT_EQ(component_count(world, bare), 7U);

  // What the entity already has stays as it is.
  const Transform placed = Transform::from_xyz(1.0F, 2.0F, 3.0F);
  // Both values differ from the defaults checked above, so a required component that overwrote
  // them on insert would be noticed.
  const Entity moved = world.spawn(std::tuple{placed, Visibility(Visibility::Hidden)}).id();
  world.entity_mut(moved).insert(LightProbe{});
  EXPECT_EQ(*world.get<Transform>(moved), placed);
  EXPECT_EQ(*world.get<Visibility>(moved), Visibility(Visibility::Hidden));
}

TEST(KelvraLight, IrradianceVolumeBringsOneLightProbe) {
  kelvra_ecs::World world;
  const Entity volume = world.spawn(IrradianceVolume{}).id();
  EXPECT_NE(world.get<LightProbe>(volume), nullptr);
  EXPECT_EQ(*world.get<Transform>(volume), Transform{});
  EXPECT_EQ(*world.get<Visibility>(volume), Visibility(Visibility::Inherited));
  // The volume, the probe and the probe's six.
  EXPECT_EQ(component_count(world, volume), 8U);

  // A probe the entity already has is kept, not replaced.
  const Entity probe = world.spawn(LightProbe{}).id();
  // The tick is copied out before the world moves on. Without the increment below, both inserts
  // could carry the same tick, and a probe added afresh could not be told from the one that was
  // kept.
  const kelvra_ecs::Tick added = world.entity(probe).get_change_ticks<LightProbe>()->added;
  world.increment_change_tick();
  world.entity_mut(probe).insert(IrradianceVolume{});
  EXPECT_EQ(world.entity(probe).get_change_ticks<LightProbe>()->added, added);
  // One more than the seven of a lone probe: the volume is added and its requirement is already
  // met.
  EXPECT_EQ(component_count(world, probe), 8U);

  // Neither environment map is a probe of its own.
  for (const Entity e :
       {world.spawn(GeneratedEnvironmentMapLight{}).id(), world.spawn(EnvironmentMapLight{}).id()}) {
    EXPECT_EQ(world.get<LightProbe>(e), nullptr);
    // A count of one shows that the environment maps require nothing at all, so no transform or
    // visibility arrives with them either.
    EXPECT_EQ(component_count(world, e), 1U);
  }
}

// Follows the strong reference counts of two images through clone, move, spawn and despawn, to
// show that a cloned component shares the images and gives its references back.
TEST(KelvraLight, EnvironmentMapCloneSharesItsImages) {
  kelvra_ecs::World world;
  kelvra_asset::Assets<Image> images;
  EnvironmentMapLight original;
  original.diffuse_map = images.add(Image());
  original.specular_map = images.add(Image());
  original.intensity = 900.0F;
  // The counts are taken as baselines after the original is filled in, so the checks below do not
  // depend on how many references the asset store keeps.
  const long diffuse = original.diffuse_map.strong().use_count();
  const long specular = original.specular_map.strong().use_count();

  std::optional<EnvironmentMapLight> copy = clone_through_registration(world, original);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, original);
  const Entity clone = world.spawn(std::move(*copy)).id();
  // Destroys the moved-from value, so that the one extra reference counted next can belong only to
  // the component stored in the world.
  copy.reset();
  EXPECT_EQ(original.diffuse_map.strong().use_count(), diffuse + 1);
  EXPECT_EQ(original.specular_map.strong().use_count(), specular + 1);

  // Despawning must destroy the stored component and with it its two handles, which brings both
  // counts back to the baseline.
  world.despawn(clone);
  EXPECT_EQ(original.diffuse_map.strong().use_count(), diffuse);
  EXPECT_EQ(original.specular_map.strong().use_count(), specular);

  // The other three copy as well.
  EXPECT_EQ(clone_through_registration(world, LightProbe{}), LightProbe{});
  IrradianceVolume volume;
  volume.voxels = images.add(Image());
  volume.intensity = 2.0F;
  EXPECT_EQ(clone_through_registration(world, volume), volume);
  GeneratedEnvironmentMapLight generated;
  // The flag is true by default, so turning it off makes the comparison fail if the clone were
  // merely a default value.
  generated.affects_lightmapped_mesh_diffuse = false;
  EXPECT_EQ(clone_through_registration(world, generated), generated);
}
