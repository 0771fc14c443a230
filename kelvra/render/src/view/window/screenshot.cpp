/*
 * Carries a screenshot request from the main world to the GPU and its image back again. Extraction
 * claims a render target per request; preparation gives each one a capture texture, registered as
 * that target's attachment, and a readback buffer. Submission copies the texture into the buffer
 * and, when the formats agree, draws it back onto the real target. A task per capture then maps
 * the buffer, strips the row padding and sends the image through a mutex-guarded channel, which a
 * main-world system drains to trigger the capture event. Requests that cannot be prepared wait in
 * a list and are retried up to a frame limit.
 */
#include "kelvra_render/view/window/screenshot.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/async.hpp>
#include <kelvra_tasks/channel.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_window/window/components.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/gpu_readback.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/texture/texture_attachment.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/view_target_systems.hpp"
#include "kelvra_render/view/window.hpp"
#include "kelvra_render/view/window/screenshot_capture.hpp"
#include "view/window/screenshot.wgsl.hpp"

namespace kelvra_render::view::window::screenshot {

using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::camera::RenderTarget;

namespace screenshot_detail {

// Used both to embed the shader in build() and to form the asset path that loads it, so the two
// must keep sharing this one string.
constexpr std::string_view EMBED_NAMESPACE = "kelvra_render::view::window::screenshot";
constexpr const char* CAPTURE_TEXTURE_LABEL = "screenshot-capture-rendertarget";
constexpr const char* TRANSFER_BUFFER_LABEL = "screenshot-transfer-buffer";
constexpr const char* BIND_GROUP_LAYOUT_LABEL = "screenshot-to-screen-bgl";
constexpr const char* BIND_GROUP_LABEL = "screenshot-to-screen-bind-group";
constexpr const char* PIPELINE_LABEL = "screenshot-to-screen";
constexpr const char* PASS_LABEL = "screenshot_to_screen_pass";

// Bytes one row takes in the transfer buffer, rounded up to the copy alignment. With an alignment
// of 256, a row of 100 texels of 4 bytes is 400 bytes and gives (400 + 255) / 256 * 256 = 512.
std::uint64_t padded_row(std::uint32_t width, std::uint32_t texel_size) noexcept {
  // Widened before the multiplication, so a large width cannot wrap in 32 bits.
  const std::uint64_t row = std::uint64_t{width} * texel_size;
  const std::uint64_t align = gpu_readback::COPY_BYTES_PER_ROW_ALIGNMENT;
  return (row + align - 1) / align * align;
}

}  // namespace screenshot_detail

namespace sd = screenshot_detail;

// ---- The channel

namespace screenshot_channel_detail {

// Shared by the receiver and every sender through a shared_ptr. The mutex guards the three other
// fields; none is read or written without it once the two ends exist.
struct ChannelState {
  std::mutex mutex;
  std::deque<std::pair<kelvra_ecs::Entity, kelvra_image::Image>> queue;
  // Starts at 1 for the sender that screenshot_channel() builds, because the constructor taking a
  // state does not count itself.
  std::size_t senders = 1;
  // Goes to false once, when the receiver is destroyed, and never back; from then on send()
  // refuses images.
  bool receiver_alive = true;
};

}  // namespace screenshot_channel_detail

// Adopts the count of one already present in a new state. Further senders have to be made by
// copying, or the destructors would take off more than was added.
ScreenshotSender::ScreenshotSender(std::shared_ptr<screenshot_channel_detail::ChannelState> state) noexcept
    : state_(std::move(state)) {}
// A copy counts itself under the lock. Copying a moved-from sender gives another empty one, which
// has no state to count in.
ScreenshotSender::ScreenshotSender(const ScreenshotSender& other) noexcept : state_(other.state_) {
  if (state_) {
    const std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}
// The moved shared_ptr leaves the source null, so the source's destructor returns early and the
// count passes to the new sender unchanged.
ScreenshotSender::ScreenshotSender(ScreenshotSender&& other) noexcept = default;
// The argument arrives as a counted copy or a moved sender. After the swap it holds the old state,
// and its destructor lowers the old channel's count, which also makes self-assignment come out
// even.
ScreenshotSender& ScreenshotSender::operator=(ScreenshotSender other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}
// The guard is released at the end of the body, before the state_ member gives up its reference,
// so the mutex outlives its lock even for the last owner.
ScreenshotSender::~ScreenshotSender() {
  if (!state_) return;
  const std::lock_guard lock(state_->mutex);
  --state_->senders;
}

// Never waits for room, as the queue has no bound. Returns false, dropping the image, when the
// receiver is gone. The sender must not have been moved from, since state_ is used unchecked.
bool ScreenshotSender::send(kelvra_ecs::Entity entity, kelvra_image::Image image) const {
  const std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->queue.emplace_back(entity, std::move(image));
  return true;
}

ScreenshotReceiver::ScreenshotReceiver(
    std::shared_ptr<screenshot_channel_detail::ChannelState> state) noexcept
    : state_(std::move(state)) {}
ScreenshotReceiver::ScreenshotReceiver(ScreenshotReceiver&& other) noexcept = default;
// Closes the channel and empties it in one locked step, so no send() can slip an image in between
// the two.
ScreenshotReceiver::~ScreenshotReceiver() {
  if (!state_) return;
  // Declared outside the locked block so that the queued images, which may be large, are freed
  // only after the mutex is released.
  std::deque<std::pair<kelvra_ecs::Entity, kelvra_image::Image>> dropped;
  {
    const std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
  }
}

// Takes the oldest image without waiting for one. An empty result means only that nothing is
// queued now; is_disconnected() tells whether more can still come.
std::optional<std::pair<kelvra_ecs::Entity, kelvra_image::Image>> ScreenshotReceiver::try_recv() const {
  const std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  auto front = std::move(state_->queue.front());
  state_->queue.pop_front();
  return front;
}

// Looks at the senders alone: images queued before the last sender went away can still be waiting,
// so drain with try_recv() before giving up on the channel.
bool ScreenshotReceiver::is_disconnected() const noexcept {
  const std::lock_guard lock(state_->mutex);
  return state_->senders == 0;
}

// Both ends share one state, whose initial sender count of 1 stands for the sender returned here.
std::pair<ScreenshotSender, ScreenshotReceiver> screenshot_channel() {
  auto state = std::make_shared<screenshot_channel_detail::ChannelState>();
  return {ScreenshotSender(state), ScreenshotReceiver(state)};
}

// ---- Requests

Screenshot Screenshot::primary_window() {
  // Holds no entity yet: which window is primary is settled in extract_screenshots, when the
  // target is normalized.
  return Screenshot{RenderTarget::Window{kelvra_window::window::WindowRef::Primary{}}};
}
Screenshot Screenshot::window(kelvra_ecs::Entity window) {
  return Screenshot{RenderTarget::Window{kelvra_window::window::WindowRef::Entity{window}}};
}
Screenshot Screenshot::image(kelvra_asset::Handle<kelvra_image::Image> image) {
  return Screenshot{RenderTarget::Image{kelvra_camera::camera::ImageRenderTarget{std::move(image)}}};
}
Screenshot Screenshot::texture_view(kelvra_camera::camera::ManualTextureViewHandle handle) {
  return Screenshot{RenderTarget::TextureView{handle}};
}

// ---- Main-world systems

void trigger_screenshots(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<CapturedScreenshots> screenshots) {
  // This outer lock is held for the whole drain and makes one caller at a time the consumer.
  // Senders do not touch it; they contend only for the channel's own mutex, which try_recv() holds
  // briefly.
  CapturedScreenshots::Locked& locked = *screenshots.get_mut().receiver;
  const std::lock_guard lock(locked.mutex);
  while (auto received = locked.receiver.try_recv()) {
    auto [entity, image] = std::move(*received);
    // A request despawned while in flight gets no marker; observers without an entity filter still
    // see its image.
    if (auto request = commands.get_entity(entity)) {
      // The marker is what clear_screenshots looks for, so it decides when the request goes away.
      // It is queued ahead of the trigger below.
      request->insert(Captured{});
    } else {
      platform::log::warn(LOG_TARGET,
                          "Screenshot request {} is gone; its image goes to global observers only", entity);
    }
    // The image is moved into the event, so each capture is delivered once and nothing here keeps
    // a copy.
    commands.trigger(ScreenshotCaptured{entity, std::move(image)});
  }
}

// Runs in First while the marker is set in Update, so a captured request survives the rest of its
// frame and is despawned at the start of the next.
void clear_screenshots(kelvra_ecs::Commands commands,
                       kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<Captured>> captured) {
  captured.for_each([&](kelvra_ecs::Entity entity) { commands.entity(entity).despawn(); });
}

// ---- Helpers

std::string_view screenshot_shader_source() noexcept {
  // Points at the embedded bytes without copying them, and carries their length, so no terminating
  // zero is needed.
  return {reinterpret_cast<const char*>(kestry_embedded::view_window_screenshot_wgsl.data()),
          kestry_embedded::view_window_screenshot_wgsl.size()};
}

// A window is drawn to through an sRGB view, so its capture has to use that form too: Bgra8Unorm
// becomes Bgra8UnormSrgb. Without the suffix the format check in render_screenshot would skip the
// draw-back. Other targets keep their format.
platform::gpu::TextureFormat capture_format(const kelvra_camera::camera::NormalizedRenderTarget& target,
                                            platform::gpu::TextureFormat format) noexcept {
  if (std::holds_alternative<NormalizedRenderTarget::Window>(target))
    return platform::gpu::add_srgb_suffix(format);
  return format;
}

// Counts the padding of every row, the last one included. For 100x50, one layer and 4-byte texels,
// with an alignment of 256, that is 50 * 512 = 25600 bytes. The first factor is 64-bit, so the
// whole product is.
std::uint64_t transfer_buffer_size(platform::gpu::Extent3d size, std::uint32_t texel_size) noexcept {
  return std::uint64_t{size.height} * size.depth_or_array_layers * sd::padded_row(size.width, texel_size);
}

// Removes the row padding in place. With width 100, height 3, 4-byte texels and an alignment of
// 256, row 1 moves from offset 512 to 400 and row 2 from 1024 to 800, and the data shrinks from
// 1536 to 1200 bytes.
void compact_screenshot_rows(std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t height,
                             std::uint32_t texel_size) {
  const std::uint64_t initial = std::uint64_t{width} * texel_size;
  const std::uint64_t padded = sd::padded_row(width, texel_size);
  // Rows that already end on the alignment have no padding, such as 64 texels of 4 bytes at an
  // alignment of 256, and need no move.
  if (data.size() == initial * height) return;
  // Row 0 is already in place. Going upwards is required: a row's new place ends no later than the
  // next row's old start, so no row is overwritten before it has been moved.
  for (std::uint32_t row = 1; row < height; ++row) {
    const std::uint64_t from = std::uint64_t{row} * padded;
    const std::uint64_t to = std::uint64_t{row} * initial;
    if (from >= data.size()) break;
    // Clamped so that data ending inside a row is not read past its end.
    const std::uint64_t count = std::min<std::uint64_t>(initial, data.size() - from);
    // memmove, not memcpy, because the old and new places can overlap: in the example above row 1
    // is read from 512 to 912 and written from 400 to 800.
    std::memmove(data.data() + to, data.data() + from, count);
  }
  // The minimum keeps the resize from growing short data with zero bytes.
  data.resize(std::min<std::uint64_t>(initial * height, data.size()));
}

// ---- The draw-back pipeline

render_resource::RenderPipelineDescriptor ScreenshotToScreenPipeline::specialize(Key format) const {
  // The key is the color format alone, so captures of the same format share a pipeline. No vertex
  // buffer layout is set: the shader has to produce its own positions.
  render_resource::RenderPipelineDescriptor descriptor;
  descriptor.label = sd::PIPELINE_LABEL;
  // The same layout builds the bind group in prepare_screenshot_state; the two must match for slot
  // 0 to be accepted in the draw.
  descriptor.layout = {bind_group_layout};
  descriptor.vertex.shader = shader;
  descriptor.primitive.topology = platform::gpu::PrimitiveTopology::TriangleList;
  descriptor.primitive.front_face = platform::gpu::FrontFace::Ccw;
  // With counter-clockwise fronts, a shader change that reverses the triangle's winding would make
  // the draw-back vanish.
  descriptor.primitive.cull_mode = platform::gpu::Face::Back;
  descriptor.multisample = platform::gpu::MultisampleState{};
  render_resource::FragmentState fragment;
  fragment.shader = shader;
  // No blend state, so the captured pixels replace what the target holds, alpha included.
  fragment.targets.push_back(
      platform::gpu::ColorTargetState{format, std::nullopt, platform::gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

void init_screenshot_to_screen_pipeline(kelvra_ecs::Commands commands,
                                        kelvra_ecs::Res<renderer::RenderDevice> device,
                                        kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  platform::gpu::BindGroupLayoutDescriptor layout;
  layout.label = sd::BIND_GROUP_LAYOUT_LABEL;
  // One texture at binding 0 and no sampler, so the shader can only load texels directly. The
  // unfilterable sample type also admits float formats that cannot be filtered.
  layout.entries.push_back(platform::gpu::BindGroupLayoutEntry{
      0, platform::gpu::ShaderStages::FRAGMENT,
      platform::gpu::BindingType::texture(platform::gpu::TextureSampleType::UnfilterableFloat,
                                          platform::gpu::TextureViewDimension::D2, false),
      std::nullopt});
  ScreenshotToScreenPipeline pipeline{
      asset_server->load<kelvra_shader::Shader>(
          kelvra_asset::io::embedded::embedded_asset_path(sd::EMBED_NAMESPACE, SHADER_FILE_NAME)),
      render_resource::BindGroupLayout(device->gpu_device().create_bind_group_layout(layout))};
  commands.insert_resource(std::move(pipeline));
}

// Creates what one capture needs. The view is returned apart from the state because it goes to the
// target's attachment, while the state stays with the capture. An error text is worded to follow
// "refused: " in the caller's warning.
renderer::Made<std::pair<render_resource::TextureView, ScreenshotPreparedState>> prepare_screenshot_state(
    platform::gpu::Extent3d size, platform::gpu::TextureFormat format, const renderer::RenderDevice& device,
    const ScreenshotToScreenPipeline& pipeline, const render_resource::PipelineCache& pipeline_cache,
    ScreenshotPipelines& pipelines) {
  namespace gpu = platform::gpu;
  gpu::TextureDescriptor texture_descriptor;
  texture_descriptor.label = sd::CAPTURE_TEXTURE_LABEL;
  texture_descriptor.size = size;
  texture_descriptor.mip_level_count = 1;
  texture_descriptor.sample_count = 1;
  texture_descriptor.dimension = gpu::TextureDimension::D2;
  texture_descriptor.format = format;
  // One usage per step: the frame is rendered into the texture, the draw-back binds it, and the
  // readback copies from it. Dropping one makes that step invalid.
  texture_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING |
                             gpu::TextureUsages::COPY_SRC;
  renderer::Made<render_resource::Texture> texture = device.create_texture(texture_descriptor);
  if (!texture) return platform::base::Unexpected("its texture: " + texture.error());
  // Unlike the steps that return an error, a view that cannot be made panics here.
  render_resource::TextureView view = render_resource::or_panic(texture->create_view(gpu::TextureViewDescriptor{}));

  // Stays 0 for a format without a pixel size, which would give a buffer of 0 bytes.
  // prepare_screenshots calls readable() first and does not come here for a target it refuses.
  std::uint32_t texel_size = 0;
  if (const auto pixel = kelvra_image::image::pixel_size(format)) texel_size = *pixel;
  gpu::BufferDescriptor buffer_descriptor;
  buffer_descriptor.label = sd::TRANSFER_BUFFER_LABEL;
  buffer_descriptor.size = transfer_buffer_size(size, texel_size);
  // WebGPU lets a MAP_READ buffer be combined with COPY_DST only, which is why the pixels are
  // copied here instead of being bound anywhere else.
  buffer_descriptor.usage = gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST;
  buffer_descriptor.mapped_at_creation = false;
  renderer::Made<render_resource::Buffer> buffer = device.create_buffer(buffer_descriptor);
  if (!buffer) return platform::base::Unexpected("its transfer buffer: " + buffer.error());

  gpu::BindGroupDescriptor group;
  group.label = sd::BIND_GROUP_LABEL;
  group.layout = pipeline.bind_group_layout.value;
  group.entries.push_back(gpu::BindGroupEntry{0, view.value()});
  renderer::Made<render_resource::BindGroup> bind_group = device.create_bind_group(group);
  if (!bind_group) return platform::base::Unexpected("its bind group: " + bind_group.error());

  // Only an id: the pipeline itself may not be ready yet, and render_screenshot looks it up again
  // when it draws.
  const render_resource::CachedRenderPipelineId pipeline_id =
      pipelines.specialize(pipeline_cache, pipeline, format);
  return std::pair{std::move(view), ScreenshotPreparedState{std::move(*texture), std::move(*buffer),
                                                            std::move(*bind_group), pipeline_id, size}};
}

// ---- Extraction

struct ScreenshotExtractionState::Queries {
  explicit Queries(kelvra_ecs::World& world) : state(world) {}
  // Without<Capturing> hides requests that were already claimed. Their retries come from
  // ScreenshotsWaiting, not from this query.
  kelvra_ecs::SystemState<
      kelvra_ecs::Commands,
      kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>,
      kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const Screenshot&>, kelvra_ecs::Without<Capturing>>>
      state;
  // Targets claimed in this extraction.
  platform::base::HashSet<NormalizedRenderTarget> seen;
};

// This and the members below are defined here, after Queries, because destroying the owned Queries
// needs its complete type.
ScreenshotExtractionState::ScreenshotExtractionState() = default;
ScreenshotExtractionState::ScreenshotExtractionState(ScreenshotExtractionState&&) noexcept = default;
ScreenshotExtractionState& ScreenshotExtractionState::operator=(ScreenshotExtractionState&&) noexcept =
    default;
ScreenshotExtractionState::~ScreenshotExtractionState() = default;

void extract_screenshots(kelvra_ecs::ResMut<RenderScreenshotTargets> targets,
                         kelvra_ecs::ResMut<ScreenshotsWaiting> waiting,
                         kelvra_ecs::Res<ScreenshotWaitLimit> limit, kelvra_ecs::ResMut<MainWorld> main_world,
                         kelvra_ecs::Local<ScreenshotExtractionState> state) {
  kelvra_ecs::World& world = main_world.get_mut().get();
  // Built on the first run, as it needs the main world, then kept in the Local so later
  // extractions reuse the query state.
  if (!state->queries) state->queries = std::make_unique<ScreenshotExtractionState::Queries>(world);
  ScreenshotExtractionState::Queries& queries = *state->queries;
  auto& out = targets.get_mut().targets;
  // The targets are valid for one frame. A request appears in them again only when the waiting
  // list below puts it back.
  out.clear();
  queries.seen.clear();
  {
    auto [commands, primary_windows, requests] = queries.state.get(world);
    std::optional<kelvra_ecs::Entity> primary;
    for (const kelvra_ecs::Entity entity : primary_windows.iter()) {
      primary = entity;
      break;
    }
    for (auto&& [entity, screenshot] : requests.iter()) {
      std::optional<NormalizedRenderTarget> target = screenshot.field0.to_normalized(primary);
      // The request is left without Capturing, so the next extraction looks at it again.
      if (!target) {
        platform::log::warn(LOG_TARGET, "Unknown render target for screenshot, skipping: {}",
                            render_target_debug(screenshot.field0));
        continue;
      }
      // A target has room for one capture per frame. If two new requests name the same window, the
      // first one iterated wins and the other is despawned, not postponed.
      if (queries.seen.contains(*target)) {
        platform::log::warn(LOG_TARGET, "Duplicate render target for screenshot, skipping entity {}: {}",
                            entity, normalized_target_debug(*target));
        commands.entity(entity).despawn();
        continue;
      }
      // Has to come before the next statement, which moves the target away.
      queries.seen.insert(*target);
      out.insert_or_assign(entity, std::move(*target));
      commands.entity(entity).insert(Capturing{});
    }
  }
  // Carries out the queued Capturing inserts and despawns. The block above ends first, so its
  // queries into the world are finished before the world changes.
  queries.state.apply(world);

  // Requests taken earlier whose capture could not be prepared: tried again while within the
  // limit and while no new request claims their target this frame, else despawned.
  auto& still_waiting = waiting.get_mut().waiting;
  for (auto it = still_waiting.begin(); it != still_waiting.end();) {
    // The loop steps past the entry before the body may erase it, so the erase does not touch the
    // iterator still in use.
    auto current = it++;
    const kelvra_ecs::Entity entity = current->first;
    WaitingScreenshot& entry = current->second;
    // The request was despawned by someone else while waiting; there is nobody left to capture
    // for.
    if (!world.get_entity(entity)) {
      still_waiting.erase(current);
      continue;
    }
    // The count is 1 after the first failed try. With a limit of 3, tries fail at counts 1, 2 and
    // 3, and the following extraction despawns the request without a fourth.
    if (entry.frames >= limit->frames) {
      platform::log::warn(LOG_TARGET, "Screenshot of {} was not captured in {} frames, despawning it: {}",
                          entity, entry.frames, normalized_target_debug(entry.target));
      world.despawn(entity);
      still_waiting.erase(current);
      continue;
    }
    // Passed over for this frame only. The count grows in prepare_screenshots, which does not see
    // the entry, so losing the target to a newer request costs no try.
    if (queries.seen.contains(entry.target) || out.contains(entity)) continue;
    // Several waiting requests can name one target; claiming it here lets one of them through per
    // frame.
    queries.seen.insert(entry.target);
    out.insert_or_assign(entity, entry.target);
  }
}

// ---- Preparation

namespace screenshot_detail {

// The format is the capture's, after capture_format, and so may differ from the target's own.
struct CaptureSource {
  platform::gpu::Extent3d size;
  platform::gpu::TextureFormat format;
};

// The capture's size and format, or none (with a warning where it says so) when the target is not
// there this frame.
std::optional<CaptureSource> capture_source(
    const NormalizedRenderTarget& target, const WindowSurfaces& surfaces,
    const render_asset::RenderAssets<texture::GpuImage>* images,
    const texture::manual_texture_view::ManualTextureViews* manual_views, bool first_try) {
  // A window's size and format come from its configured surface, so no swap chain texture has to
  // be acquired at this point.
  if (const auto* window = std::get_if<NormalizedRenderTarget::Window>(&target)) {
    const auto found = surfaces.surfaces.find(window->field0.entity);
    if (found == surfaces.surfaces.end()) {
      // Retries stay silent here and below; otherwise a waiting request would log the same warning
      // every frame.
      if (first_try)
        platform::log::warn(LOG_TARGET, "Unknown window for screenshot, skipping: {}", window->field0.entity);
      return std::nullopt;
    }
    const platform::gpu::SurfaceConfiguration& configuration = found->second.configuration;
    return CaptureSource{{configuration.width, configuration.height, 1},
                         capture_format(target, configuration.format)};
  }
  if (const auto* image = std::get_if<NormalizedRenderTarget::Image>(&target)) {
    // A missing resource is treated like an image that is not in it: the request waits, since the
    // image may be uploaded later.
    const texture::GpuImage* gpu_image = images == nullptr ? nullptr : images->get(image->field0.handle.id());
    if (gpu_image == nullptr) {
      if (first_try)
        platform::log::warn(LOG_TARGET, "Unknown image for screenshot, skipping: {}",
                            normalized_target_debug(target));
      return std::nullopt;
    }
    return CaptureSource{gpu_image->size, capture_format(target, gpu_image->texture_format)};
  }
  if (const auto* view = std::get_if<NormalizedRenderTarget::TextureView>(&target)) {
    const texture::manual_texture_view::ManualTextureView* manual =
        manual_views == nullptr ? nullptr : manual_views->get(view->field0);
    if (manual == nullptr) {
      if (first_try)
        platform::log::warn(LOG_TARGET, "Unknown manual texture view for screenshot, skipping: {}",
                            normalized_target_debug(target));
      return std::nullopt;
    }
    return CaptureSource{{manual->size.x, manual->size.y, 1}, capture_format(target, manual->format)};
  }
  // Any other kind of target has nothing to capture. The request still goes to the waiting list,
  // and the frame limit ends it.
  return std::nullopt;
}

// Whether a capture of `source` can be read back; a warning when not.
bool readable(kelvra_ecs::Entity entity, const CaptureSource& source, bool first_try) {
  // Asked before anything is allocated, so a refused target costs no GPU memory.
  const auto bytes = gpu_readback::texture_readback_size(source.size, source.format);
  if (bytes) return true;
  if (first_try) {
    if (bytes.error() == gpu_readback::TextureReadbackRefusal::BadSize) {
      platform::log::warn(LOG_TARGET, "Screenshot of {} refused: a {}x{} target cannot be read back", entity,
                          source.size.width, source.size.height);
    } else {
      platform::log::warn(LOG_TARGET,
                          "Screenshot of {} refused: the format {} has no texel size to read back", entity,
                          platform::gpu::format_name(source.format));
    }
  }
  return false;
}

}  // namespace screenshot_detail

// For each target, either a capture is made and attached, or the request enters the waiting list
// or has its count there raised. A failure affects only its own request; the loop goes on with the
// others.
void prepare_screenshots(
    kelvra_ecs::Res<RenderScreenshotTargets> targets, kelvra_ecs::ResMut<ScreenshotsWaiting> waiting,
    kelvra_ecs::Res<WindowSurfaces> window_surfaces, kelvra_ecs::Res<renderer::RenderDevice> device,
    kelvra_ecs::Res<ScreenshotToScreenPipeline> pipeline,
    kelvra_ecs::Res<render_resource::PipelineCache> pipeline_cache,
    std::optional<kelvra_ecs::Res<render_asset::RenderAssets<texture::GpuImage>>> images,
    std::optional<kelvra_ecs::Res<texture::manual_texture_view::ManualTextureViews>> manual_texture_views,
    kelvra_ecs::ResMut<RenderScreenshotsPrepared> prepared, kelvra_ecs::ResMut<ScreenshotPipelines> pipelines,
    kelvra_ecs::ResMut<ViewTargetAttachments> attachments) {
  auto& captures = prepared.get_mut().prepared;
  // Releases last frame's captures. Read-backs still running hold their own buffer handle and do
  // not depend on these entries.
  captures.clear();
  auto& still_waiting = waiting.get_mut().waiting;
  for (const auto& [entity, target] : targets->targets) {
    const auto waited = still_waiting.find(entity);
    // When this is false, waited points at a live entry and may be dereferenced or erased below;
    // when true it is the end iterator and is not used again.
    const bool first_try = waited == still_waiting.end();
    std::optional<sd::CaptureSource> source =
        sd::capture_source(target, *window_surfaces, images ? &images->get() : nullptr,
                           manual_texture_views ? &manual_texture_views->get() : nullptr, first_try);
    if (!source || !sd::readable(entity, *source, first_try)) {
      if (first_try) {
        // Starts at 1 because the try that just failed counts.
        still_waiting.insert_or_assign(entity, WaitingScreenshot{target, 1});
      } else {
        ++waited->second.frames;
      }
      continue;
    }
    renderer::Made<std::pair<render_resource::TextureView, ScreenshotPreparedState>> made =
        prepare_screenshot_state(source->size, source->format, *device, *pipeline, *pipeline_cache,
                                 pipelines.get_mut());
    if (!made) {
      // Warned once, as an unreadable target is; the capture waits for a change that makes it fit.
      if (first_try) {
        platform::log::warn(LOG_TARGET, "Screenshot of {} refused: {}", entity, made.error());
        still_waiting.insert_or_assign(entity, WaitingScreenshot{target, 1});
      } else {
        ++waited->second.frames;
      }
      continue;
    }
    // Ends the wait, so the next extraction neither retries the request nor counts it towards the
    // limit.
    if (!first_try) still_waiting.erase(waited);
    auto& [view, state] = *made;
    captures.insert_or_assign(entity, std::move(state));
    // Keyed by the target, so views that render to it find the capture texture as their output.
    // The format passed is the one the texture was created with.
    attachments.get_mut().insert(target, texture::OutputColorAttachment(std::move(view), source->format));
  }
}

// ---- Submission

void render_screenshot(const platform::gpu::CommandEncoder& encoder,
                       const RenderScreenshotsPrepared& prepared,
                       const render_resource::PipelineCache& pipeline_cache, kelvra_ecs::Entity entity,
                       std::uint32_t width, std::uint32_t height, platform::gpu::TextureFormat format,
                       const platform::gpu::TextureView* target_view) {
  namespace gpu = platform::gpu;
  // Targets whose capture was not prepared this frame have no entry and record no commands.
  const auto found = prepared.prepared.find(entity);
  if (found == prepared.prepared.end()) return;
  const ScreenshotPreparedState& state = found->second;
  // The buffer fits the capture texture: a real target of another size copies no more than that.
  const gpu::Extent3d extent{std::min(width, state.size.width), std::min(height, state.size.height), 1};
  if (extent.width != state.size.width || extent.height != state.size.height)
    platform::log::debug(LOG_TARGET, "Screenshot of {}: target {}x{} differs from the capture {}x{}", entity,
                         width, height, state.size.width, state.size.height);
  gpu::TexelCopyTextureInfo from;
  from.texture = state.texture.value();
  from.mip_level = 0;
  from.aspect = gpu::TextureAspect::All;
  gpu::TexelCopyBufferInfo to;
  to.buffer = state.buffer.value();
  to.layout = gpu_readback::layout_data(extent, state.texture.value().format());
  encoder.copy_texture_to_buffer(from, to, extent);

  if (target_view == nullptr) return;
  // The pipeline draws in the capture format; a target viewed in another cannot take it.
  if (format != state.texture.value().format()) {
    platform::log::debug(LOG_TARGET, "Screenshot of {}: no draw-back onto a {} target from a {} capture",
                         entity, platform::gpu::format_name(format),
                         platform::gpu::format_name(state.texture.value().format()));
    return;
  }
  const render_resource::RenderPipeline* pipeline = pipeline_cache.get_render_pipeline(state.pipeline_id);
  // The pipeline is not ready yet. The copy above is already recorded, so the image is delivered
  // and only the draw-back is missing this frame.
  if (pipeline == nullptr) return;
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = sd::PASS_LABEL;
  // Load keeps whatever the target holds, and Store keeps the result for presenting or later use.
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      *target_view, std::nullopt, {gpu::LoadOp<gpu::Color>::load(), gpu::StoreOp::Store}});
  gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
  pass.set_pipeline(pipeline->value());
  pass.set_bind_group(0, state.bind_group.value());
  // Three vertices and one instance: a single triangle, without a vertex buffer.
  pass.draw(0, 3, 0, 1);
  pass.end();
}

// Records the copy and draw-back of every prepared capture. The encoder is the caller's, and
// nothing is submitted here.
void submit_screenshot_commands(const kelvra_ecs::World& world,
                                const platform::gpu::CommandEncoder& encoder) {
  const auto& targets = world.resource<RenderScreenshotTargets>();
  const auto& prepared = world.resource<RenderScreenshotsPrepared>();
  const auto& pipeline_cache = world.resource<render_resource::PipelineCache>();
  const auto& windows = world.resource<ExtractedWindows>();
  const auto* images = world.get_resource<render_asset::RenderAssets<texture::GpuImage>>();
  const auto* manual_views = world.get_resource<texture::manual_texture_view::ManualTextureViews>();
  for (const auto& [entity, target] : targets.targets) {
    const auto found = prepared.prepared.find(entity);
    // A request that is waiting for its target has no capture this frame.
    if (found == prepared.prepared.end()) continue;
    const platform::gpu::Extent3d size = found->second.size;
    platform::gpu::TextureFormat format = found->second.texture.value().format();
    // A prepared capture is always copied (its image is delivered); only the draw-back needs the
    // real target.
    const platform::gpu::TextureView* view = nullptr;
    // The capture's own size and format are the defaults, so a target that is gone by now leads to
    // a full copy without a size mismatch.
    std::uint32_t width = size.width;
    std::uint32_t height = size.height;
    if (const auto* window = std::get_if<NormalizedRenderTarget::Window>(&target)) {
      const auto extracted = windows.windows.find(window->field0.entity);
      // If the window has no swap chain texture this frame, view stays null and the capture is
      // copied without being drawn back.
      if (extracted != windows.windows.end() && extracted->second.swap_chain_texture_format &&
          extracted->second.swap_chain_texture && extracted->second.swap_chain_texture_view) {
        // The window's own view: in the sRGB form, the format the draw-back pipeline was made for.
        view = &extracted->second.swap_chain_texture_view->value();
        format = view->format();
        width = extracted->second.physical_width;
        height = extracted->second.physical_height;
      }
    } else if (const auto* image = std::get_if<NormalizedRenderTarget::Image>(&target)) {
      const texture::GpuImage* gpu_image =
          images == nullptr ? nullptr : images->get(image->field0.handle.id());
      // The image was there at preparation but is gone now. The view stays null, which leaves out
      // only the draw-back.
      if (gpu_image == nullptr) {
        platform::log::warn(LOG_TARGET, "Unknown image for screenshot, skipping: {}",
                            normalized_target_debug(target));
      } else {
        view = &gpu_image->texture_view.value();
        format = gpu_image->texture_format;
        width = gpu_image->size.width;
        height = gpu_image->size.height;
      }
    } else if (const auto* texture_view = std::get_if<NormalizedRenderTarget::TextureView>(&target)) {
      const auto* manual = manual_views == nullptr ? nullptr : manual_views->get(texture_view->field0);
      if (manual == nullptr) {
        platform::log::warn(LOG_TARGET, "Unknown manual texture view for screenshot, skipping: {}",
                            normalized_target_debug(target));
      } else {
        view = &manual->texture_view.value();
        format = manual->format;
        width = manual->size.x;
        height = manual->size.y;
      }
    }
    render_screenshot(encoder, prepared, pipeline_cache, entity, width, height, format, view);
  }
}

// ---- Readback

namespace screenshot_detail {

// Parameters are taken by value because a coroutine outlives the call that starts it: references
// would dangle after the first suspension. The sender copy also keeps the channel counted as
// connected while the task is pending.
kelvra_tasks::Async<void> read_back(kelvra_ecs::Entity entity, ScreenshotSender sender,
                                    render_resource::Buffer buffer, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t texel_size, platform::gpu::TextureFormat format) {
  // Turns the map callback into something that can be awaited. One slot is enough, as each path
  // through the callback sends once.
  auto [mapped_sender, mapped] = kelvra_tasks::bounded<bool>(1);
  buffer.value().map_async(
      platform::gpu::MapMode::Read, 0, std::nullopt,
      [mapped_sender = std::move(mapped_sender), entity](const platform::gpu::MapResult& result) {
        if (!result) {
          platform::log::error(LOG_TARGET, "Failed to map screenshot buffer of {}: {}", entity,
                               result.error().message);
          (void)mapped_sender.try_send(false);
          return;
        }
        (void)mapped_sender.try_send(true);
      });
  auto received = co_await mapped.recv();
  // A failed mapping, already logged by the callback, or a callback dropped without sending ends
  // the task with no image.
  if (!received || !*received) co_return;
  std::vector<std::uint8_t> data;
  {
    // The bytes are copied out inside this block so that the mapped range is gone before unmap(),
    // which invalidates it.
    const auto view = buffer.value().get_mapped_range();
    data.assign(view.begin(), view.end());
  }
  buffer.value().unmap();
  compact_screenshot_rows(data, width, height, texel_size);
  kelvra_image::Image image = kelvra_image::Image::new_image(
      platform::gpu::Extent3d{width, height, 1}, platform::gpu::TextureDimension::D2, std::move(data), format,
      kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  // Fails only when the main world's receiver has been destroyed, for instance while the app shuts
  // down.
  if (!sender.send(entity, std::move(image)))
    platform::log::error(LOG_TARGET, "Failed to send screenshot: sending on a closed channel");
}

}  // namespace screenshot_detail

// Must run after the encoder holding the copies has been submitted: WebGPU rejects a submission
// that uses a buffer whose mapping is pending or done. Starts one task per prepared capture and
// waits for none.
void collect_screenshots(kelvra_ecs::World& world) {
  const ScreenshotSender& sender = world.resource<RenderScreenshotsSender>().sender;
  const auto& prepared = world.resource<RenderScreenshotsPrepared>();
  const auto* readbacks = world.get_resource<ScreenshotReadbacks>();
  for (const auto& [entity, state] : prepared.prepared) {
    const platform::gpu::TextureFormat format = state.texture.value().format();
    const auto texel = kelvra_image::image::pixel_size(format);
    // Without a texel size the rows could not be compacted, so no read-back is started.
    if (!texel) continue;
    kelvra_tasks::Task<void> task = kelvra_tasks::AsyncComputeTaskPool::get().spawn_future(
        sd::read_back(entity, sender, state.buffer, state.size.width, state.size.height, *texel, format));
    // Tasks kept in the resource can be ended by the stop hook set in build(). Without the
    // resource each task runs detached.
    if (readbacks != nullptr) {
      readbacks->tasks->add(std::move(task));
    } else {
      task.detach();
    }
  }
}

// ---- Plugin

void ScreenshotPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  kelvra_render::embed_shader(app, sd::EMBED_NAMESPACE, SHADER_FILE_NAME, screenshot_shader_source());

  // The receiver stays in the main world and the sender goes to the render world; the channel is
  // the way images cross between them.
  auto [sender, receiver] = screenshot_channel();
  app.world().insert_resource(CapturedScreenshots(std::move(receiver)));
  app.add_systems(kelvra_app::First{},
                  into_configs(into_system<&clear_screenshots>())
                      .after(kelvra_ecs::system_type_set<&kelvra_ecs::message_update_system>()));
  app.add_systems(kelvra_app::Update{}, into_system<&trigger_screenshots>());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  // Without a render app the sender dies with this scope. The main-world systems stay registered
  // and find an empty channel.
  if (render_app == nullptr) return;
  kelvra_ecs::World& render = render_app->world();
  render.insert_resource(RenderScreenshotsSender{std::move(sender)});
  render.init_resource<RenderScreenshotTargets>();
  render.init_resource<RenderScreenshotsPrepared>();
  render.init_resource<ScreenshotsWaiting>();
  render.init_resource<ScreenshotWaitLimit>();
  render.init_resource<ScreenshotPipelines>();
  // The resource and the stop hook below both take their tasks from this one object, so stopping
  // reaches the tasks collect_screenshots adds.
  const ScreenshotReadbacks readbacks;
  render.insert_resource(ScreenshotReadbacks(readbacks));
  render_app->add_background_stop([tasks = readbacks.tasks] { tasks->stop(); });
  // prepare_screenshots writes to the attachments, so the resource has to exist before it runs.
  view::init_view_target_attachments(render);
  render_app->add_systems(RenderStartup{}, into_system<&init_screenshot_to_screen_pipeline>());
  render_app->add_systems(ExtractSchedule{},
                          into_configs(into_system<&extract_screenshots>()).ambiguous_with_all());
  // The order matters on both sides: the capture is attached after prepare_view_attachments has
  // done its part, and before prepare_view_targets uses the attachments. Any later, and the frame
  // would not be drawn into the capture.
  render_app->add_systems(Render{}, into_configs(into_system<&prepare_screenshots>())
                                        .in_set(RenderSystems(RenderSystems::ManageViews))
                                        .after(kelvra_ecs::system_type_set<&view::prepare_view_attachments>())
                                        .before(kelvra_ecs::system_type_set<&view::prepare_view_targets>()));
}

}  // namespace kelvra_render::view::window::screenshot
