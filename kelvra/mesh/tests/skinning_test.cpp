/*
 * Checks that inverse bind poses are kept unchanged, that a default SkinnedMesh has a uuid handle
 * and no joints, and that cloning shares the pose handle while passing joints through an entity
 * mapper. The clone test builds by hand what the clone function needs: a context, a mapper and a
 * pending buffer that receives the copy.
 */
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/entity/entities.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvra_mesh {
namespace skinning_test {

using kelvra_asset::AssetHandleProvider;
using kelvra_asset::AssetIndex;
using kelvra_asset::AssetIndexAllocator;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

static_assert(kelvra_asset::AsAssetId<SkinnedMesh>, "asset-change filters see the inverse bind poses");

// Maps what it was told and leaves every other entity as it is.
class MapMapper final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override {
    const auto found = map.find(source);
    return found == map.end() ? source : found->second;
  }
  void set_mapped(Entity source, Entity target) override { map.insert_or_assign(source, target); }
  kelvra_ecs::EntityHashMap<Entity> map;
};

vecmath::Mat4 translation(float x) {
  vecmath::Mat4 m;
  m.w_axis = vecmath::Vec4{x, 0.0F, 0.0F, 1.0F};
  return m;
}

TEST(SkinnedMeshInverseBindposes, HoldsExactlyTheGivenMatrices) {
  const SkinnedMeshInverseBindposes empty(std::vector<vecmath::Mat4>{});
  EXPECT_TRUE(empty.matrices().empty());

  std::vector<vecmath::Mat4> matrices;
  // The capacity of 16 differs from the four matrices stored, so a size taken from the capacity
  // would fail the check below.
  matrices.reserve(16);
  // The values are out of order on purpose: the matcher compares by position, so sorting would
  // show.
  for (float x : {3.0F, 1.0F, 2.0F}) matrices.push_back(translation(x));
  // Not invertible, not normalised: kept as it is.
  vecmath::Mat4 odd = translation(9.0F);
  odd.x_axis.x = 0.0F;
  matrices.push_back(odd);
  // The copy has to be taken before the vector is moved into the constructor.
  const std::vector<vecmath::Mat4> expected = matrices;

  const SkinnedMeshInverseBindposes poses(std::move(matrices));
  EXPECT_EQ(poses.size(), 4U);
  EXPECT_THAT(poses.matrices(), ElementsAreArray(expected));
}

TEST(SkinnedMesh, DefaultNamesTheDefaultAssetAndNoJoints) {
  const SkinnedMesh skin;
  EXPECT_TRUE(skin.inverse_bindposes.is_uuid());
  EXPECT_EQ(skin.inverse_bindposes, Handle<SkinnedMeshInverseBindposes>());
  EXPECT_EQ(skin.as_asset_id(), Handle<SkinnedMeshInverseBindposes>().id());
  EXPECT_TRUE(skin.joints.empty());
}

TEST(SkinnedMesh, CloneSharesTheHandleAndMapsTheJoints) {
  auto allocator = std::make_shared<AssetIndexAllocator>();
  const AssetHandleProvider provider(kelvra_reflect::type_id_of<SkinnedMeshInverseBindposes>(), allocator);
  const Entity a = Entity::from_index(4);
  const Entity a_clone = Entity::from_index(40);
  const Entity b = Entity::from_index(5);
  const Entity source = Entity::from_index(1);
  const Entity target = Entity::from_index(2);

  SkinnedMesh skin;
  // A strong handle is needed here, because the reference counts below are read through strong().
  // The skin is its only owner until the clone is made.
  skin.inverse_bindposes = Handle<SkinnedMeshInverseBindposes>(provider.get_handle(AssetIndex{0, 7}, false));
  // A joint listed twice is mapped in both places.
  skin.joints = {a, b, a};

  // Through the clone function the component's descriptor carries, as entity cloning calls it.
  const kelvra_ecs::ComponentInfo info(kelvra_ecs::ComponentId{3},
                                       kelvra_ecs::component_descriptor<SkinnedMesh>());
  ASSERT_TRUE(info.clone_behavior().is_custom());
  kelvra_ecs::Entities entities;
  MapMapper mapper;
  // Only a is mapped. Entity b falls through the mapper unchanged, so indices {4, 5, 4} become
  // {40, 5, 40}.
  mapper.set_mapped(a, a_clone);
  kelvra_ecs::EntityCloneState state;
  kelvra_ecs::PendingComponents pending;
  {
    // The pending buffer is declared outside this block, so the clone written to it outlives the
    // context.
    kelvra_ecs::ComponentCloneCtx ctx(info.id(), info, source, target, pending, entities, mapper, state);
    info.clone_behavior().custom(&skin, ctx);
    EXPECT_TRUE(ctx.target_component_written());
  }
  ASSERT_EQ(pending.size(), 1U);
  // The buffer stores untyped pointers, hence the cast. This reference is valid only until
  // pending.clear() below.
  const auto& clone = *static_cast<const SkinnedMesh*>(pending.values()[0]);
  EXPECT_THAT(clone.joints, ElementsAre(a_clone, b, a_clone));
  EXPECT_EQ(clone.inverse_bindposes, skin.inverse_bindposes);
  // The two owners are the source and the pending clone.
  EXPECT_EQ(skin.inverse_bindposes.strong().use_count(), 2);
  // The source keeps its own joints.
  EXPECT_THAT(skin.joints, ElementsAre(a, b, a));
  pending.clear();
  // Clearing the buffer must destroy the clone, which gives its share of the handle back.
  EXPECT_EQ(skin.inverse_bindposes.strong().use_count(), 1);
}

}  // namespace skinning_test
}  // namespace kelvra_mesh
