/*
 * Builds whole engine apps without a real window loop, lets them draw into images and checks the
 * pixels that come back. default_app assembles an app and has its render world publish the state
 * of its pipeline cache through a shared atomic. PipelineWatch reads that atomic from the main
 * world, and read_back_until uses it to put off judging readbacks until the pipelines have stopped
 * changing. The bytes can then be compared with given colours or with a golden PNG. The remaining
 * helpers make simple meshes and textures to draw, and load a texture's texels through a compute
 * shader.
 */
#include "milestone_support.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_os_window/os_window_plugin.hpp>
#include <kelvra_pbr/pbr_plugin.hpp>
#include <kelvra_render/gpu_readback.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_plugin.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/settings/gpu_settings.hpp>
#include <kelvra_render/settings/render_creation.hpp>
#include <platform/event_loop/testing/scripted_event_loop.hpp>
#include <platform/image/decode.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/vecmath/vec.hpp>

#include "kelvra_internal/default_plugins.hpp"

namespace kelvra_internal::milestone_support {

namespace gpu = platform::gpu;

bool vulkan_available() { return platform::testing::vulkan_device().has_value(); }

namespace {

// What the render world's pipeline cache held at the end of the latest frame that the render
// thread ran: the pipeline count times two, plus one while any of them waits for an attempt or for
// a shader still loading. The
// main world holds it as a resource.
struct RenderPipelineProgress {
  // The render system, the main world's resource and any PipelineWatch share this one counter. It
  // stays 0 until a frame has ended with at least one pipeline in the cache.
  std::shared_ptr<std::atomic<std::uint64_t>> state = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Adds a system to the render app that writes the progress, and leaves the other end of it in the
// main world. An app without a render app gets no resource, which PipelineWatch takes as having
// nothing to wait for.
void publish_pipeline_progress(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  RenderPipelineProgress progress;
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::into_configs(
          kelvra_ecs::into_system([state = progress.state](
                                      kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> cache) {
            const std::size_t count = cache->pipeline_count();
            // Waiting: queued for an attempt, or failed for a shader that is still loading (it is
            // attempted again once the shader arrives).
            bool waiting = false;
            // The ids are taken to run from 0 to count - 1. One waiting pipeline is enough to
            // know, so the scan ends there.
            for (std::size_t i = 0; !waiting && i < count; ++i) {
              const auto* pipeline =
                  cache->get_render_pipeline_state(kelvra_render::render_resource::CachedRenderPipelineId{i});
              // A pipeline whose error is not retryable counts as done; otherwise one broken
              // shader would keep settled() false for good.
              waiting = pipeline->is_queued() || (pipeline->error() != nullptr && pipeline->error()->is_retryable());
            }
            // Count and flag travel in one value, so a reader cannot see one without the other:
            // five finished pipelines give 10, and 11 while one of them waits. The release store
            // pairs with the acquire load in PipelineWatch::settled().
            state->store(std::uint64_t{count} * 2 + (waiting ? 1 : 0), std::memory_order_release);
          }))
          .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Cleanup)));
  app.world().insert_resource(std::move(progress));
}

}  // namespace

// Keeps a share of the counter, not a reference to the resource, so the watch does not depend on
// where the world stores it.
PipelineWatch::PipelineWatch(kelvra_app::App& app) {
  if (const auto* progress = app.world().get_resource<RenderPipelineProgress>()) state_ = progress->state;
}

// Settled means that the cache holds some pipelines, none is waiting, and the value is the same as
// at the previous call. Published values of 10, 11, 12, 12 end in true only at the second 12. Each
// call replaces last_, so call it once a frame: a second call in the same frame would compare the
// value with itself.
bool PipelineWatch::settled() {
  if (!state_) return true;
  const std::uint64_t now = state_->load(std::memory_order_acquire);
  const bool settled = now != 0 && now % 2 == 0 && now == last_;
  last_ = now;
  return settled;
}

