// Window surfaces on a real X11 window: an SDL window on a private X server, drawn through the
// Vulkan back end (the software rasteriser) and read back from the server's screen.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include "../render_app_support.hpp"

#include <kelvra_camera/clear_color/clear_color.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/camera_driver_node.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/view_target_systems.hpp"
#include "kelvra_render/view/window.hpp"
#include "kelvra_render/view/window/screenshot_capture.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/image/decode.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/wait.hpp"

// Last: the window system's headers define macros the engine's headers must not see.
#include <SDL.h>
#include <SDL_syswm.h>

namespace kelvra_render::view::window::window_x11_test {

namespace gpu = platform::gpu;
namespace gui_testing = platform::gui::testing;

// An SDL window on a private X server, closed (window, SDL, server) in that order.
class XWindow {
 public:
  static std::optional<XWindow> open(int width, int height, std::string& why) {
    auto display = gui_testing::VirtualDisplay::start();
    if (!display) {
      why = "no X server: " + display.error();
      return std::nullopt;
    }
    setenv("DISPLAY", display->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      why = std::string("SDL_Init: ") + SDL_GetError();
      return std::nullopt;
    }
    SDL_Window* window = SDL_CreateWindow("window surfaces", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
      why = std::string("SDL_CreateWindow: ") + SDL_GetError();
      SDL_Quit();
      return std::nullopt;
    }
    return XWindow(std::move(*display), window);
  }

  XWindow(XWindow&& other) noexcept : display_(std::move(other.display_)), window_(other.window_) {
    other.window_ = nullptr;
  }
  XWindow& operator=(XWindow&&) = delete;
  ~XWindow() {
    if (window_ == nullptr) return;
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // The window's handles as the window runner stores them.
  std::optional<kelvra_window::raw_handle::RawHandleWrapper> handles() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
      return std::nullopt;
    return kelvra_window::raw_handle::RawHandleWrapper(
        std::make_shared<int>(0), kelvra_window::raw_handle::RawWindowHandle{info.info.x11.window},
        kelvra_window::raw_handle::RawDisplayHandle{info.info.x11.display});
  }

  void resize(int width, int height) const {
    SDL_SetWindowSize(window_, width, height);
    pump();
  }

  void pump() const {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
  }

  // How many pixels of the window's area the server shows within `tolerance` of `colour`.
  std::size_t pixels_showing(gui_testing::Rgb colour, int tolerance) const {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    const auto shot = gui_testing::capture(display_.name());
    return gui_testing::count_pixels_near(shot, colour, tolerance, {x, y, width, height});
  }

 private:
  XWindow(gui_testing::VirtualDisplay display, SDL_Window* window)
      : display_(std::move(display)), window_(window) {}

  gui_testing::VirtualDisplay display_;
  SDL_Window* window_;
};

// A linear channel as the sRGB byte a display shows.
std::uint8_t srgb_byte(double linear) {
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(encoded * 255.0));
}

// What the clearing node is asked to draw and what it drew, shared with the test.
struct ClearRequest {
  gpu::Color colour{};
  kelvra_ecs::Entity watched{};
  std::optional<gpu::Extent3d> drawn;
  // Stands in for a camera drawing into its window: clears the window target's output attachment
  // in `ViewTargetAttachments` (a screenshot's capture view) instead of the window's own view; a
  // target without one gets its own view cleared to `fallback`.
  bool through_attachments = false;
  gpu::Color fallback{1.0, 0.0, 0.0, 1.0};
};

struct ClearWindows : render_graph::RenderLabelBase<ClearWindows> {
  static constexpr std::string_view NAME = "ClearWindows";
};

// The frame's only node: clears every acquired window view to the requested colour. The render
// system then submits and presents.
struct ClearWindowsNode : render_graph::NodeBase<ClearWindowsNode> {
  std::shared_ptr<ClearRequest> request;

