#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "kelvra_pbr/render/skin.hpp"

// Joint extraction of 1,000 skins of 32 joints each, a tenth of them moving every frame, against
// the least that work can cost: one pass over the changed transforms multiplying each by its bind
// pose into its slot. "Skins" moves every joint of 100 skins (animated characters); "Joints" moves
// 3,200 joints spread over all skins, so nearly every skin has a moved joint and is refreshed
// whole.
namespace skin_bench {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_pbr::render::skin::SkinUniforms;
using kelvra_transform::GlobalTransform;
using vecmath::Mat4;

constexpr std::size_t SKINS = 1000;
constexpr std::size_t JOINTS_PER_SKIN = 32;

// What the reference pass knows of a joint: its bind pose and its slot.
struct JointPose {
  Mat4 bind_pose;
  std::uint32_t slot = 0;
};

struct ReferenceSlots {
  std::vector<Mat4> matrices;
};

using ChangedJoints = kelvra_ecs::Query<std::tuple<const GlobalTransform&, const JointPose&>,
                                        kelvra_ecs::Changed<GlobalTransform>>;

void reference_pass(kelvra_ecs::ResMut<ReferenceSlots> slots, ChangedJoints joints) {
  std::vector<Mat4>& out = slots->matrices;
  joints.for_each([&](const GlobalTransform& transform, const JointPose& pose) {
    out[pose.slot] = transform.affine() * pose.bind_pose;
  });
}

struct Scene {
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  std::vector<Entity> joints;  // skin after skin
  float step = 0.0F;

  Scene() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
    main.init_resource<kelvra_asset::Assets<kelvra_mesh::SkinnedMeshInverseBindposes>>();
    std::vector<Mat4> poses;
    for (std::size_t j = 0; j < JOINTS_PER_SKIN; ++j) {
      poses.push_back(Mat4::from_translation(vecmath::Vec3(0.0F, -static_cast<float>(j), 0.0F)));
    }
    auto handle = main.resource_mut<kelvra_asset::Assets<kelvra_mesh::SkinnedMeshInverseBindposes>>().add(
        kelvra_mesh::SkinnedMeshInverseBindposes(poses));
    for (std::size_t s = 0; s < SKINS; ++s) {
      std::vector<Entity> list;
      for (std::size_t j = 0; j < JOINTS_PER_SKIN; ++j) {
        const auto slot = static_cast<std::uint32_t>(s * JOINTS_PER_SKIN + j);
        list.push_back(main.spawn(std::tuple{GlobalTransform::from_xyz(static_cast<float>(s), 0.0F, 0.0F),
                                             JointPose{poses[j], slot}})
                           .id());
      }
      joints.insert(joints.end(), list.begin(), list.end());
      main.spawn(std::tuple{kelvra_mesh::SkinnedMesh{handle, std::move(list)},
                            kelvra_camera::visibility::ViewVisibility{true}});
    }
    main.insert_resource(ReferenceSlots{std::vector<Mat4>(SKINS * JOINTS_PER_SKIN)});
    render.insert_resource(kelvra_render::renderer::RenderDevice(made->first));
    render.init_resource<SkinUniforms>();
    render.insert_resource(kelvra_render::MainWorld(main));
  }

  // Moves a tenth of the joints: whole skins, or every tenth joint.
  void move(bool whole_skins) {
    step += 1.0F;
    const std::size_t count = SKINS * JOINTS_PER_SKIN / 10;
    for (std::size_t i = 0; i < count; ++i) {
      const Entity joint = joints[whole_skins ? i : i * 10];
      *main.get_mut<GlobalTransform>(joint) = GlobalTransform::from_xyz(step, 1.0F, 0.0F);
    }
  }
};

void BM_ExtractSkins(benchmark::State& state) {
  const bool whole_skins = state.range(0) == 0;
  Scene scene;
  auto extract = kelvra_ecs::into_system<&kelvra_pbr::render::skin::extract_skins>();
  (void)extract.initialize(scene.render);
  (void)extract.run(scene.render);
  for (auto _ : state) {
    state.PauseTiming();
    scene.move(whole_skins);
    state.ResumeTiming();
    (void)extract.run(scene.render);
  }
  benchmark::DoNotOptimize(scene.render.resource<SkinUniforms>().staged_joint_matrices.data());
  state.SetLabel(whole_skins ? "Skins" : "Joints");
}
BENCHMARK(BM_ExtractSkins)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ChangedTransformPass(benchmark::State& state) {
  const bool whole_skins = state.range(0) == 0;
  Scene scene;
  auto pass = kelvra_ecs::into_system<&reference_pass>();
  (void)pass.initialize(scene.main);
  (void)pass.run(scene.main);
  for (auto _ : state) {
    state.PauseTiming();
    scene.move(whole_skins);
    state.ResumeTiming();
    (void)pass.run(scene.main);
  }
  benchmark::DoNotOptimize(scene.main.resource<ReferenceSlots>().matrices.data());
  state.SetLabel(whole_skins ? "Skins" : "Joints");
}
BENCHMARK(BM_ChangedTransformPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace skin_bench