namespace {

// Both public app makers end here. The plugins are configured first, then the caller's additions
// are made, and only then is the app finished, so `more` can still add plugins and systems before
// finish() runs.
kelvra_app::App default_app(gpu::Backends backends, const std::function<void(kelvra_app::App&)>& more,
                            gpu::Features disabled_features, bool gpu_mesh_building,
                            const std::string& asset_folder = {}) {
  kelvra_render::settings::GpuSettings settings;
  settings.backends = backends;
  // An empty set leaves the settings' own default in place instead of overwriting it.
  if (!disabled_features.is_empty()) settings.disabled_features = disabled_features;
  kelvra_render::RenderPlugin render;
  render.creation = kelvra_render::settings::RenderCreation::Automatic{settings};
  render.compile_pipelines_synchronously = true;
  kelvra_os_window::OsWindowPlugin os_window;
  // The window plugin gets an event loop that plays an empty script, so the app does not need the
  // system's own.
  os_window.make_event_loop = [] {
    return platform::base::Expected<std::unique_ptr<platform::event_loop::EventLoop>,
                                    platform::event_loop::EventLoopError>(
        std::make_unique<platform::event_loop::testing::ScriptedEventLoop>(
            platform::event_loop::testing::Script{}));
  };
  kelvra_app::PluginGroupBuilder plugins = DefaultPlugins().set(std::move(render));
  plugins.set(std::move(os_window));
  kelvra_pbr::PbrPlugin pbr;
  pbr.gpu_mesh_building = gpu_mesh_building;
  plugins.set(std::move(pbr));
  // Without a folder the asset plugin keeps its default configuration.
  if (!asset_folder.empty()) {
    kelvra_asset::AssetPlugin assets;
    assets.asset_folder = asset_folder;
    plugins.set(std::move(assets));
  }
  kelvra_app::App app;
  app.add_plugins(std::move(plugins));
  // An empty std::function throws when called, so a caller that passes none is let through here.
  if (more) more(app);
  // This has to follow add_plugins, since it looks up the render app and does nothing when there
  // is none.
  publish_pipeline_progress(app);
  while (app.plugins_state() == kelvra_app::PluginPhase::Pending) std::this_thread::yield();
  // The loop above yields until the plugins have left the pending phase; finish() and cleanup()
  // must not run before that.
  app.finish();
  app.cleanup();
  return app;
}

}  // namespace

kelvra_app::App vulkan_app(const std::function<void(kelvra_app::App&)>& more, gpu::Features disabled_features,
                           bool gpu_mesh_building, const std::string& asset_folder) {
  return default_app(gpu::Backends::VULKAN, more, disabled_features, gpu_mesh_building, asset_folder);
}

// The same app as vulkan_app makes, but on the no-op backend, with no feature disabled and GPU
// mesh building on.
kelvra_app::App null_gpu_app(const std::function<void(kelvra_app::App&)>& more) {
  return default_app(gpu::Backends::NOOP, more, {}, true);
}

kelvra_asset::Handle<kelvra_image::image::Image> target_image(kelvra_app::App& app, std::uint32_t width,
                                                              std::uint32_t height,
                                                              gpu::TextureFormat format) {
  kelvra_image::image::Image image;
  // The image starts without texels, as its contents come from rendering.
  image.data = std::nullopt;
  image.texture_descriptor.label = "milestone target";
  image.texture_descriptor.size = {width, height, 1};
  image.texture_descriptor.format = format;
  // The camera needs the image as a render attachment and the readback needs it as a copy source;
  // the other two usages let it be sampled and written by copies.
  image.texture_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT |
                                   gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_SRC |
                                   gpu::TextureUsages::COPY_DST;
  return app.world().resource_mut<kelvra_asset::Assets<kelvra_image::image::Image>>().add(std::move(image));
}

// Encodes a linear value with the sRGB curve, which is linear near black and a power above it, and
// rounds to the nearest byte. 0.25 encodes to about 0.537 and gives 137; 0.5 gives 188. Clamping
// first keeps the result within 0 to 255, so the cast cannot wrap.
std::uint8_t srgb_byte(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(encoded * 255.0));
}

kelvra_camera::camera::Camera image_camera(kelvra_asset::Handle<kelvra_image::image::Image> image,
                                           kelvra_color::Color clear) {
  kelvra_camera::camera::Camera camera;
  camera.target =
      kelvra_camera::camera::RenderTarget::Image{kelvra_camera::camera::ImageRenderTarget{std::move(image)}};
  camera.clear_color = kelvra_camera::clear_color::ClearColorConfig::Custom{clear};
  return camera;
}

