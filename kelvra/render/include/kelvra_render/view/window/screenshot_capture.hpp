#pragma once

// Screenshots in the render world, module `kelvra_render::view::window::screenshot`.
//
// One frame of a capture: `extract_screenshots` takes the main world's new requests (marking them
// `Capturing`) into `RenderScreenshotTargets`; `prepare_screenshots` (in `ManageViews`, between
// `prepare_view_attachments` and `prepare_view_targets`) makes each target's capture texture,
// transfer buffer and draw-back bind group and points the target's output attachment at the
// capture texture, so every camera of the target draws there; after the render graph the
// renderer calls `submit_screenshot_commands`, which copies each capture texture into its buffer
// and draws it back onto the real target; after presenting it calls `collect_screenshots`, which
// reads each buffer back on the async-compute pool and sends the image to the main world.
//
// Requests that cannot be prepared are kept in `ScreenshotsWaiting` and tried again at each
// extraction, for at most `ScreenshotWaitLimit` frames; then they are warned about and despawned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_tasks/task_set.hpp>

#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/bind_group.hpp"
#include "kelvra_render/render_resource/bind_group_layout.hpp"
#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/render_resource/pipeline_descriptor.hpp"
#include "kelvra_render/render_resource/pipeline_specializer.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/view/window/screenshot.hpp"
#include "platform/base/hash.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::view {
class ViewTargetAttachments;
}  // namespace kelvra_render::view

namespace kelvra_render::view::window {
struct WindowSurfaces;
}  // namespace kelvra_render::view::window

namespace kelvra_render::view::window::screenshot {

// The draw-back shader's file name; it is embedded as "kelvra_render/view/window/screenshot.wgsl".
inline constexpr std::string_view SHADER_FILE_NAME = "screenshot.wgsl";
// The draw-back shader's text.
[[nodiscard]] std::string_view screenshot_shader_source() noexcept;

// Render-world resource: the sending end of the channel to the main world.
struct RenderScreenshotsSender {
  ScreenshotSender sender;
};

// Render-world resource: the requests extracted this frame (new ones and those still waiting).
struct RenderScreenshotTargets {
  kelvra_ecs::EntityHashMap<kelvra_camera::camera::NormalizedRenderTarget> targets;
};

// One capture of one frame.
struct ScreenshotPreparedState {
  render_resource::Texture texture;
  render_resource::Buffer buffer;
  render_resource::BindGroup bind_group;
  render_resource::CachedRenderPipelineId pipeline_id;
  platform::gpu::Extent3d size;
};

// Render-world resource: this frame's captures by main-world entity.
struct RenderScreenshotsPrepared {
  kelvra_ecs::EntityHashMap<ScreenshotPreparedState> prepared;
};

// Render-world resource: the readbacks under way. The render app ends them as it is dropped, so
// that none runs on the pool after the device and the channel to the main world are gone.
struct ScreenshotReadbacks {
  std::shared_ptr<kelvra_tasks::TaskSet> tasks = std::make_shared<kelvra_tasks::TaskSet>();
};

// A request that could not be prepared yet, and in how many frames it was tried.
struct WaitingScreenshot {
  kelvra_camera::camera::NormalizedRenderTarget target;
  std::uint32_t frames = 0;
};

// Render-world resource: the requests taken from the main world that have not been captured.
struct ScreenshotsWaiting {
  kelvra_ecs::EntityHashMap<WaitingScreenshot> waiting;
};

// Render-world resource: in how many frames a request may fail to be prepared before it is
// despawned.
struct ScreenshotWaitLimit {
  std::uint32_t frames = 60;
};

// Render-world resource: the draw-back pipeline's shader and bind group layout; the specializer of
// its pipelines, one per target format.
struct ScreenshotToScreenPipeline {
  using Key = platform::gpu::TextureFormat;

  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  render_resource::BindGroupLayout bind_group_layout;

