// The prepass part of a view's pipeline key and the tick of its last change.

#include "kelvra_pbr/prepass/view_keys.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>

namespace prepass_view_keys_test {

using kelvra_pbr::prepass::ViewKeyPrepassCache;
using kelvra_pbr::prepass::ViewPrepassSpecializationTicks;
using kelvra_render::view::Msaa;
using Key = kelvra_pbr::render::mesh::MeshPipelineKey;

}  // namespace prepass_view_keys_test

using namespace prepass_view_keys_test;

// Checks the key built from plain arguments, with no world involved. The expected values are
// spelled out from the bit constants, so a change in how the fields are packed shows up here.
TEST(PrepassViewKey, HoldsTheSampleCountAndThePrepassesOfTheView) {
  struct Case {
    // The sample count is stored as its base-two logarithm above MSAA_SHIFT_BITS: 4 samples give
    // 2, 8 give 3, and Off gives 0, which leaves just the prepass flags.
    Msaa msaa;
    bool depth, normal, motion;
    Key::Bits expected;
  };
  const Case cases[] = {
      {Msaa(Msaa::Sample4), true, false, false, (Key::Bits{2} << Key::MSAA_SHIFT_BITS) | Key::DEPTH_PREPASS},
      {Msaa(Msaa::Off), false, true, true, Key::NORMAL_PREPASS | Key::MOTION_VECTOR_PREPASS},
      {Msaa(Msaa::Sample8), false, false, false, Key::Bits{3} << Key::MSAA_SHIFT_BITS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelvra_pbr::prepass::prepass_view_key(c.msaa, c.depth, c.normal, c.motion).bits, c.expected)
        << c.msaa.samples();
  }
}

// Runs the same system three times over one view: first sight, no change, then a changed sample
// count.
TEST(PrepassViewKey, ANewOrChangedKeyIsStampedWithTheRunsTickAndAnUnchangedOneIsNot) {
  kelvra_ecs::World world;
  world.init_resource<ViewKeyPrepassCache>();
  world.init_resource<ViewPrepassSpecializationTicks>();
  kelvra_render::view::ExtractedView extracted;
  extracted.retained_view_entity.main_entity = kelvra_render::MainEntity{kelvra_ecs::Entity::from_index(3)};
  const kelvra_ecs::Entity view =
      world.spawn(std::tuple{extracted, Msaa(Msaa::Sample4), kelvra_core_pipeline::prepass::DepthPrepass{}}).id();
  auto check = kelvra_ecs::into_system<&kelvra_pbr::prepass::check_prepass_views_need_specialization>();
  (void)check.initialize(world);
  const auto id = extracted.retained_view_entity;
  // Looks the tick up afresh at each call, since a run may restamp it; at() throws if the view has
  // no entry.
  const auto tick = [&] { return world.resource<ViewPrepassSpecializationTicks>().ticks.at(id); };

  ASSERT_TRUE(check.run(world));
  EXPECT_EQ(world.resource<ViewKeyPrepassCache>().keys.at(id).bits,
            (Key::Bits{2} << Key::MSAA_SHIFT_BITS) | Key::DEPTH_PREPASS);
  const kelvra_ecs::Tick first = tick();

  // Without this step a wrongly restamped tick could equal the old one and the check below would
  // prove nothing.
  world.increment_change_tick();
  ASSERT_TRUE(check.run(world));
  EXPECT_EQ(tick(), first) << "unchanged key";

  // Inserting over the existing Msaa replaces it, so the 2 in the sample bits drops to 0 and
  // DEPTH_PREPASS alone remains.
  world.entity_mut(view).insert(Msaa(Msaa::Off));
  world.increment_change_tick();
  ASSERT_TRUE(check.run(world));
  EXPECT_EQ(world.resource<ViewKeyPrepassCache>().keys.at(id).bits, Key::DEPTH_PREPASS);
  EXPECT_NE(tick(), first);
}