namespace milestone_support_detail {

// Drops the padding that a texture copy puts after each row. The row length is rounded up to the
// copy alignment: if that is 256, rows of 400 bytes lie 512 apart, so row 1 is read from byte 512
// and written at byte 400.
std::vector<std::uint8_t> packed_rows(const std::vector<std::uint8_t>& data, std::uint32_t row_bytes,
                                      std::uint32_t rows) {
  constexpr std::size_t ALIGNMENT = kelvra_render::gpu_readback::COPY_BYTES_PER_ROW_ALIGNMENT;
  const std::size_t padded = (std::size_t{row_bytes} + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{row_bytes} * rows);
  // A row counts as present when its own bytes are there, so the last one may lack its padding.
  // Data that is too short gives fewer rows rather than a read past the end.
  for (std::size_t r = 0; r < rows && (r * padded + row_bytes) <= data.size(); ++r) {
    const auto start = data.begin() + static_cast<std::ptrdiff_t>(r * padded);
    out.insert(out.end(), start, start + row_bytes);
  }
  return out;
}

}  // namespace milestone_support_detail

// Runs frames until `done` has accepted one readback and then `confirm` more in a row. The caller
// gets the first texels of that run, along with the numbers of frames and readbacks it took. If
// the stepping gives up first, accepted is false and texels holds the last readback stored, or
// nothing if none was judged.
ReadbackResult read_back_until(kelvra_app::App& app, kelvra_asset::Handle<kelvra_image::image::Image> image,
                               std::uint32_t bytes_per_texel,
                               const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                               int confirm) {
  ReadbackResult result;
  // Until every pipeline the scene needs is made, the passes leave out what they cannot draw yet, and
  // such a picture can hold still for many frames on a loaded machine. Readbacks start once the
  // pipelines have settled for two frames, and a run of steady readbacks starts again whenever a
  // pipeline is queued anew.
  PipelineWatch pipelines(app);
  // With published values of 11, 12, 12, 12 this counts 0, 0, 1, 2. The outcome of the wait is
  // ignored: if the pipelines do not settle in time, the readbacks start anyway and the check
  // inside `frame` holds them back.
  int settled_frames = 0;
  (void)platform::testing::step_until(
      [&] {
        app.update();
        ++result.frames;
      },
      [&] {
        settled_frames = pipelines.settled() ? settled_frames + 1 : 0;
        return settled_frames >= 2;
      });

  kelvra_ecs::World& world = app.world();
  // The image must still be among the app's assets, as the lookup is dereferenced at once. Its
  // size is needed later to cut the readback bytes into rows.
  const gpu::Extent3d size = world.resource<kelvra_asset::Assets<kelvra_image::image::Image>>()
                                 .get(image.id())
                                 ->texture_descriptor.size;
  const kelvra_ecs::Entity reader = world.spawn(kelvra_render::gpu_readback::Readback::texture(image)).id();
  // The observer's closure lives in the world, so it holds its own share of the list. It keeps
  // only the events of this call's reader, because other readbacks may complete in the same app.
  auto arrived = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
  const kelvra_ecs::Entity observer =
      world
          .add_observer(
              [arrived, reader](kelvra_ecs::On<kelvra_render::gpu_readback::ReadbackComplete> event) {
                if (event->entity == reader) arrived->push_back(event->data);
              })
          .id();

  int passed = -1;  // readbacks accepted in a row, -1 before the first
  std::size_t seen = 0;
  const auto frame = [&] {
    app.update();
    ++result.frames;
    // This is the one call of settled() in the frame, which its comparison with the previous frame
    // depends on.
    if (!pipelines.settled()) {
      // A pipeline came or went: what arrived so far may lack it.
      seen = arrived->size();
      passed = -1;
    }
    // The loop ends as soon as the run is long enough, so later arrivals are neither counted nor
    // shown to `done`.
    for (; seen < arrived->size() && passed < confirm; ++seen) {
      ++result.readbacks;
      std::vector<std::uint8_t> texels =
          milestone_support_detail::packed_rows((*arrived)[seen], size.width * bytes_per_texel, size.height);
      // `done` sees the judged readbacks once each and in order of arrival, so it may keep state
      // between calls, as the predicate of read_back_steady does.
      const bool ok = done(texels);
      // With confirm at 2, the answers no, yes, yes, yes take `passed` through -1, 0, 1, 2. A
      // refusal in between sets it back to -1, and the next accepted readback starts a new run at
      // 0.
      if (passed >= 0 && ok) {
        ++passed;
      } else {
        // The first readback accepted, or the latest refused (after an accepted one, the picture
        // was not steady): it is the one answered unless a steady run follows.
        passed = ok ? 0 : -1;
        result.texels = std::move(texels);
      }
    }
    // The software rasteriser works behind the frames, on threads of its own.
    if (passed < confirm) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  result.accepted = platform::testing::step_until(frame, [&] { return passed >= confirm; });
  // Both entities belong to this call alone. Left in the world, they would go on reading the image
  // back and collecting its bytes during later frames.
  world.despawn(reader);
  world.despawn(observer);
  return result;
}

// `expected` is either one RGBA texel that the whole picture must match, or a picture of the same
// length. The tolerance is inclusive and applies to each channel, alpha too: with 2, a channel of
// 102 matches 100 and 103 does not. The first mismatch ends the search and is described in `why`,
// which may be null and is left alone on success. An empty picture does not match.
bool texels_near(std::span<const std::uint8_t> texels, std::span<const std::uint8_t> expected, int tolerance,
                 std::string* why) {
  const bool one = expected.size() == 4;
  if (texels.empty() || texels.size() % 4 != 0 || (!one && expected.size() != texels.size())) {
    if (why != nullptr) *why = fmt::format("{} bytes read, {} expected", texels.size(), expected.size());
    return false;
  }
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    // A single expected texel is used again for each position; otherwise the pointer moves along
    // with i.
    const std::uint8_t* want = expected.data() + (one ? 0 : i);
    for (std::size_t c = 0; c < 4; ++c) {
      const int difference = int{texels[i + c]} - int{want[c]};
      if (difference > tolerance || difference < -tolerance) {
        if (why != nullptr)
          *why = fmt::format("texel {} is ({}, {}, {}, {}), expected ({}, {}, {}, {}) within {}", i / 4,
                             texels[i], texels[i + 1], texels[i + 2], texels[i + 3], want[0], want[1],
                             want[2], want[3], tolerance);
        return false;
      }
    }
  }
  return true;
}

