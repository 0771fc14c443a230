#include "kelvra_render/view/view_uniforms.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/color_grading.hpp"
#include "kelvra_render/view/view.hpp"
#include "platform/gpu/types.hpp"
#include "view/view.wgsl.hpp"

namespace kelvra_render::view {

namespace view_uniforms_detail {

// Linear RGB to the three cone responses (rows) and back (columns), for the white balance.
constexpr vecmath::Vec3 CONE_FROM_RED{0.0905138F, 0.311692F, 0.00764433F};
constexpr vecmath::Vec3 CONE_FROM_GREEN{0.901341F, 0.652085F, 0.0486554F};
constexpr vecmath::Vec3 CONE_FROM_BLUE{0.00814478F, 0.0362225F, 0.9437F};
constexpr vecmath::Mat3 CONE_FROM_RGB =
    vecmath::Mat3::from_cols(CONE_FROM_RED, CONE_FROM_GREEN, CONE_FROM_BLUE);
constexpr vecmath::Mat3 RGB_FROM_CONE =
    vecmath::Mat3::from_cols({-2.93241F, 1.40437F, -0.0486532F}, {4.06305F, -0.40791F, -0.0118812F},
                             {-0.130646F, 0.0035363F, 1.0605344F});

// The white-balance matrix that takes the white of chromaticity (0.31272, 0.32903) to the white
// shifted by `temperature` (from x) and `tint` (to y): each cone response is scaled by the ratio of
// the reference white's response to the shifted white's.
vecmath::Mat3 compute_white_balance(float temperature, float tint) noexcept {
  const float x = 0.31272F - temperature;
  const float y = 0.32903F + tint;
  const float w1 = 1.01648F / ((0.045854F - 0.296122F * x) / y + 1.15856F);
  const float w2 = 0.975538F / ((0.452749F * x - 0.051461F) / y + 0.701634F);
  const float w3 = 1.08475F / ((0.953127F - 0.955206F * x) / y - 0.904175F);
  return RGB_FROM_CONE * vecmath::Mat3::from_diagonal({w1, w2, w3}) * CONE_FROM_RGB;
}

// The views of a frame mostly share one grading, so the last matrix is kept per thread and given
// again for the same inputs, compared bit for bit (a NaN input gives what it gave before).
vecmath::Mat3 white_balance(float temperature, float tint) noexcept {
  struct Last {
    std::uint32_t temperature;
    std::uint32_t tint;
    vecmath::Mat3 balance;
  };
  thread_local Last last{0, 0, compute_white_balance(0.0F, 0.0F)};
  const auto t = std::bit_cast<std::uint32_t>(temperature);
  const auto u = std::bit_cast<std::uint32_t>(tint);
  if (t != last.temperature || u != last.tint) last = Last{t, u, compute_white_balance(temperature, tint)};
  return last.balance;
}

vecmath::Mat4 matrix_of(const vecmath::Affine3A& affine) noexcept {
  return vecmath::Mat4::from_cols(
      {vecmath::Vec3(affine.matrix3.x_axis), 0.0F}, {vecmath::Vec3(affine.matrix3.y_axis), 0.0F},
      {vecmath::Vec3(affine.matrix3.z_axis), 0.0F}, {vecmath::Vec3(affine.translation), 1.0F});
}

// m * a for an affine `a` (last row 0, 0, 0, 1): its axis columns have w = 0.
vecmath::Mat4 times_affine(const vecmath::Mat4& m, const vecmath::Mat4& a) noexcept {
  const auto axis = [&m](const vecmath::Vec4& c) { return m.x_axis * c.x + m.y_axis * c.y + m.z_axis * c.z; };
  return vecmath::Mat4::from_cols(axis(a.x_axis), axis(a.y_axis), axis(a.z_axis), m * a.w_axis);
}

// a * m for an affine `a`: the last row of the product is m's.
vecmath::Mat4 affine_times(const vecmath::Mat4& a, const vecmath::Mat4& m) noexcept {
  const auto column = [&a](const vecmath::Vec4& c) {
    vecmath::Vec4 out = a.x_axis * c.x + a.y_axis * c.y + a.z_axis * c.z + a.w_axis * c.w;
    out.w = c.w;
    return out;
  };
  return vecmath::Mat4::from_cols(column(m.x_axis), column(m.y_axis), column(m.z_axis), column(m.w_axis));
}

}  // namespace view_uniforms_detail

std::string_view view_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::view_view_wgsl.data()),
          kestry_embedded::view_view_wgsl.size()};
}

ViewUniforms ViewUniforms::from_world(kelvra_ecs::World& world) {
  const renderer::RenderDevice& device = world.resource<renderer::RenderDevice>();
  ViewUniforms made;
  // A new label marks the buffer as due, so the first frame with a view makes it.
  made.uniforms.set_label("view_uniforms_buffer");
  if (device.limits().max_storage_buffers_per_shader_stage != 0)
    made.uniforms.add_usages(platform::gpu::BufferUsages::STORAGE);
  return made;
}