  explicit ClearWindowsNode(std::shared_ptr<ClearRequest> shared) : request(std::move(shared)) {}
  platform::base::Expected<void, render_graph::NodeRunError> run(render_graph::RenderGraphContext&,
                                                                 renderer::RenderContext& render,
                                                                 const kelvra_ecs::World& world) const override {
    for (const auto& [entity, window] : world.resource<ExtractedWindows>().windows) {
      if (!window.swap_chain_texture || !window.swap_chain_texture_view) continue;
      const gpu::TextureView* target = &window.swap_chain_texture_view->value();
      gpu::Color colour = request->colour;
      if (request->through_attachments) {
        const auto* attachment = world.resource<ViewTargetAttachments>().get(
            kelvra_camera::camera::NormalizedRenderTarget::Window{{entity}});
        if (attachment != nullptr) {
          target = &attachment->view.value();
        } else {
          colour = request->fallback;
        }
      }
      gpu::RenderPassDescriptor pass;
      pass.label = "clear";
      pass.color_attachments.push_back(gpu::RenderPassColorAttachment{
          *target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear(colour), gpu::StoreOp::Store}});
      render.command_encoder().begin_render_pass(pass).end();
      if (entity == request->watched) request->drawn = window.swap_chain_texture->texture().descriptor().size;
    }
    return {};
  }
};

// What the root graph holds: the test's node clearing every acquired view, or the camera driver,
// which clears every window no camera draws to.
enum class RootNode : std::uint8_t { ClearWindows, CameraDriver };

// The app with the window plugin, its render world on the first Vulkan adapter that presents to X11
// windows, and a render graph that clears each acquired view.
class VulkanWindowApp {
 public:
  static std::optional<VulkanWindowApp> make(RootNode root = RootNode::ClearWindows) {
    platform::testing::choose_software_vulkan_driver();
    // The software rasteriser keeps a few allocations past its device: held loaded, the leak
    // checker can name it.
    static void* const driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
    gpu::InstanceDescriptor descriptor;
    descriptor.backends = gpu::Backends::VULKAN;
    const gpu::Instance instance(descriptor);
    const auto adapters = instance.enumerate_adapters(gpu::Backends::VULKAN);
    if (adapters.empty()) return std::nullopt;
    auto made = adapters.front().request_device({});
    if (!made) return std::nullopt;
    return VulkanWindowApp(instance, adapters.front(), std::move(made->first), std::move(made->second), root);
  }

  kelvra_app::App& app() { return app_; }
  ClearRequest& request() { return *request_; }
  kelvra_ecs::World& render_world() { return app_.get_sub_app_mut(RenderApp{})->world(); }
  ExtractedWindow& window(kelvra_ecs::Entity entity) {
    return render_world().resource_mut<ExtractedWindows>().windows.at(entity);
  }
  SurfaceData& surface(kelvra_ecs::Entity entity) {
    return render_world().resource_mut<WindowSurfaces>().surfaces.at(entity);
  }
  const gpu::Device& device() const { return device_; }

  // One update with the GPU's work waited for.
  void update() {
    app_.update();
    (void)device_.poll(gpu::PollType::Wait);
  }

  // One update, in which the node clears each acquired view to `colour` and the render system
  // presents it. Answers the size of the texture `entity` drew into, if it got one.
  std::optional<gpu::Extent3d> frame(kelvra_ecs::Entity entity, gpu::Color colour) {
    request_->colour = colour;
    request_->watched = entity;
    request_->drawn.reset();
    app_.update();
    (void)device_.poll(gpu::PollType::Wait);
    return request_->drawn;
  }