// A file that cannot be opened and one that does not decode as PNG both give an empty optional.
// The pixels are converted to four channels whatever the file holds, so they can be indexed like a
// rendered picture.
std::optional<Picture> read_png(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const auto image = platform::image::decode(bytes, platform::image::DecoderFormat::Png);
  if (!image) return std::nullopt;
  return Picture{image->width, image->height, image->to_rgba8()};
}

// The largest channel difference, not the sum: (10, 20, 30) against (12, 20, 25) gives 5.
int worst_difference(platform::gui::testing::Rgb a, platform::gui::testing::Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Compares a picture with the stored PNG of that name. A pixel is over when its worst channel
// differs by more than `tolerance`, and `beyond` is the fraction of pixels that may be over. The
// ASSERT macros return from this function only, so the calling test goes on after a failure.
void expect_golden(const Picture& shot, const std::string& name, int tolerance, double beyond) {
  namespace gui_testing = platform::gui::testing;
  const std::filesystem::path golden_path = std::filesystem::path(INTERNAL_TEST_DATA_DIR) / (name + ".png");
  gui_testing::Screenshot rgb{static_cast<int>(shot.width), static_cast<int>(shot.height), {}};
  // Alpha is dropped here and the comparison works on RGB, so a difference in alpha alone goes
  // unnoticed.
  for (std::size_t i = 0; i < shot.rgba.size(); i += 4)
    rgb.rgb.insert(rgb.rgb.end(), {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]});
  // In update mode the picture becomes the new golden and nothing is compared. A value other than
  // 1 leaves the comparison on.
  if (const char* update = std::getenv("KESTRY_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(gui_testing::write_png(rgb, golden_path)) << golden_path;
    return;
  }
  const auto golden = read_png(golden_path);
  ASSERT_TRUE(golden.has_value()) << golden_path << " is missing (KESTRY_UPDATE_GOLDEN=1 writes it)";
  int worst = 0;
  std::size_t over = 0;
  // Pictures of different sizes fail whatever `beyond` allows. Their pixels are not compared, as
  // the same coordinates might lie outside the golden, so the message then reports zero
  // differences.
  const bool same_size = golden->width == shot.width && golden->height == shot.height;
  if (same_size) {
    for (std::uint32_t y = 0; y < shot.height; ++y)
      for (std::uint32_t x = 0; x < shot.width; ++x) {
        const int difference = worst_difference(shot.at(x, y), golden->at(x, y));
        worst = std::max(worst, difference);
        if (difference > tolerance) ++over;
      }
  }
  // For a 128 x 128 picture and a `beyond` of 0.01 the limit is 163.84: 163 pixels over still
  // pass, 164 fail.
  const double allowed = beyond * static_cast<double>(std::size_t{shot.width} * shot.height);
  if (same_size && static_cast<double>(over) <= allowed) return;
  // The failing picture goes to the working directory under another name, so the golden stays
  // untouched and the two can be laid side by side.
  const std::filesystem::path actual = std::filesystem::current_path() / (name + ".actual.png");
  (void)gui_testing::write_png(rgb, actual);
  ADD_FAILURE() << "the picture (" << shot.width << " x " << shot.height << ") differs from " << golden_path
                << " (" << golden->width << " x " << golden->height << ") by up to " << worst
                << " per channel, " << over << " pixels by more than " << tolerance << "; it is written to "
                << actual;
}

// The corners must follow the outline of the quad, since both triangles share the diagonal from
// corner 0 to corner 2. Corners given anticlockwise make both triangles anticlockwise. The mesh
// lies at z 0 and carries no normals.
kelvra_mesh::Mesh quad(const std::array<std::array<float, 2>, 4>& corners,
                       const std::array<std::array<float, 4>, 4>& colours) {
  using kelvra_mesh::Mesh;
  Mesh mesh(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
  std::vector<std::array<float, 3>> positions;
  for (const auto& p : corners) positions.push_back({p[0], p[1], 0.0F});
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::span<const std::array<float, 3>>(positions));
  mesh.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::span<const std::array<float, 4>>(colours));
  mesh.insert_indices(kelvra_mesh::Indices::U16({0, 1, 2, 0, 2, 3}));
  return mesh;
}

