/*
 * Checks the transform components on small fixed values: composition, equality of world
 * transforms, the components a Transform brings along, and the warning for a parent that lacks a
 * GlobalTransform. Where the arithmetic is exact, or its order is the point, results are compared
 * with ==; where a quarter turn's sine and cosine round, a small tolerance is allowed. The
 * registration and hierarchy tests build their own World, so component ids do not depend on other
 * tests.
 */
#include "kelvra_transform/components.hpp"

#include <kelvra_ecs/query/access.hpp>
#include <kelvra_ecs/debug_name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/log/log.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_transform {
namespace components_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec3A;

// The lanes of the translation and of the scale all differ, so a swapped axis or a dropped factor
// changes the result. The axis is unit length: 0.36 + 0.64 = 1.
Transform sample() {
  Transform t;
  t.translation = Vec3{1.5F, -2.0F, 3.25F};
  t.rotation = Quat::from_axis_angle(Vec3{0.0F, 0.6F, 0.8F}, 0.7F);
  t.scale = Vec3{2.0F, 0.5F, 3.0F};
  return t;
}

void expect_near(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5F);
  EXPECT_NEAR(actual.y, expected.y, 1e-5F);
  EXPECT_NEAR(actual.z, expected.z, 1e-5F);
}

// Exact equality is expected, not closeness: an identity operand contributes zeros and ones that
// leave the other side's floats as they are.
TEST(TransformComponents, DefaultsAndIdentitiesGiveBackTheirOperand) {
  EXPECT_EQ(GlobalTransform::from(Transform{}), GlobalTransform());
  const Transform t = sample();
  EXPECT_EQ(Transform{} * t, t);
  EXPECT_EQ(t * Transform{}, t);
  EXPECT_EQ(GlobalTransform() * t, GlobalTransform::from(t));
  EXPECT_EQ(GlobalTransform::from(Transform{}).affine(), vecmath::Affine3A::IDENTITY);
}

TEST(TransformComponents, CompositionAppliesTheRightOperandFirst) {
  const Quat quarter_z = Quat::from_axis_angle(Vec3{0.0F, 0.0F, 1.0F}, 1.57079632679F);
  Transform parent = Transform::from_rotation(quarter_z);
  parent.translation = Vec3{10.0F, 0.0F, 0.0F};
  parent.scale = Vec3{2.0F, 2.0F, 2.0F};
  const Transform child = Transform::from_xyz(1.0F, 0.0F, 0.0F);

  // Scaled to (2, 0, 0), turned to (0, 2, 0), moved to (10, 2, 0).
  const Transform composed = parent * child;
  expect_near(composed.translation, Vec3{10.0F, 2.0F, 0.0F});
  // A plain lane product, 2 * 1, so no tolerance is needed; the translation went through the
  // rounded rotation.
  EXPECT_EQ(composed.scale, (Vec3{2.0F, 2.0F, 2.0F}));
  // The world transform of the same pair agrees with the composed Transform.
  const GlobalTransform world = GlobalTransform::from(parent) * child;
  expect_near(world.translation(), composed.translation);
  // The x column is the parent's x axis turned onto y, times the scale of 2; the child adds no
  // rotation or scale.
  expect_near(Vec3(world.matrix3().x_axis), Vec3{0.0F, 2.0F, 0.0F});
  // Two quarter turns are a half turn.
  const Quat half = (parent * parent).rotation;
  // With z = w = sqrt(1/2), the product gives z = wz + zw = 1 and w = ww - zz = 0.
  EXPECT_NEAR(half.z, 1.0F, 1e-6F);
  EXPECT_NEAR(half.w, 0.0F, 1e-6F);
}

