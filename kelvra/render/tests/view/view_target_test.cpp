#include "kelvra_render/view/view_target.hpp"

#include <gtest/gtest.h>
#include <platform/log/log.hpp>
#include <fmt/ranges.h>
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_math/float_ord.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include "../null_gpu_support.hpp"
#include "../texture/texture_support.hpp"
#include "view_test_support.hpp"
#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_plugin.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/view_target_systems.hpp"
#include "kelvra_render/view/window.hpp"

namespace kelvra_render::view::view_target_test {

namespace gpu = platform::gpu;
using camera::ExtractedCamera;
using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::camera::ManualTextureViewHandle;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_color::LinearRgba;
using kelvra_ecs::Entity;
using gpu::LoadOpKind;
using gpu::StoreOp;
using gpu::TextureFormat;
using gpu::TextureUsages;
using vecmath::UVec2;

struct Main3d : kelvra_ecs::RenderSubGraphBase<Main3d> {
  static constexpr std::string_view NAME = "Main3d";
};

// What the views' targets were between view management and the render system, which removes them.
struct SeenTargets {
  std::vector<std::pair<Entity, ViewTarget>> targets;
};

void record_targets(kelvra_ecs::ResMut<SeenTargets> seen,
                    kelvra_ecs::Query<std::tuple<Entity, const ViewTarget&>> targets) {
  seen->targets.clear();
  for (auto [entity, target] : targets.iter()) seen->targets.emplace_back(entity, target);
}

NormalizedRenderTarget window_target(Entity window) { return NormalizedRenderTarget::Window{{window}}; }
NormalizedRenderTarget image_target(const kelvra_asset::Handle<kelvra_image::Image>& image) {
  return NormalizedRenderTarget::Image{{image, kelvra_math::FloatOrd(1.0F)}};
}
NormalizedRenderTarget manual_target(std::uint32_t id) { return NormalizedRenderTarget::TextureView{{id}}; }

struct Camera {
  std::optional<NormalizedRenderTarget> target;
  bool hdr = false;
  Msaa msaa = Msaa::Off;
  ClearColorConfig clear = ClearColorConfig::Default{};
  std::optional<UVec2> size = UVec2{64, 32};
  TextureUsages usages = CameraMainTextureUsages{}.field0;
};

// The render test app with the view target systems, the texture cache, the render assets and
// supplied views they read, and a system in the queue set that records every `ViewTarget`.
struct ViewTargetApp {
  kelvra_app::App app;
  std::uint32_t next_window = 1000;

  explicit ViewTargetApp(kelvra_app::App made) : app(std::move(made)) {
    texture::install_texture_cache(app);
    kelvra_app::SubApp& render_app = *app.get_sub_app_mut(RenderApp{});
    kelvra_ecs::World& world = render_app.world();
    world.init_resource<render_asset::RenderAssets<texture::GpuImage>>();
    world.init_resource<texture::manual_texture_view::ManualTextureViews>();
    world.init_resource<ClearColor>();
    world.init_resource<SeenTargets>();
    init_view_target_attachments(world);
    add_view_target_systems(render_app);
    render_app.add_systems(Render{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&record_targets>())
                                         .in_set(RenderSystems(RenderSystems::Queue)));
  }
  ViewTargetApp() : ViewTargetApp(testing::render_test_app()) {}

  kelvra_ecs::World& render() { return app.get_sub_app_mut(RenderApp{})->world(); }
  const renderer::RenderDevice& device() { return render().resource<renderer::RenderDevice>(); }

  render_resource::Texture texture(TextureFormat format, UVec2 size = {64, 32}, std::uint32_t samples = 1,
                                   TextureUsages usage = TextureUsages::RENDER_ATTACHMENT | TextureUsages::COPY_SRC) {
    gpu::TextureDescriptor descriptor;
    descriptor.size = {size.x, size.y, 1};
    descriptor.format = format;
    descriptor.sample_count = samples;
    descriptor.usage = usage;
    // A window's texture is viewed in the sRGB form of its format.
    if (gpu::add_srgb_suffix(format) != format) descriptor.view_formats = {gpu::add_srgb_suffix(format)};
    return or_panic(device().create_texture(descriptor));
  }