// Centred on the origin, with its corners anticlockwise from the lower left: a width of 2 and a
// height of 1 give (-1, -0.5), (1, -0.5), (1, 0.5), (-1, 0.5).
kelvra_mesh::Mesh square(float w, float h, std::array<float, 4> colour) {
  return quad({{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}},
              {colour, colour, colour, colour});
}

// Faces do not share vertices: each has four of its own, 24 in all, so that normals stay flat and
// do not blend across the edges. The colour is asked for by a corner's x, which is half the edge
// or its negative, so the two faces across x are uniform while the other four run from one colour
// to the other.
kelvra_mesh::Mesh cube(float edge, const std::function<std::array<float, 4>(float)>& colour_at) {
  using kelvra_mesh::Mesh;
  using V = std::array<float, 3>;
  // Each face's normal and two axes along it whose cross product is the normal.
  constexpr std::array<std::array<V, 3>, 6> FACES{{{V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}},
                                                   {V{-1, 0, 0}, V{0, 0, 1}, V{0, 1, 0}},
                                                   {V{0, 1, 0}, V{0, 0, 1}, V{1, 0, 0}},
                                                   {V{0, -1, 0}, V{1, 0, 0}, V{0, 0, 1}},
                                                   {V{0, 0, 1}, V{1, 0, 0}, V{0, 1, 0}},
                                                   {V{0, 0, -1}, V{0, 1, 0}, V{1, 0, 0}}}};
  const float h = edge / 2;
  std::vector<V> positions, normals;
  std::vector<std::array<float, 4>> colours;
  std::vector<std::uint16_t> indices;
  for (const auto& [n, u, v] : FACES) {
    // The indices of a face count from its first vertex. The highest is 20 + 3 = 23, well within
    // 16 bits.
    const auto first = static_cast<std::uint16_t>(positions.size());
    for (const std::array<float, 2> c : {std::array<float, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
      V p{};
      // Starts at the middle of the face and steps along its two axes. With an edge of 1, the
      // first face and the corner (-1, -1) give (0.5, -0.5, -0.5).
      for (int i = 0; i < 3; ++i) p[i] = h * (n[i] + c[0] * u[i] + c[1] * v[i]);
      positions.push_back(p);
      normals.push_back(n);
      colours.push_back(colour_at(p[0]));
    }
    // Because the two axes cross to the normal, this order is anticlockwise seen from outside on
    // all six faces. Swapping the axes of a face would turn it inside out.
    for (const std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(first + i));
  }
  Mesh mesh(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::span<const V>(positions));
  mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::span<const V>(normals));
  mesh.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::span<const std::array<float, 4>>(colours));
  mesh.insert_indices(kelvra_mesh::Indices::U16(std::move(indices)));
  return mesh;
}