  [[nodiscard]] render_resource::RenderPipelineDescriptor specialize(Key format) const;
};

using ScreenshotPipelines = render_resource::SpecializedRenderPipelines<ScreenshotToScreenPipeline>;

// ---- Helpers

// The format a target is captured in: a window's surface is viewed (and drawn into) in the sRGB
// form of its format; an image or a supplied view keeps its own format.
[[nodiscard]] platform::gpu::TextureFormat capture_format(
    const kelvra_camera::camera::NormalizedRenderTarget& target,
    platform::gpu::TextureFormat format) noexcept;

// The transfer buffer's byte size: height × layers × (width × texel size rounded up to 256).
[[nodiscard]] std::uint64_t transfer_buffer_size(platform::gpu::Extent3d size,
                                                 std::uint32_t texel_size) noexcept;

// Strips the row alignment of a read-back buffer in place: rows of `padded` bytes become rows of
// width × texel size; the result holds at most width × height × texel size bytes. Data already
// that long is left as it is.
void compact_screenshot_rows(std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t height,
                             std::uint32_t texel_size);

// The debug forms the warnings name targets with.
[[nodiscard]] std::string render_target_debug(const kelvra_camera::camera::RenderTarget& target);
[[nodiscard]] std::string normalized_target_debug(
    const kelvra_camera::camera::NormalizedRenderTarget& target);

// Makes a capture of `size` in `format`: the texture and its view, the transfer buffer, the bind
// group, and the draw-back pipeline for the format (queued when new); or why the device refuses one
// of them (nothing is kept then).
[[nodiscard]] renderer::Made<std::pair<render_resource::TextureView, ScreenshotPreparedState>> prepare_screenshot_state(
    platform::gpu::Extent3d size, platform::gpu::TextureFormat format, const renderer::RenderDevice& device,
    const ScreenshotToScreenPipeline& pipeline, const render_resource::PipelineCache& pipeline_cache,
    ScreenshotPipelines& pipelines);

// ---- Systems

// `RenderStartup`: the draw-back bind group layout and shader, inserted by command.
void init_screenshot_to_screen_pipeline(kelvra_ecs::Commands commands,
                                        kelvra_ecs::Res<renderer::RenderDevice> device,
                                        kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// State of `extract_screenshots` kept between runs.
class ScreenshotExtractionState {
 public:
  ScreenshotExtractionState();
  ScreenshotExtractionState(ScreenshotExtractionState&&) noexcept;
  ScreenshotExtractionState& operator=(ScreenshotExtractionState&&) noexcept;
  ~ScreenshotExtractionState();

  struct Queries;
  std::unique_ptr<Queries> queries;
};

// `ExtractSchedule`: takes every main-world `Screenshot` without `Capturing` (first request for a
// target wins, later ones are despawned with a warning; an unresolvable primary-window target is
// left for the next frame) and the waiting requests into `RenderScreenshotTargets`; despawns the
// waiting requests past the wait limit.
void extract_screenshots(kelvra_ecs::ResMut<RenderScreenshotTargets> targets,
                         kelvra_ecs::ResMut<ScreenshotsWaiting> waiting,
                         kelvra_ecs::Res<ScreenshotWaitLimit> limit, kelvra_ecs::ResMut<MainWorld> main_world,
                         kelvra_ecs::Local<ScreenshotExtractionState> state);

// `Render`, `ManageViews`: a capture for every target that can be captured, its output attachment
// redirected to the capture texture; the others wait.
void prepare_screenshots(
    kelvra_ecs::Res<RenderScreenshotTargets> targets, kelvra_ecs::ResMut<ScreenshotsWaiting> waiting,
    kelvra_ecs::Res<WindowSurfaces> window_surfaces, kelvra_ecs::Res<renderer::RenderDevice> device,
    kelvra_ecs::Res<ScreenshotToScreenPipeline> pipeline,
    kelvra_ecs::Res<render_resource::PipelineCache> pipeline_cache,
    std::optional<kelvra_ecs::Res<render_asset::RenderAssets<texture::GpuImage>>> images,
    std::optional<kelvra_ecs::Res<texture::manual_texture_view::ManualTextureViews>> manual_texture_views,
    kelvra_ecs::ResMut<RenderScreenshotsPrepared> prepared, kelvra_ecs::ResMut<ScreenshotPipelines> pipelines,
    kelvra_ecs::ResMut<ViewTargetAttachments> attachments);

// ---- Called by the renderer

// Records, on the frame's last encoder, each prepared capture's copy into its transfer buffer and,
// when the real target is there and the draw-back pipeline is ready, the draw-back onto it.
void submit_screenshot_commands(const kelvra_ecs::World& world, const platform::gpu::CommandEncoder& encoder);

// The copy of one capture (extent: the real target's size clamped to the capture texture's; the
// capture texture's when the target is gone, `target_view` none) and its draw-back onto
// `target_view` (viewed in `format`) when there is one, its format is the capture's and the
// pipeline is compiled.
void render_screenshot(const platform::gpu::CommandEncoder& encoder,
                       const RenderScreenshotsPrepared& prepared,
                       const render_resource::PipelineCache& pipeline_cache, kelvra_ecs::Entity entity,
                       std::uint32_t width, std::uint32_t height, platform::gpu::TextureFormat format,
                       const platform::gpu::TextureView* target_view);

// Starts one readback task per prepared capture on the async-compute pool, kept in
// `ScreenshotReadbacks` (when the world has it).
void collect_screenshots(kelvra_ecs::World& world);

}  // namespace kelvra_render::view::window::screenshot
