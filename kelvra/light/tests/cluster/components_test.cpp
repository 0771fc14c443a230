/*
 * Checks how the cluster components register with an ECS world and how they clone. The first test
 * reads hooks, required components and clone behaviour from the registered info; the second sends
 * values through clone_through_registration and compares the result with the source. Each test
 * owns its world, so registrations do not carry over.
 */
#include "kelvra_light/cluster/components.hpp"
#include "../clone_through_registration.hpp"

#include "kelvra_light/cluster/config.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace kelvra_light::cluster {
namespace {

using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;

using kelvra_light::testing::clone_through_registration;

TEST(KelvraLight, ClusterComponentsRegistration) {
  kelvra_ecs::World world;
  // The result of get_info is dereferenced unchecked, so the id must come from a registration in
  // this same world.
  const auto info = [&](ComponentId id) -> const kelvra_ecs::ComponentInfo& {
    return *world.components().get_info(id);
  };
  const ComponentId decal = world.register_component<ClusteredDecal>();
  EXPECT_NE(info(decal).hooks().on_add(), nullptr);
  EXPECT_TRUE(info(decal).clone_behavior().is_custom());
  EXPECT_EQ(info(decal).required_components().direct().size(), 3U);
  for (const ComponentId id :
       {world.register_component<ClusterConfig>(), world.register_component<Clusters>(),
        world.register_component<VisibleClusterableObjects>()}) {
    EXPECT_EQ(info(id).hooks().on_add(), nullptr);
    EXPECT_TRUE(info(id).required_components().empty());
  }
  EXPECT_TRUE(info(world.register_component<ClusterConfig>()).clone_behavior().is_custom());
  EXPECT_FALSE(info(world.register_component<Clusters>()).clone_behavior().is_custom());
}

TEST(KelvraLight, ClusteredDecalCloneSharesItsImage) {
  kelvra_ecs::World world;
  kelvra_asset::Assets<kelvra_image::image::Image> images;
  const kelvra_asset::Handle<kelvra_image::image::Image> image = images.add(kelvra_image::image::Image());
  // Counted before the decal exists: the original adds one strong reference and its clone another,
  // hence before + 2. A clone holding its own new image would leave before + 1.
  const long before = image.strong().use_count();
  const ClusteredDecal original{image, 4};
  const std::optional<ClusteredDecal> copy = clone_through_registration(world, original);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, original);
  EXPECT_EQ(image.strong().use_count(), before + 2);

  // An empty optional compares unequal to a value, so a clone that yields nothing fails here
  // without a has_value check.
  const VisibleClusterableObjects objects{{Entity::from_index(3)}, {.spot_lights = 1}};
  EXPECT_EQ(clone_through_registration(world, objects), objects);
}

}  // namespace
}  // namespace kelvra_light::cluster
