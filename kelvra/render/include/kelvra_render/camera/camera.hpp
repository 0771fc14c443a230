#pragma once

// The render world's view of cameras, module kelvra_render::camera.
//
// - `ExtractedCamera`: what camera extraction puts on the render entity of every active camera each
//   frame; camera sorting fills in `target_camera_index`, everything after view management reads it.
//   Holds the image handle of an image target, so dropping the record releases it.
// - `SortedCameras`: the render world's cameras in render order, refilled by camera sorting.
// - `CameraRenderGraph`: the render sub-graph a camera runs, as an interned label; equal and hashed
//   as the interned handle. No default: the core pipelines' camera components require one.
// - `TemporalJitter`: the sub-pixel offset, in pixels, that the view's projection is shifted by.
// - `MipBias`: the texture mip bias written into the view's uniforms. Its default is -1.0, while a
//   view without the component gets 0.0, so a missing component and a default one differ.
//
// The three components are copied by value when their entity is cloned. Reflection:
// kelvra_render/camera/camera_reflect.hpp, which this header does not include.

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/label/label.hpp>

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_render::camera {

using InternedRenderSubGraph = kelvra_ecs::Interned<kelvra_ecs::RenderSubGraph>;

struct CameraRenderGraph {
  InternedRenderSubGraph field0;

  // Interns `label`: cameras built from equal labels hold the same handle.
  explicit CameraRenderGraph(const kelvra_ecs::RenderSubGraph& label) : field0(label.intern()) {}
  explicit CameraRenderGraph(InternedRenderSubGraph label) noexcept : field0(label) {}

  [[nodiscard]] InternedRenderSubGraph label() const noexcept { return field0; }
  [[nodiscard]] const kelvra_ecs::RenderSubGraph& operator*() const noexcept { return *field0; }

  friend bool operator==(const CameraRenderGraph& a, const CameraRenderGraph& b) noexcept {
    return a.field0 == b.field0;
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return field0.fixed_hash(); }
  // "CameraRenderGraph(" + the label's debug text + ")".
  [[nodiscard]] std::string debug_string() const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CameraRenderGraph>();
  }
};

struct TemporalJitter {
  // Pixels; x to the right, y downward.
  vecmath::Vec2 offset{0.0F, 0.0F};

  friend bool operator==(const TemporalJitter&, const TemporalJitter&) = default;

  // Shifts `clip_from_view` by the offset on a view of `view_size` pixels (the main pass's viewport
  // size): only the z axis's x and y change. An orthographic matrix (w axis w exactly 1) has the
  // shift scaled by half its x and y scales, so it moves by the same part of a pixel.
  void apply_jitter_to_projection(vecmath::Mat4& clip_from_view, vecmath::Vec2 view_size) const noexcept;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<TemporalJitter>();
  }
};

struct MipBias {
  float field0 = -1.0F;

  friend bool operator==(const MipBias&, const MipBias&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<MipBias>();
  }
};

// Render-world component; cloned by the world's default handler.
struct ExtractedCamera {
  // Absent when the camera draws to the primary window and there is none.
  std::optional<kelvra_camera::camera::NormalizedRenderTarget> target{};
  // Physical pixels the camera draws: the viewport's size when it has one, else the whole target.
  std::optional<vecmath::UVec2> viewport_pixel_size{};
  std::optional<vecmath::UVec2> target_pixel_size{};
  std::optional<kelvra_camera::camera::Viewport> viewport{};
  InternedRenderSubGraph render_graph;
  // Lower orders render first.
  std::int64_t order = 0;
  kelvra_camera::camera::CameraOutputMode output_mode{};
  bool msaa_writeback = true;
  kelvra_camera::clear_color::ClearColorConfig clear_color{};
  // Position among the sorted cameras that draw to the same target with the same HDR flag; 0 until
  // camera sorting has run this frame.
  std::uint64_t target_camera_index = 0;
  // Linear exposure factor: 2^(-EV100) / 1.2.
  float exposure = kelvra_camera::camera::Exposure{}.exposure();
  bool hdr = false;
};

struct SortedCamera {
  // The render entity that carries the camera's `ExtractedCamera`.
  kelvra_ecs::Entity entity = kelvra_ecs::PLACEHOLDER;
  std::int64_t order = 0;
  std::optional<kelvra_camera::camera::NormalizedRenderTarget> target{};
  bool hdr = false;
};

// Render-world resource.
struct SortedCameras {
  std::vector<SortedCamera> field0;
};

}  // namespace kelvra_render::camera

template <>
struct std::hash<kelvra_render::camera::CameraRenderGraph> {
  std::size_t operator()(const kelvra_render::camera::CameraRenderGraph& graph) const noexcept {
    return static_cast<std::size_t>(graph.fixed_hash());
  }
};