 private:
  VulkanWindowApp(const gpu::Instance& instance, const gpu::Adapter& adapter, gpu::Device device,
                  gpu::Queue queue, RootNode root)
      : app_(testing::render_test_app()), device_(std::move(device)), queue_(std::move(queue)) {
    app_.add_message<kelvra_window::event::WindowClosing>();
    app_.add_plugins(WindowRenderPlugin{});
    kelvra_ecs::World& render = render_world();
    render.insert_resource(renderer::RenderInstance(instance));
    render.insert_resource(renderer::RenderAdapter(adapter));
    render.insert_resource(renderer::RenderDevice(device_));
    render.insert_resource(renderer::RenderQueue(queue_));
    render.insert_resource(render_resource::PipelineCache(renderer::RenderDevice(device_),
                                                          renderer::RenderAdapter(adapter), false));
    if (root == RootNode::CameraDriver) {
      // No cameras: sorting would leave the list empty.
      render.init_resource<camera::SortedCameras>();
      render.init_resource<kelvra_camera::clear_color::ClearColor>();
      render_graph::camera_driver_node::add_camera_driver_node(render);
    } else {
      render.resource_mut<render_graph::RenderGraph>().add_node(ClearWindows{}, ClearWindowsNode(request_));
    }
    // The view plugin is not here: the output attachments are emptied each frame as it would.
    app_.get_sub_app_mut(RenderApp{})
        ->add_systems(Render{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&clear_view_attachments>())
                                    .in_set(RenderSystems(RenderSystems::ManageViews))
                                    .before(kelvra_ecs::system_type_set<&screenshot::prepare_screenshots>()));
  }

  kelvra_app::App app_;
  gpu::Device device_;
  gpu::Queue queue_;
  std::shared_ptr<ClearRequest> request_ = std::make_shared<ClearRequest>();
};

// Waits until the server shows `want` pixels of the window in `colour`, 20 ms between looks; answers
// the count last seen. The server shows a presented frame when its own process gets to it.
std::size_t wait_for_pixels(const XWindow& x, gui_testing::Rgb colour, std::size_t want) {
  std::size_t shown = 0;
  (void)platform::testing::step_until([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
                                      [&] { return (shown = x.pixels_showing(colour, 1)) >= want; });
  return shown;
}

TEST(WindowSurfacesX11, ClearedViewShowsInSrgbAndFollowsAResize) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  std::string why;
  auto x = XWindow::open(320, 240, why);
  if (!x) GTEST_SKIP() << why;
  auto app = VulkanWindowApp::make();
  if (!app) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto handles = x->handles();
  ASSERT_TRUE(handles.has_value()) << "no X11 handles for the window";

  kelvra_window::window::Window settings;
  settings.resolution.set_physical_resolution(320, 240);
  settings.present_mode = kelvra_window::window::PresentMode::AutoVsync;
  const kelvra_ecs::Entity entity =
      app->app().world().spawn(std::tuple{settings, *handles, kelvra_window::window::PrimaryWindow{}}).id();

  app->device().push_error_scope(gpu::ErrorFilter::Validation);
  const gpu::Color first{0.25, 0.5, 0.75, 1.0};
  const auto drawn = app->frame(entity, first);
  ASSERT_TRUE(drawn.has_value()) << "the window got no texture in its first frame";
  EXPECT_EQ(drawn->width, 320U);
  EXPECT_EQ(drawn->height, 240U);
  const SurfaceData& data = app->surface(entity);
  EXPECT_EQ(data.configuration.width, 320U);
  EXPECT_EQ(data.configuration.height, 240U);
  EXPECT_EQ(app->window(entity).swap_chain_texture_format, data.configuration.format);

  const gui_testing::Rgb first_srgb{srgb_byte(0.25), srgb_byte(0.5), srgb_byte(0.75)};
  EXPECT_EQ(wait_for_pixels(*x, first_srgb, 320U * 240U), 320U * 240U)
      << "expected every pixel near (" << int(first_srgb.r) << ", " << int(first_srgb.g) << ", "
      << int(first_srgb.b) << ")";

  // The OS window grows; the window runner would write the new size into the window. The surface
  // is configured anew in that frame, and the frame after it at the latest fills the whole window.
  x->resize(640, 480);
  app->app().world().get_mut<kelvra_window::window::Window>(entity)->resolution.set_physical_resolution(640,
                                                                                                        480);
  const gpu::Color second{0.75, 0.5, 0.25, 1.0};
  auto resized = app->frame(entity, second);
  EXPECT_EQ(app->surface(entity).configuration.width, 640U);
  EXPECT_EQ(app->surface(entity).configuration.height, 480U);
  if (!resized) {
    x->pump();
    resized = app->frame(entity, second);
  }
  ASSERT_TRUE(resized.has_value()) << "no texture in the two frames after the resize";
  EXPECT_EQ(resized->width, 640U);
  EXPECT_EQ(resized->height, 480U);
  const gui_testing::Rgb second_srgb{srgb_byte(0.75), srgb_byte(0.5), srgb_byte(0.25)};
  EXPECT_EQ(wait_for_pixels(*x, second_srgb, 640U * 480U), 640U * 480U);

  const auto error = app->device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
}

