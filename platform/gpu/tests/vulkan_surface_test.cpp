/*
 * Checks that surfaces refuse unusable handles, then presents real frames to an X11 window and
 * follows it through a resize. XWindow supplies a private X server with an SDL window, config_of
 * picks a configuration from the surface's capabilities, and draw clears and presents one frame.
 * The resize is handled by repeated steps, because the server, the window and the driver learn of
 * the new size at different moments. The result is read back from the X server's screen, so it
 * covers the whole way from the clear to the visible pixels.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/gpu/gpu.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/wait.hpp"
#include "test_support.hpp"

// Last: the window system's headers define macros the layer's headers must not see.
#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::gpu::vulkan_surface_test {

// An SDL window on a private X server, closed (window, SDL, server) in that order.
class XWindow {
 public:
  // Returns nothing when a step fails, with the reason in why; on success why is left untouched.
  // The caller turns the reason into a skip.
  static std::optional<XWindow> open(std::string& why) {
    if (!gui::testing::VirtualDisplay::is_installed()) {
      why = "Xvfb is not installed";
      return std::nullopt;
    }
    auto display = gui::testing::VirtualDisplay::start();
    if (!display) {
      why = "no X server: " + display.error();
      return std::nullopt;
    }
    // Both variables must be set before SDL_Init, which reads them to choose the server and the
    // video driver. They replace existing values and stay set for the rest of the process.
    setenv("DISPLAY", display->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      why = std::string("SDL_Init: ") + SDL_GetError();
      return std::nullopt;
    }
    auto* window = SDL_CreateWindow("vulkan surface", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
      why = std::string("SDL_CreateWindow: ") + SDL_GetError();
      // No XWindow exists yet whose destructor would do this, so SDL has to be shut down by hand
      // here.
      SDL_Quit();
      return std::nullopt;
    }
    return XWindow(std::move(*display), window);
  }

  XWindow(XWindow&& other) noexcept : display_(std::move(other.display_)), window_(other.window_) {
    // Only one object may own the window. With the pointer cleared, the destructor of the
    // moved-from object returns at once instead of shutting SDL down under the new owner.
    other.window_ = nullptr;
  }
  XWindow& operator=(XWindow&&) = delete;
  ~XWindow() {
    if (window_ == nullptr) return;
    // This body runs before the members are destroyed, so SDL lets go of its connection while
    // display_ is still alive.
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  SDL_Window* window() const { return window_; }
  const std::string& display_name() const { return display_.name(); }

  // How many pixels of the window's area the X server shows in `colour`.
  std::size_t pixels_showing(gui::testing::Rgb colour) const {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The capture covers the whole display, so the window's place and size are needed to count
    // only inside it. A window that has not grown yet is counted at its current size.
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    const auto shot = gui::testing::capture(display_.name());
    return gui::testing::count_pixels_near(shot, colour, 8, {x, y, width, height});
  }

  std::optional<std::pair<RawDisplayHandle, RawWindowHandle>> handles() const {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling the struct, so it must be set before
    // the call.
    SDL_VERSION(&info.version);
    // The x11 fields belong to a union and mean something only when the subsystem is X11, hence
    // the check before they are read.
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    RawDisplayHandle display;
    display.kind = RawDisplayHandle::Kind::Xlib;
    // The connection and the window still belong to SDL. The handles are usable only as long as
    // this XWindow lives.
    display.display = info.info.x11.display;
    RawWindowHandle window;
    window.kind = RawWindowHandle::Kind::Xlib;
    window.window = info.info.x11.window;
    return std::make_pair(display, window);
  }

  void pump() const {
    SDL_Event event;
    // The events themselves are dropped; polling is what lets SDL take in news from the server,
    // such as the new window size.
    while (SDL_PollEvent(&event) != 0) {
    }
  }

 private:
  XWindow(gui::testing::VirtualDisplay display, SDL_Window* window) : display_(std::move(display)), window_(window) {}

  gui::testing::VirtualDisplay display_;
  SDL_Window* window_;
};

SurfaceConfiguration config_of(const SurfaceCapabilities& caps, std::uint32_t width, std::uint32_t height) {
  SurfaceConfiguration config;
  config.width = width;
  config.height = height;
  // Needs at least one format, since front() on an empty list is undefined; the caller asserts
  // that first. The first sRGB format wins, and without one the first format stays: from
  // {Bgra8Unorm, Bgra8UnormSrgb} the second is taken.
  config.format = caps.formats.front();
  for (const auto format : caps.formats) {
    if (is_srgb(format)) {
      config.format = format;
      break;
    }
  }
  config.present_mode = PresentMode::AutoVsync;
  return config;
}

// Clears the frame's texture and presents it.
void draw(const Device& device, const Queue& queue, const SurfaceTexture& frame, Color colour) {
  const auto view = frame.texture().create_view({});
  const auto encoder = device.create_command_encoder({"frame"});
  RenderPassDescriptor pass;
  pass.label = "clear";
  pass.color_attachments.push_back(
      RenderPassColorAttachment{view, std::nullopt, {LoadOp<Color>::clear(colour), StoreOp::Store}});
  encoder.begin_render_pass(pass).end();
  // The clear must be submitted before present, which hands the texture back to the swap chain.
  queue.submit(encoder.finish());
  frame.present();
}

TEST(GpuVulkanSurface, RejectsHandlesItCannotUse) {
  test_support::choose_software_vulkan_driver();
  InstanceDescriptor descriptor;
  descriptor.backends = Backends::VULKAN;
  const Instance instance(descriptor);
  if (instance.enumerate_adapters(Backends::VULKAN).empty()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  int unused = 0;
  RawDisplayHandle xlib;
  xlib.kind = RawDisplayHandle::Kind::Xlib;
  xlib.display = &unused;  // never read: every case fails before the driver sees the display
  RawWindowHandle no_window;
  no_window.kind = RawWindowHandle::Kind::Xlib;
  RawDisplayHandle no_display;
  no_display.kind = RawDisplayHandle::Kind::Xlib;
  // A copy with an id filled in, so that in the pairs below this side is usable and the fault lies
  // with the display.
  RawWindowHandle window = no_window;
  window.window = 42;
  // The four cases are a window without an id, a display without a connection, and a default
  // handle on either side.
  EXPECT_FALSE(instance.create_surface(xlib, no_window).has_value());
  EXPECT_FALSE(instance.create_surface(no_display, window).has_value());
  EXPECT_FALSE(instance.create_surface(RawDisplayHandle{}, window).has_value());
  EXPECT_FALSE(instance.create_surface(xlib, RawWindowHandle{}).has_value());
}

TEST(GpuVulkanSurface, PresentsFramesAndFollowsAResize) {
  test_support::choose_software_vulkan_driver();
  std::string why;
  auto x = XWindow::open(why);
  if (!x) GTEST_SKIP() << why;
  {
    // This block ends the lives of the device, surface and instance before x closes the window and
    // the X connection they use.
    InstanceDescriptor descriptor;
    descriptor.backends = Backends::VULKAN;
    const Instance instance(descriptor);
    const auto adapters = instance.enumerate_adapters(Backends::VULKAN);
    if (adapters.empty()) GTEST_SKIP() << "no Vulkan 1.3 driver";
    const auto handles = x->handles();
    ASSERT_TRUE(handles.has_value()) << "no X11 handles for the window";
    auto surface = instance.create_surface(handles->first, handles->second);
    ASSERT_TRUE(surface.has_value()) << surface.error().message;
    std::optional<Adapter> chosen;
    for (const auto& adapter : adapters) {
      // There is no break, so the last adapter that can present to the window is the one kept.
      if (adapter.is_surface_supported(*surface)) chosen = adapter;
    }
    ASSERT_TRUE(chosen.has_value()) << "no adapter presents to the window";
    const auto caps = surface->get_capabilities(*chosen);
    ASSERT_FALSE(caps.formats.empty());
    ASSERT_FALSE(caps.present_modes.empty());
    ASSERT_FALSE(caps.alpha_modes.empty());
    EXPECT_TRUE(contains(caps.usages, TextureUsages::RENDER_ATTACHMENT));

    auto made = chosen->request_device({});
    ASSERT_TRUE(made.has_value()) << made.error().message;
    const auto& device = made->first;
    const auto& queue = made->second;
    // These two scopes stay open through the whole scenario, so an error from any step up to the
    // pops at the end is seen.
    device.push_error_scope(ErrorFilter::Validation);
    device.push_error_scope(ErrorFilter::Internal);

    surface->configure(device, config_of(caps, 320, 240));
    // Sixty frames are far more than a swap chain usually holds, so its images have to come round
    // again. The red part steps from 0.0 to 0.9 and repeats: frame 13 gets 0.3.
    for (int i = 0; i < 60; ++i) {
      auto frame = surface->get_current_texture();
      ASSERT_TRUE(frame.has_value()) << describe(frame.error()) << " at frame " << i;
      EXPECT_EQ(frame->texture().descriptor().size.width, 320U);
      draw(device, queue, *frame, {0.1 * (i % 10), 0.5, 0.25, 1.0});
    }

    // A discarded frame goes back unpresented; the next acquisition still gets one.
    {
      auto dropped = surface->get_current_texture();
      ASSERT_TRUE(dropped.has_value());
    }

    SDL_SetWindowSize(x->window(), 400, 300);
    // The X server takes the new size when its process gets to it.
    bool noticed = false;
    // One step of waiting for the resize, which can show itself in two ways: no frame and
    // Outdated, or a frame marked suboptimal. A frame that did arrive is still drawn and
    // presented.
    const auto acquire_after_resize = [&] {
      x->pump();
      auto frame = surface->get_current_texture();
      if (!frame) {
        // ASSERT leaves only this lambda, not the test, so the loop and the code after it have to
        // ask HasFatalFailure.
        ASSERT_EQ(frame.error(), SurfaceError::Outdated) << describe(frame.error());
        noticed = true;
      } else {
        noticed = frame->suboptimal();
        draw(device, queue, *frame, {1.0, 0.0, 0.0, 1.0});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    ASSERT_TRUE(platform::testing::step_until(acquire_after_resize, [&] {
      return noticed || HasFatalFailure();
    })) << "the swap chain never noticed the resize";
    // A fatal failure also ends the wait with success, so it has to be told apart from a noticed
    // resize here.
    if (HasFatalFailure()) return;

    // The window's new size may reach the driver a moment after the server: acquisitions answer
    // Outdated until the configuration matches it.
    int presented = 0;
    surface->configure(device, config_of(caps, 400, 300));
    const auto present_resized = [&] {
      auto frame = surface->get_current_texture();
      if (!frame) {
        ASSERT_EQ(frame.error(), SurfaceError::Outdated) << describe(frame.error());
        // The pause gives the server time, the pump takes in its events, and only then is the
        // surface configured again for the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        x->pump();
        surface->configure(device, config_of(caps, 400, 300));
        return;
      }
      EXPECT_EQ(frame->texture().descriptor().size.width, 400U);
      EXPECT_EQ(frame->texture().descriptor().size.height, 300U);
      draw(device, queue, *frame, {0.0, 0.0, 1.0, 1.0});
      // Only frames that were presented count, so attempts answered with Outdated do not use up
      // the ten. At most one is added per step, which makes the test for exactly 10 reliable.
      ++presented;
    };
    ASSERT_TRUE(
        platform::testing::step_until(present_resized, [&] { return presented == 10 || HasFatalFailure(); }))
        << "only " << presented << " of 10 frames were presented at the new size";
    if (HasFatalFailure()) return;
    device.poll(PollType::Wait);
    // The last frames were cleared to blue; the server shows them once the presentation is done.
    std::size_t blue = 0;
    (void)platform::testing::step_until(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
        [&] {
          // The window has 400 * 300 = 120000 pixels and nine tenths, 108000, must be blue. The
          // assignment keeps the last count for the check after the loop. Channels of 0.0 and 1.0
          // come out the same with and without sRGB encoding, so the format chosen does not
          // matter.
          return (blue = x->pixels_showing({0, 0, 255})) >= 400U * 300U * 9U / 10U;
        });
    EXPECT_GE(blue, 400U * 300U * 9U / 10U);

    // Views of the frame may take the format's other sRGB form.
    auto mutable_config = config_of(caps, 400, 300);
    // Bgra8UnormSrgb gives Bgra8Unorm and the other way round. A format without such a partner
    // comes back unchanged, and the block below is left out.
    const auto other = is_srgb(mutable_config.format) ? remove_srgb_suffix(mutable_config.format)
                                                       : add_srgb_suffix(mutable_config.format);
    if (other != mutable_config.format) {
      mutable_config.view_formats = {other};
      surface->configure(device, mutable_config);
      auto frame = surface->get_current_texture();
      ASSERT_TRUE(frame.has_value()) << describe(frame.error());
      frame->present();
    }
    device.poll(PollType::Wait);
    // Popped in the reverse of the order they were pushed, so Internal comes first.
    const auto internal = device.pop_error_scope();
    const auto validation = device.pop_error_scope();
    // The message is read only when the expectation fails, which is just when there is an error to
    // read it from.
    EXPECT_FALSE(validation.has_value()) << validation->message;
    EXPECT_FALSE(internal.has_value()) << internal->message;
  }
}

}  // namespace platform::gpu::vulkan_surface_test