  // A window whose surface is configured in `format`; with `acquired`, this frame's texture is
  // viewed in the sRGB form, as the window preparation does.
  Entity window(TextureFormat format, bool acquired) {
    const Entity entity = Entity::from_index(next_window++);
    view::window::ExtractedWindow extracted = view::view_test_support::extracted_window(entity, 64, 32);
    extracted.swap_chain_texture_format = format;
    if (acquired) {
      gpu::TextureViewDescriptor view;
      view.format = gpu::add_srgb_suffix(format);
      extracted.swap_chain_texture_view = or_panic(texture(format).create_view(view));
    }
    render().resource_mut<window::ExtractedWindows>().windows.emplace(entity, std::move(extracted));
    return entity;
  }

  // A prepared image in `format` under a UUID handle of its own.
  kelvra_asset::Handle<kelvra_image::Image> image(
      TextureFormat format, std::uint8_t tag, std::uint32_t samples = 1,
      TextureUsages usage = TextureUsages::RENDER_ATTACHMENT | TextureUsages::COPY_SRC) {
    platform::base::Uuid uuid{};
    uuid.bytes[0] = tag;
    kelvra_asset::Handle<kelvra_image::Image> handle(uuid);
    const render_resource::Texture made = texture(format, {64, 32}, samples, usage);
    render().resource_mut<render_asset::RenderAssets<texture::GpuImage>>().insert(
        handle.id(), texture::GpuImage{.texture = made,
                                       .texture_view = or_panic(made.create_view({})),
                                       .texture_format = format,
                                       .sampler = or_panic(device().create_sampler({})),
                                       .size = {64, 32, 1}});
    return handle;
  }

  void manual_view(std::uint32_t id, const render_resource::Texture& made, TextureFormat format) {
    render().resource_mut<texture::manual_texture_view::ManualTextureViews>().insert(
        ManualTextureViewHandle{id}, texture::manual_texture_view::ManualTextureView{
                                         or_panic(made.create_view({})), UVec2{64, 32}, format});
  }

  Entity camera(const Camera& c) {
    ExtractedCamera extracted{.render_graph = Main3d{}.intern()};
    extracted.target = c.target;
    extracted.target_pixel_size = c.size;
    extracted.clear_color = c.clear;
    return render()
        .spawn(std::make_tuple(std::move(extracted), ExtractedView{.hdr = c.hdr}, CameraMainTextureUsages{c.usages},
                               c.msaa))
        .id();
  }

  void frame() { app.update(); }

  [[nodiscard]] const ViewTarget* seen(Entity view) {
    for (const auto& [entity, target] : render().resource<SeenTargets>().targets)
      if (entity == view) return &target;
    return nullptr;
  }
  [[nodiscard]] const ViewTargetAttachments& attachments() { return render().resource<ViewTargetAttachments>(); }
};

const gpu::TextureDescriptor& descriptor_of(const texture::CachedTexture& texture) {
  return texture.texture.value().descriptor();
}

// The main textures' descriptions: one sample each in the HDR or SDR format with the camera's
// usages; a multisampled texture only above one sample, for drawing into only.
TEST(ViewTargets, MainTexturesFollowTheSampleCountAndTheHdrFlag) {
  ViewTargetApp f;
  const Entity bgra = f.window(TextureFormat::Bgra8Unorm, true);
  const auto image = f.image(TextureFormat::Rgba8Unorm, 1);
  const TextureUsages custom = TextureUsages::RENDER_ATTACHMENT | TextureUsages::STORAGE_BINDING;
  struct Case {
    std::string name;
    Camera camera;
    TextureFormat format;
    std::optional<std::uint32_t> samples;
  };
  const std::vector<Case> cases = {
      {"window, Msaa 4", {.target = window_target(bgra), .msaa = Msaa::Sample4}, TextureFormat::Rgba8UnormSrgb, 4},
      {"window, Msaa 1", {.target = window_target(bgra), .hdr = false, .msaa = Msaa::Off, .size = UVec2{30, 20}},
       TextureFormat::Rgba8UnormSrgb, std::nullopt},
      {"HDR on an Rgba8Unorm image, Msaa 4",
       {.target = image_target(image), .hdr = true, .msaa = Msaa::Sample4, .usages = custom},
       TextureFormat::Rgba16Float, 4},
  };
  std::vector<Entity> views;
  for (const Case& c : cases) views.push_back(f.camera(c.camera));
  f.frame();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ViewTarget* target = f.seen(views[i]);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->main_texture_format, c.format);
    const UVec2 size = *c.camera.size;
    const std::pair<const texture::ColorAttachment*, const char*> mains[] = {
        {&target->main_texture_a, "main_texture_a"}, {&target->main_texture_b, "main_texture_b"}};
    for (const auto& [attachment, label] : mains) {
      const gpu::TextureDescriptor& d = descriptor_of(attachment->texture);
      EXPECT_EQ(d.label, std::optional<std::string>(label));
      EXPECT_EQ(d.size, (gpu::Extent3d{size.x, size.y, 1}));
      EXPECT_EQ(d.mip_level_count, 1U);
      EXPECT_EQ(d.sample_count, 1U);
      EXPECT_EQ(d.dimension, gpu::TextureDimension::D2);
      EXPECT_EQ(d.format, c.format);
      EXPECT_EQ(d.usage, c.camera.usages);
      EXPECT_TRUE(d.view_formats.empty());
    }
    EXPECT_EQ(target->is_multisampled(), c.samples.has_value());
    if (c.samples) {
      ASSERT_TRUE(target->main_texture_a.multisampled_texture.has_value());
      const gpu::TextureDescriptor& d = descriptor_of(*target->main_texture_a.multisampled_texture);
      EXPECT_EQ(d.label, std::optional<std::string>("main_texture_sampled"));
      EXPECT_EQ(d.size, (gpu::Extent3d{size.x, size.y, 1}));
      EXPECT_EQ(d.sample_count, *c.samples);
      EXPECT_EQ(d.format, c.format);
      EXPECT_EQ(d.usage, TextureUsages::RENDER_ATTACHMENT);
      EXPECT_TRUE(d.view_formats.empty());
      // Both main textures resolve from the one multisampled texture.
      ASSERT_TRUE(target->main_texture_b.multisampled_texture.has_value());
      EXPECT_EQ(target->main_texture_b.multisampled_texture->texture.id(),
                target->main_texture_a.multisampled_texture->texture.id());
      EXPECT_EQ(target->multisampled_texture_view(), &target->main_texture_a.multisampled_texture->default_view);
    } else {
      EXPECT_EQ(target->multisampled_texture_view(), nullptr);
    }
  }
}

