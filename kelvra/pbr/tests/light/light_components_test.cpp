/*
 * Checks how six light components register with a world and how three of them, the lists of
 * visible entities, are cloned. Small builder functions make sample lists that contain filled and
 * empty parts. A clone check registers the type, runs its clone function against a hand-built
 * clone context, and reads the result from the pending components that the context fills. The
 * source is then emptied to prove that the clone has its own storage. The same clone path is also
 * run with a component of the wrong type, where nothing may be written.
 */
#include "kelvra_pbr/components.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/extracted.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entities.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace light_components_test {

using kelvra_ecs::ComponentId;
using kelvra_ecs::ComponentInfo;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_pbr::components::RenderCascadesVisibleEntities;
using kelvra_pbr::components::RenderCubemapVisibleEntities;
using kelvra_pbr::components::RenderVisibleMeshEntities;
using kelvra_pbr::render::light::ExtractedDirectionalLight;
using kelvra_pbr::render::light::ExtractedPointLight;
using kelvra_pbr::render::light::ViewLightsUniformOffset;
using kelvra_render::MainEntity;

// Two meshes seen by a light view, the second without a render twin.
RenderVisibleMeshEntities two_meshes() {
  RenderVisibleMeshEntities out;
  // The placeholder entry has to survive a clone next to the real one, so both halves of a pair
  // are compared.
  out.entities = {{Entity::from_index(7), MainEntity{Entity::from_index(2)}},
                  {kelvra_ecs::PLACEHOLDER, MainEntity{Entity::from_index(3)}}};
  return out;
}

// Only face 4 is filled. A clone that lost the face index would differ from the sample even if it
// kept the entries.
RenderCubemapVisibleEntities one_face_seen() {
  RenderCubemapVisibleEntities out;
  out.data[4] = two_meshes();
  return out;
}

// One key with two lists, the second empty: a clone that dropped empty lists would have one list
// instead of two and compare unequal.
RenderCascadesVisibleEntities two_cascades() {
  RenderCascadesVisibleEntities out;
  out.entities[Entity::from_index(11)] = {two_meshes(), RenderVisibleMeshEntities{}};
  return out;
}

// Maps every entity to one fixed id and counts the requests.
struct RedirectingMapper final : kelvra_ecs::EntityMapper {
  int asked = 0;
  Entity get_mapped(Entity) override {
    // Any request raises the count, so a clone that remaps even one entity is caught by the zero
    // check in clone_through.
    ++asked;
    return Entity::from_index(99);
  }
  void set_mapped(Entity, Entity) override {}
};

// Runs the clone function of `info` on `source` (read as a component of `as`) and hands back what
// it wrote, if anything. The mapper must go unused: the lists name the very same entities.
template <class T>
std::optional<T> clone_through(const ComponentInfo& info, const ComponentInfo& as, const void* source) {
  kelvra_ecs::Entities entities;
  RedirectingMapper mapper;
  kelvra_ecs::EntityCloneState state;
  kelvra_ecs::PendingComponents pending;
  {
    // The context writes into `pending`, and the inner block ends its life before `pending` is
    // examined below.
    kelvra_ecs::ComponentCloneCtx ctx(as.id(), as, Entity::from_index(0), Entity::from_index(1), pending,
                                      entities, mapper, state);
    info.clone_behavior().custom(source, ctx);
    // The context's own flag and the pending list must agree, whether or not the function wrote
    // something.
    EXPECT_EQ(ctx.target_component_written(), !pending.empty());
  }
  EXPECT_EQ(mapper.asked, 0);
  if (pending.empty()) return std::nullopt;
  EXPECT_EQ(pending.size(), 1U);
  // The write is filed under the id of `as`, the component being cloned, which need not be that of
  // `info`.
  EXPECT_EQ(pending.ids()[0], as.id());
  // The value is copied out while `pending`, a local, is still alive; a pointer into it would
  // dangle after the return.
  std::optional<T> out = *static_cast<const T*>(pending.values()[0]);
  return out;
}