// Makes a cube texture with one opaque texel a face. The faces become array layers in the order
// given, which a cube view takes as +x, -x, +y, -y, +z, -z.
kelvra_asset::Handle<kelvra_image::image::Image> cube_map(
    kelvra_app::App& app, const std::array<std::array<std::uint8_t, 3>, 6>& faces) {
  using kelvra_image::image::Image;
  std::vector<std::uint8_t> texels;
  for (const auto& face : faces) texels.insert(texels.end(), {face[0], face[1], face[2], 255});
  Image image = Image::new_image({1, 1, 6}, gpu::TextureDimension::D2, std::move(texels),
                                 gpu::TextureFormat::Rgba8UnormSrgb, kelvra_asset::RenderAssetUsages());
  image.texture_descriptor.label = "sky cube";
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  gpu::TextureViewDescriptor view;
  view.label = "sky cube view";
  // The texture itself is a 2D one with six layers; this view is what makes it a cube for a
  // shader.
  view.dimension = gpu::TextureViewDimension::Cube;
  view.array_layer_count = 6;
  image.texture_view_descriptor = view;
  kelvra_image::image::ImageSamplerDescriptor sampler;
  // Nearest filtering keeps each face one flat colour; linear filtering could blend neighbouring
  // faces near the edges.
  sampler.mag_filter = sampler.min_filter = sampler.mipmap_filter =
      kelvra_image::image::ImageFilterMode::Nearest;
  image.sampler = kelvra_image::image::ImageSampler::descriptor(sampler);
  return app.world().resource_mut<kelvra_asset::Assets<Image>>().add(std::move(image));
}

// Copies mip level 0 into a storage buffer with a compute shader and reads the buffer back. Texel
// (x, y) is found at y * width + x. The values are raw 32-bit words, so for TexelKind::Float they
// are the bits of floats and the caller has to reinterpret them. A failed probe gives an empty
// optional.
std::optional<std::vector<std::array<std::uint32_t, 4>>> load_texels(const gpu::Device& device,
                                                                     const gpu::Queue& queue,
                                                                     const gpu::Texture& texture,
                                                                     TexelKind kind) {
  // The scalar has to suit the texture's format, because the binding's sample type follows from
  // it.
  const char* scalar = kind == TexelKind::Float ? "f32" : "u32";
  // Braces that belong to the shader are doubled, as fmt would otherwise take them for
  // placeholders; {0} becomes the scalar type.
  const std::string source = fmt::format(R"(
@group(0) @binding(0) var source: texture_2d<{0}>;
@group(0) @binding(1) var<storage, read_write> texels: array<vec4<{0}>>;

@compute @workgroup_size(1)
fn main() {{
    let size = textureDimensions(source);
    for (var y = 0u; y < size.y; y++) {{
        for (var x = 0u; x < size.x; x++) {{
            texels[y * size.x + x] = textureLoad(source, vec2<u32>(x, y), 0);
        }}
    }}
}}
)",
                                         scalar);
  const gpu::Extent3d size = texture.descriptor().size;
  // A vec4 of 32-bit scalars takes 16 bytes, so a 4 x 2 texture needs 128. The product is formed
  // in 64 bits so that large textures do not overflow it.
  const std::uint64_t bytes = std::uint64_t{size.width} * size.height * 16;
  const auto module = device.create_shader_module({"load texels", gpu::ShaderSource::from_wgsl(source)});
  const auto pipeline =
      device.create_compute_pipeline({"load texels", std::nullopt, module, std::nullopt, {}});
  const auto out = device.create_buffer(
      {"loaded texels", bytes, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  // The layout comes from the pipeline, so these bindings must stay in step with the shader: 0 is
  // the texture and 1 the buffer.
  const auto group = device.create_bind_group(
      {"load texels",
       pipeline.get_bind_group_layout(0),
       {{0, texture.create_view({})}, {1, gpu::BufferBinding{out, 0, std::nullopt}}}});
  const auto read = platform::testing::run_compute_probe(device, queue, pipeline, group, out, bytes);
  // The length is checked before the copy below, which takes exactly `bytes` from the result.
  if (!read || read->size() != bytes) return std::nullopt;
  std::vector<std::array<std::uint32_t, 4>> texels(static_cast<std::size_t>(bytes / 16));
  std::memcpy(texels.data(), read->data(), static_cast<std::size_t>(bytes));
  return texels;
}

}  // namespace kelvra_internal::milestone_support