// A camera whose main textures the device cannot make (8 samples where it takes 4), or whose
// target the views cannot draw into (an integer, depth, multisampled or unrenderable format), gets
// no `ViewTarget` and is named once while it stays so; the other camera draws as before, and the
// GPU layer reports nothing.
TEST(ViewTargets, ACameraWhoseTexturesOrTargetCannotBeUsedIsLeftOutAloneAndNamedOnce) {
  ViewTargetApp f;
  const Entity window = f.window(TextureFormat::Bgra8Unorm, true);
  const Entity good = f.camera({.target = window_target(window), .msaa = Msaa::Sample4});
  struct Case {
    const char* name;
    Camera camera;
    const char* said;
  };
  const Case cases[] = {
      {"Msaa 8", {.target = window_target(window), .msaa = Msaa::Sample8, .size = UVec2{16, 16}},
       "The texture 'main_texture_sampled' of 16x16x1 texels (Rgba8UnormSrgb, 8 samples) cannot be made on this "
       "device: "},
      {"Rgba8Uint", {.target = image_target(f.image(TextureFormat::Rgba8Uint, 1))},
       "is Rgba8Uint: an integer format, which a floating-point colour cannot be written to"},
      {"Depth32Float", {.target = image_target(f.image(TextureFormat::Depth32Float, 2))},
       "is Depth32Float: a depth or stencil format, not a colour target"},
      {"4 samples", {.target = image_target(f.image(TextureFormat::Rgba8UnormSrgb, 3, 4, TextureUsages::RENDER_ATTACHMENT))},
       "is Rgba8UnormSrgb: 4 samples, where the views draw into one"},
      {"Rgba8Snorm", {.target = image_target(f.image(TextureFormat::Rgba8Snorm, 4, 1, TextureUsages::TEXTURE_BINDING))},
       "is Rgba8Snorm: a format this device cannot render to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::log::CaptureLogs logs;
    const Entity bad = f.camera(c.camera);
    f.frame();
    f.frame();
    EXPECT_NE(f.seen(good), nullptr);
    EXPECT_EQ(f.seen(bad), nullptr);
    std::vector<std::string> said;
    for (const auto& record : logs.records()) said.push_back(record.message);
    ASSERT_EQ(said.size(), 1U) << fmt::format("{}", fmt::join(said, "\n"));
    EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    f.render().despawn(bad);
  }
}

// Cameras of one window with equal usages, HDR flag and sample count draw into the same textures
// and follow one index; a camera that differs in the HDR flag gets textures of its own.
TEST(ViewTargets, CamerasOfOneTargetShareTexturesAndIndex) {
  ViewTargetApp f;
  const Entity window = f.window(TextureFormat::Bgra8Unorm, true);
  const Entity first = f.camera({.target = window_target(window), .msaa = Msaa::Sample4});
  const Entity second = f.camera({.target = window_target(window), .msaa = Msaa::Sample4, .size = UVec2{8, 8}});
  const Entity hdr = f.camera({.target = window_target(window), .hdr = true, .msaa = Msaa::Sample4});
  f.frame();
  const ViewTarget* a = f.seen(first);
  const ViewTarget* b = f.seen(second);
  const ViewTarget* c = f.seen(hdr);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->main_texture_index, b->main_texture_index);
  EXPECT_EQ(a->main_texture_a.texture.texture.id(), b->main_texture_a.texture.texture.id());
  EXPECT_EQ(a->main_texture_b.texture.texture.id(), b->main_texture_b.texture.texture.id());
  EXPECT_EQ(a->main_texture_a.multisampled_texture->texture.id(),
            b->main_texture_a.multisampled_texture->texture.id());
  // The set is made at the first view's size, whatever the later view's.
  EXPECT_EQ(descriptor_of(b->main_texture_a.texture).size, (gpu::Extent3d{64, 32, 1}));
  // The attachments themselves are each view's own.
  EXPECT_NE(a->main_texture_a.is_first_call, b->main_texture_a.is_first_call);

  EXPECT_NE(c->main_texture_index, a->main_texture_index);
  EXPECT_NE(c->main_texture_a.texture.texture.id(), a->main_texture_a.texture.texture.id());
  EXPECT_NE(c->main_texture_a.multisampled_texture->texture.id(),
            a->main_texture_a.multisampled_texture->texture.id());

  EXPECT_EQ(b->main_texture().id(), a->main_texture_a.texture.texture.id());
  (void)a->post_process_write();
  EXPECT_EQ(b->main_texture().id(), a->main_texture_b.texture.texture.id());
  EXPECT_EQ(&b->main_texture_view(), &b->main_texture_b.texture.default_view);
  EXPECT_EQ(c->main_texture().id(), c->main_texture_a.texture.texture.id());
}