// Registers T as a side effect. The reference points into the world's component table, so the
// world must outlive it.
template <class T>
const ComponentInfo& info_of(World& world) {
  return *world.components().get_info(world.register_component<T>());
}

// A cloned list equals its source, holds the same render and main-world entities, and is its own
// storage: emptying the source afterwards leaves the clone as it was.
template <class T, class Empty>
void expect_deep_clone(const T& sample, Empty empty_source) {
  World world;
  const ComponentInfo& info = info_of<T>(world);
  // A mutable copy is cloned and later emptied, so `sample` stays untouched as the value to
  // compare with.
  T source = sample;
  const std::optional<T> cloned = clone_through<T>(info, info, &source);
  ASSERT_TRUE(cloned.has_value());
  EXPECT_EQ(*cloned, sample);
  empty_source(source);
  // Shows that the source really changed; without it the last comparison would also pass for an
  // emptying step that did nothing.
  EXPECT_NE(source, sample);
  EXPECT_EQ(*cloned, sample);
}

// Only the three list types bring a clone function of their own; the plain records must report
// neither a custom nor an ignored clone.
TEST(LightComponentRegistration, SixComponentsAreTablesWithoutHooksOrRequirements) {
  World world;
  struct Row {
    std::string_view name;
    ComponentId id;
    bool own_clone;
  };
  const std::vector<Row> rows = {
      {"ExtractedPointLight", world.register_component<ExtractedPointLight>(), false},
      {"ExtractedDirectionalLight", world.register_component<ExtractedDirectionalLight>(), false},
      {"ViewLightsUniformOffset", world.register_component<ViewLightsUniformOffset>(), false},
      {"RenderVisibleMeshEntities", world.register_component<RenderVisibleMeshEntities>(), true},
      {"RenderCubemapVisibleEntities", world.register_component<RenderCubemapVisibleEntities>(), true},
      {"RenderCascadesVisibleEntities", world.register_component<RenderCascadesVisibleEntities>(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const ComponentInfo& info = *world.components().get_info(row.id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.is_send());
    EXPECT_TRUE(info.required_components().empty());
    const kelvra_ecs::ComponentHooks& hooks = info.hooks();
    EXPECT_TRUE(hooks.on_add() == nullptr && hooks.on_insert() == nullptr && hooks.on_replace() == nullptr &&
                hooks.on_remove() == nullptr && hooks.on_despawn() == nullptr);
    const kelvra_ecs::ComponentCloneBehavior behavior = info.clone_behavior();
    EXPECT_EQ(behavior.is_custom(), row.own_clone);
    EXPECT_FALSE(behavior.is_ignored());
  }
}

TEST(LightComponentRegistration, ClonedListsAreEqualSeparateCopiesNamingTheSameEntities) {
  expect_deep_clone(two_meshes(), [](RenderVisibleMeshEntities& list) { list.entities.clear(); });
  // The emptied face must be 4, the one one_face_seen fills, or the source would still equal the
  // sample.
  expect_deep_clone(one_face_seen(),
                    [](RenderCubemapVisibleEntities& faces) { faces.data[4].entities.clear(); });
  expect_deep_clone(two_cascades(), [](RenderCascadesVisibleEntities& cascades) {
    // The sample has a single key, so begin() finds it, and front() is its filled list; the second
    // is already empty.
    cascades.entities.begin()->second.front().entities.clear();
  });
}

// A clone function handed a component of another type writes nothing and says nothing.
TEST(LightComponentRegistration, AListCloneFunctionIgnoresAnotherComponent) {
  World world;
  const ComponentId list_id = world.register_component<RenderVisibleMeshEntities>();
  const ComponentId offset_id = world.register_component<ViewLightsUniformOffset>();
  const ComponentInfo& list = *world.components().get_info(list_id);
  const ComponentInfo& offset = *world.components().get_info(offset_id);
  const ViewLightsUniformOffset other{256};
  // The function comes from the list type while the context describes the offset, so the mismatch
  // must be noticed from the context, before the source is read as a list.
  EXPECT_EQ(clone_through<RenderVisibleMeshEntities>(list, offset, &other), std::nullopt);
}

}  // namespace light_components_test
