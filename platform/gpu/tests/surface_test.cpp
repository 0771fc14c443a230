/*
 * Exercises the presentation path of the gpu layer against its null back end, so no real window or
 * graphics driver is needed. Tests create a headless surface, configure it with a device, acquire
 * a texture, then present it or drop it. Failures arrive by two routes: acquisition returns a
 * SurfaceError in its result, while misuse raises a validation error on the device, which error_of
 * captures. The null namespace supplies the controls and readings that a test cannot get from the
 * public interface, such as resizing, queued failures, a call trace and the count of presented
 * frames. A surface must be configured before it yields textures, and only one texture may be out
 * at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../src/core.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::surface_test {

Instance instance_of(Backends backends) {
  InstanceDescriptor descriptor;
  descriptor.backends = backends;
  return Instance(descriptor);
}

// The kind is left at its default, which the null back end accepts together with a default
// RawDisplayHandle. Either dimension being zero makes surface creation fail.
RawWindowHandle headless_window(std::uint32_t width, std::uint32_t height) {
  RawWindowHandle window;
  window.window = 7;
  window.width = width;
  window.height = height;
  return window;
}

// Only the size is set, so tests depend on the defaults for the rest. The default format must come
// out as Bgra8UnormSrgb and be one that a headless surface offers, otherwise the plain configure
// calls would be refused.
SurfaceConfiguration config_of(std::uint32_t width, std::uint32_t height) {
  SurfaceConfiguration config;
  config.width = width;
  config.height = height;
  return config;
}

// The error `call` raised on the device, if any.
std::optional<Error> error_of(const Device& device, const std::function<void()>& call) {
  // Only validation errors raised between the push and the pop are caught. A gtest ASSERT that
  // fails inside the callable returns from the callable alone, so the pop still runs and the
  // scopes stay balanced, but the calling test also carries on.
  device.push_error_scope(ErrorFilter::Validation);
  call();
  return device.pop_error_scope();
}

// A missing error counts as no match. Callers therefore need no check of their own before the
// test, but must look for an empty optional before they print the message.
bool mentions(const std::optional<Error>& error, const std::string& text) {
  return error.has_value() && error->message.find(text) != std::string::npos;
}

// A headless 800x600 surface and a device of the full null adapter.
class GpuSurface : public ::testing::Test {
 protected:
  GpuSurface()
      : instance_(instance_of(Backends::NOOP)),
        adapter_(null::adapter(instance_, null::Preset::Full)),
        device_(adapter_.request_device({})->first),
        surface_(*instance_.create_surface(RawDisplayHandle{}, headless_window(800, 600))) {}

  // Members are initialised in declaration order, and the adapter needs the instance while the
  // device needs the adapter. Reordering these fields would make the constructor read members that
  // do not exist yet.
  Instance instance_;
  Adapter adapter_;
  Device device_;
  Surface surface_;
};

TEST_F(GpuSurface, CapabilitiesComeFromAnAdapterThatCanPresent) {
  // Stops the test before front() is called on a list that could be empty for an unsupported
  // pairing.
  ASSERT_TRUE(adapter_.is_surface_supported(surface_));
  const auto capabilities = surface_.get_capabilities(adapter_);
  EXPECT_EQ(capabilities.formats.front(), TextureFormat::Bgra8UnormSrgb);
  EXPECT_TRUE(contains(capabilities.usages, TextureUsages::RENDER_ATTACHMENT));
  EXPECT_FALSE(capabilities.present_modes.empty());
  EXPECT_FALSE(capabilities.alpha_modes.empty());

  // A default-constructed adapter stands for one that cannot present: the answer is empty lists
  // and no usages, not a failure.
  const auto none = surface_.get_capabilities(Adapter());
  EXPECT_TRUE(none.formats.empty());
  EXPECT_TRUE(none.present_modes.empty());
  EXPECT_EQ(none.usages, TextureUsages::NONE);
}

TEST_F(GpuSurface, PresentsSixtyFrames) {
  auto config = config_of(800, 600);
  config.usage = TextureUsages::RENDER_ATTACHMENT | TextureUsages::COPY_SRC;
  config.view_formats = {TextureFormat::Bgra8Unorm};
  // One scope covers the configure call and the whole loop, so a validation error in a late frame
  // is still seen. If an ASSERT ends the loop early, the presented count below falls short of 60
  // as well.
  const auto error = error_of(device_, [&] {
    surface_.configure(device_, config);
    for (int frame = 0; frame < 60; ++frame) {
      auto acquired = surface_.get_current_texture();
      ASSERT_TRUE(acquired.has_value()) << describe(acquired.error());
      const auto* texture = acquired->texture().state();
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->descriptor.size, (Extent3d{800, 600, 1}));
      EXPECT_EQ(texture->descriptor.format, TextureFormat::Bgra8UnormSrgb);
      EXPECT_EQ(texture->descriptor.usage, config.usage);
      EXPECT_EQ(texture->descriptor.view_formats, config.view_formats);
      EXPECT_EQ(texture->descriptor.dimension, TextureDimension::D2);
      EXPECT_EQ(texture->descriptor.mip_level_count, 1U);
      EXPECT_EQ(texture->descriptor.sample_count, 1U);
      EXPECT_TRUE(texture->from_surface);
      EXPECT_EQ(texture->device, device_.shared_state());
      EXPECT_FALSE(acquired->suboptimal());
      // Presenting gives the slot back. Without it the acquisition in the next pass would be
      // refused because a texture is already out.
      acquired->present();
    }
  });
  // The message is dereferenced only when the expectation fails, which is exactly when an error
  // exists.
  EXPECT_FALSE(error.has_value()) << error->message;
  EXPECT_EQ(null::presented_count(surface_), 60U);
}

TEST_F(GpuSurface, FrameViewsTakeTheFormatOrAListedViewFormat) {
  auto config = config_of(800, 600);
  config.format = TextureFormat::Bgra8Unorm;
  config.view_formats = {TextureFormat::Bgra8UnormSrgb};
  surface_.configure(device_, config);
  const auto frame = surface_.get_current_texture();
  ASSERT_TRUE(frame.has_value());
  // An empty view descriptor inherits the texture's own format. The second view asks for the sRGB
  // twin, which is permitted because the configuration lists it in view_formats.
  EXPECT_EQ(frame->texture().create_view({}).format(), TextureFormat::Bgra8Unorm);
  TextureViewDescriptor srgb;
  srgb.format = TextureFormat::Bgra8UnormSrgb;
  const auto error =
      error_of(device_, [&] { EXPECT_EQ(frame->texture().create_view(srgb).format(), *srgb.format); });
  EXPECT_FALSE(error.has_value()) << error->message;
}

TEST_F(GpuSurface, ResizeIsOutdatedUntilReconfigured) {
  surface_.configure(device_, config_of(800, 600));
  // The window is now 1024x768 while the configuration still says 800x600. Acquisition reports the
  // mismatch as Outdated until a configure call with the new size succeeds.
  null::resize_headless(surface_, 1024, 768);
  const auto outdated = surface_.get_current_texture();
  ASSERT_FALSE(outdated.has_value());
  EXPECT_EQ(outdated.error(), SurfaceError::Outdated);

  surface_.configure(device_, config_of(1024, 768));
  auto acquired = surface_.get_current_texture();
  ASSERT_TRUE(acquired.has_value());
  EXPECT_EQ(acquired->texture().state()->descriptor.size, (Extent3d{1024, 768, 1}));
  acquired->present();
  EXPECT_EQ(null::presented_count(surface_), 1U);
}

TEST_F(GpuSurface, QueuedAcquisitionFailuresComeFirstInOrder) {
  surface_.configure(device_, config_of(800, 600));
  // The second call appends to the queue and does not replace it, so the expected order is
  // Timeout, Lost, Outdated. Each acquisition uses up one entry.
  null::fail_next_acquisitions(surface_, {SurfaceError::Timeout, SurfaceError::Lost});
  null::fail_next_acquisitions(surface_, {SurfaceError::Outdated});
  for (const auto expected : {SurfaceError::Timeout, SurfaceError::Lost, SurfaceError::Outdated}) {
    const auto failed = surface_.get_current_texture();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), expected);
  }
  // With the queue empty the fourth acquisition succeeds without a new configure call, so the
  // injected failures leave the configuration in place.
  auto acquired = surface_.get_current_texture();
  ASSERT_TRUE(acquired.has_value());
  acquired->present();
  EXPECT_EQ(null::presented_count(surface_), 1U);
}

TEST_F(GpuSurface, HeadlessFormatsFollowTheInnermostOffer) {
  // Creates a fresh surface on each call, because a surface fixes its formats when it is created
  // and an existing one would not show the current offer.
  const auto formats_of_new_surface = [&] {
    const auto surface = *instance_.create_surface(RawDisplayHandle{}, headless_window(8, 8));
    return surface.get_capabilities(adapter_).formats;
  };
  const auto usual = formats_of_new_surface();
  ASSERT_EQ(usual.size(), 5U);
  {
    const null::ScopedHeadlessFormats only_bgra({TextureFormat::Bgra8Unorm});
    EXPECT_EQ(formats_of_new_surface(), std::vector<TextureFormat>{TextureFormat::Bgra8Unorm});
    {
      // An empty inner offer hides the outer one completely instead of falling back to it. When
      // this scope closes, the outer offer of Bgra8Unorm applies again.
      const null::ScopedHeadlessFormats none({});
      EXPECT_TRUE(formats_of_new_surface().empty());
    }
    EXPECT_EQ(formats_of_new_surface(), std::vector<TextureFormat>{TextureFormat::Bgra8Unorm});
    // A surface made before the offer keeps its own formats, and a format it lacks is refused.
    EXPECT_EQ(surface_.get_capabilities(adapter_).formats, usual);
    const auto bgra_only = *instance_.create_surface(RawDisplayHandle{}, headless_window(8, 8));
    auto config = config_of(8, 8);
    config.format = TextureFormat::Rgba8Unorm;
    const auto error = error_of(device_, [&] { bgra_only.configure(device_, config); });
    EXPECT_TRUE(mentions(error, "format Rgba8Unorm")) << (error ? error->message : "no error");
  }
  EXPECT_EQ(formats_of_new_surface(), usual);
}

TEST_F(GpuSurface, AutomaticModesResolveToWhatTheSurfaceOffers) {
  // Tracing has to start before the first configure call, since the resolved modes are read back
  // from the recorded lines.
  null::start_trace(device_);
  auto config = config_of(800, 600);
  config.present_mode = PresentMode::AutoNoVsync;
  // Latency is capped at 16 in the trace: 40 is recorded as 16, while 16 and 1 pass through
  // unchanged.
  config.desired_maximum_frame_latency = 40;
  surface_.configure(device_, config);
  config.present_mode = PresentMode::AutoVsync;
  config.alpha_mode = CompositeAlphaMode::PreMultiplied;
  config.desired_maximum_frame_latency = 16;
  surface_.configure(device_, config);
  // Immediate is accepted when asked for by name, so the earlier choice of Mailbox for AutoNoVsync
  // is a preference between two offered modes. The alpha mode stays PreMultiplied because the same
  // config object is reused.
  config.present_mode = PresentMode::Immediate;
  config.desired_maximum_frame_latency = 1;
  surface_.configure(device_, config);
  const std::vector<std::string> expected = {
      "configure_surface 800x600 Bgra8UnormSrgb present Mailbox alpha Opaque latency 16",
      "configure_surface 800x600 Bgra8UnormSrgb present Fifo alpha PreMultiplied latency 16",
      "configure_surface 800x600 Bgra8UnormSrgb present Immediate alpha PreMultiplied latency 1",
  };
  EXPECT_EQ(null::take_trace(device_), expected);
}

TEST_F(GpuSurface, MisconfigurationIsRefusedAndLeavesItUnconfigured) {
  // One way to spoil a valid configuration: what labels failures, change makes the single edit,
  // and needle is text that the resulting error must contain.
  struct Case {
    const char* what;
    std::function<void(SurfaceConfiguration&)> change;
    const char* needle;
  };
  const std::vector<Case> cases = {
      {"zero width", [](auto& c) { c.width = 0; }, "size 0x600 is empty"},
      {"zero height", [](auto& c) { c.height = 0; }, "size 800x0 is empty"},
      {"past the limit", [](auto& c) { c.width = 8193; }, "max_texture_dimension_2d of 8192"},
      {"format not offered", [](auto& c) { c.format = TextureFormat::Rgba8Snorm; }, "format Rgba8Snorm"},
      {"no usage", [](auto& c) { c.usage = TextureUsages::NONE; }, "usage is empty"},
      {"usage not offered", [](auto& c) { c.usage |= TextureUsages::STORAGE_BINDING; }, "usage 0x18"},
      {"view format not a partner",
       [](auto& c) {
         // The first entry is the linear partner of the default Bgra8UnormSrgb and passes. The
         // second has another channel order, so the error must name that one.
         c.view_formats = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb};
       },
       "view format Rgba8UnormSrgb"},
      {"present mode not offered", [](auto& c) { c.present_mode = PresentMode::FifoRelaxed; },
       "present mode FifoRelaxed"},
      {"alpha mode not offered", [](auto& c) { c.alpha_mode = CompositeAlphaMode::PostMultiplied; },
       "alpha mode PostMultiplied"},
      {"no frame latency", [](auto& c) { c.desired_maximum_frame_latency = 0; }, "frame latency is 0"},
  };
  for (const auto& c : cases) {
    // Each case starts from a working configuration. That shows the refused call discards the
    // earlier setup too, since the acquisition afterwards fails with Other.
    surface_.configure(device_, config_of(800, 600));
    ASSERT_TRUE(surface_.get_current_texture().has_value()) << c.what;  // dropped at once
    auto config = config_of(800, 600);
    c.change(config);
    const auto error = error_of(device_, [&] { surface_.configure(device_, config); });
    EXPECT_TRUE(mentions(error, c.needle)) << c.what << ": " << (error ? error->message : "no error");
    EXPECT_TRUE(mentions(error, "configure: Surface (unlabelled) cannot be configured")) << c.what;
    const auto after = surface_.get_current_texture();
    ASSERT_FALSE(after.has_value()) << c.what;
    EXPECT_EQ(after.error(), SurfaceError::Other);
  }
}

TEST_F(GpuSurface, OneTextureAtATimeAndOnePresentEach) {
  surface_.configure(device_, config_of(800, 600));
  auto first = surface_.get_current_texture();
  ASSERT_TRUE(first.has_value());

  // The optional provides a place for a result that is only produced inside the lambda.
  std::optional<base::Expected<SurfaceTexture, SurfaceError>> second;
  // Acquiring twice is reported both ways: the result holds Other and the device receives the
  // explanatory validation error.
  auto error = error_of(device_, [&] { second = surface_.get_current_texture(); });
  ASSERT_FALSE(second->has_value());
  EXPECT_EQ(second->error(), SurfaceError::Other);
  EXPECT_TRUE(mentions(error, "already has a texture out")) << (error ? error->message : "no error");

  first->present();
  error = error_of(device_, [&] { first->present(); });
  EXPECT_TRUE(mentions(error, "already presented")) << (error ? error->message : "no error");
  EXPECT_EQ(null::presented_count(surface_), 1U);
  EXPECT_TRUE(first->texture().state()->destroyed);  // the swap chain has its image back

  {
    // This succeeds although the variable first is still alive, so it is present() that frees the
    // slot and not the end of the object. While held exists, configure is refused; once its scope
    // ends, configuring works again.
    const auto held = surface_.get_current_texture();
    ASSERT_TRUE(held.has_value());
    error = error_of(device_, [&] { surface_.configure(device_, config_of(640, 480)); });
    EXPECT_TRUE(mentions(error, "a surface texture is still held")) << (error ? error->message : "no error");
  }
  surface_.configure(device_, config_of(800, 600));
  EXPECT_TRUE(surface_.get_current_texture().has_value());
}

TEST_F(GpuSurface, DroppedTextureIsDiscardedAndFreesTheSlot) {
  surface_.configure(device_, config_of(800, 600));
  // Outlives the frame on purpose. Holding a Texture handle neither keeps the image usable nor
  // blocks the next acquisition once the frame itself is gone.
  Texture kept;
  {
    auto frame = surface_.get_current_texture();
    ASSERT_TRUE(frame.has_value());
    kept = frame->texture();
  }
  EXPECT_TRUE(kept.state()->destroyed);
  EXPECT_EQ(null::presented_count(surface_), 0U);
  auto next = surface_.get_current_texture();
  ASSERT_TRUE(next.has_value());
  next->present();
  EXPECT_EQ(null::presented_count(surface_), 1U);
}

TEST_F(GpuSurface, DeviceMustBeOfTheSurfacesInstance) {
  const auto other = instance_of(Backends::NOOP);
  const auto device = null::adapter(other, null::Preset::Full).request_device({})->first;
  // The scope is opened on the foreign device, because the error is raised on the device handed to
  // configure. Both instances use the same back end, so it is the identity of the instance that
  // counts.
  const auto error = error_of(device, [&] { surface_.configure(device, config_of(800, 600)); });
  EXPECT_TRUE(mentions(error, "belongs to another instance")) << (error ? error->message : "no error");
  EXPECT_FALSE(surface_.get_current_texture().has_value());
}

TEST(GpuSurfaces, CreationRefusesWhatNoBackEndTakes) {
  const auto instance = instance_of(Backends::NOOP);
  EXPECT_FALSE(instance.create_surface(RawDisplayHandle{}, headless_window(0, 600)).has_value());
  EXPECT_FALSE(instance.create_surface(RawDisplayHandle{}, headless_window(800, 0)).has_value());
  RawDisplayHandle xlib;
  xlib.kind = RawDisplayHandle::Kind::Xlib;
  // A mismatched pair, Xlib display with headless window, is refused, and so is the matching Xlib
  // pair below, because this instance enables only the null back end.
  EXPECT_FALSE(instance.create_surface(xlib, headless_window(800, 600)).has_value());
  RawWindowHandle xwindow = headless_window(800, 600);
  xwindow.kind = RawWindowHandle::Kind::Xlib;
  EXPECT_FALSE(instance.create_surface(xlib, xwindow).has_value());
  // Even with Backends::ALL a headless window is turned down, and the error text has to mention
  // the null back end.
  const auto refused =
      instance_of(Backends::ALL).create_surface(RawDisplayHandle{}, headless_window(800, 600));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("null back end"), std::string::npos);
}

TEST(GpuSurfaces, ErrorTexts) {
  // Compares the characters and not the pointers, so any change of wording in describe must be
  // repeated here.
  EXPECT_STREQ(describe(SurfaceError::Timeout),
               "A timeout was encountered while trying to acquire the next frame");
  EXPECT_STREQ(describe(SurfaceError::Outdated),
               "The underlying surface has changed, and therefore the swap chain must be updated");
  EXPECT_STREQ(describe(SurfaceError::Lost), "The swap chain has been lost and needs to be recreated");
  EXPECT_STREQ(describe(SurfaceError::OutOfMemory), "There is no more memory left to allocate a new frame");
  EXPECT_STREQ(describe(SurfaceError::Other),
               "Acquiring a texture failed with a generic error. Check error callbacks for more information");
}

TEST(GpuSurfaces, UnconfiguredSurfaceAnswersOther) {
  const auto instance = instance_of(Backends::NOOP);
  const auto surface = *instance.create_surface(RawDisplayHandle{}, headless_window(8, 8));
  const auto acquired = surface.get_current_texture();
  ASSERT_FALSE(acquired.has_value());
  EXPECT_EQ(acquired.error(), SurfaceError::Other);
  // A default-constructed surface also answers with a failed result.
  EXPECT_FALSE(Surface().get_current_texture().has_value());
}

}  // namespace platform::gpu::surface_test