// A window no camera draws to is cleared by the camera driver to the clear colour, which the server
// shows as its sRGB bytes.
TEST(WindowSurfacesX11, AWindowWithoutACameraShowsTheClearColour) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  std::string why;
  auto x = XWindow::open(160, 120, why);
  if (!x) GTEST_SKIP() << why;
  auto app = VulkanWindowApp::make(RootNode::CameraDriver);
  if (!app) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto handles = x->handles();
  ASSERT_TRUE(handles.has_value()) << "no X11 handles for the window";

  const kelvra_color::LinearRgba linear{0.2F, 0.4F, 0.6F, 1.0F};
  app->render_world().resource_mut<kelvra_camera::clear_color::ClearColor>().field0 =
      kelvra_color::Color(linear);
  kelvra_window::window::Window settings;
  settings.resolution.set_physical_resolution(160, 120);
  const kelvra_ecs::Entity entity =
      app->app().world().spawn(std::tuple{settings, *handles, kelvra_window::window::PrimaryWindow{}}).id();

  app->device().push_error_scope(gpu::ErrorFilter::Validation);
  app->update();
  EXPECT_TRUE(app->window(entity).swap_chain_texture_format.has_value()) << "the window got no texture";
  const gui_testing::Rgb shown{srgb_byte(linear.red), srgb_byte(linear.green), srgb_byte(linear.blue)};
  EXPECT_EQ(wait_for_pixels(*x, shown, 160U * 120U), 160U * 120U)
      << "expected every pixel near (" << int(shown.r) << ", " << int(shown.g) << ", " << int(shown.b) << ")";
  const auto error = app->device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
}

// The golden image of a capture, an RGB PNG under tests/data; KESTRY_UPDATE_GOLDEN=1 writes it from the
// capture instead of comparing. Every channel within `tolerance`.
void expect_golden(const gui_testing::Screenshot& shot, const std::string& name, int tolerance) {
  const std::filesystem::path path = std::filesystem::path(RENDER_TEST_DATA_DIR) / (name + ".png");
  if (const char* update = std::getenv("KESTRY_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(gui_testing::write_png(shot, path)) << path;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path << " is missing (KESTRY_UPDATE_GOLDEN=1 writes it)";
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const auto golden = platform::image::decode(bytes, platform::image::DecoderFormat::Png);
  ASSERT_TRUE(golden.has_value()) << golden.error().message;
  ASSERT_EQ(golden->width, static_cast<std::uint32_t>(shot.width));
  ASSERT_EQ(golden->height, static_cast<std::uint32_t>(shot.height));
  const std::vector<std::uint8_t> rgba = golden->to_rgba8();
  int worst = 0;
  for (std::size_t texel = 0;
       texel < static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height); ++texel)
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(int{shot.rgb[texel * 3 + c]} - int{rgba[texel * 4 + c]}));
  EXPECT_LE(worst, tolerance) << "largest channel difference from " << path;
}

// The captured image as RGB rows: 8-bit RGBA or BGRA texels, alpha dropped.
gui_testing::Screenshot rgb_of(const kelvra_image::Image& image) {
  gui_testing::Screenshot shot;
  shot.width = static_cast<int>(image.texture_descriptor.size.width);
  shot.height = static_cast<int>(image.texture_descriptor.size.height);
  const gpu::TextureFormat format = image.texture_descriptor.format;
  const bool bgra = format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
  const std::vector<std::uint8_t>& data = *image.data;
  for (std::size_t texel = 0; texel * 4 + 3 < data.size(); ++texel) {
    const std::uint8_t* p = data.data() + texel * 4;
    shot.rgb.insert(shot.rgb.end(), {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]});
  }
  return shot;
}

