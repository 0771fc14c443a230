/*
 * These tests cover the per-view uniform data at two levels. `ViewWorld` runs
 * `prepare_view_uniforms` against a null GPU device and compares the recorded buffer calls, the
 * buffer itself and the offsets written on the view entities. The remaining tests call
 * `view_uniform`, `fill_view_uniform` and `color_grading_uniform` directly and check the values,
 * and one test pins the byte layout that shaders read. One view takes 768 bytes, the number from
 * which the buffer sizes and offsets here follow.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "view_test_support.hpp"
#include "null_gpu_support.hpp"

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/testing/panic_text.hpp"

namespace kelvra_render::view::view_uniforms_test {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using platform::buffer_layout::AddressSpace;
using vecmath::Mat4;
using vecmath::Vec2;
using vecmath::Vec3;
using vecmath::Vec4;

using view_test_support::extracted_camera;

// A render world on a null device of the given uniform offset alignment, with `ViewUniforms`, a
// frame count and `prepare_view_uniforms` in a schedule of its own.
struct ViewWorld {
  kelvra_ecs::World world;
  // The schedule is not attached to an app; it runs when `frame` is called and at no other time.
  kelvra_ecs::Schedule schedule{Render{}};

  // The order matters. Tracing starts while the device is still held locally, before it is moved
  // into the world, and `ViewUniforms::from_world` comes after the device is inserted because it
  // panics in a world that lacks the resources it reads.
  explicit ViewWorld(std::uint32_t alignment, std::uint32_t storage_buffers = 8) {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = alignment;
    limits.max_storage_buffers_per_shader_stage = storage_buffers;
    testing::NullGpu made = testing::null_gpu(gpu::null::Preset::Full, {}, limits);
    gpu::null::start_trace(made.device.gpu_device());
    world.insert_resource(std::move(made.device));
    world.insert_resource(std::move(made.queue));
    world.insert_resource(kelvra_diagnostic::FrameCount{7});
    world.insert_resource(ViewUniforms::from_world(world));
    schedule.add_systems(kelvra_ecs::into_system<&prepare_view_uniforms>());
  }

  // The view carries no optional component such as a camera or mip bias, so the system has to
  // accept a bare `ExtractedView`.
  Entity spawn() { return world.spawn(ExtractedView{}).id(); }

  // Runs the system; answers the frame's GPU calls on the view buffer.
  std::vector<std::string> frame() {
    schedule.run(world);
    std::vector<std::string> lines;
    // Taking the trace also empties it, so each call reports what happened since the last one.
    // Calls that do not name the view buffer are dropped, which keeps the expected lists free of
    // unrelated device work.
    for (std::string& line : gpu::null::take_trace(world.resource<renderer::RenderDevice>().gpu_device()))
      if (line.find("view_uniforms_buffer") != std::string::npos) lines.push_back(std::move(line));
    return lines;
  }

  [[nodiscard]] const render_resource::DynamicUniformBuffer<ViewUniform>& uniforms() {
    return world.resource<ViewUniforms>().uniforms;
  }
  // The component is dereferenced unchecked, so `frame` must have run since the view was spawned.
  [[nodiscard]] std::uint32_t offset(Entity view) { return world.get<ViewUniformOffset>(view)->offset; }
};

using Lines = std::vector<std::string>;

TEST(ViewUniforms, EachViewGetsASlotOfTheDeviceAlignmentInOneBuffer) {
  struct Case {
    std::uint32_t alignment;
    std::uint32_t stride;
  };
  // The stride is 768 rounded up to a multiple of the alignment. 768 is already 24 x 32 and 3 x
  // 256, so it stays; for 512 it is one and a half units and grows to 1024.
  for (const Case c : {Case{32, 768}, Case{256, 768}, Case{512, 1024}}) {
    SCOPED_TRACE(c.alignment);
    ViewWorld views(c.alignment);
    const std::array<Entity, 3> spawned{views.spawn(), views.spawn(), views.spawn()};
    // The last slot is padded too: at alignment 512 the size is 3 x 1024 = 3072, not 2 x 1024 +
    // 768 = 2816.
    const std::string size = std::to_string(3 * c.stride);
    // One creation and one write starting at 0 show that the views are gathered first and uploaded
    // together, not one write per view.
    EXPECT_EQ(views.frame(), (Lines{"create_buffer 'view_uniforms_buffer' size " + size,
                                    "write_buffer 'view_uniforms_buffer' offset 0 size " + size}));
    // Nothing has been despawned, so slots follow the order of spawning and can be compared one by
    // one.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(views.offset(spawned[i]), i * c.stride);
    ASSERT_TRUE(views.uniforms().buffer().has_value());
    EXPECT_EQ(views.uniforms().buffer()->value().size(), 3U * c.stride);
    EXPECT_EQ(views.uniforms().buffer()->value().usage(),
              gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST | gpu::BufferUsages::STORAGE);
  }
}

TEST(ViewUniforms, FewerViewsReuseTheBufferAndMoreReplaceItWithTheNewSize) {
  ViewWorld views(256);
  const Entity first = views.spawn();
  const Entity second = views.spawn();
  const Entity third = views.spawn();
  (void)views.frame();
  // The id is kept to tell reuse from replacement later. This buffer holds 3 x 768 = 2304 bytes.
  const render_resource::BufferId three = views.uniforms().buffer()->id();

  // Query order follows the table, which a despawn reorders: compare the offsets as a set.
  const auto offsets = [&views](std::initializer_list<Entity> entities) {
    std::set<std::uint32_t> out;
    // Two views sharing an offset would collapse into one element, so comparing sets still catches
    // duplicates.
    for (const Entity entity : entities) out.insert(views.offset(entity));
    return out;
  };
  views.world.despawn(first);
  // Only the two views' bytes are staged, into the first two slots of the same buffer.
  EXPECT_EQ(views.frame(), (Lines{"write_buffer 'view_uniforms_buffer' offset 0 size 1536"}));
  // The buffer keeps its 2304 bytes although 1536 are written; having fewer views does not shrink
  // it.
  EXPECT_EQ(views.uniforms().buffer()->id(), three);
  EXPECT_EQ(offsets({second, third}), (std::set<std::uint32_t>{0, 768}));

  const Entity fourth = views.spawn();
  const Entity fifth = views.spawn();
  // Four views need 4 x 768 = 3072 bytes, more than the 2304 available, so a new buffer is created
  // with exactly that size and no spare room.
  EXPECT_EQ(views.frame(), (Lines{"create_buffer 'view_uniforms_buffer' size 3072",
                                  "write_buffer 'view_uniforms_buffer' offset 0 size 3072"}));
  // Anything that refers to the buffer by id, such as a bind group, has to be rebuilt after such a
  // growth.
  EXPECT_NE(views.uniforms().buffer()->id(), three);
  EXPECT_EQ(views.uniforms().buffer()->value().size(), 3072U);
  EXPECT_EQ(offsets({second, third, fourth, fifth}), (std::set<std::uint32_t>{0, 768, 1536, 2304}));
}

TEST(ViewUniforms, WithoutViewsNothingIsMadeWrittenOrInserted) {
  ViewWorld views(256);
  // With no views there is neither a creation nor an empty write, and the buffer stays absent, so
  // readers must allow for a missing one.
  EXPECT_EQ(views.frame(), Lines{});
  EXPECT_FALSE(views.uniforms().buffer().has_value());

  // An entity without an `ExtractedView` is no view.
  const Entity other = views.world.spawn(camera::MipBias{}).id();
  EXPECT_EQ(views.frame(), Lines{});
  EXPECT_EQ(views.world.get<ViewUniformOffset>(other), nullptr);

  // Once made, the buffer stays as it is through a frame without views.
  const Entity view = views.spawn();
  (void)views.frame();
  const render_resource::BufferId made = views.uniforms().buffer()->id();
  views.world.despawn(view);
  // An empty trace means that the old contents are not rewritten or cleared either.
  EXPECT_EQ(views.frame(), Lines{});
  EXPECT_EQ(views.uniforms().buffer()->id(), made);
}

TEST(ViewUniforms, TheBufferIsStorageToOnlyWhereShadersMayBindStorageBuffers) {
  // A limit of zero storage buffers per shader stage removes `STORAGE` from the usage flags, which
  // the default limit of 8 allows. The flags are settled when `ViewUniforms` is built, so no frame
  // has to run.
  ViewWorld views(256, 0);
  EXPECT_EQ(views.uniforms().label(), std::optional<std::string>("view_uniforms_buffer"));
  EXPECT_FALSE(views.uniforms().buffer().has_value());
  EXPECT_EQ(views.uniforms().buffer_usage(), gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST);

  kelvra_ecs::World bare;
  // The world has no render device, and `from_world` stops with a panic instead of returning a
  // half-built value.
  const std::string stopped = platform::testing::panic_text([&] { (void)ViewUniforms::from_world(bare); });
  EXPECT_NE(stopped.find("does not exist in the `World`"), std::string::npos) << stopped;
}

// The uniform's CPU layout is the shader struct's: offsets of the members, sizes, padding zero.
TEST(ViewUniform, IsLaidOutAsTheShaderStructs) {
  using ViewLayout = platform::buffer_layout::ShaderType<ViewUniform>;
  using GradingLayout = platform::buffer_layout::ShaderType<ColorGradingUniform>;
  // The sizes are checked at compile time, so a member that changes either of them stops the build
  // before a test runs.
  static_assert(platform::buffer_layout::layout_of<AddressSpace::Uniform, ViewUniform>().size == 768);
  static_assert(platform::buffer_layout::layout_of<AddressSpace::Uniform, ColorGradingUniform>().size == 160);
  // `frustum` starts at 496 and takes 6 x 16 = 96 bytes, which puts `color_grading` at 592; its
  // 160 bytes end at 752, where `mip_bias` begins. Adding or moving a member shifts these numbers,
  // and the shader struct has to change with them.
  constexpr std::array<std::uint64_t, 15> VIEW{0,   64,  128, 192, 256, 320, 384, 448,
                                               460, 464, 480, 496, 592, 752, 756};
  // These offsets are relative to the start of the grading struct, so 592 is added to them below.
  // `balance` takes the first 48 bytes, as three columns of 16.
  constexpr std::array<std::uint64_t, 10> GRADING{0, 48, 64, 80, 96, 112, 128, 136, 140, 144};
  EXPECT_EQ(ViewLayout::offsets<AddressSpace::Uniform>(), VIEW);
  EXPECT_EQ(GradingLayout::offsets<AddressSpace::Uniform>(), GRADING);

  ViewUniform value;
  value.world_position = {1.0F, 2.0F, 3.0F};
  value.exposure = 0.5F;
  value.frustum[5] = {6.0F, 7.0F, 8.0F, 9.0F};
  value.color_grading.balance =
      vecmath::Mat3::from_cols({1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}, {7.0F, 8.0F, 9.0F});
  value.color_grading.lift = {0.1F, 0.2F, 0.3F};
  value.color_grading.post_saturation = 1.5F;
  value.mip_bias = -1.0F;
  // The largest 32-bit value shows that the count is stored as an integer: a conversion to float
  // would not keep its bits.
  value.frame_count = 4294967295U;
  // The buffer starts with a non-zero pattern, so a padding byte that reads as zero must have been
  // written by `write` and not merely left alone.
  std::vector<std::uint8_t> bytes(768, 0xAB);
  platform::buffer_layout::write<AddressSpace::Uniform>(value, bytes.data());
  const auto f32_at = [&](std::size_t offset) {
    float out = 0;
    // The bytes are copied out with `memcpy` because reading them through a float pointer would
    // break the aliasing rules.
    std::memcpy(&out, bytes.data() + offset, 4);
    return out;
  };
  const auto u32_at = [&](std::size_t offset) {
    std::uint32_t out = 0;
    std::memcpy(&out, bytes.data() + offset, 4);
    return out;
  };
  EXPECT_EQ(f32_at(448 + 8), 3.0F);
  EXPECT_EQ(f32_at(460), 0.5F) << "exposure fills the fourth lane of world_position";
  // This is the w lane of the sixth plane, at byte 588, the last four bytes before the grading
  // struct.
  EXPECT_EQ(f32_at(496 + 5 * 16 + 12), 9.0F);
  // balance's columns are 16 bytes apart, each padded with a zero.
  EXPECT_EQ(f32_at(592 + 16), 4.0F);
  EXPECT_EQ(u32_at(592 + 12), 0U);
  EXPECT_EQ(f32_at(592 + 32 + 8), 9.0F);
  // `lift` starts 112 bytes into the grading struct, and its second component lies 4 bytes further
  // on.
  EXPECT_EQ(f32_at(592 + 112 + 4), 0.2F);
  EXPECT_EQ(f32_at(592 + 144), 1.5F);
  // `post_saturation` ends at 148 within a struct of 160 bytes, which leaves three padding words,
  // at 740, 744 and 748.
  for (std::size_t pad = 592 + 148; pad < 752; pad += 4) EXPECT_EQ(u32_at(pad), 0U) << pad;
  EXPECT_EQ(f32_at(752), -1.0F);
  EXPECT_EQ(u32_at(756), 4294967295U);
  // The members end at 760, and the struct is rounded up to a multiple of 16, giving 768 and two
  // trailing words of padding.
  EXPECT_EQ(u32_at(760), 0U);
  EXPECT_EQ(u32_at(764), 0U);
}

// A perspective view at (1, 2, 3) turned a quarter turn about y.
ExtractedView perspective_view() {
  ExtractedView view;
  view.clip_from_view = Mat4::perspective_infinite_reverse_rh(1.0F, 2.0F, 0.1F);
  view.world_from_view = kelvra_transform::GlobalTransform(vecmath::Affine3A::from_rotation_translation(
      vecmath::Quat::from_rotation_y(1.5707964F), vecmath::Vec3A(1.0F, 2.0F, 3.0F)));
  // The viewport is x, y, width and height. Its origin is not zero, so a result that drops the
  // origin shows up.
  view.viewport = {100, 50, 1280, 720};
  return view;
}

// Reverse-depth orthographic: x scale 0.2, y scale 0.4.
Mat4 orthographic() { return Mat4::orthographic_rh(-5.0F, 5.0F, -2.5F, 2.5F, 100.0F, 0.5F); }

void expect_near(const Mat4& a, const Mat4& b, float eps = 1e-5F) {
  // The tolerance applies to each matrix element, not to the matrices as a whole.
  EXPECT_TRUE(a.abs_diff_eq(b, eps)) << "matrices differ";
}

TEST(ViewUniform, WithoutOptionalComponentsTheDefaultsApply) {
  const ExtractedView view = perspective_view();
  // The inputs that are not named stay null pointers, which is how an absent component is
  // expressed.
  const ViewUniform uniform = view_uniform(view, {.frame_count = 12});
  EXPECT_EQ(uniform.exposure, 0.001001908F);
  EXPECT_EQ(uniform.exposure, extracted_camera().exposure)
      << "the same factor as a camera without exposure settings";
  EXPECT_EQ(uniform.frustum, (std::array<Vec4, 6>{}));
  EXPECT_EQ(uniform.mip_bias, 0.0F);
  EXPECT_EQ(uniform.clip_from_view, view.clip_from_view);
  EXPECT_EQ(uniform.viewport, Vec4(100.0F, 50.0F, 1280.0F, 720.0F));
  // Without a resolution override the main pass covers the whole viewport.
  EXPECT_EQ(uniform.main_pass_viewport, uniform.viewport);
  EXPECT_EQ(uniform.frame_count, 12U);
  EXPECT_EQ(uniform.world_position, Vec3(1.0F, 2.0F, 3.0F));
  // Exact equality holds because neither a jitter nor a stored `clip_from_world` is present;
  // either one would let the two matrices differ.
  EXPECT_EQ(uniform.clip_from_world, uniform.unjittered_clip_from_world);

  // The matrices are each other's inverses and products.
  expect_near(uniform.world_from_view * uniform.view_from_world, Mat4::IDENTITY);
  expect_near(uniform.clip_from_view * uniform.view_from_clip, Mat4::IDENTITY);
  expect_near(uniform.clip_from_world, view.clip_from_view * uniform.view_from_world);
  // The tolerance is wider here because rounding adds up over a longer chain of products.
  expect_near(uniform.world_from_clip * uniform.clip_from_world, Mat4::IDENTITY, 1e-4F);
  // The fourth column holds the view's translation with w = 1, so it matches `world_position`.
  EXPECT_EQ(uniform.world_from_view.w_axis, Vec4(1.0F, 2.0F, 3.0F, 1.0F));
  EXPECT_EQ(uniform.world_from_view.x_axis.w, 0.0F);
}

TEST(ViewUniform, OptionalComponentsAreTakenAsTheyAre) {
  camera::ExtractedCamera extracted = extracted_camera();
  extracted.exposure = kelvra_camera::camera::Exposure{6.0F}.exposure();
  kelvra_camera::primitives::Frustum frustum;
  // The first component is the plane's index, so planes copied in the wrong order would be
  // noticed.
  for (std::size_t i = 0; i < 6; ++i)
    frustum.half_spaces[i].normal_d = Vec4(static_cast<float>(i), 1.0F, 2.0F, 3.0F);
  const camera::MipBias bias{-2.5F};
  const ViewUniform uniform =
      view_uniform(perspective_view(), {.camera = &extracted, .frustum = &frustum, .mip_bias = &bias});
  // The exposure is 2 to the power of minus the setting, divided by 1.2: for 6 that is 1/64 =
  // 0.015625, and 0.015625 / 1.2 is about 0.01302.
  EXPECT_FLOAT_EQ(uniform.exposure, 0.015625F / 1.2F);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(uniform.frustum[i], frustum.half_spaces[i].normal_d);
  EXPECT_EQ(uniform.mip_bias, -2.5F);

  // Filling a used value writes every member: nothing of the last view stays.
  const camera::TemporalJitter jitter{Vec2(0.5F, 0.5F)};
  const kelvra_camera::camera::MainPassResolutionOverride smaller{vecmath::UVec2(640, 360)};
  ViewUniform reused = view_uniform(perspective_view(), {.camera = &extracted,
                                                         .frustum = &frustum,
                                                         .temporal_jitter = &jitter,
                                                         .mip_bias = &bias,
                                                         .resolution_override = &smaller,
                                                         .frame_count = 9});
  ExtractedView plain;
  plain.viewport = {0, 0, 320, 200};
  // The target still holds a jittered projection, a mip bias of -2.5, a smaller main pass and a
  // frame count of 9. Skipping a member whose input is absent would leave one of these behind, and
  // the comparison with a freshly built value would fail.
  fill_view_uniform(plain, {}, reused);
  EXPECT_EQ(reused, view_uniform(plain, {}));
}

TEST(ViewUniform, TheJitterShiftsTheProjectionByPixelsOfTheMainPass) {
  const camera::TemporalJitter half{Vec2(0.5F, 0.5F)};
  struct Case {
    const char* name;
    Mat4 projection;
    vecmath::UVec4 viewport;
    std::optional<vecmath::UVec2> main_pass;
    Vec2 shift;
  };
  // A pixel spans 2 / size in clip space, and y changes sign. Half a pixel of 1000 x 500 is
  // therefore 0.001 and -0.002. The orthographic case multiplies this by half the projection's
  // scale, 0.1 and 0.2, giving 0.0001 and -0.0004. With an override the main pass size counts: 2 x
  // 0.5 / 640 = 1/640, not 1/1280.
  const Case cases[] = {
      {"perspective",
       Mat4::perspective_infinite_reverse_rh(1.0F, 2.0F, 0.1F),
       {0, 0, 1000, 500},
       {},
       {0.001F, -0.002F}},
      {"orthographic", orthographic(), {0, 0, 1000, 500}, {}, {0.001F * 0.1F, -0.002F * 0.2F}},
      {"main pass override",
       Mat4::perspective_infinite_reverse_rh(1.0F, 2.0F, 0.1F),
       {100, 50, 1280, 720},
       vecmath::UVec2(640, 360),
       {1.0F / 640.0F, -1.0F / 360.0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractedView view = perspective_view();
    view.clip_from_view = c.projection;
    view.viewport = c.viewport;
    // The inputs hold plain pointers, so this optional is declared outside the call and outlives
    // it.
    std::optional<kelvra_camera::camera::MainPassResolutionOverride> override_size;
    if (c.main_pass) override_size = kelvra_camera::camera::MainPassResolutionOverride{*c.main_pass};
    const ViewUniform uniform = view_uniform(
        view, {.temporal_jitter = &half, .resolution_override = override_size ? &*override_size : nullptr});
    Mat4 shifted = c.projection;
    shifted.z_axis.x += c.shift.x;
    shifted.z_axis.y += c.shift.y;
    // The smallest shift is 0.0001, so the tolerance is kept far below it to tell a correct shift
    // from one that is slightly off.
    expect_near(uniform.clip_from_view, shifted, 1e-7F);
    EXPECT_EQ(uniform.clip_from_view.x_axis, c.projection.x_axis) << "nothing but the z axis moves";
    EXPECT_EQ(uniform.clip_from_view.w_axis, c.projection.w_axis);
    expect_near(uniform.view_from_clip, shifted.inverse());
    expect_near(uniform.clip_from_world, uniform.clip_from_view * uniform.view_from_world);
    // This matrix is built from the projection as it was before the shift, so it stays steady
    // while the jitter changes from frame to frame.
    expect_near(uniform.unjittered_clip_from_world, c.projection * uniform.view_from_world);
    expect_near(uniform.world_from_clip, uniform.world_from_view * uniform.view_from_clip);
    const vecmath::UVec4 vp = c.viewport;
    EXPECT_EQ(uniform.viewport, Vec4(static_cast<float>(vp.x), static_cast<float>(vp.y),
                                     static_cast<float>(vp.z), static_cast<float>(vp.w)));
    if (c.main_pass) {
      // The override replaces the size alone: the origin 100, 50 is kept, and `viewport` still
      // reports the full 1280 x 720.
      EXPECT_EQ(uniform.main_pass_viewport, Vec4(100.0F, 50.0F, 640.0F, 360.0F));
    } else {
      EXPECT_EQ(uniform.main_pass_viewport, uniform.viewport);
    }
  }
}

TEST(ViewUniform, AStoredClipFromWorldIsDrawnWithOnlyWithoutJitter) {
  ExtractedView view = perspective_view();
  // A plain scale has nothing in common with the view's own projection, so the result shows
  // clearly which of the two matrices was used.
  const Mat4 stored = Mat4::from_scale({2.0F, 3.0F, 4.0F});
  view.clip_from_world = stored;
  const ViewUniform fixed = view_uniform(view, {});
  EXPECT_EQ(fixed.clip_from_world, stored);
  expect_near(fixed.unjittered_clip_from_world, view.clip_from_view * fixed.view_from_world);
  // world_from_clip follows the projection, not the stored matrix.
  expect_near(fixed.world_from_clip, fixed.world_from_view * fixed.view_from_clip);

  const camera::TemporalJitter jitter{Vec2(0.25F, -0.75F)};
  const ViewUniform jittered = view_uniform(view, {.temporal_jitter = &jitter});
  // With a jitter the stored matrix is set aside and the product is computed again, since the
  // stored one does not contain the shift.
  expect_near(jittered.clip_from_world, jittered.clip_from_view * jittered.view_from_world);
  EXPECT_NE(jittered.clip_from_world, jittered.unjittered_clip_from_world);
}

TEST(ColorGradingUniform, NeutralGradingBalancesToTheIdentityAndSectionsPackInXyz) {
  const ColorGradingUniform neutral = color_grading_uniform(ColorGrading{});
  // The balance matrix is computed, not special-cased, so neutral settings reach the identity only
  // to within rounding.
  EXPECT_TRUE(neutral.balance.abs_diff_eq(vecmath::Mat3::IDENTITY, 2e-5F));
  EXPECT_EQ(neutral.saturation, Vec3(1.0F, 1.0F, 1.0F));
  EXPECT_EQ(neutral.lift, Vec3(0.0F, 0.0F, 0.0F));
  EXPECT_EQ(neutral.midtone_range, Vec2(0.2F, 0.7F));

  ColorGrading grading;
  grading.global.exposure = 1.5F;
  grading.global.hue = 0.25F;
  grading.global.post_saturation = 0.75F;
  grading.global.midtones_range = {0.7F, 0.2F};
  // There is one row per section, in the order saturation, contrast, gamma, gain, lift. The
  // fifteen values all differ, so any mix-up of sections or fields changes a result.
  const float fields[3][5] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
  ColorGradingSection* sections[3] = {&grading.shadows, &grading.midtones, &grading.highlights};
  for (int i = 0; i < 3; ++i)
    *sections[i] = {fields[i][0], fields[i][1], fields[i][2], fields[i][3], fields[i][4]};
  const ColorGradingUniform packed = color_grading_uniform(grading);
  // Packing turns the table on its side: each vector holds one setting, with shadows in x,
  // midtones in y and highlights in z. Saturation thus takes the first column, 1, 6 and 11.
  EXPECT_EQ(packed.saturation, Vec3(1.0F, 6.0F, 11.0F));
  EXPECT_EQ(packed.contrast, Vec3(2.0F, 7.0F, 12.0F));
  EXPECT_EQ(packed.gamma, Vec3(3.0F, 8.0F, 13.0F));
  EXPECT_EQ(packed.gain, Vec3(4.0F, 9.0F, 14.0F));
  EXPECT_EQ(packed.lift, Vec3(5.0F, 10.0F, 15.0F));
  EXPECT_EQ(packed.midtone_range, Vec2(0.7F, 0.2F)) << "a reversed band is packed as given";
  EXPECT_EQ(packed.exposure, 1.5F);
  EXPECT_EQ(packed.hue, 0.25F);
  EXPECT_EQ(packed.post_saturation, 0.75F);

  // A shifted white point balances away from the identity.
  grading.global.temperature = -0.05F;
  // The threshold of 1e-3 is 50 times the rounding allowed for neutral settings, so rounding alone
  // cannot pass for a shift.
  EXPECT_FALSE(color_grading_uniform(grading).balance.abs_diff_eq(vecmath::Mat3::IDENTITY, 1e-3F));
  // The temperature goes back to neutral first, so that the last check depends on the tint alone.
  grading.global.temperature = 0.0F;
  grading.global.tint = 0.05F;
  EXPECT_FALSE(color_grading_uniform(grading).balance.abs_diff_eq(vecmath::Mat3::IDENTITY, 1e-3F));
}

}  // namespace kelvra_render::view::view_uniforms_test
