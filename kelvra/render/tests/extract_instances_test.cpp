/*
 * Checks which main-world entities end up in the render world's `ExtractedInstances` map, and with
 * what value. Test entities carry a `Probe`, and the `ExtractInstance` specialization below turns
 * a probe into a `ProbeImage` or declines it. A test builds an app with `app_with`, spawns or
 * edits entities in the main world, calls `update()` and only then looks up results through
 * `image_of`. Since the map is refilled per update, the later updates in a test matter as much as
 * the first: they show that stale entries disappear.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <kelvra_app/app.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/query/query_filter.hpp>

#include "render_app_support.hpp"

#include "kelvra_render/extract_instances.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/sync_world.hpp"

namespace kelvra_render::extract_instances_test {

// A main-world component whose value is extracted only once it is ready.
struct Probe {
  int image = 0;
  // When false, `extract` declines the entity although the query still matches it.
  bool ready = true;
};
struct Muted {};
// The compact value kept per entity.
struct ProbeImage {
  int image = 0;
  friend bool operator==(const ProbeImage&, const ProbeImage&) = default;
};

}  // namespace kelvra_render::extract_instances_test

namespace eit = kelvra_render::extract_instances_test;

// Two separate gates decide on an entry: `Filter` keeps muted entities out of the query, so
// `extract` is not called for them, while `extract` itself can still refuse a matched entity. The
// tests cover both, because each has to leave the map without an entry.
template <>
struct kelvra_render::extract_instances::ExtractInstance<eit::ProbeImage> {
  using Data = const eit::Probe&;
  using Filter = kelvra_ecs::Without<eit::Muted>;
  static std::optional<eit::ProbeImage> extract(const eit::Probe& probe) {
    if (!probe.ready) return std::nullopt;
    return eit::ProbeImage{probe.image};
  }
};

namespace kelvra_render::extract_instances_test {

using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using sync_world::MainEntity;

kelvra_app::App app_with(bool only_visible) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(ExtractInstancesPlugin<ProbeImage>(only_visible));
  return app;
}

// Looks in the render sub-app's world, not the main one, and dereferences the result directly. It
// therefore needs an app that has a `RenderApp` and the plugin; the last test, which has no render
// app, must not call it.
const ExtractedInstances<ProbeImage>& extracted(kelvra_app::App& app) {
  return *app.get_sub_app_mut(RenderApp{})->world().get_resource<ExtractedInstances<ProbeImage>>();
}

// Entries are keyed by the main-world id, so the ids returned by `app.world().spawn` work here
// without translation. A missing entry becomes `nullopt`, which keeps it distinct from an
// extracted image of 0.
std::optional<int> image_of(kelvra_app::App& app, Entity entity) {
  const ProbeImage* value = extracted(app).get(MainEntity{entity});
  if (value == nullptr) return std::nullopt;
  return value->image;
}

TEST(ExtractInstances, TheMapHoldsExactlyThisFramesValues) {
  kelvra_app::App app = app_with(false);
  ASSERT_TRUE(extracted(app).empty()) << "the plugin creates an empty map";
  const Entity a = app.world().spawn(Probe{1}).id();
  const Entity b = app.world().spawn(Probe{2}).id();
  const Entity declined = app.world().spawn(Probe{3, false}).id();
  const Entity filtered = app.world().spawn(std::tuple{Probe{4}, Muted{}}).id();
  app.world().spawn(ProbeImage{5});  // the value type alone is not the query's data
  app.update();
  EXPECT_EQ(image_of(app, a), 1);
  EXPECT_EQ(image_of(app, b), 2);
  EXPECT_EQ(image_of(app, declined), std::nullopt) << "an extraction that yields nothing adds no entry";
  EXPECT_EQ(image_of(app, filtered), std::nullopt) << "the filter excludes it";
  // Five entities were spawned and two qualify. The size check also covers the entity holding only
  // a `ProbeImage`, whose id is not kept and so cannot be looked up.
  EXPECT_EQ(extracted(app).size(), 2U);

  // Next frame: a's value changes, b's extraction declines, a new entity appears and the declined
  // one becomes ready.
  app.world().get_mut<Probe>(a)->image = 10;
  app.world().get_mut<Probe>(b)->ready = false;
  app.world().get_mut<Probe>(declined)->ready = true;
  const Entity c = app.world().spawn(Probe{6}).id();
  app.update();
  EXPECT_EQ(image_of(app, a), 10) << "the entry is overwritten";
  EXPECT_EQ(image_of(app, b), std::nullopt) << "last frame's entry is gone once the extraction declines";
  EXPECT_EQ(image_of(app, declined), 3);
  EXPECT_EQ(image_of(app, c), 6);
  // The entries are a = 10, declined = 3 and c = 6; b is the one that dropped out.
  EXPECT_EQ(extracted(app).size(), 3U);

  // An entity that is despawned or stops matching vanishes from the next extraction.
  app.world().despawn(a);
  app.world().entity_mut(c).insert(Muted{});
  app.update();
  EXPECT_EQ(image_of(app, a), std::nullopt);
  EXPECT_EQ(image_of(app, c), std::nullopt);
  // Only `declined` is left: a is despawned, c is now muted, and b still has `ready` set to false
  // from the previous frame.
  EXPECT_EQ(extracted(app).size(), 1U);
}

TEST(ExtractInstances, OnlyVisibleSkipsHiddenAndUnculledEntities) {
  kelvra_app::App app = app_with(true);
  const Entity shown = app.world().spawn(std::tuple{Probe{1}, ViewVisibility{true}}).id();
  const Entity hidden = app.world().spawn(std::tuple{Probe{2}, ViewVisibility{false}}).id();
  const Entity unculled = app.world().spawn(Probe{3}).id();
  app.update();
  EXPECT_EQ(image_of(app, shown), 1);
  EXPECT_EQ(image_of(app, hidden), std::nullopt) << "it matches the query but is not visible";
  EXPECT_EQ(image_of(app, unculled), std::nullopt) << "an entity without a visibility result is never visible";

  // Swapping both flags tests the two directions in one update: an entry has to vanish and another
  // has to appear, with neither `Probe` touched.
  app.world().get_mut<ViewVisibility>(shown)->value = false;
  app.world().get_mut<ViewVisibility>(hidden)->value = true;
  app.update();
  EXPECT_EQ(image_of(app, shown), std::nullopt) << "a hidden entity loses last frame's entry";
  EXPECT_EQ(image_of(app, hidden), 2);

  // Without `only_visible` the visibility is not consulted.
  kelvra_app::App all = app_with(false);
  const Entity hidden_too = all.world().spawn(std::tuple{Probe{7}, ViewVisibility{false}}).id();
  all.update();
  EXPECT_EQ(image_of(all, hidden_too), 7);
}

// A plain `App` has no render sub-app, so adding the plugin and updating must work without one and
// must not fall back to creating the map in the main world.
TEST(ExtractInstances, WithoutARenderAppNothingIsAdded) {
  kelvra_app::App app;
  app.add_plugins(ExtractInstancesPlugin<ProbeImage>(true));
  app.world().spawn(Probe{1});
  app.update();
  EXPECT_EQ(app.world().get_resource<ExtractedInstances<ProbeImage>>(), nullptr);
}

}  // namespace kelvra_render::extract_instances_test
