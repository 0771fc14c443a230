// The preprocessing bind groups on the null device: which groups each view and phase gets for
// direct, frustum-culled and occlusion-culled work, with how many entries, and what a missing
// buffer or a missing depth pyramid leaves out.

#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"

#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include "preprocess_world_support.hpp"

#include <kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::bind_groups_test {
namespace {

namespace batching = kelvra_render::batching::gpu_preprocessing;
namespace mip = kelvra_core_pipeline::experimental::mip_generation;
using kelvra_ecs::Entity;
using world_support::BindGroupWorld;
using world_support::PhaseA;
using world_support::PhaseB;
using Lines = std::vector<std::string>;

// Two runs of the same world: first with neither input buffer written, then with only one of them.
// The view uniforms and a work item entry are in place from the start, so the inputs are what is
// missing in both runs.
TEST(PreprocessBindGroups, NothingIsMadeBeforeBothInputBuffersExist) {
  BindGroupWorld w;
  const Entity view = w.view();
  w.write_view_uniforms();
  w.phase<PhaseA>(1).work_items_by_view.emplace(BindGroupWorld::retained(view),
                                                batching::PreprocessWorkItemBuffers::direct());
  EXPECT_TRUE(w.run().empty());
  // Null here means the view got no component at all. That is a stronger check than an empty
  // creation log, because a run that goes ahead gives even a view without work a component with no
  // phases in it.
  EXPECT_EQ(w.groups(view), nullptr);
  // Passing false withholds the previous input, so this run shows that one of the two buffers is
  // not enough.
  w.write_inputs(false);
  EXPECT_TRUE(w.run().empty());
  EXPECT_EQ(w.groups(view), nullptr) << "the previous input was never written";
}

TEST(PreprocessBindGroups, DirectWorkGetsOneGroupOfFiveAndLeavesTheBuildGroupsAlone) {
  BindGroupWorld w;
  w.write_inputs();
  w.write_view_uniforms();
  const Entity view = w.view();
  const Entity idle = w.view();
  auto& work = w.phase<PhaseA>(1).work_items_by_view;
  // The reference is used again after the first run to empty the same list, so the test adds
  // nothing more to this map in between.
  auto& items = work.emplace(BindGroupWorld::retained(view), batching::PreprocessWorkItemBuffers::direct())
                    .first->second;
  for (std::uint32_t i = 0; i < 3; ++i) items.push(true, {i, i});
  items.get_direct()->items.write_buffer(w.device(), w.queue());
  // A marker entry under PhaseB, a phase this world never sets up. If the run rebuilt or cleared
  // the resource for direct work, the marker would be gone when it is looked up below.
  w.env.world.insert_resource(BuildIndirectParametersBindGroups{});
  w.env.world.resource_mut<BuildIndirectParametersBindGroups>().phases.emplace(
      kelvra_ecs::type_id<PhaseB>(), PhaseBuildIndirectParametersBindGroups{});

  // The log covers both views, so this one line also shows that the idle view costs no bind group.
  EXPECT_EQ(w.run(), Lines{"create_bind_group 'preprocess_direct_bind_group' entries 5"});
  ASSERT_NE(w.groups(view), nullptr);
  ASSERT_EQ(w.groups(view)->phases.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<PhasePreprocessBindGroups::Direct>(
      w.groups(view)->phases.at(kelvra_ecs::type_id<PhaseA>()).value));
  // A view with no work anywhere still gets its (empty) component.
  ASSERT_NE(w.groups(idle), nullptr);
  EXPECT_TRUE(w.groups(idle)->phases.empty());
  // Only direct phases: the build groups are the old ones.
  EXPECT_TRUE(w.env.world.resource<BuildIndirectParametersBindGroups>().phases.contains(
      kelvra_ecs::type_id<PhaseB>()));

  // Emptied, the list binds no bytes: the phase gets no group (nothing would be dispatched).
  items.clear();
  items.get_direct()->items.write_buffer(w.device(), w.queue());
  // The component still exists, but the Direct entry made by the first run must not survive in it:
  // its phase map goes from one entry to none.
  EXPECT_TRUE(w.run().empty());
  EXPECT_TRUE(w.groups(view)->phases.empty());
}

// Three views share one phase and differ in culling mode and depth pyramid. The system runs twice
// over the same work, before and after the culling data is written, so any difference between the
// two logs comes from that data.
TEST(PreprocessBindGroups, FrustumAndOcclusionCulledWorkGetTheirGroupsPerClass) {
  BindGroupWorld w;
  w.write_inputs();
  w.write_view_uniforms();
  const Entity frustum = w.view();
  const Entity occluded = w.view();
  const Entity no_pyramid = w.view();
  auto& phase = w.phase<PhaseA>(2);
  // Gives a view indirect work in the phase and uploads it. The occlusion flag also decides
  // whether indirect->occlusion may be dereferenced, which is why the late lists are touched only
  // inside that branch.
  const auto fill = [&](Entity view, bool occlusion) -> batching::PreprocessWorkItemBuffers& {
    auto& items = batching::work_items_for_view(phase.work_items_by_view, BindGroupWorld::retained(view),
                                                false, occlusion);
    // One item for each mesh class, so neither the indexed nor the non-indexed list is empty when
    // it is uploaded.
    items.push(true, {0, 0});
    items.push(false, {0, 0});
    auto* indirect = items.get_indirect();
    indirect->indexed.write_buffer(w.device(), w.queue());
    indirect->non_indexed.write_buffer(w.device(), w.queue());
    if (occlusion) {
      batching::init_work_item_buffers(items, phase.late_indexed_dispatch, phase.late_non_indexed_dispatch);
      indirect->occlusion->late_indexed.write_buffer(w.device());
      indirect->occlusion->late_non_indexed.write_buffer(w.device());
    }
    return items;
  };
  (void)fill(frustum, false);
  (void)fill(occluded, true);
  (void)fill(no_pyramid, true);
  // The late dispatch buffers belong to the phase and are shared by both occlusion-culled views.
  // They are uploaded once, after every fill, because each occlusion fill passes them to
  // init_work_item_buffers first.
  phase.late_indexed_dispatch.write_buffer(w.device(), w.queue());
  phase.late_non_indexed_dispatch.write_buffer(w.device(), w.queue());
  // The third view has the same work as this one, so the pyramid alone accounts for their
  // different results.
  w.add_pyramid(occluded);

  // Without the culling records nothing that culls can be bound, but the phases are listed.
  Lines lines = w.run();
  // The reset and build groups are made once for the phase, not per view: three views with work
  // still give four lines. They also do not wait for the culling data.
  EXPECT_EQ(lines, (Lines{"create_bind_group 'reset_indexed_indirect_batch_sets_bind_group' entries 1",
                          "create_bind_group 'reset_non_indexed_indirect_batch_sets_bind_group' entries 1",
                          "create_bind_group 'build_indexed_indirect_parameters_bind_group' entries 5",
                          "create_bind_group 'build_non_indexed_indirect_parameters_bind_group' entries 5"}));
  // std::get throws if the variant holds another alternative, so this line also checks that the
  // view was classed as frustum culled.
  const auto& frustum_groups = std::get<PhasePreprocessBindGroups::IndirectFrustumCulling>(
      w.groups(frustum)->phases.at(kelvra_ecs::type_id<PhaseA>()).value);
  EXPECT_FALSE(frustum_groups.indexed.has_value());
  EXPECT_FALSE(frustum_groups.non_indexed.has_value());
  const auto& occlusion_groups = std::get<PhasePreprocessBindGroups::IndirectOcclusionCulling>(
      w.groups(occluded)->phases.at(kelvra_ecs::type_id<PhaseA>()).value);
  // One early and one late group stand for all four here; the log above already shows that none of
  // them was created.
  EXPECT_FALSE(occlusion_groups.early_indexed.has_value());
  EXPECT_FALSE(occlusion_groups.late_non_indexed.has_value());
  // A view with occlusion-culled work but no depth pyramid has no entry for the phase.
  EXPECT_TRUE(w.groups(no_pyramid)->phases.empty());

  w.write_culling_data();
  lines = w.run();
  // Two groups for the frustum view, four for the occluded one and four for the phase make ten
  // lines. The view without a pyramid still adds nothing, and the reset and build groups are
  // created anew on this run.
  EXPECT_EQ(
      lines,
      (Lines{"create_bind_group 'preprocess_gpu_indexed_frustum_culling_bind_group' entries 8",
             "create_bind_group 'preprocess_gpu_non_indexed_frustum_culling_bind_group' entries 8",
             "create_bind_group 'preprocess_early_indexed_gpu_occlusion_culling_bind_group' entries 12",
             "create_bind_group 'preprocess_early_non_indexed_gpu_occlusion_culling_bind_group' entries 12",
             "create_bind_group 'preprocess_late_indexed_gpu_occlusion_culling_bind_group' entries 11",
             "create_bind_group 'preprocess_late_non_indexed_gpu_occlusion_culling_bind_group' entries 11",
             "create_bind_group 'reset_indexed_indirect_batch_sets_bind_group' entries 1",
             "create_bind_group 'reset_non_indexed_indirect_batch_sets_bind_group' entries 1",
             "create_bind_group 'build_indexed_indirect_parameters_bind_group' entries 5",
             "create_bind_group 'build_non_indexed_indirect_parameters_bind_group' entries 5"}))
      << "views in spawn order";
  const auto& built =
      w.env.world.resource<BuildIndirectParametersBindGroups>().phases.at(kelvra_ecs::type_id<PhaseA>());
  // The log proves only that the groups were created; this checks that all four were also stored
  // under the phase.
  EXPECT_TRUE(built.reset_indexed_indirect_batch_sets && built.reset_non_indexed_indirect_batch_sets &&
              built.build_indexed_indirect_parameters && built.build_non_indexed_indirect_parameters);
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::bind_groups_test