// Two flips in one frame go a to b, then b to a; each leaves the destination current and loading.
TEST(ViewTargets, PostProcessWritesFlipBackAndForth) {
  ViewTargetApp f;
  const Entity view = f.camera({.target = window_target(f.window(TextureFormat::Bgra8Unorm, true))});
  f.frame();
  const ViewTarget& target = *f.seen(view);
  const auto& a = target.main_texture_a.texture;
  const auto& b = target.main_texture_b.texture;

  const PostProcessTargets first = target.post_process_write();
  EXPECT_EQ(&first.source_view, &a.default_view);
  EXPECT_EQ(first.source_texture.id(), a.texture.id());
  EXPECT_EQ(&first.destination_view, &b.default_view);
  EXPECT_EQ(first.destination_texture.id(), b.texture.id());
  EXPECT_EQ(target.main_texture().id(), b.texture.id());
  EXPECT_EQ(target.get_color_attachment().ops.load.kind, LoadOpKind::Load);

  const PostProcessTargets second = target.post_process_write();
  EXPECT_EQ(&second.source_view, &b.default_view);
  EXPECT_EQ(&second.destination_view, &a.default_view);
  EXPECT_EQ(target.main_texture().id(), a.texture.id());
  // a was never drawn into before the flip, yet the pass wrote all of it: it loads.
  EXPECT_EQ(target.get_color_attachment().ops.load.kind, LoadOpKind::Load);
}

// Flips racing on two threads each get distinct textures, and none is lost: after an even number
// of flips the first texture is current again.
TEST(ViewTargets, RacingFlipsHandOutDistinctTextures) {
  ViewTargetApp f;
  const Entity view = f.camera({.target = window_target(f.window(TextureFormat::Bgra8Unorm, true))});
  f.frame();
  const ViewTarget& target = *f.seen(view);
  constexpr int FLIPS = 100001;
  std::atomic<int> same{0};
  std::atomic<int> ready{0};
  const auto flip = [&] {
    // Both threads start together.
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int i = 0; i < FLIPS; ++i) {
      const PostProcessTargets targets = target.post_process_write();
      if (&targets.source_view == &targets.destination_view) ++same;
    }
  };
  std::thread other(flip);
  flip();
  other.join();
  EXPECT_EQ(same.load(), 0);
  EXPECT_EQ(target.main_texture_index->load(), 0U);
  EXPECT_EQ(target.main_texture().id(), target.main_texture_a.texture.texture.id());
}