TEST(TransformComponents, ANonUnitRotationIsUsedAsStoredAndTheTwoFormulasDisagree) {
  // Without a vector part the cross and dot terms vanish, which leaves k = w * w = 4: x becomes 3
  // * 1 * 4 = 12 and y becomes 3 * -2 * 4 = -24.
  Transform left = Transform::from_rotation(Quat::from_xyzw(0.0F, 0.0F, 0.0F, 2.0F));
  left.scale = Vec3{3.0F, 3.0F, 3.0F};
  const Transform right = Transform::from_xyz(1.0F, -2.0F, 0.5F);
  // The vector rotation multiplies by |q|^2 = 4, after the scale of 3.
  EXPECT_EQ((left * right).translation, (Vec3{12.0F, -24.0F, 6.0F}));
  // 2 * 1 = 2: the product is not brought back to unit length.
  EXPECT_EQ((left * right).rotation, Quat::from_xyzw(0.0F, 0.0F, 0.0F, 2.0F));
  // The matrix formula sees no vector part: identity columns times the scale.
  const GlobalTransform global = GlobalTransform::from(left);
  EXPECT_EQ(global.matrix3().x_axis, (Vec3A{3.0F, 0.0F, 0.0F}));
  EXPECT_EQ(global.matrix3().y_axis, (Vec3A{0.0F, 3.0F, 0.0F}));
  EXPECT_EQ(global.matrix3().z_axis, (Vec3A{0.0F, 0.0F, 3.0F}));
}

TEST(TransformComponents, MatrixProductsSumTheFirstTwoColumnsFirst) {
  // (1e8 - 1e8) + 1 is 1; 1e8 + (-1e8 + 1) would round to 0.
  vecmath::Affine3A affine;
  affine.matrix3.x_axis = Vec3A{1e8F, 0.0F, 0.0F};
  affine.matrix3.y_axis = Vec3A{-1e8F, 1.0F, 0.0F};
  affine.matrix3.z_axis = Vec3A{1.0F, 0.0F, 1.0F};
  const GlobalTransform parent(affine);
  // The x lane sums 1e8 * 1, -1e8 * 1 and 1 * 1. Floats near 1e8 are 8 apart, so adding the 1
  // before the large terms cancel would lose it.
  const GlobalTransform child = parent * Transform::from_xyz(1.0F, 1.0F, 1.0F);
  EXPECT_EQ(child.translation().x, 1.0F);
  // The same order inside the columns: the child's y axis is p * (0, 1, 0).
  const GlobalTransform turned = parent * Transform::from_scale(Vec3{1.0F, 1.0F, 1.0F});
  EXPECT_EQ(turned.matrix3().y_axis, affine.matrix3.y_axis);
}

TEST(TransformComponents, EqualityComparesThreeLanesAsFloats) {
  const GlobalTransform base = GlobalTransform::from(sample());

  // The fourth lane of every column is ignored whatever it holds.
  GlobalTransform padded = base;
  // The object padded is not const itself, so writing through the cast reference is defined.
  vecmath::Affine3A& lanes = const_cast<vecmath::Affine3A&>(padded.affine());
  const float junk = std::numeric_limits<float>::quiet_NaN();
  for (Vec3A* column :
       {&lanes.matrix3.x_axis, &lanes.matrix3.y_axis, &lanes.matrix3.z_axis, &lanes.translation}) {
    // Three floats in is the fourth lane. A NaN there would make the values unequal if that lane
    // were compared.
    std::memcpy(reinterpret_cast<unsigned char*>(column) + 3 * sizeof(float), &junk, sizeof(float));
  }
  EXPECT_EQ(padded, base);

  // +0 equals -0.
  EXPECT_EQ(GlobalTransform::from_xyz(0.0F, 0.0F, 0.0F), GlobalTransform::from_xyz(-0.0F, 0.0F, -0.0F));
  // A NaN in any lane makes the value unequal to everything, itself included.
  const GlobalTransform nan = GlobalTransform::from_xyz(0.0F, junk, 0.0F);
  // Both sides are the same object, so a comparison by address or by bytes would call them equal.
  EXPECT_NE(nan, nan);
  Transform nan_scale = sample();
  nan_scale.scale.z = junk;
  EXPECT_NE(GlobalTransform::from(nan_scale), GlobalTransform::from(nan_scale));
  // The translation is the sample's, but its rotation and scale are missing, so the matrix columns
  // decide.
  EXPECT_NE(base, GlobalTransform::from_xyz(1.5F, -2.0F, 3.25F));
}

