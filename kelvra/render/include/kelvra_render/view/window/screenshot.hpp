#pragma once

// Screenshots, module `kelvra_render::view::window::screenshot`: the main-world side.
//
// Application code spawns an entity with a `Screenshot` naming a render target. The render world
// takes the request during extraction (the entity gets `Capturing`), draws that frame's cameras of
// the target into a capture texture, copies it back, draws it onto the real target so the frame
// shows as usual, and reads the copy back on the async-compute pool. The finished image comes back
// over a channel; `trigger_screenshots` (in `Update`) marks the entity `Captured` and triggers
// `ScreenshotCaptured` on it; `clear_screenshots` (in the next `First`) despawns it.
//
// A request whose target cannot be captured (a window without a surface, an image not on the GPU,
// an unknown texture view, a target without a texture, a zero-sized target or a format that cannot
// be read back) is looked at again for a bounded number of frames, then warned about and despawned.
//
// The render-world side is kelvra_render/view/window/screenshot_capture.hpp; the reflection of
// `Screenshot` and `ScreenshotCaptured` is kelvra_render/view/window/screenshot_reflect.hpp.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>

namespace kelvra_render::view::window::screenshot {

inline constexpr std::string_view LOG_TARGET = "kelvra_render::view::window::screenshot";

// Main-world component: a request to capture the render target. Spawn it on an entity of its
// own: the entity is despawned once its image has been delivered.
struct Screenshot {
  kelvra_camera::camera::RenderTarget field0;

  [[nodiscard]] static Screenshot primary_window();
  [[nodiscard]] static Screenshot window(kelvra_ecs::Entity window);
  [[nodiscard]] static Screenshot image(kelvra_asset::Handle<kelvra_image::Image> image);
  [[nodiscard]] static Screenshot texture_view(kelvra_camera::camera::ManualTextureViewHandle handle);

  friend bool operator==(const Screenshot&, const Screenshot&) = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Screenshot>();
  }
};

// Main-world marker: the render world has taken the request.
struct Capturing {
  friend constexpr bool operator==(Capturing, Capturing) noexcept { return true; }
};

// Main-world marker: the image has been delivered.
struct Captured {
  friend constexpr bool operator==(Captured, Captured) noexcept { return true; }
};

// Entity event, triggered on the request entity with its image: rows packed without padding, in
// the capture texture's format, usable in the render world only.
struct ScreenshotCaptured {
  kelvra_ecs::Entity entity;
  kelvra_image::Image image;

  [[nodiscard]] kelvra_ecs::Entity event_target() const noexcept { return entity; }
};

// ---- The channel from the render world's capture tasks to the main world

namespace screenshot_channel_detail {
struct ChannelState;
}  // namespace screenshot_channel_detail

// The sending side: copies share it. Sending never waits and has no capacity limit.
class ScreenshotSender {
 public:
  ScreenshotSender(const ScreenshotSender& other) noexcept;
  ScreenshotSender(ScreenshotSender&& other) noexcept;
  ScreenshotSender& operator=(ScreenshotSender other) noexcept;
  ~ScreenshotSender();

  // Queues the pair; false (the image dropped) once the receiver is gone.
  bool send(kelvra_ecs::Entity entity, kelvra_image::Image image) const;

 private:
  friend std::pair<ScreenshotSender, class ScreenshotReceiver> screenshot_channel();
  explicit ScreenshotSender(std::shared_ptr<screenshot_channel_detail::ChannelState> state) noexcept;
  std::shared_ptr<screenshot_channel_detail::ChannelState> state_;
};

// The receiving side, one owner. Dropping it closes the channel for the senders.
class ScreenshotReceiver {
 public:
  ScreenshotReceiver(ScreenshotReceiver&& other) noexcept;
  ScreenshotReceiver& operator=(ScreenshotReceiver&&) = delete;
  ScreenshotReceiver(const ScreenshotReceiver&) = delete;
  ~ScreenshotReceiver();

  // The oldest pair, without waiting; none when the channel is empty (or every sender is gone).
  [[nodiscard]] std::optional<std::pair<kelvra_ecs::Entity, kelvra_image::Image>> try_recv() const;
  // True once every sender is gone.
  [[nodiscard]] bool is_disconnected() const noexcept;

 private:
  friend std::pair<ScreenshotSender, ScreenshotReceiver> screenshot_channel();
  explicit ScreenshotReceiver(std::shared_ptr<screenshot_channel_detail::ChannelState> state) noexcept;
  std::shared_ptr<screenshot_channel_detail::ChannelState> state_;
};

// A new unbounded first-in, first-out channel.
[[nodiscard]] std::pair<ScreenshotSender, ScreenshotReceiver> screenshot_channel();

// Main-world resource: the receiving end, shared, behind a lock held while it is drained.
struct CapturedScreenshots {
  struct Locked {
    std::mutex mutex;
    ScreenshotReceiver receiver;
    explicit Locked(ScreenshotReceiver r) : receiver(std::move(r)) {}
  };
  std::shared_ptr<Locked> receiver;

  explicit CapturedScreenshots(ScreenshotReceiver r) : receiver(std::make_shared<Locked>(std::move(r))) {}
};

// ---- Main-world systems

// `Update`: for each image already in the channel, in arrival order, queues an insert of
// `Captured` on its entity and the trigger of `ScreenshotCaptured` with the image. An entity
// despawned meanwhile gets a warning instead of the marker; global observers still see the image.
void trigger_screenshots(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<CapturedScreenshots> screenshots);

// `First`, after the message update: queues the despawn of every entity marked `Captured`.
void clear_screenshots(kelvra_ecs::Commands commands,
                       kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<Captured>> captured);

// Installs screenshots: embeds the draw-back shader, makes the channel, and adds
// `CapturedScreenshots` with the two main-world systems; with a render sub-app also the render
// world's resources and systems (kelvra_render/view/window/screenshot_capture.hpp). Added by
// `WindowRenderPlugin`.
struct ScreenshotPlugin : kelvra_app::PluginBase<ScreenshotPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::view::window::screenshot