gpu::Color gpu_color(const LinearRgba& c) {
  return gpu::Color{static_cast<double>(c.red), static_cast<double>(c.green), static_cast<double>(c.blue),
                    static_cast<double>(c.alpha)};
}

// The first use of the frame clears with the resolved clear colour (linear), later uses load; a
// camera without a clear colour loads from the start and still uses up the first-use state.
TEST(ViewTargets, TheColorAttachmentClearsOnItsFirstUseOnly) {
  ViewTargetApp f;
  const kelvra_color::Srgba world_colour{0.5F, 0.25F, 1.0F, 1.0F};
  f.render().insert_resource(ClearColor{world_colour});
  const Entity window = f.window(TextureFormat::Bgra8Unorm, true);
  const LinearRgba custom{0.1F, 0.2F, 0.3F, 0.4F};
  struct Case {
    std::string name;
    ClearColorConfig clear;
    std::optional<LinearRgba> expected;
  };
  const std::vector<Case> cases = {
      {"Default", ClearColorConfig::Default{}, kelvra_color::Color(world_colour).to_linear()},
      {"Custom", ClearColorConfig::Custom{custom}, custom},
      {"None", ClearColorConfig::None{}, std::nullopt},
  };
  std::vector<Entity> views;
  for (const Case& c : cases) views.push_back(f.camera({.target = window_target(window), .clear = c.clear}));
  f.frame();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const ViewTarget& target = *f.seen(views[i]);
    EXPECT_EQ(target.main_texture_a.clear_color, cases[i].expected);
    const gpu::RenderPassColorAttachment first = target.get_color_attachment();
    EXPECT_EQ(first.view, target.main_texture_view().value());
    EXPECT_FALSE(first.resolve_target.has_value());
    EXPECT_EQ(first.ops.store, StoreOp::Store);
    if (cases[i].expected) {
      EXPECT_EQ(first.ops.load, gpu::LoadOp<gpu::Color>::clear(gpu_color(*cases[i].expected)));
    } else {
      EXPECT_EQ(first.ops.load, gpu::LoadOp<gpu::Color>::load());
    }
    EXPECT_FALSE(target.main_texture_a.is_first_call->load());
    EXPECT_EQ(target.get_color_attachment().ops.load.kind, LoadOpKind::Load);
  }
  // Views sharing textures still clear once each: the first-use flags are per view target.
  EXPECT_TRUE(f.seen(views[0])->main_texture_b.is_first_call->load());
}

// With multisampling the pass draws into the multisampled view and resolves into the current main
// texture; the main texture's view stays the single-sample one.
TEST(ViewTargets, AMultisampledViewResolvesIntoTheCurrentMainTexture) {
  ViewTargetApp f;
  const Entity view =
      f.camera({.target = window_target(f.window(TextureFormat::Bgra8Unorm, true)), .msaa = Msaa::Sample4});
  f.frame();
  const ViewTarget& target = *f.seen(view);
  const gpu::RenderPassColorAttachment first = target.get_color_attachment();
  EXPECT_EQ(first.view, target.multisampled_texture_view()->value());
  EXPECT_EQ(first.resolve_target, std::optional(target.main_texture_a.texture.default_view.value()));
  EXPECT_EQ(first.ops.load.kind, LoadOpKind::Clear);
  EXPECT_EQ(descriptor_of(target.main_texture_a.texture).sample_count, 1U);
  EXPECT_EQ(&target.main_texture_view(), &target.main_texture_a.texture.default_view);

  (void)target.post_process_write();
  const gpu::RenderPassColorAttachment after = target.get_color_attachment();
  EXPECT_EQ(after.view, target.multisampled_texture_view()->value());
  EXPECT_EQ(after.resolve_target, std::optional(target.main_texture_b.texture.default_view.value()));
  EXPECT_EQ(after.ops.load.kind, LoadOpKind::Load);
}