// A screenshot of a window whose (stand-in) camera clears its output: the clear lands in the
// capture texture, the image delivered is that colour, and the draw-back puts it on the screen.
TEST(WindowSurfacesX11, ScreenshotDeliversTheClearedOutputWhileTheWindowShowsIt) {
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  std::string why;
  auto x = XWindow::open(64, 48, why);
  if (!x) GTEST_SKIP() << why;
  auto app = VulkanWindowApp::make();
  if (!app) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto handles = x->handles();
  ASSERT_TRUE(handles.has_value()) << "no X11 handles for the window";

  kelvra_window::window::Window settings;
  settings.resolution.set_physical_resolution(64, 48);
  const kelvra_ecs::Entity entity =
      app->app().world().spawn(std::tuple{settings, *handles, kelvra_window::window::PrimaryWindow{}}).id();
  app->request().through_attachments = true;
  const gpu::Color colour{0.1, 0.2, 0.3, 1.0};

  app->device().push_error_scope(gpu::ErrorFilter::Validation);
  // Captures until the draw-back pipeline has compiled, then one more, whose draw-back is certain.
  // Frames without a capture clear the window to the fallback red, so the capture frame's colour on
  // the screen comes from the draw-back alone; the screen is read before any later frame.
  const gui_testing::Rgb shown{srgb_byte(0.1), srgb_byte(0.2), srgb_byte(0.3)};
  std::optional<kelvra_image::Image> image;
  bool ready = false;
  std::size_t pixels_shown = 0;
  // Captures until one is taken with the draw-back pipeline ready (it compiles in the background).
  const auto end = std::chrono::steady_clock::now() + platform::testing::WAIT_LIMIT;
  for (int capture = 0;; ++capture) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the draw-back pipeline never compiled";
    image.reset();
    const kelvra_ecs::Entity shot = app->app().world().spawn(screenshot::Screenshot::window(entity)).id();
    app->app().world().entity_mut(shot).observe(
        [&image](kelvra_ecs::On<screenshot::ScreenshotCaptured> captured) { image = captured->image; });
    (void)app->frame(entity, colour);
    const bool was_ready = ready;
    const auto& prepared = app->render_world().resource<screenshot::RenderScreenshotsPrepared>().prepared;
    ASSERT_TRUE(prepared.contains(shot)) << "no capture was prepared";
    ready = app->render_world().resource<render_resource::PipelineCache>().get_render_pipeline(
                prepared.at(shot).pipeline_id) != nullptr;
    if (was_ready) pixels_shown = wait_for_pixels(*x, shown, 64U * 48U);
    // The capture is packed by a task of the async pool.
    ASSERT_TRUE(platform::testing::step_until(
        [&] {
          app->app().update();
          (void)app->device().poll(gpu::PollType::Wait);
        },
        [&] { return image.has_value(); }))
        << "capture " << capture << " was not delivered";
    if (was_ready) break;
  }
  ASSERT_TRUE(ready) << "the draw-back pipeline never compiled";
  EXPECT_EQ(pixels_shown, 64U * 48U) << "expected every pixel near (" << int(shown.r) << ", " << int(shown.g)
                                     << ", " << int(shown.b) << ")";

  ASSERT_TRUE(image->data.has_value());
  EXPECT_EQ(image->texture_descriptor.size.width, 64U);
  EXPECT_EQ(image->texture_descriptor.size.height, 48U);
  EXPECT_EQ(image->texture_descriptor.format,
            gpu::add_srgb_suffix(app->surface(entity).configuration.format));
  EXPECT_EQ(image->data->size(), 64U * 48U * 4U);
  expect_golden(rgb_of(*image), "screenshot_clear", 1);

  // A frame without a capture draws the window's own view again.
  x->pump();
  EXPECT_EQ(wait_for_pixels(*x, {255, 0, 0}, 64U * 48U), 64U * 48U);
  const auto error = app->device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
}

}  // namespace kelvra_render::view::window::window_x11_test
