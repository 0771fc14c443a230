/*
 * Checks the WGSL view library by composing it with a probe compute shader, validating the result,
 * and comparing its numbers with the same formulas worked out on the CPU. `view_composer` loads
 * the library, `compose` builds the probe for one projection kind, and `cpu_results` lists the
 * expected values in the probe's slot order. The layout case needs no GPU: it compares struct
 * offsets and runs the SPIR-V validator. The GPU case lets `prepare_view_uniforms` fill the
 * buffer, runs the probe on each view's slice and compares every slot. Inputs, slot order and
 * count are written out in both the shader text and the CPU code, so a change to one must be made
 * in the other. A separate case composes and validates the screenshot shader.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "kelvra_render/view/window/screenshot_capture.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/spirv_val.hpp"
#include "view_test_support.hpp"

namespace kelvra_render::view::view_shader_test {

namespace gpu = platform::gpu;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using vecmath::Mat4;
using vecmath::Vec2;
using vecmath::Vec3;
using vecmath::Vec4;

using view_test_support::extracted_camera;

// A library that does not compose is recorded as a failure, but the composer is still returned, so
// callers go on and fail at their own compose step.
Composer view_composer() {
  Composer composer;
  ComposableModuleDescriptor library;
  library.source = view_shader_source();
  library.file_path = "view.wgsl";
  const auto added = composer.add_composable_module(std::move(library));
  if (!added) ADD_FAILURE() << added.error().emit_to_string(composer);
  return composer;
}

// The projection kinds a shader may be specialised for; none means any projection.
ShaderDefs projection_defs(const char* projection) {
  ShaderDefs defs;
  if (projection != nullptr) defs.insert_or_assign(projection, ShaderDefValue::Bool(true));
  return defs;
}

// The definitions are passed per call, so one composer can build the probe for several projection
// kinds in turn. An error is recorded here with its text, and callers need only assert that a
// module came back.
std::optional<platform::shader::ir::Module> compose(Composer& composer, std::string_view source,
                                                    const char* projection) {
  auto module =
      composer.make_ir_module(IrModuleDescriptor{source, "probe.wgsl", projection_defs(projection), {}});
  if (!module) {
    ADD_FAILURE() << module.error().emit_to_string(composer);
    return std::nullopt;
  }
  return std::move(*module);
}

// Runs every conversion of the library on the view bound at 0 and writes the results, in the
// order of `cpu_results`, then a few members of the struct itself.
constexpr const char* PROBE = R"(
#import kelvra_render::view::{View, position_view_to_world, position_clip_to_world, position_ndc_to_world, direction_view_to_world, direction_clip_to_world, position_world_to_view, position_clip_to_view, position_ndc_to_view, direction_world_to_view, direction_clip_to_view, position_world_to_clip, position_view_to_clip, direction_world_to_clip, direction_view_to_clip, position_world_to_ndc, position_view_to_ndc, perspective_camera_near, depth_ndc_to_view_z, view_z_to_depth_ndc, ndc_to_uv, uv_to_ndc, frag_coord_to_uv, frag_coord_to_ndc, ndc_to_frag_coord}

@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var<storage, read_write> out: array<f32, 80>;

fn put2(i: u32, v: vec2<f32>) { out[i] = v.x; out[i + 1u] = v.y; }
fn put3(i: u32, v: vec3<f32>) { out[i] = v.x; out[i + 1u] = v.y; out[i + 2u] = v.z; }
fn put4(i: u32, v: vec4<f32>) { out[i] = v.x; out[i + 1u] = v.y; out[i + 2u] = v.z; out[i + 3u] = v.w; }

@compute @workgroup_size(1)
fn main() {
    let p = vec3<f32>(0.3, -0.7, -2.5);
    let c = vec4<f32>(0.2, -0.4, 0.6, 1.3);
    let d = vec3<f32>(0.6, 0.0, -0.8);
    let dc = vec4<f32>(0.1, 0.2, -0.3, 0.0);
    let ndc = vec3<f32>(0.25, -0.5, 0.4);
    let ndc2 = vec2<f32>(-0.5, 0.5);
    let frag = vec4<f32>(420.0, 230.0, 0.3, 1.0);
    put3(0u, position_view_to_world(p, view.world_from_view));
    put3(3u, position_clip_to_world(c, view.world_from_clip));
    put3(6u, position_ndc_to_world(ndc, view.world_from_clip));
    put3(9u, direction_view_to_world(d, view.world_from_view));
    put3(12u, direction_clip_to_world(dc, view.world_from_clip));
    put3(15u, position_world_to_view(p, view.view_from_world));
    put3(18u, position_clip_to_view(c, view.view_from_clip));
    put3(21u, position_ndc_to_view(ndc, view.view_from_clip));
    put3(24u, direction_world_to_view(d, view.view_from_world));
    put3(27u, direction_clip_to_view(dc, view.view_from_clip));
    put4(30u, position_world_to_clip(p, view.clip_from_world));
    put4(34u, position_view_to_clip(p, view.clip_from_view));
    put4(38u, direction_world_to_clip(d, view.clip_from_world));
    put4(42u, direction_view_to_clip(d, view.clip_from_view));
    put3(46u, position_world_to_ndc(p, view.clip_from_world));
    put3(49u, position_view_to_ndc(p, view.clip_from_view));
    out[52] = perspective_camera_near(view.clip_from_view);
    out[53] = depth_ndc_to_view_z(0.4, view.clip_from_view, view.view_from_clip);
    out[54] = view_z_to_depth_ndc(-3.0, view.clip_from_view);
    put2(55u, ndc_to_uv(ndc2));
    put2(57u, uv_to_ndc(vec2<f32>(0.25, 0.75)));
    put2(59u, frag_coord_to_uv(frag.xy, view.viewport));
    put3(61u, frag_coord_to_ndc(frag, view.viewport));
    put2(64u, ndc_to_frag_coord(ndc2, view.viewport));
    out[66] = view.exposure;
    out[67] = bitcast<f32>(view.frame_count);
    out[68] = view.mip_bias;
    out[69] = view.color_grading.balance[1].y;
    out[70] = view.color_grading.gamma.y;
    out[71] = view.color_grading.post_saturation;
    out[72] = view.frustum[5].w;
    out[73] = view.main_pass_viewport.z;
    out[74] = view.world_position.z;
    out[75] = view.unjittered_clip_from_world[2][0];
}
)";
// Slots 0 to 75 are written. The shader's array has 80 elements, so the last four are never
// compared.
constexpr std::size_t OUTPUTS = 76;

// What the probe computes, on the CPU, from the same uniform. `projection` picks the depth forms.
std::vector<float> cpu_results(const ViewUniform& v, const char* projection) {
  // These inputs repeat the literals at the top of the probe's `main` and must stay equal to them.
  const Vec3 p(0.3F, -0.7F, -2.5F);
  const Vec4 c(0.2F, -0.4F, 0.6F, 1.3F);
  const Vec3 d(0.6F, 0.0F, -0.8F);
  const Vec4 dc(0.1F, 0.2F, -0.3F, 0.0F);
  const Vec3 ndc(0.25F, -0.5F, 0.4F);
  const Vec2 ndc2(-0.5F, 0.5F);
  const Vec4 frag(420.0F, 230.0F, 0.3F, 1.0F);
  std::vector<float> out;
  // The comma fold appends from left to right, so a value's place in the calls below is its slot
  // number in the probe.
  const auto put = [&out](auto... values) { (out.push_back(values), ...); };
  // Drops w without dividing by it, as the clip-space conversions are expected to do; only the NDC
  // conversions go through `divided`.
  const auto xyz = [&](const Vec4& q) { put(q.x, q.y, q.z); };
  const auto xyzw = [&](const Vec4& q) { put(q.x, q.y, q.z, q.w); };
  const auto divided = [&](const Vec4& q) { put(q.x / q.w, q.y / q.w, q.z / q.w); };
  xyz(v.world_from_view * Vec4(p, 1.0F));
  xyz(v.world_from_clip * c);
  divided(v.world_from_clip * Vec4(ndc, 1.0F));
  // A w of 0 keeps the translation out of a direction, where points use 1. `dc` already has a w of
  // 0.
  xyz(v.world_from_view * Vec4(d, 0.0F));
  xyz(v.world_from_clip * dc);
  xyz(v.view_from_world * Vec4(p, 1.0F));
  xyz(v.view_from_clip * c);
  divided(v.view_from_clip * Vec4(ndc, 1.0F));
  xyz(v.view_from_world * Vec4(d, 0.0F));
  xyz(v.view_from_clip * dc);
  xyzw(v.clip_from_world * Vec4(p, 1.0F));
  xyzw(v.clip_from_view * Vec4(p, 1.0F));
  xyzw(v.clip_from_world * Vec4(d, 0.0F));
  xyzw(v.clip_from_view * Vec4(d, 0.0F));
  divided(v.clip_from_world * Vec4(p, 1.0F));
  divided(v.clip_from_view * Vec4(p, 1.0F));
  const Mat4& m = v.clip_from_view;
  // For the infinite reversed perspective matrix this element is the near distance, 0.1 here. For
  // the orthographic view it is just the same matrix element, compared all the same.
  const float near = m.w_axis.z;
  put(near);
  const std::string kind = projection == nullptr ? "" : projection;
  if (kind == "VIEW_PROJECTION_PERSPECTIVE") {
    // Depth is near divided by the distance ahead, and view z is negative ahead of the camera.
    // With near 0.1, depth 0.4 gives z = -0.25, and z = -3 gives a depth of about 0.033.
    put(-near / 0.4F, -near / -3.0F);
  } else if (kind == "VIEW_PROJECTION_ORTHOGRAPHIC") {
    // Depth is linear in view z: depth = z * `z_axis.z` + `w_axis.z`. The first value solves that
    // for z at depth 0.4, the second evaluates it at z = -3.
    put(-(m.w_axis.z - 0.4F) / m.z_axis.z, m.w_axis.z + -3.0F * m.z_axis.z);
  } else {
    // Without a known projection the full matrix is applied and divided by w, which costs more but
    // holds for either kind.
    const Vec4 back = v.view_from_clip * Vec4(0.0F, 0.0F, 0.4F, 1.0F);
    const Vec4 forth = m * Vec4(0.0F, 0.0F, -3.0F, 1.0F);
    put(back.z / back.w, forth.z / forth.w);
  }
  // NDC y points up and uv y points down, hence the negative factor: (-0.5, 0.5) becomes (0.25,
  // 0.25).
  const auto to_uv = [](Vec2 n) { return Vec2(n.x * 0.5F + 0.5F, n.y * -0.5F + 0.5F); };
  const auto to_ndc = [](Vec2 uv) { return Vec2(uv.x * 2.0F - 1.0F, uv.y * -2.0F + 1.0F); };
  const Vec4& vp = v.viewport;
  // The viewport's origin is taken off before dividing by its size. For the perspective view, (420
  // - 100) / 1280 and (230 - 50) / 720 are both 0.25.
  const Vec2 frag_uv((frag.x - vp.x) / vp.z, (frag.y - vp.y) / vp.w);
  put(to_uv(ndc2).x, to_uv(ndc2).y);
  put(to_ndc({0.25F, 0.75F}).x, to_ndc({0.25F, 0.75F}).y);
  put(frag_uv.x, frag_uv.y);
  put(to_ndc(frag_uv).x, to_ndc(frag_uv).y, frag.z);
  // Only the viewport's size enters here: 0.25 * 1280 gives 320 for the perspective view.
  put(to_uv(ndc2).x * vp.z, to_uv(ndc2).y * vp.w);
  // Copies the integer's bits unchanged, matching the probe's `bitcast<f32>`; a numeric conversion
  // would give a different float.
  float frames = 0;
  std::memcpy(&frames, &v.frame_count, 4);
  // Matrix columns are spelled differently on the two sides: `balance[1]` in the shader is
  // `y_axis` here, and `[2][0]` is `z_axis.x`.
  put(v.exposure, frames, v.mip_bias, v.color_grading.balance.y_axis.y, v.color_grading.gamma.y,
      v.color_grading.post_saturation, v.frustum[5].w, v.main_pass_viewport.z, v.world_position.z,
      v.unjittered_clip_from_world.z_axis.x);
  return out;
}

TEST(ViewShader, ComposesWithEachProjectionAndAsTheUniformIsLaidOut) {
  // `rfind` with position 0 can only match at the start, so this is a prefix test that does not
  // search the whole source.
  EXPECT_EQ(view_shader_source().rfind("#define_import_path kelvra_render::view\n", 0), 0U)
      << "the import path is the first line";
  Composer composer = view_composer();
  for (const char* projection :
       {static_cast<const char*>(nullptr), "VIEW_PROJECTION_PERSPECTIVE", "VIEW_PROJECTION_ORTHOGRAPHIC"}) {
    SCOPED_TRACE(projection == nullptr ? "any projection" : projection);
    const auto module = compose(composer, PROBE, projection);
    ASSERT_TRUE(module.has_value());
    const auto info = platform::shader::valid::validate(*module);
    // Asserted, since the module is handed to the SPIR-V writer next.
    ASSERT_TRUE(info.has_value()) << info.error().describe();
    const auto words = platform::shader::spirv::write_module(*module);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    const auto [status, output] = platform::testing::spirv_val(
        *words, std::string("view_probe_") + (projection == nullptr ? "any" : projection), "vulkan1.3");
    EXPECT_EQ(status, 0) << output;

    // The shader's structs have the CPU layout's offsets and sizes.
    using platform::buffer_layout::AddressSpace;
    // Offsets are taken for the uniform address space, because the probe binds the view as a
    // uniform.
    const auto view_offsets =
        platform::buffer_layout::ShaderType<ViewUniform>::offsets<AddressSpace::Uniform>();
    const auto grading_offsets =
        platform::buffer_layout::ShaderType<ColorGradingUniform>::offsets<AddressSpace::Uniform>();
    int found = 0;
    for (const auto entry : module->types) {
      const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner);
      if (record == nullptr || !entry.value.name) continue;
      const std::string& name = *entry.value.name;
      // The name is matched as a substring, so anything the composer adds around it does no harm.
      // The member count then rules out other structs whose names happen to contain the same word.
      const bool is_view =
          name.find("View") != std::string::npos && record->members.size() == view_offsets.size();
      const bool is_grading =
          name.find("ColorGrading") != std::string::npos && record->members.size() == grading_offsets.size();
      if (!is_view && !is_grading) continue;
      ++found;
      // 768 is also the size of the slice that the GPU case binds for each view.
      EXPECT_EQ(record->span, is_view ? 768U : 160U) << name;
      for (std::size_t i = 0; i < record->members.size(); ++i)
        EXPECT_EQ(record->members[i].offset, is_view ? view_offsets[i] : grading_offsets[i])
            << name << " member " << i << " " << record->members[i].name.value_or("");
    }
    // Keeps the loop from passing without having compared anything. A struct that gains or loses a
    // member on one side only is skipped above, so it shows up here as a wrong count and not as an
    // offset mismatch.
    EXPECT_EQ(found, 2);
  }
}

// A perspective view with jitter and a main-pass override, and an orthographic one with a fixed
// view-projection, written by `prepare_view_uniforms` on the GPU device; the probe runs on each with
// the generic and the specialised depth forms.
TEST(ViewShader, EveryConversionMatchesTheCpuOnTheGpu) {
  auto made = platform::testing::vulkan_device();
  // A machine without a usable device skips the case and does not fail it.
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // These names refer into `made`, which therefore has to live until the end of the test.
  const auto& [device, queue] = *made;

  kelvra_ecs::World world;
  world.insert_resource(renderer::RenderDevice(device));
  world.insert_resource(renderer::RenderQueue(queue));
  // The probe returns this count as float bits, and these bits form an ordinary float that the
  // tolerance can check. A count of 1 would be about 1e-45, not to be told from zero.
  world.insert_resource(kelvra_diagnostic::FrameCount{1078530011});
  world.insert_resource(ViewUniforms::from_world(world));

  ExtractedView perspective;
  perspective.clip_from_view = Mat4::perspective_infinite_reverse_rh(0.9F, 16.0F / 9.0F, 0.1F);
  perspective.world_from_view =
      kelvra_transform::GlobalTransform(vecmath::Affine3A::from_rotation_translation(
          vecmath::Quat::from_euler(vecmath::EulerRot::YXZ, 0.6F, -0.3F, 0.1F),
          vecmath::Vec3A(1.0F, 2.0F, 3.0F)));
  // An origin away from zero makes a conversion that forgets to subtract it give a different
  // result; the orthographic view covers the zero origin.
  perspective.viewport = {100, 50, 1280, 720};
  perspective.color_grading.global.temperature = 0.02F;
  perspective.color_grading.midtones.gamma = 1.3F;
  kelvra_camera::primitives::Frustum frustum;
  // The probe reads w of plane 5, so the distance 250 sits where that slot looks.
  frustum.half_spaces[5].normal_d = Vec4(0.0F, 0.0F, 1.0F, 250.0F);
  camera::ExtractedCamera extracted = extracted_camera();
  extracted.exposure = 0.25F;
  const auto first =
      world
          .spawn(std::tuple{perspective, extracted, frustum, camera::TemporalJitter{Vec2(0.3F, -0.2F)},
                            camera::MipBias{-0.5F},
                            kelvra_camera::camera::MainPassResolutionOverride{vecmath::UVec2(640, 360)}})
          .id();

  ExtractedView orthographic;
  orthographic.clip_from_view = Mat4::orthographic_rh(-4.0F, 6.0F, -3.0F, 2.0F, 50.0F, 0.5F);
  orthographic.world_from_view =
      kelvra_transform::GlobalTransform(vecmath::Affine3A::from_scale_rotation_translation(
          vecmath::Vec3A(1.0F, 1.0F, 1.0F), vecmath::Quat::from_rotation_x(-0.8F),
          vecmath::Vec3A(-2.0F, 10.0F, 4.0F)));
  orthographic.viewport = {0, 0, 800, 600};
  // Set directly on this view only; the perspective view leaves the field as constructed.
  orthographic.clip_from_world = Mat4::from_scale({0.5F, 0.25F, 0.125F});
  const auto second = world.spawn(orthographic).id();

  kelvra_ecs::Schedule schedule{Render{}};
  schedule.add_systems(kelvra_ecs::into_system<&prepare_view_uniforms>());
  // The buffer and the `ViewUniformOffset` components are read only after this run, which is what
  // fills them.
  schedule.run(world);
  const ViewUniforms& uniforms = world.resource<ViewUniforms>();
  ASSERT_TRUE(uniforms.uniforms.buffer().has_value());
  const gpu::Buffer& buffer = uniforms.uniforms.buffer()->value();
  // Both views live in one buffer, and each entity records where its own slice starts.
  const std::uint32_t offsets[2] = {world.get<ViewUniformOffset>(first)->offset,
                                    world.get<ViewUniformOffset>(second)->offset};
  // The expected uniforms are built from the same inputs that the system saw. The frame count must
  // equal the `FrameCount` resource, and the second view passes nothing else because its entity
  // has nothing else.
  const ViewUniform expected[2] = {
      view_uniform(perspective, {.camera = &extracted,
                                 .frustum = &frustum,
                                 .temporal_jitter = world.get<camera::TemporalJitter>(first),
                                 .mip_bias = world.get<camera::MipBias>(first),
                                 .resolution_override =
                                     world.get<kelvra_camera::camera::MainPassResolutionOverride>(first),
                                 .frame_count = 1078530011}),
      view_uniform(orthographic, {.frame_count = 1078530011})};

  struct Run {
    int view;
    const char* projection;
  };
  Composer composer = view_composer();
  // Each view runs once with the generic depth forms and once with those of its own kind. A
  // specialised form is never paired with the other view, whose matrix does not fit it.
  for (const Run run : {Run{0, nullptr}, Run{0, "VIEW_PROJECTION_PERSPECTIVE"}, Run{1, nullptr},
                        Run{1, "VIEW_PROJECTION_ORTHOGRAPHIC"}}) {
    SCOPED_TRACE(std::string(run.view == 0 ? "perspective, " : "orthographic, ") +
                 (run.projection == nullptr ? "any projection" : run.projection));
    auto module = compose(composer, PROBE, run.projection);
    ASSERT_TRUE(module.has_value());
    const auto shared = std::make_shared<const platform::shader::ir::Module>(std::move(*module));
    const auto shader = device.create_shader_module({"probe", gpu::ShaderSource::from_ir(shared)});
    const auto pipeline = device.create_compute_pipeline({"probe", std::nullopt, shader, std::nullopt, {}});
    // The full 80-element array at four bytes each, 320 bytes, so the buffer covers the array the
    // shader declares and not just the 76 slots compared.
    constexpr std::uint64_t SIZE = 80 * 4;
    // The shader writes it as storage, and the results are then copied out of it.
    const auto out =
        device.create_buffer({"out", SIZE, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
    // The layout comes from the pipeline itself, so the bindings have to match what the probe
    // declares: the view at 0, the output at 1. The 768-byte slice starting at the view's offset
    // selects which of the two views this run sees.
    const auto group = device.create_bind_group({"probe",
                                                 pipeline.get_bind_group_layout(0),
                                                 {{0, gpu::BufferBinding{buffer, offsets[run.view], 768}},
                                                  {1, gpu::BufferBinding{out, 0, std::nullopt}}}});
    const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, SIZE);
    ASSERT_TRUE(bytes.has_value());

    const std::vector<float> cpu = cpu_results(expected[run.view], run.projection);
    // Catches a value added to only one of the two lists before the loop indexes both by the same
    // slot.
    ASSERT_EQ(cpu.size(), OUTPUTS);
    for (std::size_t i = 0; i < OUTPUTS; ++i) {
      float value = 0;
      // Copying four bytes at a time reads a float from raw bytes without relying on their
      // alignment or type.
      std::memcpy(&value, bytes->data() + i * 4, 4);
      // The allowance has a fixed and a relative part: near zero it is 0.00001, while for an
      // expected value of 250 it is about 0.0025.
      EXPECT_NEAR(value, cpu[i], 1e-5F + 1e-5F * std::abs(cpu[i])) << "output " << i;
    }
  }
}

// The screenshot draw-back shader: one vertex and one fragment entry point, valid in both the
// engine's validator and the SPIR-V tools'.
TEST(ViewShader, ScreenshotDrawBackComposesAndValidates) {
  // A bare composer without the view library, so the screenshot shader has to compose without
  // importing it.
  Composer composer;
  auto module = composer.make_ir_module(
      IrModuleDescriptor{window::screenshot::screenshot_shader_source(), "screenshot.wgsl", {}, {}});
  ASSERT_TRUE(module.has_value()) << module.error().emit_to_string(composer);
  // Asserted because the next lines index both entries; they also fix the order, vertex first.
  ASSERT_EQ(module->entry_points.size(), 2U);
  EXPECT_EQ(module->entry_points[0].name, "vs_main");
  EXPECT_EQ(module->entry_points[0].stage, platform::shader::ir::ShaderStage::Vertex);
  EXPECT_EQ(module->entry_points[1].name, "fs_main");
  EXPECT_EQ(module->entry_points[1].stage, platform::shader::ir::ShaderStage::Fragment);
  const auto info = platform::shader::valid::validate(*module);
  ASSERT_TRUE(info.has_value()) << info.error().describe();
  const auto words = platform::shader::spirv::write_module(*module);
  ASSERT_TRUE(words.has_value()) << words.error().message;
  // The SPIR-V tools' verdict is a status with their text, which is printed only if the status is
  // not 0.
  const auto [status, output] = platform::testing::spirv_val(*words, "screenshot_draw_back", "vulkan1.3");
  EXPECT_EQ(status, 0) << output;
}

}  // namespace kelvra_render::view::view_shader_test