// A window's entry is in the sRGB form of its surface format, since its view is; images and
// supplied views keep their own format, which is their view's.
TEST(ViewTargetAttachments, OutputFormatsAreThoseOfTheViewsDrawnInto) {
  ViewTargetApp f;
  const Entity bgra = f.window(TextureFormat::Bgra8Unorm, true);
  const Entity srgb = f.window(TextureFormat::Rgba8UnormSrgb, true);
  const auto unorm_image = f.image(TextureFormat::Rgba8Unorm, 1);
  const auto float_image = f.image(TextureFormat::Rgba16Float, 2);
  const render_resource::Texture supplied = f.texture(TextureFormat::Rgba8Unorm);
  f.manual_view(7, supplied, TextureFormat::Rgba8Unorm);
  struct Case {
    std::string name;
    NormalizedRenderTarget target;
    TextureFormat format;
  };
  const std::vector<Case> cases = {
      {"Bgra8Unorm window", window_target(bgra), TextureFormat::Bgra8UnormSrgb},
      {"Rgba8UnormSrgb window", window_target(srgb), TextureFormat::Rgba8UnormSrgb},
      {"Rgba8Unorm image", image_target(unorm_image), TextureFormat::Rgba8Unorm},
      {"Rgba16Float image", image_target(float_image), TextureFormat::Rgba16Float},
      {"Rgba8Unorm supplied view", manual_target(7), TextureFormat::Rgba8Unorm},
  };
  std::vector<Entity> views;
  for (const Case& c : cases) views.push_back(f.camera({.target = c.target}));
  f.frame();
  EXPECT_EQ(f.attachments().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const texture::OutputColorAttachment* entry = f.attachments().get(cases[i].target);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->format, cases[i].format);
    const ViewTarget* target = f.seen(views[i]);
    ASSERT_NE(target, nullptr);
    // The view target's copy shares the entry's view and first-use flag.
    EXPECT_EQ(target->output_attachment.format, cases[i].format);
    EXPECT_EQ(target->output_attachment.view.id(), entry->view.id());
    EXPECT_EQ(target->output_attachment.is_first_call, entry->is_first_call);
    EXPECT_TRUE(entry->is_first_call->load());
  }
  const auto& windows = f.render().resource<window::ExtractedWindows>().windows;
  EXPECT_EQ(f.attachments().get(window_target(bgra))->view.id(), windows.at(bgra).swap_chain_texture_view->id());
}

// A target without a view or without a format this frame gets no entry and its cameras no view
// target, without an error; so does a camera without a target or a target size. The map is
// refilled every frame.
TEST(ViewTargetAttachments, MissingTexturesGiveNoEntryAndNoViewTarget) {
  ViewTargetApp f;
  const Entity unacquired = f.window(TextureFormat::Bgra8Unorm, false);
  const Entity acquired = f.window(TextureFormat::Bgra8Unorm, true);
  platform::base::Uuid uuid{};
  uuid.bytes[0] = 9;
  const kelvra_asset::Handle<kelvra_image::Image> unprepared(uuid);
  const Entity no_texture = f.camera({.target = window_target(unacquired)});
  const Entity no_image = f.camera({.target = image_target(unprepared)});
  const Entity removed_view = f.camera({.target = manual_target(3)});
  const Entity no_window = f.camera({.target = window_target(Entity::from_index(77))});
  const Entity no_target = f.camera({.target = std::nullopt});
  const Entity no_size = f.camera({.target = window_target(acquired), .size = std::nullopt});
  const Entity drawn = f.camera({.target = window_target(acquired)});
  f.frame();
  EXPECT_EQ(f.attachments().size(), 1U);
  EXPECT_TRUE(f.attachments().contains(window_target(acquired)));
  for (const Entity view : {no_texture, no_image, removed_view, no_window, no_target, no_size})
    EXPECT_EQ(f.seen(view), nullptr);
  EXPECT_NE(f.seen(drawn), nullptr);

  // Next frame the window has no texture: its entry is gone and no view is drawn.
  f.render().resource_mut<window::ExtractedWindows>().windows.at(acquired).swap_chain_texture_view.reset();
  f.frame();
  EXPECT_TRUE(f.attachments().empty());
  EXPECT_EQ(f.seen(drawn), nullptr);
}

// The render system takes every view target off after the graph; the next frame builds new ones
// from the cached textures, starting again at main_texture_a with fresh flags.
TEST(ViewTargets, TheRenderSystemLeavesNoViewTargetAfterAFrame) {
  ViewTargetApp f;
  const Entity view =
      f.camera({.target = window_target(f.window(TextureFormat::Bgra8Unorm, true)), .msaa = Msaa::Sample4});
  f.frame();
  ASSERT_NE(f.seen(view), nullptr);
  EXPECT_FALSE(f.render().entity(view).contains<ViewTarget>());
  const ViewTarget last = *f.seen(view);
  (void)last.post_process_write();
  (void)last.get_color_attachment();

  f.frame();
  const ViewTarget& next = *f.seen(view);
  EXPECT_FALSE(f.render().entity(view).contains<ViewTarget>());
  EXPECT_NE(next.main_texture_index, last.main_texture_index);
  EXPECT_EQ(next.main_texture_index->load(), 0U);
  EXPECT_TRUE(next.main_texture_a.is_first_call->load());
  EXPECT_EQ(next.main_texture_a.texture.texture.id(), last.main_texture_a.texture.texture.id());
  EXPECT_EQ(next.main_texture_a.multisampled_texture->texture.id(),
            last.main_texture_a.multisampled_texture->texture.id());
}

