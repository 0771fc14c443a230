#pragma once

// The render side of cameras in the app, module kelvra_render::camera.
//
// Main world: every `Camera` requires `Msaa` (4 samples) and `SyncToRenderWorld`, every `Camera3d`
// `ColorGrading` and `Exposure` (EV100 9.7); the global clear colour and each camera's main texture
// usages reach the render world (the view targets read both); `camera_system` runs in
// `PostStartup` and in `PostUpdate` (in `CameraUpdateSystems`, before `AssetEventSystems` and
// `update_frusta`); adding a `Camera` runs `warn_on_no_render_graph`. Built after a `Camera` is
// stored, or with another on-add hook on `Camera`, it stops the program.
//
// With a render sub-app: its empty `SortedCameras`, `extract_cameras` in `ExtractSchedule` and
// `sort_cameras` in `RenderSystems::ManageViews`. Without one the main-world part stays.

#include <optional>
#include <tuple>

#include <kelvra_app/plugin.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>

namespace kelvra_render::camera {

struct CameraPlugin : kelvra_app::PluginBase<CameraPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::camera

namespace kelvra_render {
using camera::CameraPlugin;
}  // namespace kelvra_render

// Both reach the render world as copies of themselves. Written out here, rather than through the
// copy helpers, so that this header stays free of the extraction machinery.
namespace kelvra_render::extract_resource {
template <class R>
struct ExtractResource;

// The world's clear colour with a NaN or infinite channel would clear every camera that uses it to
// that value: it is left out, the default clear colour taken in its place, with the warning
// "ClearColor::0 has a NaN or infinite value and is left out of the frame" (the copy is made only
// when the source changed, so once a change).
template <>
struct ExtractResource<kelvra_camera::clear_color::ClearColor> {
  using Source = kelvra_camera::clear_color::ClearColor;
  static Source from_source(const Source& source);
};
}  // namespace kelvra_render::extract_resource

namespace kelvra_render::extract_component {
template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_camera::camera::CameraMainTextureUsages> {
  using Data = const kelvra_camera::camera::CameraMainTextureUsages&;
  using Filter = std::tuple<>;
  using Out = kelvra_camera::camera::CameraMainTextureUsages;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};
}  // namespace kelvra_render::extract_component