ColorGradingUniform color_grading_uniform(const ColorGrading& grading) noexcept {
  const ColorGradingGlobal& global = grading.global;
  const ColorGradingSection& s = grading.shadows;
  const ColorGradingSection& m = grading.midtones;
  const ColorGradingSection& h = grading.highlights;
  ColorGradingUniform out;
  out.balance = view_uniforms_detail::white_balance(global.temperature, global.tint);
  out.saturation = {s.saturation, m.saturation, h.saturation};
  out.contrast = {s.contrast, m.contrast, h.contrast};
  out.gamma = {s.gamma, m.gamma, h.gamma};
  out.gain = {s.gain, m.gain, h.gain};
  out.lift = {s.lift, m.lift, h.lift};
  out.midtone_range = {global.midtones_range.start, global.midtones_range.end};
  out.exposure = global.exposure;
  out.hue = global.hue;
  out.post_saturation = global.post_saturation;
  return out;
}

void fill_view_uniform(const ExtractedView& view, const ViewUniformSources& sources,
                       ViewUniform& out) noexcept {
  out.viewport = {static_cast<float>(view.viewport.x), static_cast<float>(view.viewport.y),
                  static_cast<float>(view.viewport.z), static_cast<float>(view.viewport.w)};
  out.main_pass_viewport = out.viewport;
  if (sources.resolution_override != nullptr) {
    out.main_pass_viewport.z = static_cast<float>(sources.resolution_override->field0.x);
    out.main_pass_viewport.w = static_cast<float>(sources.resolution_override->field0.y);
  }

  const vecmath::Mat4& unjittered = view.clip_from_view;
  vecmath::Mat4 clip_from_view = unjittered;
  if (sources.temporal_jitter != nullptr)
    sources.temporal_jitter->apply_jitter_to_projection(clip_from_view,
                                                        {out.main_pass_viewport.z, out.main_pass_viewport.w});

  const vecmath::Affine3A& affine = view.world_from_view.affine();
  out.world_from_view = view_uniforms_detail::matrix_of(affine);
  out.view_from_world = view_uniforms_detail::matrix_of(affine.inverse());
  out.clip_from_view = clip_from_view;
  out.view_from_clip = clip_from_view.inverse();
  // The view matrices are affine, which spares a quarter of each product.
  out.unjittered_clip_from_world = view_uniforms_detail::times_affine(unjittered, out.view_from_world);
  if (view.clip_from_world && sources.temporal_jitter == nullptr) {
    out.clip_from_world = *view.clip_from_world;
  } else if (sources.temporal_jitter == nullptr) {
    out.clip_from_world = out.unjittered_clip_from_world;
  } else {
    out.clip_from_world = view_uniforms_detail::times_affine(clip_from_view, out.view_from_world);
  }
  out.world_from_clip = view_uniforms_detail::affine_times(out.world_from_view, out.view_from_clip);
  out.world_position = view.world_from_view.translation();
  out.exposure = sources.camera != nullptr ? sources.camera->exposure : DEFAULT_VIEW_EXPOSURE;
  if (sources.frustum != nullptr) {
    for (std::size_t i = 0; i < out.frustum.size(); ++i)
      out.frustum[i] = sources.frustum->half_spaces[i].normal_d;
  } else {
    out.frustum = {};
  }
  out.color_grading = color_grading_uniform(view.color_grading);
  out.mip_bias = sources.mip_bias != nullptr ? sources.mip_bias->field0 : 0.0F;
  out.frame_count = sources.frame_count;
}

ViewUniform view_uniform(const ExtractedView& view, const ViewUniformSources& sources) noexcept {
  ViewUniform out;
  fill_view_uniform(view, sources, out);
  return out;
}

void prepare_view_uniforms(kelvra_ecs::Commands commands,
                           kelvra_ecs::Res<renderer::RenderDevice> render_device,
                           kelvra_ecs::Res<renderer::RenderQueue> render_queue,
                           kelvra_ecs::ResMut<ViewUniforms> view_uniforms, PreparedViewQuery views,
                           kelvra_ecs::Res<kelvra_diagnostic::FrameCount> frame_count) {
  std::size_t count = 0;
  views.for_each([&count](auto&&...) { ++count; });
  auto writer = view_uniforms->uniforms.get_writer(count, *render_device, *render_queue);
  if (!writer) return;

  std::vector<std::pair<kelvra_ecs::Entity, ViewUniformOffset>> offsets;
  offsets.reserve(count);
  ViewUniformSources sources;
  sources.frame_count = frame_count->value;
  // One value filled in place for every view, so no view pays for initialising a fresh one.
  ViewUniform uniform;
  views.for_each([&](kelvra_ecs::Entity entity, const camera::ExtractedCamera* camera,
                     const ExtractedView& view, const kelvra_camera::primitives::Frustum* frustum,
                     const camera::TemporalJitter* jitter, const camera::MipBias* mip_bias,
                     const kelvra_camera::camera::MainPassResolutionOverride* resolution_override) {
    sources.camera = camera;
    sources.frustum = frustum;
    sources.temporal_jitter = jitter;
    sources.mip_bias = mip_bias;
    sources.resolution_override = resolution_override;
    fill_view_uniform(view, sources, uniform);
    offsets.emplace_back(entity, ViewUniformOffset{writer->write(uniform)});
  });
  // One batch in replace mode: each view's offset of last frame is replaced.
  commands.insert_batch(std::move(offsets));
  // The writer closes the staged write as it goes out of scope.
}

}  // namespace kelvra_render::view