// With the window plugin: each frame's entry is over the surface view that frame's window
// preparation made, in its format, so the view targets are built after the windows are prepared.
TEST(ViewTargetAttachments, AWindowCameraDrawsIntoTheFramesSurfaceView) {
  ViewTargetApp f;
  f.app.add_message<kelvra_window::event::WindowClosing>();
  f.app.add_plugins(window::WindowRenderPlugin{});
  testing::null_gpu().install(f.render());
  kelvra_window::window::Window settings;
  settings.resolution.set_physical_resolution(64, 32);
  const Entity window =
      f.app.world()
          .spawn(std::tuple{settings, kelvra_window::raw_handle::RawHandleWrapper(
                                          std::make_shared<int>(0), kelvra_window::raw_handle::RawWindowHandle{5},
                                          kelvra_window::raw_handle::RawDisplayHandle{})})
          .id();
  const Entity view = f.camera({.target = window_target(window)});
  std::optional<render_resource::TextureViewId> previous;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    f.frame();
    const window::ExtractedWindow& extracted = f.render().resource<window::ExtractedWindows>().windows.at(window);
    ASSERT_TRUE(extracted.swap_chain_texture_view.has_value());
    const ViewTarget* target = f.seen(view);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->output_attachment.view.id(), extracted.swap_chain_texture_view->id());
    EXPECT_NE(std::optional(target->output_attachment.view.id()), previous);
    EXPECT_EQ(target->output_attachment.format, gpu::add_srgb_suffix(*extracted.swap_chain_texture_format));
    previous = target->output_attachment.view.id();
  }
}