TEST(TransformComponents, TransformBringsGlobalTransformThenTheMarker) {
  World fresh;
  const kelvra_ecs::ComponentId transform = fresh.register_component<Transform>();
  // Required components take the next ids in the order in which register_required_components names
  // them; swapping its two require calls would break these lines.
  EXPECT_EQ(*fresh.component_id<GlobalTransform>(), kelvra_ecs::ComponentId{transform.value + 1});
  EXPECT_EQ(*fresh.component_id<TransformTreeChanged>(), kelvra_ecs::ComponentId{transform.value + 2});

  World later;
  const kelvra_ecs::ComponentId global = later.register_component<GlobalTransform>();
  const kelvra_ecs::ComponentId transform_later = later.register_component<Transform>();
  // GlobalTransform is already registered and keeps its id, so the marker takes the id right after
  // Transform.
  EXPECT_EQ(transform_later, kelvra_ecs::ComponentId{global.value + 1});
  EXPECT_EQ(*later.component_id<TransformTreeChanged>(), kelvra_ecs::ComponentId{global.value + 2});
  EXPECT_EQ(*later.component_id<GlobalTransform>(), global);

  // Inserting a Transform keeps a GlobalTransform the entity already holds;
  // a GlobalTransform alone brings nothing.
  const GlobalTransform placed = GlobalTransform::from_xyz(4.0F, 5.0F, 6.0F);
  const Entity holder = later.spawn(placed).id();
  EXPECT_FALSE(later.entity_mut(holder).contains<TransformTreeChanged>());
  later.entity_mut(holder).insert(Transform::from_xyz(1.0F, 2.0F, 3.0F));
  EXPECT_EQ(*later.get<GlobalTransform>(holder), placed);
  EXPECT_TRUE(later.entity_mut(holder).contains<TransformTreeChanged>());
  const Entity bare = later.spawn(Transform{}).id();
  // With no GlobalTransform given, the entity gets the value that the requirement's constructor
  // function returns.
  EXPECT_EQ(*later.get<GlobalTransform>(bare), GlobalTransform());
}

// Messages in log order, limited to warnings from the hierarchy target, so unrelated records
// cannot upset an exact list.
std::vector<std::string> hierarchy_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_ecs::hierarchy") {
      out.push_back(record.message);
    }
  }
  return out;
}

TEST(TransformComponents, GlobalTransformUnderAParentWithoutOneWarnsK0004) {
  World world;
  const Entity placed_parent = world.spawn(Transform{}).id();
  const Entity bare_parent = world.spawn_empty().id();
  platform::log::CaptureLogs logs;

  (void)world.spawn(std::tuple{Transform{}, ChildOf(placed_parent)});
  (void)world.spawn(GlobalTransform());  // no parent at all
  // The first entity's parent got its GlobalTransform through Transform.
  EXPECT_THAT(hierarchy_warnings(logs), IsEmpty());

  // The GlobalTransform that Transform requires triggers the check, once.
  const Entity child = world.spawn(std::tuple{Transform{}, ChildOf(bare_parent)}).id();
  // The component name is DebugName::DISPLAY, not a spelled-out type name, and {1} fills both of
  // its places.
  const std::string expected = fmt::format(
      "warning[K0004]: Entity {0} with the {1} component has a parent ({2}) without {1}.\n"
      "This will cause inconsistent behaviors! See: {3}",
      child, kelvra_ecs::DebugName::DISPLAY, bare_parent, kelvra_ecs::error_help_address("K0004"));
  EXPECT_THAT(hierarchy_warnings(logs), ElementsAre(expected));
  // Every later insertion warns again.
  world.entity_mut(child).insert(GlobalTransform());
  // The capture still holds the first warning, so the list has grown to two.
  EXPECT_THAT(hierarchy_warnings(logs), ElementsAre(expected, expected));
}

}  // namespace components_test
}  // namespace kelvra_transform