std::string failure_of(kelvra_app::App& app) {
  try {
    app.update();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// In the render plugin's schedule, beside the window, texture and image sub-plugins, the systems
// find their place and run. They read the render world's `ClearColor`, which the render camera
// plugin copies from the main world; without one there the frame stops at their validation.
TEST(ViewTargets, TheSystemsRunInTheRenderPluginsSchedule) {
  for (const bool clear_color : {false, true}) {
    SCOPED_TRACE(clear_color);
    gpu::InstanceDescriptor descriptor;
    descriptor.backends = gpu::Backends::NOOP;
    const gpu::Instance instance(descriptor);
    gpu::Adapter adapter = gpu::null::adapter(instance, gpu::null::Preset::Full);
    auto made = adapter.request_device({});
    ASSERT_TRUE(made.has_value());
    gpu::AdapterInfo info = adapter.get_info();
    RenderPlugin plugin;
    plugin.creation = settings::RenderCreation::Manual{settings::RenderResources{
        renderer::RenderDevice(made->first), renderer::RenderQueue(made->second),
        renderer::RenderAdapterInfo(std::move(info)), renderer::RenderAdapter(std::move(adapter)),
        renderer::RenderInstance(instance)}};
    kelvra_app::App app;
    app.add_message<kelvra_window::event::WindowClosing>();
    // The camera update reads the window plugin's size and scale messages.
    app.add_message<kelvra_window::event::WindowResized>();
    app.add_message<kelvra_window::event::WindowCreated>();
    app.add_message<kelvra_window::event::WindowScaleFactorChanged>();
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                    kelvra_diagnostic::FrameCountPlugin{}, std::move(plugin), kelvra_image::ImagePlugin{});
    app.add_plugins(kelvra_mesh::MeshPlugin{});
    if (clear_color) app.init_resource<ClearColor>();
    app.finish();
    app.cleanup();
    kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
    if (!clear_color) {
      EXPECT_NE(failure_of(app).find("Resource does not exist"), std::string::npos);
      continue;
    }
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(failure_of(app), "");
    EXPECT_TRUE(render.contains_resource<ClearColor>());
    EXPECT_TRUE(render.resource<ViewTargetAttachments>().empty());
  }
}

// Discarding uses keep the first-use state, so the next pass still clears; the first storing use
// ends it. Without a clear value every use loads.
TEST(ViewDepthTexture, ClearsUntilTheFirstUseThatStores) {
  ViewTargetApp f;
  gpu::TextureDescriptor descriptor;
  descriptor.size = {8, 8, 1};
  descriptor.format = TextureFormat::Depth32Float;
  descriptor.usage = TextureUsages::RENDER_ATTACHMENT;
  struct Case {
    std::string name;
    std::optional<float> clear_value;
    std::vector<StoreOp> uses;
    std::vector<LoadOpKind> loads;
  };
  const std::vector<Case> cases = {
      {"discard, store, store", 0.0F, {StoreOp::Discard, StoreOp::Store, StoreOp::Store},
       {LoadOpKind::Clear, LoadOpKind::Clear, LoadOpKind::Load}},
      {"discard twice", 1.0F, {StoreOp::Discard, StoreOp::Discard, StoreOp::Store, StoreOp::Discard},
       {LoadOpKind::Clear, LoadOpKind::Clear, LoadOpKind::Clear, LoadOpKind::Load}},
      {"no clear value", std::nullopt, {StoreOp::Store, StoreOp::Discard}, {LoadOpKind::Load, LoadOpKind::Load}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texture::TextureCache& cache = f.render().resource_mut<texture::TextureCache>();
    const texture::CachedTexture cached = cache.get(f.device(), descriptor).value();
    const ViewDepthTexture depth(cached, c.clear_value);
    EXPECT_EQ(depth.texture.id(), cached.texture.id());
    EXPECT_EQ(depth.view().id(), cached.default_view.id());
    EXPECT_EQ(depth.attachment.is_first_call->load(), c.clear_value.has_value());
    for (std::size_t i = 0; i < c.uses.size(); ++i) {
      const gpu::RenderPassDepthStencilAttachment use = depth.get_attachment(c.uses[i]);
      EXPECT_EQ(use.view, cached.default_view.value());
      ASSERT_TRUE(use.depth_ops.has_value());
      EXPECT_EQ(use.depth_ops->load.kind, c.loads[i]) << "use " << i;
      if (c.loads[i] == LoadOpKind::Clear) {
        EXPECT_EQ(use.depth_ops->load.value, *c.clear_value);
      }
      EXPECT_EQ(use.depth_ops->store, c.uses[i]);
      EXPECT_FALSE(use.stencil_ops.has_value());
    }
  }
}

double srgb_encoded(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// On a software Vulkan device: a view with four samples draws into its multisampled texture
// through `get_color_attachment`, cleared on first use and resolved into the main texture, which
// reads back as the clear colour.
TEST(ViewTargetsLavapipe, AFourSampleTargetClearsAndResolvesToTheClearColour) {
  std::optional<kelvra_app::App> made = texture_support::image_app(true);
  if (!made) GTEST_SKIP() << "no software Vulkan driver";
  ViewTargetApp f(std::move(*made));
  const render_resource::Texture output = f.texture(TextureFormat::Rgba8UnormSrgb, {16, 8});
  f.manual_view(1, output, TextureFormat::Rgba8UnormSrgb);
  const LinearRgba clear{0.25F, 0.5F, 1.0F, 1.0F};
  const Entity view = f.camera(
      {.target = manual_target(1), .msaa = Msaa::Sample4, .clear = ClearColorConfig::Custom{clear}, .size = UVec2{16, 8}});
  f.frame();
  const ViewTarget* target = f.seen(view);
  ASSERT_NE(target, nullptr);

  const renderer::RenderDevice& device = f.device();
  const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder();
  gpu::RenderPassDescriptor pass;
  pass.color_attachments.emplace_back(target->get_color_attachment());
  ASSERT_EQ(pass.color_attachments[0]->ops.load.kind, LoadOpKind::Clear);
  encoder.begin_render_pass(pass).end();
  f.render().resource<renderer::RenderQueue>().value().submit(encoder.finish());

  const std::vector<std::uint8_t> texels = texture_support::read_texels(f.app, target->main_texture().value(), 4);
  ASSERT_EQ(texels.size(), std::size_t{16} * 8 * 4);
  const float channels[] = {clear.red, clear.green, clear.blue, clear.alpha};
  for (std::size_t texel = 0; texel < 16 * 8; ++texel) {
    for (std::size_t channel = 0; channel < 4; ++channel) {
      const double linear = channels[channel];
      const double expected = std::round(255.0 * (channel == 3 ? linear : srgb_encoded(linear)));
      ASSERT_NEAR(texels[texel * 4 + channel], expected, 1.0) << "texel " << texel << " channel " << channel;
    }
  }
}

}  // namespace kelvra_render::view::view_target_test
